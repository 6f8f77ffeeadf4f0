// Symbol ids and names. An id is 1 or 2 bytes wide, the width fixed per image;
// id 0 is "$", ids 1 to S name the entries of the image's symbol table.
#pragma once

#include "memget.h"

#include <cstdint>

// The id width in bytes, 0 until setsymbolidsize has run for this image.
extern int iSymbolIdSize;

void setsymbolidsize(int aSymbolIdSize);

// Reads one id: a word (low byte first) when ids are 2 bytes wide, else a byte.
std::uint16_t getsymbolid(TMem* aMem);

// Cleans every name in place: bit 7 cleared, a space ends the name, and byte 6
// of each entry holds the terminator. Returns 0.
int normalizesymbols(const TMem* mSymbol);

// The text of an id: "$" for 0, the cleaned name, or "!!MissingSymbol!!" for an
// empty name. The text points into the image. Throws TMemError for an id beyond
// the table.
const char* symbolname(const TMem* mSymbol, std::uint16_t aId);
