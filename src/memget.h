// Reading the image. The stepped reader walks a stretch of the image with a
// signed step and an optional size limit: it walks the line records from the
// image's end, reads the symbol count and addresses the symbol table. The
// record reader (TRecord, below) reads the body of one line record, which it
// takes from the stepped reader once checked.
//
// Every byte of the image is read through these operations, and none of them
// throws. Failure route: results. A read that a malformed image could push
// outside the stretch is refused before it happens: the stepped reader's
// operations give 0, null or false and stay where they are, and the record
// reader's give 0 and mark the record bad, a mark that stays, so that a
// decoder reads a whole record without a test after each read and tests the
// mark once at its end. Preconditions that only our own code can break are
// assertions.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct TMem {
    std::uint8_t* iPtr;       // position of the next element
    std::uint32_t iLength;    // what is left of the stretch, in bytes
    std::int32_t iStep;       // distance from one element to the next, never 0
    std::uint32_t iSizeLimit; // what is left of the size limit, counted like iLength
    int iEnableSizeLimit;     // 1 while the size limit is in force
};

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

// Address of the element aIndex steps away, or null when it lies past the
// stretch or its size limit; the reader does not move.
inline std::uint8_t* mgetptr(const TMem* aMem, std::uint32_t aIndex) {
    if (meof(aMem) != 0 || meofindex(aMem, aIndex) != 0) {
        return nullptr;
    }
    return aMem->iPtr + static_cast<std::int64_t>(aIndex) * aMem->iStep;
}

