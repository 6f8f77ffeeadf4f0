#include "image.h"

#include "lineparser.h"
#include "symbol.h"

#include <cassert>

namespace {

// How far ahead of the walk the image is fetched: a few pages, found by
// measurement; much less leaves the walk waiting, much more evicts what it
// has yet to read.
constexpr std::uint32_t KWALK_PREFETCH = 4096;

} // namespace

int sourcesize(TMem* aMem, std::uint32_t* aSize) {
    // The walk runs on a copy in the frame, so that the reader's fields stay
    // in registers: each record's position depends on the size byte before it,
    // and a round trip through memory per step would lengthen that chain.
    TMem mWalk = *aMem;
    std::uint32_t total = 0;
    int size = 1;
    while (meof(&mWalk) == 0 && size > 0) {
        mprefetch(&mWalk, KWALK_PREFETCH);
        size = skipline(&mWalk);
        total += static_cast<std::uint32_t>(size);
    }
    *aMem = mWalk;
    if (size < 0) {
        return KSOURCE_BAD_WALK;
    }
    *aSize = total;
    return KSOURCE_OK;
}

namespace {

// The listing loop for ids KWIDTH bytes wide: the width is picked once for the
// image, not at each id.
template <int KWIDTH> int listrecords(TMem* mSource, const TMem* mSymbol) {
    while (meof(mSource) == 0) {
        const TMem line = *mSource;
        if (parselineof<KWIDTH>(mSource, mSymbol) != 0) {
            *mSource = line;
            return KSOURCE_BAD_RECORD;
        }
    }
    return KSOURCE_OK;
}

} // namespace

int listsource(TMem* mSource, const TMem* mSymbol) {
    assert(iSymbolIdSize == 1 || iSymbolIdSize == 2);
    return iSymbolIdSize == 2 ? listrecords<2>(mSource, mSymbol) : listrecords<1>(mSource, mSymbol);
}

int checksource(const std::uint8_t* aBuffer, std::uint32_t aSize, TSourceLayout* aLayout) {
    if (aSize == 0) {
        return KSOURCE_NO_LINES;
    }
    // The readers here only read; they take a writable pointer because the
    // same reader type later addresses the names that are cleaned in place.
    auto* const last = const_cast<std::uint8_t*>(aBuffer) + (aSize - 1);
    TMem mBuffer;
    minit(&mBuffer, last, aSize, -1);
    std::uint32_t lineSize = 0;
    if (sourcesize(&mBuffer, &lineSize) != KSOURCE_OK) {
        return KSOURCE_BAD_WALK;
    }
    if (lineSize == 0) {
        return KSOURCE_NO_LINES;
    }
    return checklayout(aSize, lineSize, &mBuffer, aLayout);
}

int checklayout(std::uint32_t aSize, std::uint32_t aLineSize, TMem* mCount,
                TSourceLayout* aLayout) {
    // N = 8S + W + 1 + L in a well-formed image; a walk that used up the image
    // without a terminator wraps to 7 here.
    const std::uint32_t width = (aSize - aLineSize - 1U) % 8U;
    if (width != 1 && width != 2) {
        return KSOURCE_BAD_WIDTH;
    }
    // Below the terminator at least W bytes remain (N - L - 1 is W modulo 8).
    // The count is read as getsymbolid reads an id of this width, without
    // setting the width for the listing.
    const std::uint32_t count = width == 2 ? mgetw(mCount) : mget(mCount);
    const std::uint32_t tableSize = (aSize - aLineSize) & ~7U;
    if (count * 8U != tableSize) {
        return KSOURCE_BAD_COUNT;
    }
    *aLayout = TSourceLayout{aLineSize, width, count, tableSize};
    return KSOURCE_OK;
}

namespace {

// The readers over a container of a known layout, always inlined with the
// check before them: in parsesource the readers then stay in its frame, where
// the listing loop keeps them in registers; through a call that fills them
// in, each line cost several instructions more.
[[gnu::always_inline]] inline void setreaders(std::uint8_t* aBuffer, std::uint32_t aSize,
                                              const TSourceLayout& aLayout, TMem* mSource,
                                              TMem* mSymbol) {
    setsymbolidsize(static_cast<int>(aLayout.iWidth));
    minit(mSource, aBuffer + (aSize - 1), aLayout.iLineSize, -1);
    minit(mSymbol, aBuffer + aLayout.iTableSize, aLayout.iTableSize + 8U, -8);
    normalizesymbols(mSymbol);
}

[[gnu::always_inline]] inline int openreaders(std::uint8_t* aBuffer, std::uint32_t aSize,
                                              TMem* mSource, TMem* mSymbol) {
    TSourceLayout layout{};
    const int checked = checksource(aBuffer, aSize, &layout);
    if (checked != KSOURCE_OK) {
        return checked;
    }
    setreaders(aBuffer, aSize, layout, mSource, mSymbol);
    return KSOURCE_OK;
}

} // namespace

void openlaidout(std::uint8_t* aBuffer, std::uint32_t aSize, const TSourceLayout& aLayout,
                 TMem* mSource, TMem* mSymbol) {
    setreaders(aBuffer, aSize, aLayout, mSource, mSymbol);
}

int opensource(std::uint8_t* aBuffer, std::uint32_t aSize, TMem* mSource, TMem* mSymbol) {
    return openreaders(aBuffer, aSize, mSource, mSymbol);
}

int parsesource(std::uint8_t* aBuffer, std::uint32_t aSize) {
    TMem mSource;
    TMem mSymbol;
    const int opened = openreaders(aBuffer, aSize, &mSource, &mSymbol);
    if (opened != KSOURCE_OK) {
        return opened;
    }
    return listsource(&mSource, &mSymbol);
}
