// Symbol ids and names. An id is 1 or 2 bytes wide, the width fixed per image;
// id 0 is "$", ids 1 to S name the entries of the image's symbol table.
#pragma once

#include "memget.h"

#include <cassert>
#include <cstdint>
#include <string_view>

// The id width in bytes, 0 until setsymbolidsize has run for this image.
extern int iSymbolIdSize;

void setsymbolidsize(int aSymbolIdSize);

// Reads one id: a word (low byte first) when ids are 2 bytes wide, else a byte.
std::uint16_t getsymbolid(TMem* aMem);

// As getsymbolid, from a record taken out in one read.
[[gnu::always_inline]] inline std::uint16_t rgetsymbolid(TMemRecord* aRecord) {
    assert(iSymbolIdSize != 0);
    if (iSymbolIdSize == 2) {
        return rgetw(aRecord);
    }
    return rget(aRecord);
}

// Cleans every name in place: bit 7 cleared, a space ends the name, and byte 6
// of each entry holds the terminator. Returns 0.
int normalizesymbols(const TMem* mSymbol);

// The text of an id: "$" for 0, the cleaned name, or "!!MissingSymbol!!" for an
// empty name. The text points into the image. Throws TMemError for an id beyond
// the table.
const char* symbolname(const TMem* mSymbol, std::uint16_t aId);

// As symbolname, with the text's length: a cleaned name ends at its first zero
// byte, at byte 6 at the latest, so it is found without a scan of unknown length.
[[gnu::always_inline]] inline std::string_view symboltext(const TMem* mSymbol, std::uint16_t aId) {
    if (aId == 0) {
        return "$";
    }
    const std::uint8_t* p = mgetptr(mSymbol, aId);
    std::size_t length = 0;
    while (length < 6 && p[length] != 0) {
        ++length;
    }
    if (length == 0) {
        return "!!MissingSymbol!!";
    }
    return {reinterpret_cast<const char*>(p), length};
}
