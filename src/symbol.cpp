/*
 * Cleans the image's symbol names and reads and resolves ids; setsymbolidsize must run before
 * getsymbolid, and normalizesymbols before symbolname, whose text needs the terminator written
 * there.
 */
#include "symbol.h"

#include <cassert>

int iSymbolIdSize = 0;

void setsymbolidsize(int aSymbolIdSize) {
    assert((aSymbolIdSize == 1) || (aSymbolIdSize == 2));
    iSymbolIdSize = aSymbolIdSize;
}

std::uint16_t getsymbolid(TMem* aMem) {
    assert(iSymbolIdSize != 0);
    if (iSymbolIdSize == 2) {
        return mgetw(aMem);
    }
    return mget(aMem);
}

int normalizesymbols(const TMem* mSymbol) {
    for (std::uint32_t k = 1; meofindex(mSymbol, k) == 0; ++k) {
        std::uint8_t* p = mgetptr(mSymbol, k);
        for (int i = 0; i < 6; ++i) {
            // Bit 7 goes first, so 0xA0 becomes 0x20 and then 0, while 0xC1 becomes 0x41.
            const auto c = static_cast<std::uint8_t>(p[i] & 0x7FU);
            p[i] = c == 0x20 ? 0 : c;
        }
        p[6] = 0;
    }
    return 0;
}

const char* symbolname(const TMem* mSymbol, std::uint16_t aId) {
    if (aId == 0) {
        return "$";
    }
    const std::uint8_t* p = mgetptr(mSymbol, aId);
    if (p == nullptr) {
        return nullptr;
    }
    // A name that began with a space has become empty too.
    if (p[0] == 0) {
        return KMISSING_SYMBOL.data();
    }
    return reinterpret_cast<const char*>(p);
}
