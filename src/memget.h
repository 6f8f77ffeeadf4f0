// Stepped memory reader: walks a stretch of the image with a signed step and an
// optional size limit that confines reading to one line record.
//
// Every byte of the image is read through these operations. A read that a
// malformed image could push outside the stretch is refused before it happens:
// the operation throws TMemError, which the decoding step that started the read
// catches and turns into its failure result. Preconditions that only our own
// code can break are assertions.
#pragma once

#include <cassert>
#include <cstdint>

struct TMem {
    std::uint8_t* iPtr;       // position of the next element
    std::uint32_t iLength;    // what is left of the stretch, in bytes
    std::int32_t iStep;       // distance from one element to the next, never 0
    std::uint32_t iSizeLimit; // what is left of the size limit, counted like iLength
    int iEnableSizeLimit;     // 1 while the size limit is in force
};

// Thrown when a read or a limit would leave the reader's stretch.
struct TMemError {};

void minit(TMem* aMem, std::uint8_t* aStart, std::uint32_t aLength, std::int32_t aStep);

// 1 at the end of the stretch, 2 at the end of the size limit, else 0.
inline int meof(const TMem* aMem) {
    if (aMem->iLength == 0) {
        return 1;
    }
    if (aMem->iEnableSizeLimit != 0 && aMem->iSizeLimit == 0) {
        return 2;
    }
    return 0;
}

// As meof, for the element aIndex steps away; only abs(step) counts.
inline int meofindex(const TMem* aMem, std::uint32_t aIndex) {
    const std::uint32_t stepSize = aMem->iStep < 0 ? 0U - static_cast<std::uint32_t>(aMem->iStep)
                                                   : static_cast<std::uint32_t>(aMem->iStep);
    // Unsigned 32-bit as the reader's lengths are; an index whose distance does
    // not fit in 32 bits is past any stretch.
    const std::uint64_t distance = std::uint64_t{aIndex} * stepSize;
    if (distance >= aMem->iLength) {
        return 1;
    }
    if (aMem->iEnableSizeLimit != 0 && distance >= aMem->iSizeLimit) {
        return 2;
    }
    return 0;
}

// Address of the element aIndex steps away; the reader does not move.
inline std::uint8_t* mgetptr(const TMem* aMem, std::uint32_t aIndex) {
    if (meof(aMem) != 0 || meofindex(aMem, aIndex) != 0) {
        throw TMemError{};
    }
    return aMem->iPtr + static_cast<std::int64_t>(aIndex) * aMem->iStep;
}

// Reads one byte and moves one step.
inline std::uint8_t mget(TMem* aMem) {
    if (meof(aMem) != 0) {
        throw TMemError{};
    }
    if (aMem->iEnableSizeLimit != 0) {
        --aMem->iSizeLimit;
    }
    --aMem->iLength;
    const std::uint8_t value = *aMem->iPtr;
    // Once the stretch is used up the position stays on its last element:
    // a step beyond it could point before the start of the buffer.
    if (aMem->iLength != 0) {
        aMem->iPtr += aMem->iStep;
    }
    return value;
}

// Reads a word, low byte first in reading order: with step -1 the low byte is
// the one at the higher address.
inline std::uint16_t mgetw(TMem* aMem) {
    const std::uint8_t low = mget(aMem);
    const std::uint8_t high = mget(aMem);
    return static_cast<std::uint16_t>(high * 256U + low);
}

// Bytes that can still be read before meof reports the end: those of the
// stretch, or of the size limit while it is in force.
inline std::uint32_t mleft(const TMem* aMem) {
    if (aMem->iEnableSizeLimit != 0 && aMem->iSizeLimit < aMem->iLength) {
        return aMem->iSizeLimit;
    }
    return aMem->iLength;
}

// Reads aCount bytes into out in reading order, as aCount calls of mget would,
// and moves on past them.
inline void mgetbytes(TMem* aMem, std::uint8_t* out, std::uint32_t aCount) {
    if (aCount == 0) {
        return;
    }
    if (aCount > mleft(aMem)) {
        throw TMemError{};
    }
    const std::uint8_t* p = aMem->iPtr;
    if (aMem->iStep == -1) {
        // The line records' common case, worth a loop the compiler can widen.
        for (std::uint32_t i = 0; i < aCount; ++i) {
            out[i] = *(p - i);
        }
    } else {
        for (std::uint32_t i = 0; i < aCount; ++i) {
            out[i] = p[static_cast<std::int64_t>(i) * aMem->iStep];
        }
    }
    if (aMem->iEnableSizeLimit != 0) {
        aMem->iSizeLimit -= aCount;
    }
    aMem->iLength -= aCount;
    // As mget does, a used-up stretch keeps its position on its last element.
    const std::uint32_t moves = aMem->iLength != 0 ? aCount : aCount - 1;
    aMem->iPtr += static_cast<std::int64_t>(aMem->iStep) * moves;
}

inline void msetsizelimit(TMem* aMem, std::uint32_t aSizeLimit) {
    if (aMem->iLength < aSizeLimit) {
        throw TMemError{};
    }
    aMem->iSizeLimit = aSizeLimit;
    aMem->iEnableSizeLimit = 1;
}

inline void mclearsizelimit(TMem* aMem) {
    aMem->iEnableSizeLimit = 0;
}

// Skips what the size limit still covers and takes the limit out of force.
inline void mskipsizelimit(TMem* aMem) {
    assert(aMem->iEnableSizeLimit != 0);
    assert(aMem->iLength >= aMem->iSizeLimit);
    aMem->iLength -= aMem->iSizeLimit;
    // As in mget, a used-up stretch keeps its position on its last element.
    const std::uint32_t moves = aMem->iLength != 0 ? aMem->iSizeLimit : aMem->iSizeLimit - 1;
    if (aMem->iSizeLimit != 0) {
        aMem->iPtr += static_cast<std::int64_t>(aMem->iStep) * moves;
    }
    mclearsizelimit(aMem);
}
