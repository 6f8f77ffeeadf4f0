#include "carve.h"

#include "image.h"
#include "lineparser.h"
#include "listingline.h"
#include "listout.h"
#include "symbol.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <string_view>

namespace {

// The walk's memory of recent positions: a power of two beyond the farthest a
// chain may reach back.
constexpr std::uint32_t KCARVE_RING = std::bit_ceil(KMAX_CARVE_IMAGE + 1);
constexpr std::uint32_t KNO_TERM = 0xFFFFFFFFU;
constexpr std::uint8_t KMAX_DEPTH = 255;
static_assert(KMIN_CARVE_RECORDS <= KMAX_DEPTH);

// A chain's verdict for one id width, two bits per width in TSlot::iChain.
constexpr std::uint8_t KCHAIN_UNKNOWN = 0;
constexpr std::uint8_t KCHAIN_GOOD = 1;
constexpr std::uint8_t KCHAIN_BAD = 2;

struct TSlot {
    std::uint32_t iTerm;  // the terminator the chain from here reaches, or KNO_TERM
    std::uint8_t iDepth;  // records on the chain, at most KMAX_DEPTH
    std::uint8_t iTables; // bit W-1: the table below the terminator is names for width W
    std::uint8_t iChain;  // the chain's verdict for width 1 (bits 0-1) and 2 (bits 2-3)
};

std::uint8_t chainstate(const TSlot& aSlot, std::uint32_t aWidth) {
    return static_cast<std::uint8_t>((aSlot.iChain >> (2U * (aWidth - 1))) & 3U);
}

void setchainstate(TSlot* aSlot, std::uint32_t aWidth, std::uint8_t aState) {
    const unsigned shift = 2U * (aWidth - 1);
    aSlot->iChain = static_cast<std::uint8_t>((aSlot->iChain & ~(3U << shift)) | (aState << shift));
}

// The symbol count below the terminator at aTerm for ids aWidth bytes wide.
std::uint32_t countat(std::span<const std::uint8_t> aBytes, std::uint32_t aTerm,
                      std::uint32_t aWidth) {
    if (aWidth == 1) {
        return aBytes[aTerm - 1];
    }
    // High byte first in memory.
    return aBytes[aTerm - 2] * 256U + aBytes[aTerm - 1];
}

// Whether an entry's name is one a person typed: 0 no, 1 spaces alone, 2 a name.
int entrykind(const std::uint8_t* aEntry) {
    char name[KMAX_SYMBOL_NAME];
    std::size_t length = KMAX_SYMBOL_NAME;
    for (std::size_t i = 0; i < KMAX_SYMBOL_NAME; ++i) {
        name[i] = static_cast<char>(aEntry[i] & 0x7FU);
        if (name[i] == ' ' && length == KMAX_SYMBOL_NAME) {
            length = i;
        } else if (name[i] != ' ' && length != KMAX_SYMBOL_NAME) {
            return 0; // a space inside the name
        }
    }
    if (length == 0) {
        return 1;
    }
    return isoperandname(std::string_view{name, length}) ? 2 : 0;
}

// Whether the table below the terminator at aTerm holds names for width
// aWidth, and fits with the terminator in one image.
bool tablenames(std::span<const std::uint8_t> aBytes, std::uint32_t aTerm, std::uint32_t aWidth) {
    if (aTerm < aWidth) {
        return false;
    }
    const std::uint32_t count = countat(aBytes, aTerm, aWidth);
    const std::uint32_t below = aTerm - aWidth;
    if (count == 0 || count > below / 8 || 8 * count + aWidth + 1 > KMAX_CARVE_IMAGE) {
        return false;
    }
    const std::uint8_t* const table = aBytes.data() + (below - 8 * count);
    bool named = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const int kind = entrykind(table + 8 * i);
        if (kind == 0) {
            return false;
        }
        named = named || kind == 2;
    }
    return named;
}

std::uint8_t tablesat(std::span<const std::uint8_t> aBytes, std::uint32_t aTerm) {
    return static_cast<std::uint8_t>((tablenames(aBytes, aTerm, 1) ? 1U : 0U) |
                                     (tablenames(aBytes, aTerm, 2) ? 2U : 0U));
}