// Reads one byte and moves one step; at the end, 0 and the reader stays.
[[gnu::always_inline]] inline std::uint8_t mget(TMem* aMem) {
    if (meof(aMem) != 0) {
        return 0;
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

// Bytes that can still be read before meof reports the end: those of the
// stretch, or of the size limit while it is in force.
inline std::uint32_t mleft(const TMem* aMem) {
    if (aMem->iEnableSizeLimit != 0 && aMem->iSizeLimit < aMem->iLength) {
        return aMem->iSizeLimit;
    }
    return aMem->iLength;
}

// Reads a word, low byte first in reading order: with step -1 the low byte is
// the one at the higher address. With fewer than two bytes left, 0 and the
// reader stays.
inline std::uint16_t mgetw(TMem* aMem) {
    if (mleft(aMem) < 2) {
        return 0;
    }
    const std::uint8_t low = mget(aMem);
    const std::uint8_t high = mget(aMem);
    return static_cast<std::uint16_t>(high * 256U + low);
}

// The distance aCount steps cover. The image walks with step -1, and a
// multiplication would lengthen the chain from one record's size byte to the
// next record's position.
inline std::int64_t mdistance(const TMem* aMem, std::uint32_t aCount) {
    if (aMem->iStep == -1) {
        return -static_cast<std::int64_t>(aCount);
    }
    return static_cast<std::int64_t>(aMem->iStep) * aCount;
}

// Moves on aCount elements, as aCount calls of mget would, and returns true;
// false, without moving, when fewer are left.
inline bool mskip(TMem* aMem, std::uint32_t aCount) {
    if (aCount > mleft(aMem)) {
        return false;
    }
    if (aCount == 0) {
        return true;
    }
    if (aMem->iEnableSizeLimit != 0) {
        aMem->iSizeLimit -= aCount;
    }
    aMem->iLength -= aCount;
    // As mget does, a used-up stretch keeps its position on its last element.
    aMem->iPtr += mdistance(aMem, aMem->iLength != 0 ? aCount : aCount - 1);
    return true;
}

// Asks the processor to fetch the byte aDistance bytes further on in reading
// order, or the stretch's last byte when that lies beyond it; reads nothing. A
// walk whose every position depends on the byte before it otherwise waits on
// memory at each new cache line, faster than the hardware's own prefetching
// can follow.
// Always inlined: as a call of its own the compiler takes it for a function
// without effects and drops it.
[[gnu::always_inline]] inline void mprefetch(const TMem* aMem, std::uint32_t aDistance) {
    const std::uint32_t last = aMem->iLength != 0 ? aMem->iLength - 1 : 0;
    const std::uint32_t distance = aDistance < last ? aDistance : last;
    if (aMem->iStep < 0) {
        __builtin_prefetch(aMem->iPtr - distance);
    } else {
        __builtin_prefetch(aMem->iPtr + distance);
    }
}

// Puts a size limit of aSizeLimit bytes in force and returns true; false, with
// nothing changed, when the stretch holds fewer.
inline bool msetsizelimit(TMem* aMem, std::uint32_t aSizeLimit) {
    if (aMem->iLength < aSizeLimit) {
        return false;
    }
    aMem->iSizeLimit = aSizeLimit;
    aMem->iEnableSizeLimit = 1;
    return true;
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
        aMem->iPtr += mdistance(aMem, moves);
    }
    mclearsizelimit(aMem);
}

// The record reader: the body of one line record, checked once to lie inside
// its stretch and then read with one end test per read. Every byte of a record
// is read through it, by the line decoder and the expression formatter alike.
// The bytes stand at iFirst, iFirst - 1, ... in reading order: in place in the
// image, whose records run downwards, or in a copy laid out the same way.
struct TRecord {
    const std::uint8_t* iFirst; // the record's first byte in reading order
    std::uint32_t iPos;         // bytes read so far
    std::uint32_t iEnd;         // bytes in the record
    std::uint32_t iFault;       // 0 while the record is good, else why it is bad
};

// Why a record is bad: the reader marks a read past its end, the decoders
// the rest.
inline constexpr std::uint32_t KRECORD_CUT = 1;      // a read past the record's end
inline constexpr std::uint32_t KRECORD_BAD_ID = 2;   // a symbol id beyond the table
inline constexpr std::uint32_t KRECORD_BAD_TYPE = 3; // a left operand of type 5 or 7
inline constexpr std::uint32_t KRECORD_BAD_FORM = 4; // anything else that cannot be listed

// The longest record body: a record's size byte counts 127 at most, itself
// included.
inline constexpr std::uint32_t KMAX_RECORD_BODY = 126;

// Makes aRecord the next aCount bytes of the reader (at most
// KMAX_RECORD_BODY) and returns true, or false when fewer are left, with
// aRecord empty and marked bad; the reader does not move. A stretch read with
// step -1 is read in place; any other step's bytes are copied to aCopy, which
// must hold aCount bytes and outlive the record.
inline bool mrecord(const TMem* aMem, std::uint32_t aCount, std::uint8_t* aCopy, TRecord* aRecord) {
    assert(aCount <= KMAX_RECORD_BODY);
    aRecord->iFirst = aMem->iPtr;
    aRecord->iPos = 0;
    if (aCount > mleft(aMem)) {
        aRecord->iEnd = 0;
        aRecord->iFault = KRECORD_CUT;
        return false;
    }
    aRecord->iEnd = aCount;
    aRecord->iFault = 0;
    if (aMem->iStep == -1) {
        return true;
    }
    for (std::uint32_t i = 0; i < aCount; ++i) {
        aCopy[aCount - 1 - i] = aMem->iPtr[static_cast<std::int64_t>(i) * aMem->iStep];
    }
    aRecord->iFirst = aCopy + (aCount != 0 ? aCount - 1 : 0);
    return true;
}

// As mrecord, and on success moves the reader on past the record's bytes, as
// mskip does.
inline bool mgetrecord(TMem* aMem, std::uint32_t aCount, std::uint8_t* aCopy, TRecord* aRecord) {
    return mrecord(aMem, aCount, aCopy, aRecord) && mskip(aMem, aCount);
}

// Marks the record bad; the first reason stays. Out of line and cold: the
// decoders meet it only on a malformed record.
[[gnu::cold]] [[gnu::noinline]] void rfail(TRecord* aRecord, std::uint32_t aFault);

inline bool rbad(const TRecord* aRecord) {
    return aRecord->iFault != 0;
}

inline bool reof(const TRecord* aRecord) {
    return aRecord->iPos == aRecord->iEnd;
}

inline std::uint32_t rleft(const TRecord* aRecord) {
    return aRecord->iEnd - aRecord->iPos;
}

// One byte; at the end of the record, 0 and the record marked bad.
[[gnu::always_inline]] inline std::uint8_t rget(TRecord* aRecord) {
    if (aRecord->iPos == aRecord->iEnd) [[unlikely]] {
        rfail(aRecord, KRECORD_CUT);
        return 0;
    }
    return *(aRecord->iFirst - aRecord->iPos++);
}

// A word, low byte first in reading order, as mgetw reads it; with fewer than
// two bytes left, 0, the record marked bad and nothing read.
[[gnu::always_inline]] inline std::uint16_t rgetw(TRecord* aRecord) {
    if (rleft(aRecord) < 2) [[unlikely]] {
        rfail(aRecord, KRECORD_CUT);
        return 0;
    }
    const std::uint8_t* const p = aRecord->iFirst - aRecord->iPos;
    aRecord->iPos += 2;
    return static_cast<std::uint16_t>(*(p - 1) * 256U + *p);
}

// Copies the eight (four) bytes from aFrom to aTo in the opposite order.
inline void reverse8(std::uint8_t* aTo, const std::uint8_t* aFrom) {
    std::uint64_t block = 0;
    std::memcpy(&block, aFrom, 8);
    block = __builtin_bswap64(block);
    std::memcpy(aTo, &block, 8);
}

inline void reverse4(std::uint8_t* aTo, const std::uint8_t* aFrom) {
    std::uint32_t block = 0;
    std::memcpy(&block, aFrom, 4);
    block = __builtin_bswap32(block);
    std::memcpy(aTo, &block, 4);
}

// Copies the aCount bytes that stand at aFrom, aFrom - 1, ... to aTo in that
// order, and nothing past them: reversed in blocks of eight or four, the last
// block overlapping the one before it rather than a byte loop for the rest.
inline void copyreversed(std::uint8_t* aTo, const std::uint8_t* aFrom, std::uint32_t aCount) {
    if (aCount >= 8) {
        for (std::uint32_t i = 0; i + 8 <= aCount; i += 8) {
            reverse8(aTo + i, aFrom - i - 7);
        }
        reverse8(aTo + aCount - 8, aFrom - (aCount - 1));
    } else if (aCount >= 4) {
        reverse4(aTo, aFrom - 3);
        reverse4(aTo + aCount - 4, aFrom - (aCount - 1));
    } else {
        for (std::uint32_t i = 0; i < aCount; ++i) {
            aTo[i] = *(aFrom - i);
        }
    }
}

// Reverses the aCount bytes from aFirst on in place: eight-byte blocks from
// both ends are reversed and exchanged, the middle of fewer than sixteen bytes
// goes byte by byte.
inline void reverseinplace(std::uint8_t* aFirst, std::size_t aCount) {
    std::uint8_t* low = aFirst;
    std::uint8_t* high = aFirst + aCount;
    while (high - low >= 16) {
        high -= 8;
        std::uint8_t block[8];
        std::memcpy(block, low, 8);
        reverse8(low, high);
        reverse8(high, block);
        low += 8;
    }
    while (high - low > 1) {
        --high;
        const std::uint8_t byte = *low;
        *low++ = *high;
        *high = byte;
    }
}

// Copies the next aCount bytes to aTo in reading order; when fewer are left,
// zeros, the record marked bad and nothing read.
inline void rgetbytes(TRecord* aRecord, std::uint8_t* aTo, std::uint32_t aCount) {
    if (rleft(aRecord) < aCount) [[unlikely]] {
        rfail(aRecord, KRECORD_CUT);
        std::memset(aTo, 0, aCount);
        return;
    }
    copyreversed(aTo, aRecord->iFirst - aRecord->iPos, aCount);
    aRecord->iPos += aCount;
}

// Copies what is left of the record to aTo in reading order and uses it up;
// returns the number of bytes.
inline std::uint32_t rgetrest(TRecord* aRecord, std::uint8_t* aTo) {
    const std::uint32_t n = rleft(aRecord);
    rgetbytes(aRecord, aTo, n);
    return n;
}
