// The mnemonic matcher: finds the prefix combination and opcode of an
// instruction text as the listing writes it, placeholders filled or not.
//
// It is built at compile time from the final texts of the instruction charts.
// Of the 1792 (prefix, opcode) pairs, several list as one text: an opcode that
// DD or FD leaves alone lists as its unprefixed text, ED's undocumented
// opcodes repeat "!nop" and its kin, DD CB and FD CB "bit" lists alike for
// every register field, and ED 63 and 6B list as 22 and 2A do. Only one pair
// of each text is a form here, the canonical one: the unprefixed pair, else
// the lowest opcode, but register field 6 for the DD CB and FD CB rows.
#pragma once

#include "instrtable.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// One canonical (prefix, opcode) pair and its text.
struct TInstrForm {
    const TInstrText* iText;
    std::uint8_t iPrefix; // prefix combination, 0 to 10
    std::uint8_t iOpcode;
    std::uint8_t iFlags; // KFORM_WIDE, KFORM_DISPLACEMENT
};

// The operand is a 16-bit word (an address or an immediate nn): kind 6.
inline constexpr std::uint8_t KFORM_WIDE = 1;
// The first placeholder is an index displacement, inside "(ix%s" or "(iy%s".
inline constexpr std::uint8_t KFORM_DISPLACEMENT = 2;
// The operand is a relative jump's target, an address: djnz and jr.
inline constexpr std::uint8_t KFORM_RELATIVE = 4;

// The number of canonical forms: one per distinct instruction text.
inline constexpr std::size_t KINSTR_FORMS = 1148;

// The form whose text is exactly aText, a placeholder standing as "%s", or
// null.
const TInstrForm* instrbytext(std::string_view aText);

// The forms with at least one placeholder whose text before the first one is
// exactly aPiece, best first; empty when there are none.
std::span<const TInstrForm> instrbypiece(std::string_view aPiece);

// Whether a text before a first placeholder can end in aChar: a quick test
// before instrbypiece.
bool instrpieceend(char aChar);

// Whether aWord is the mnemonic of some instruction text, the part before its
// tab.
bool instrmnemonic(std::string_view aWord);

// Whether aWord, in lower case, is a register, a register pair or a condition
// that some instruction text names ("a", "hl", "af'", "ix", "xh", "nz", ...).
bool instroperandword(std::string_view aWord);
