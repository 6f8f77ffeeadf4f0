// Symbol ids and names. An id is 1 or 2 bytes wide, the width fixed per image;
// id 0 is "$", ids 1 to S name the entries of the image's symbol table.
//
// Failure route: results. An id beyond the table gives a null name
// (symbolname), or an empty text and the record it came from marked bad
// (symbolwrite), which the line decoder tests once at the record's end.
#pragma once

#include "memget.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// A name is loaded as one word, its first character in the low byte.
static_assert(std::endian::native == std::endian::little);

// The id width in bytes, 0 until setsymbolidsize has run for this image.
extern int iSymbolIdSize;

void setsymbolidsize(int aSymbolIdSize);

// Reads one id: a word (low byte first) when ids are 2 bytes wide, else a byte;
// 0 when the reader holds too few bytes, as mget and mgetw give.
std::uint16_t getsymbolid(TMem* aMem);

// As getsymbolid, from a line record, for ids KWIDTH bytes wide: the decoder
// is compiled for each width, and reads no module-wide state for it.
template <int KWIDTH> [[gnu::always_inline]] inline std::uint16_t rgetsymbolid(TRecord* aRecord) {
    static_assert(KWIDTH == 1 || KWIDTH == 2);
    if constexpr (KWIDTH == 2) {
        return rgetw(aRecord);
    }
    return rget(aRecord);
}

// Cleans every name in place: bit 7 cleared, a space ends the name, and byte 6
// of each entry holds the terminator. Returns 0.
int normalizesymbols(const TMem* mSymbol);

// The text of an id: "$" for 0, the cleaned name, or "!!MissingSymbol!!" for an
// empty name. The text points into the image. Null for an id beyond the table.
const char* symbolname(const TMem* mSymbol, std::uint16_t aId);

// The longest name of a table entry, and the longest text of an id.
inline constexpr std::size_t KMAX_SYMBOL_NAME = 6;
inline constexpr std::string_view KMISSING_SYMBOL = "!!MissingSymbol!!";
inline constexpr std::size_t KMAX_SYMBOL_TEXT = KMISSING_SYMBOL.size();
static_assert(KMAX_SYMBOL_TEXT >= KMAX_SYMBOL_NAME);

#ifdef KORVEL_NAME_MARKS
// The page's build only: told where each name of the table is written (not
// "$" nor the missing symbol), by symbolwrite. The listing writer keeps the
// places it is asked to (outmarks).
void namemark(const char* aAt, std::size_t aSize, std::uint16_t aId);
#endif

// Writes the text of an id, as symbolname gives it, into out and returns its
// length; the bytes of out after the text are left undefined. A cleaned name
// ends at its first zero byte, at byte 6 at the latest: its six bytes are
// loaded at once, its length is the place of the first zero byte among them,
// and it is stored as one 8-byte word, which out has room for. An id beyond
// the table writes nothing, returns 0 and marks aRecord, the record that the
// id was read from, bad.
[[gnu::always_inline]] inline std::size_t symbolwrite(const TMem* mSymbol, std::uint16_t aId,
                                                      std::span<char, KMAX_SYMBOL_TEXT> out,
                                                      TRecord* aRecord) {
    if (aId == 0) {
        out[0] = '$';
        return 1;
    }
    const std::uint8_t* entry = mgetptr(mSymbol, aId);
    if (entry == nullptr) [[unlikely]] {
        rfail(aRecord, KRECORD_BAD_ID);
        return 0;
    }
    // Bytes 0-3 and 2-5 of the entry: exactly the bytes the name may hold.
    std::uint32_t front = 0;
    std::uint32_t back = 0;
    std::memcpy(&front, entry, 4);
    std::memcpy(&back, entry + 2, 4);
    const std::uint64_t name = front | (std::uint64_t{back} << 16U);
    // Bytes 6 and 7 of the word are zero, so a zero byte is always found; the
    // lowest byte flagged is the first zero byte.
    constexpr std::uint64_t KBYTES_01 = 0x0101010101010101ULL;
    constexpr std::uint64_t KBYTES_80 = 0x8080808080808080ULL;
    const std::uint64_t zeros = (name - KBYTES_01) & ~name & KBYTES_80;
    const auto length = static_cast<std::size_t>(std::countr_zero(zeros)) >> 3U;
    if (length == 0) {
        std::memcpy(out.data(), KMISSING_SYMBOL.data(), KMISSING_SYMBOL.size());
        return KMISSING_SYMBOL.size();
    }
    static_assert(sizeof name <= out.size());
    std::memcpy(out.data(), &name, sizeof name);
#ifdef KORVEL_NAME_MARKS
    namemark(out.data(), length, aId);
#endif
    return length;
}
