// Operand and expression texts: reads one encoded expression from a line record
// and writes its listing text.
#pragma once

#include "memget.h"

#include <cstddef>
#include <cstdint>

// The longest string operand, in bytes.
inline constexpr int KMAX_STRING_LIT_SIZE = 17;

// 1 for bytes always written in hexadecimal: below 0x20, above 0x7E, ' and ".
int isspecialchar(std::uint8_t c);

// Writes the eight bits of value's low byte, most significant first.
void bytetobinstr(unsigned value, char* out, std::size_t aStrMaxSize);

// Reads one operand of the given type; returns 0, or -1 when it cannot be
// formatted (invalid type, string too long or without room, a read outside the
// record, an id beyond the table).
int operandtostr(TMem* aMem, const TMem* mSymbol, int type, int aStringLitSize, char* out,
                 std::size_t aStrMaxSize);

// Reads one whole expression; returns 0 or -1.
int exprtostr(TMem* aMem, const TMem* mSymbol, char* out, std::size_t aStrMaxSize);
