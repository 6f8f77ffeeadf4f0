// The ready-to-list text of one instruction: the record that the charts'
// compile-time builder fills and the listing's lookup hands out.
#pragma once

#include <cstddef>
#include <cstdint>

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
