#include "memget.h"

#include <cassert>

void minit(TMem* aMem, std::uint8_t* aStart, std::uint32_t aLength, std::int32_t aStep) {
    assert(aLength > 0);
    assert(aStep != 0);
    aMem->iPtr = aStart;
    aMem->iLength = aLength;
    aMem->iStep = aStep;
    aMem->iSizeLimit = 0;
    aMem->iEnableSizeLimit = 0;
}

int meofindex(const TMem* aMem, std::uint32_t aIndex) {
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

std::uint8_t* mgetptr(const TMem* aMem, std::uint32_t aIndex) {
    if (meof(aMem) != 0 || meofindex(aMem, aIndex) != 0) {
        throw TMemError{};
    }
    return aMem->iPtr + static_cast<std::int64_t>(aIndex) * aMem->iStep;
}

void msetsizelimit(TMem* aMem, std::uint32_t aSizeLimit) {
    if (aMem->iLength < aSizeLimit) {
        throw TMemError{};
    }
    aMem->iSizeLimit = aSizeLimit;
    aMem->iEnableSizeLimit = 1;
}

void mclearsizelimit(TMem* aMem) {
    aMem->iEnableSizeLimit = 0;
}

void mskipsizelimit(TMem* aMem) {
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
