// Operand and expression texts: reads one encoded expression from a line record
// and writes its listing text.
//
// One formatter, exprwrite, reads the record through the record reader; the
// functions over a TMem are adapters around it. A read outside the record or
// an id beyond the symbol table fails the operand or expression instead of
// reading on.
//
// Failure route: results. exprwrite and the writers under it mark the record
// bad (a read past its end, an id beyond the table, a string too long, a left
// operand of type 5 or 7) and write on harmlessly; the line decoder tests the
// mark once at the record's end, the adapters over a TMem after the one
// expression they read, and return -1.
#pragma once

#include "memget.h"
#include "symbol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The longest string operand, in bytes.
inline constexpr int KMAX_STRING_LIT_SIZE = 17;

// The longest texts: a literal, every byte of it in hexadecimal ("#xx" and
// ",#xx" for each further byte); an operand of the types 0 to 3, of which a
// symbol's text is the longest; one whole expression.
inline constexpr std::size_t KMAX_LITERAL_TEXT = 3 + 4 * (KMAX_STRING_LIT_SIZE - 1);
inline constexpr std::size_t KMAX_SIMPLE_TEXT = KMAX_SYMBOL_TEXT;
inline constexpr std::size_t KMAX_EXPR_TEXT = std::max(KMAX_LITERAL_TEXT, 2 * KMAX_SIMPLE_TEXT + 1);
static_assert(KMAX_EXPR_TEXT == 67);

// The operator characters, indexed by the operator code: binarystr by O,
// unarystr by U. Index 0 stands for "no operator" and is never listed (it is
// written where the operand then overwrites it).
inline constexpr std::string_view binarystr = " +-*/&!@";
inline constexpr std::string_view unarystr = " >-<";
static_assert(binarystr.size() == 8 && unarystr.size() == 4);

// Symbol ids from here up are binary numbers, not table entries.
inline constexpr std::uint16_t KBINARY_ID = 0xFF00;

// 1 for bytes always written in hexadecimal: below 0x20, above 0x7E, ' and ".
int isspecialchar(std::uint8_t c);

// Writes the eight bits of value's low byte, most significant first, and a
// terminator. Needs aStrMaxSize > 8.
void bytetobinstr(unsigned value, char* out, std::size_t aStrMaxSize);

// Reads one expression, its ids KWIDTH bytes wide (1 or 2, each compiled in
// expresion.cpp), writes its text into out and returns its length. The bytes
// of out after the text are left undefined. An expression that cannot be
// formatted marks aRecord bad, with KRECORD_BAD_TYPE for a left operand of
// type 5 or 7, and its text is then of no use, though no longer than a good
// one's. It touches no module-wide state.
template <int KWIDTH>
int exprwrite(TRecord* aRecord, const TMem* mSymbol, std::span<char, KMAX_EXPR_TEXT> out);

// The formatter over a stepped reader, which moves on past what was read, for
// ids iSymbolIdSize bytes wide.
// Returns 0, or -1 when the operand cannot be formatted: an invalid type (out
// holds "Wrong OperandLitType"), a string over KMAX_STRING_LIT_SIZE bytes or
// whose text and terminator do not fit aStrMaxSize, a read outside the
// stretch or its size limit, an id beyond the table (out holds an empty text).
// Other texts are cut at aStrMaxSize - 1 characters. A string of length 0
// lists as '' or "". Needs aStrMaxSize > 3, and > 5 for numbers, > 9 for
// binary ids.
int operandtostr(TMem* aMem, const TMem* mSymbol, int type, int aStringLitSize, char* out,
                 std::size_t aStrMaxSize);

// As operandtostr, for one whole expression; out as operandtostr leaves it for
// a failed left operand, else empty.
int exprtostr(TMem* aMem, const TMem* mSymbol, char* out, std::size_t aStrMaxSize);