// Whether a listed line is text a person typed.
bool typedline(std::string_view aLine) {
    for (const char c : aLine) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte > 0x7E) {
            return false;
        }
    }
    for (const std::string_view marker : {KDUMP_UNKNOWN, KDUMP_BLOCK, KDUMP_END, KMISSING_SYMBOL}) {
        if (aLine.find(marker) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The listing decoder keeps its id width and its writer in module-wide state;
// searches on several threads take turns through it. Each turn keeps what a
// listing in progress had there and puts it back.
std::mutex iDecodeLock;

struct TDecode {
    std::span<const std::uint8_t> iBytes;
    std::vector<std::uint8_t> iTable; // the names, cleaned, of the table in use
    std::uint32_t iTerm = KNO_TERM;   // whose table, for which width
    std::uint32_t iWidth = 0;
    TMem mSymbol{};
};

// Makes the table below aTerm the one in use: a copy, since cleaning the names
// changes them.
void usetable(TDecode* aDecode, std::uint32_t aTerm, std::uint32_t aWidth) {
    if (aDecode->iTerm == aTerm && aDecode->iWidth == aWidth) {
        return;
    }
    const std::uint32_t count = countat(aDecode->iBytes, aTerm, aWidth);
    const std::uint32_t size = 8 * count;
    aDecode->iTable.assign(size + 8, 0);
    std::copy_n(aDecode->iBytes.data() + (aTerm - aWidth - size), size, aDecode->iTable.data());
    minit(&aDecode->mSymbol, aDecode->iTable.data() + size, size + 8, -8);
    normalizesymbols(&aDecode->mSymbol);
    aDecode->iTerm = aTerm;
    aDecode->iWidth = aWidth;
}

// Lists the record whose header is at aHeader; true when it lists without
// fault (and, with aTyped, as typed text). Runs inside a turn.
bool recordlists(TDecode* aDecode, std::uint32_t aHeader, bool aTyped) {
    const std::uint32_t size = aDecode->iBytes[aHeader] & 0x7FU;
    TMem mSource;
    // The decoder only reads the records; the reader type takes a writable
    // pointer for the names that are cleaned in place.
    minit(&mSource, const_cast<std::uint8_t*>(aDecode->iBytes.data()) + aHeader, size, -1);
    setsymbolidsize(static_cast<int>(aDecode->iWidth));
    const bool listed = parseline(&mSource, &aDecode->mSymbol) == 0;
    const bool typed = !aTyped || typedline(outpending());
    outdrop();
    return listed && typed;
}

// One turn through the decoder.
struct TTurn {
    std::lock_guard<std::mutex> iLock{iDecodeLock};
    TOut iSavedOut{};
    int iSavedWidth = iSymbolIdSize;
    TTurn() {
        outdrain();
        iSavedOut = iOut;
        outcapture(nullptr);
    }
    TTurn(const TTurn&) = delete;
    TTurn& operator=(const TTurn&) = delete;
    ~TTurn() {
        outdrop();
        iOut = iSavedOut;
        iSymbolIdSize = iSavedWidth;
    }
};

struct TWalk {
    std::span<const std::uint8_t> iBytes;
    std::vector<TSlot>* iRing;
    std::uint32_t iMask;
    std::vector<std::uint32_t>* iPath;
    TDecode iDecode;
    std::vector<TCarveHit>* iHits;
    std::size_t iFirstHit;
};

TSlot& slotat(TWalk* aWalk, std::uint32_t aPos) {
    return (*aWalk->iRing)[aPos & aWalk->iMask];
}

// Whether every record of the chain from aHeader down to aTerm lists as typed
// text, each record judged once.
bool chaingood(TWalk* aWalk, std::uint32_t aHeader, std::uint32_t aTerm, std::uint32_t aWidth) {
    std::vector<std::uint32_t>& path = *aWalk->iPath;
    path.clear();
    std::uint32_t at = aHeader;
    while (at != aTerm && chainstate(slotat(aWalk, at), aWidth) == KCHAIN_UNKNOWN) {
        path.push_back(at);
        at -= aWalk->iBytes[at] & 0x7FU;
    }
    std::uint8_t state = at == aTerm ? KCHAIN_GOOD : chainstate(slotat(aWalk, at), aWidth);
    if (state == KCHAIN_GOOD && !path.empty()) {
        const TTurn turn;
        usetable(&aWalk->iDecode, aTerm, aWidth);
        for (std::size_t i = path.size(); i-- > 0;) {
            if (state == KCHAIN_GOOD && !recordlists(&aWalk->iDecode, path[i], true)) {
                state = KCHAIN_BAD;
            }
            setchainstate(&slotat(aWalk, path[i]), aWidth, state);
        }
    } else {
        for (const std::uint32_t header : path) {
            setchainstate(&slotat(aWalk, header), aWidth, state);
        }
    }
    return state == KCHAIN_GOOD;
}

// Adds a hit, dropping the hits just before it that lie inside it; the rest
// of the nesting is settled at the end.
void addhit(TWalk* aWalk, std::uint32_t aOffset, std::uint32_t aLength, std::uint32_t aSymbols) {
    std::vector<TCarveHit>& hits = *aWalk->iHits;
    const std::uint64_t end = std::uint64_t{aOffset} + aLength;
    while (hits.size() > aWalk->iFirstHit && hits.back().iOffset >= aOffset &&
           std::uint64_t{hits.back().iOffset} + hits.back().iLength <= end) {
        hits.pop_back();
    }
    hits.push_back(TCarveHit{aOffset, aLength, 0, aSymbols});
}

void candidate(TWalk* aWalk, std::uint32_t aHeader, const TSlot& aSlot) {
    for (std::uint32_t width = 1; width <= 2; ++width) {
        if ((aSlot.iTables & width) == 0) {
            continue;
        }
        const std::uint32_t count = countat(aWalk->iBytes, aSlot.iTerm, width);
        const std::uint32_t start = aSlot.iTerm - width - 8 * count;
        if (aHeader + 1 - start > KMAX_CARVE_IMAGE) {
            continue;
        }
        if (chaingood(aWalk, aHeader, aSlot.iTerm, width)) {
            addhit(aWalk, start, aHeader + 1 - start, count);
        }
    }
}

// Records on the chain from the image's last byte to its terminator.
std::uint32_t countlines(std::span<const std::uint8_t> aBytes, const TCarveHit& aHit) {
    std::uint32_t lines = 0;
    std::uint32_t at = aHit.iOffset + aHit.iLength - 1;
    while ((aBytes[at] & 0x7FU) != 0) {
        at -= aBytes[at] & 0x7FU;
        ++lines;
    }
    return lines;
}

} // namespace

void carve(std::span<const std::uint8_t> aBytes, std::vector<TCarveHit>* aHits) {
    // Offsets are 32-bit; a larger buffer is carved in its first 4 GiB.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(aBytes.size(), KNO_TERM));
    if (size == 0) {
        return;
    }
    thread_local std::vector<TSlot> ring;
    thread_local std::vector<std::uint32_t> path;
    const std::uint32_t ringSize = std::min(KCARVE_RING, std::bit_ceil(size));
    if (ring.size() < ringSize) {
        ring.resize(ringSize);
    }
    TWalk walk{aBytes.first(size), &ring, ringSize - 1, &path, {}, aHits, aHits->size()};
    walk.iDecode.iBytes = walk.iBytes;
    const std::uint8_t* const bytes = aBytes.data();
    TSlot* const slots = ring.data();
    const std::uint32_t mask = ringSize - 1;
    for (std::uint32_t p = 0; p < size; ++p) {
        const std::uint32_t step = bytes[p] & 0x7FU;
        TSlot slot{KNO_TERM, 0, 0, 0};
        if (step == 0) {
            slot = TSlot{p, 0, tablesat(walk.iBytes, p), 0};
        } else if (step <= p) {
            const TSlot& below = slots[(p - step) & mask];
            if (below.iTerm != KNO_TERM && p - below.iTerm <= KMAX_CARVE_IMAGE) {
                slot = TSlot{below.iTerm,
                             static_cast<std::uint8_t>(below.iDepth + (below.iDepth < KMAX_DEPTH)),
                             below.iTables, 0};
            }
        }
        slots[p & mask] = slot;
        if (slot.iTables != 0 && slot.iDepth >= KMIN_CARVE_RECORDS) {
            candidate(&walk, p, slot);
        }
    }
    // Of hits one inside another, the largest: by offset, the longest first,
    // each kept only when it ends past every hit kept before it.
    const auto first = aHits->begin() + static_cast<std::ptrdiff_t>(walk.iFirstHit);
    std::sort(first, aHits->end(), [](const TCarveHit& a, const TCarveHit& b) {
        return a.iOffset != b.iOffset ? a.iOffset < b.iOffset : a.iLength > b.iLength;
    });
    std::uint64_t reach = 0;
    auto kept = first;
    for (auto hit = first; hit != aHits->end(); ++hit) {
        const std::uint64_t end = std::uint64_t{hit->iOffset} + hit->iLength;
        if (end > reach) {
            reach = end;
            hit->iLines = countlines(walk.iBytes, *hit);
            *kept++ = *hit;
        }
    }
    aHits->erase(kept, aHits->end());
}

bool checkimage(std::span<const std::uint8_t> aBytes, bool aTyped, TCarveHit* aHit) {
    if (aBytes.size() > (aTyped ? KMAX_CARVE_IMAGE : KNO_TERM)) {
        return false;
    }
    const auto size = static_cast<std::uint32_t>(aBytes.size());
    TSourceLayout layout{};
    if (checksource(aBytes.data(), size, &layout) != KSOURCE_OK) {
        return false;
    }
    const std::uint32_t term = size - layout.iLineSize - 1;
    if (aTyped && !tablenames(aBytes, term, layout.iWidth)) {
        return false;
    }
    TDecode decode;
    decode.iBytes = aBytes;
    std::uint32_t lines = 0;
    {
        const TTurn turn;
        usetable(&decode, term, layout.iWidth);
        for (std::uint32_t at = size - 1; at != term; at -= aBytes[at] & 0x7FU) {
            if (!recordlists(&decode, at, aTyped)) {
                return false;
            }
            ++lines;
        }
    }
    if (aTyped && lines < KMIN_CARVE_RECORDS) {
        return false;
    }
    *aHit = TCarveHit{0, size, lines, layout.iCount};
    return true;
}
