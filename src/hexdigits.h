// Lower-case hexadecimal digits: the one writer and reader of them that the
// listing, the encoder's messages, the locators and the tape tool share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view KHEX_DIGITS = "0123456789abcdef";

// The most digits a writer below puts out: a 32-bit value.
inline constexpr int KMAX_HEX_DIGITS = 8;

// Writes the low aDigits digits of aValue at p, the highest first; returns the
// end.
constexpr char* puthex(char* p, std::uint32_t aValue, int aDigits) {
    for (int k = aDigits - 1; k >= 0; --k) {
        *p++ = KHEX_DIGITS[(aValue >> (4U * static_cast<unsigned>(k))) & 0xFU];
    }
    return p;
}

// Appends aPrefix and the low aDigits digits of aValue to aOut.
inline void appendhex(std::string* aOut, std::string_view aPrefix, std::uint32_t aValue,
                      int aDigits) {
    char digits[KMAX_HEX_DIGITS];
    aOut->append(aPrefix);
    aOut->append(digits, static_cast<std::size_t>(puthex(digits, aValue, aDigits) - digits));
}

// aPrefix and the two digits of aByte: "#a5", "\xa5".
inline std::string hexbyte(std::string_view aPrefix, unsigned aByte) {
    std::string text;
    appendhex(&text, aPrefix, aByte & 0xFFU, 2);
    return text;
}

// The two digits of each byte as one 16-bit word for a word-wide store on a
// little-endian machine: the high digit in the low byte.
constexpr std::array<std::uint16_t, 256> makehexpairs() {
    std::array<std::uint16_t, 256> pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v) {
        char two[2] = {};
        puthex(two, static_cast<std::uint32_t>(v), 2);
        pairs[v] = static_cast<std::uint16_t>(two[0] | (two[1] << 8U));
    }
    return pairs;
}
inline constexpr std::array<std::uint16_t, 256> KHEX_PAIRS = makehexpairs();
static_assert(KHEX_PAIRS[0xA5] == ('a' | ('5' << 8)));

// The value of a hexadecimal digit of either case, or -1 for any other
// character.
constexpr int hexvalue(char aChar) {
    if (aChar >= '0' && aChar <= '9') {
        return aChar - '0';
    }
    if (aChar >= 'a' && aChar <= 'f') {
        return aChar - 'a' + 10;
    }
    if (aChar >= 'A' && aChar <= 'F') {
        return aChar - 'A' + 10;
    }
    return -1;
}
static_assert(hexvalue('0') == 0 && hexvalue('f') == 15 && hexvalue('F') == 15 &&
              hexvalue('g') == -1 && hexvalue('/') == -1);
