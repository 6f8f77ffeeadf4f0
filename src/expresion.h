// Operand and expression texts: reads one encoded expression from a line record
// and writes its listing text.
//
// Every byte is read through the reader; a read outside the record or an id
// beyond the symbol table fails the operand or expression (-1) instead of
// reading on. Outputs are always terminated and never written past
// aStrMaxSize bytes.
#pragma once

#include "memget.h"

#include <cstddef>
#include <cstdint>

// The longest string operand, in bytes.
inline constexpr int KMAX_STRING_LIT_SIZE = 17;

// 1 for bytes always written in hexadecimal: below 0x20, above 0x7E, ' and ".
int isspecialchar(std::uint8_t c);

// Writes the eight bits of value's low byte, most significant first, and a
// terminator. Needs aStrMaxSize > 8.
void bytetobinstr(unsigned value, char* out, std::size_t aStrMaxSize);

// Reads one operand of the given type (aStringLitSize counts for types 4 and 6
// only); returns 0, or -1 when it cannot be formatted: an invalid type (out
// holds "Wrong OperandLitType"), a string over KMAX_STRING_LIT_SIZE bytes or
// whose text does not fit, a read outside the record, an id beyond the table
// (out holds an empty text). A string of length 0 lists as '' or "".
// Needs aStrMaxSize > 3, and > 5 for numbers, > 9 for binary ids.
int operandtostr(TMem* aMem, const TMem* mSymbol, int type, int aStringLitSize, char* out,
                 std::size_t aStrMaxSize);

// Reads one whole expression; returns 0 or -1 (out as operandtostr leaves it
// for a failed left operand, else empty). A text longer than aStrMaxSize - 1 is
// cut there; 68 bytes hold any expression.
int exprtostr(TMem* aMem, const TMem* mSymbol, char* out, std::size_t aStrMaxSize);

// The longest text of one expression before any cut: two operands of 67
// characters and the operator.
inline constexpr std::size_t KEXPR_TEXT_MAX = 135;

// As exprtostr with a 68-byte buffer, for the listing's own use, reading a
// line record checked once against the stretch: writes the whole text at out, up to
// KEXPR_TEXT_MAX characters and no terminator, and returns its length, or -1
// where exprtostr fails. The caller cuts the text at 67 characters. A read
// past the record throws TMemError. The texts are stored in whole words: the
// bytes after the text, up to KEXPR_TEXT_MAX from out, may be overwritten.
int exprwrite(TMemRecord* aRecord, const TMem* mSymbol, char* out);
