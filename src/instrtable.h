// Z80 instruction texts by prefix combination and opcode.
//
// The prefix combination has one bit per prefix byte in front of the opcode:
// 1 ED, 2 CB, 4 FD (IY), 8 DD (IX). Valid are 0, 1, 2, 4, 8, 6 (FD CB) and
// 10 (DD CB). A text holds "%s" wherever the line record supplies an operand.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies the text of (prefix, opcode) into out, at most aStrMaxSize - 1
// characters and a terminator (nothing at all for a capacity of 0), with the
// index register written in. An opcode that DD or FD leaves alone gets its
// unprefixed text. Returns 0, or 1 with "Bad prefix combination!" in out for a
// refused combination. The longest text has 14 characters. opcode is 0 to 255.
int instrtostr(unsigned prefix, unsigned opcode, char* out, std::size_t aStrMaxSize);

// The longest instruction text, in characters.
inline constexpr std::size_t KMAX_INSTR_TEXT = 14;

// Every piece of a text can be moved in one fixed move of this many bytes: the
// text is zero-padded so that the move stays inside it from where any piece
// starts, at most KMAX_PIECE_START characters in (instrtable.cpp checks it of
// every text).
inline constexpr std::size_t KINSTR_PIECE_MOVE = 16;
inline constexpr std::size_t KMAX_PIECE_START = 12;
static_assert(KINSTR_PIECE_MOVE >= KMAX_INSTR_TEXT);

// The text of one (prefix, opcode) as instrtostr writes it, ready to list: the
// characters, zero-padded, the length, and the pieces of text before, between
// and after the "%s" placeholders.
struct TInstrText {
    char iText[KMAX_PIECE_START + KINSTR_PIECE_MOVE];
    std::uint8_t iLength;
    std::uint8_t iPlaceholders; // 0, 1 or 2
    // Piece k (k = 0 to iPlaceholders) is iPieceSize[k] characters from
    // iText[iPieceAt[k]] on; placeholder k stands right after it.
    std::uint8_t iPieceAt[3];
    std::uint8_t iPieceSize[3];
};

// The entry of (prefix, opcode), or null for a refused prefix combination.
const TInstrText* instrtext(unsigned prefix, unsigned opcode);
