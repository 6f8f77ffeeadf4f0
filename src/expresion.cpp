#include "expresion.h"

#include "symbol.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Texts are put together in 64-bit words, first character in the low byte, and
// stored whole.
static_assert(std::endian::native == std::endian::little);

// Operand texts: the longest is a 17-byte literal of 67 characters.
constexpr std::size_t KOPERAND_STR_SIZE = 68;
static_assert(KEXPR_TEXT_MAX == 2 * (KOPERAND_STR_SIZE - 1) + 1);

// The writers below store whole words: an operand's text may be followed by up
// to 8 bytes of scratch, which the next piece overwrites or the caller ignores.
// Room for the longest operand text and its scratch; an expression's two
// operands (a literal stands alone, a binary operator's left operand has at
// most 17 characters) stay well inside KEXPR_TEXT_MAX with theirs.
constexpr std::size_t KOPERAND_ROOM = KOPERAND_STR_SIZE + 8;
static_assert(KOPERAND_ROOM <= KEXPR_TEXT_MAX);

// Indexed by the operator code; index 0 stands for "no operator" and is never
// listed (it may be written as scratch).
constexpr std::string_view binarystr = " +-*/&!@";
constexpr std::string_view unarystr = " >-<";
static_assert(binarystr.size() == 8 && unarystr.size() == 4);

constexpr std::string_view KWRONG_TYPE = "Wrong OperandLitType";

// Symbol ids from here up are binary numbers, not table entries.
constexpr std::uint16_t KBINARY_ID = 0xFF00;

constexpr std::array<std::uint8_t, 256> makespecial() {
    std::array<std::uint8_t, 256> special{};
    for (std::size_t c = 0; c < special.size(); ++c) {
        special[c] = (c < 0x20 || c > 0x7E || c == 0x27 || c == 0x22) ? 1 : 0;
    }
    return special;
}
// isspecialchar by byte: a literal tests each of its bytes.
constexpr std::array<std::uint8_t, 256> KSPECIAL = makespecial();

// The two lower-case hexadecimal digits of each byte, the high digit in the
// low byte.
constexpr std::array<std::uint16_t, 256> makehexpairs() {
    constexpr std::string_view digits = "0123456789abcdef";
    std::array<std::uint16_t, 256> pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v) {
        pairs[v] = static_cast<std::uint16_t>(digits[v >> 4U] | (digits[v & 0xFU] << 8U));
    }
    return pairs;
}
constexpr std::array<std::uint16_t, 256> KHEX_PAIRS = makehexpairs();
static_assert(KHEX_PAIRS[0xA5] == ('a' | ('5' << 8)));

// The two decimal digits of each value below 100, the tens in the low byte.
constexpr std::array<std::uint16_t, 100> makedigitpairs() {
    std::array<std::uint16_t, 100> pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v) {
        pairs[v] = static_cast<std::uint16_t>(('0' + v / 10) | (('0' + v % 10) << 8U));
    }
    return pairs;
}
constexpr std::array<std::uint16_t, 100> KDIGIT_PAIRS = makedigitpairs();

constexpr std::uint64_t KAPOSTROPHE = '\'';

// a when c holds, else b; without a branch, for conditions that follow the
// data.
std::uint64_t pick(bool c, std::uint64_t a, std::uint64_t b) {
    const std::uint64_t mask = 0 - std::uint64_t{c};
    return (a & mask) | (b & ~mask);
}

void putword(char* p, std::uint64_t aWord) {
    std::memcpy(p, &aWord, sizeof aWord);
}

void copystr(char* out, std::size_t aStrMaxSize, std::string_view aText) {
    std::size_t i = 0;
    for (; i + 1 < aStrMaxSize && i < aText.size(); ++i) {
        out[i] = aText[i];
    }
    out[i] = 0;
}

// "#xx", the byte in two hexadecimal digits.
std::uint64_t hexbyteword(unsigned aByte) {
    return '#' | (std::uint64_t{KHEX_PAIRS[aByte & 0xFFU]} << 8U);
}

// The word in decimal without leading zeros; its length (1 to 5) in aLength.
// No branch: the ten-thousands and two pairs of digits come from one
// fixed-point product, 2^32 / 10^4 rounded up, whose fraction is multiplied out
// by 100 twice (exact for every 16-bit value), and the leading zeros are
// shifted out.
[[gnu::always_inline]] inline std::uint64_t decimalword(unsigned aValue, unsigned* aLength) {
    assert(aValue <= 0xFFFF);
    std::uint64_t y = std::uint64_t{aValue} * 429497U;
    const std::uint64_t top = y >> 32U;
    y = (y & 0xFFFFFFFFU) * 100U;
    const std::uint64_t hundreds = KDIGIT_PAIRS[y >> 32U];
    y = (y & 0xFFFFFFFFU) * 100U;
    const std::uint64_t units = KDIGIT_PAIRS[y >> 32U];
    const std::uint64_t digits = ('0' + top) | (hundreds << 8U) | (units << 24U);
    // The leading zeros are the low bytes that hold '0'; the last digit stays.
    const std::uint64_t differ = (digits ^ 0x3030303030ULL) | (1ULL << 32U);
    const unsigned zeros = static_cast<unsigned>(std::countr_zero(differ)) >> 3U;
    *aLength = 5 - zeros;
    return digits >> (8U * zeros);
}

std::uint8_t readbyte(TMem* aMem) {
    return mget(aMem);
}
std::uint8_t readbyte(TMemRecord* aRecord) {
    return rget(aRecord);
}
std::uint16_t readword(TMem* aMem) {
    return mgetw(aMem);
}
std::uint16_t readword(TMemRecord* aRecord) {
    return rgetw(aRecord);
}
std::uint16_t readid(TMem* aMem) {
    return getsymbolid(aMem);
}
std::uint16_t readid(TMemRecord* aRecord) {
    return rgetsymbolid(aRecord);
}

// A literal's n bytes in reading order, copied into aBuffer.
const std::uint8_t* readbytes(TMem* aMem, std::uint32_t n, std::uint8_t* aBuffer) {
    mgetbytes(aMem, aBuffer, n);
    return aBuffer;
}
const std::uint8_t* readbytes(TMemRecord* aRecord, std::uint32_t n, std::uint8_t* aBuffer) {
    rgetbytes(aRecord, aBuffer, n);
    return aBuffer;
}

// A binary id, "%" and eight digits: too long for one word, and out of the way
// of the common operands.
// The digits' terminator lands in the scratch after the text.
[[gnu::cold]] [[gnu::noinline]] int binaryoperand(char* out, unsigned aId) {
    out[0] = '%';
    bytetobinstr(aId, out + 1, 9);
    return 9;
}

// Writes an operand of type 0 to 3 at out and returns its length; up to 8
// bytes past the text are scratch. A read outside the record or an id beyond
// the table throws TMemError.
template <typename TReader>
[[gnu::always_inline]] inline int simpleoperand(TReader* aMem, const TMem* mSymbol, unsigned type,
                                                char* out) {
    switch (type) {
    case 0: {
        const std::uint8_t c = readbyte(aMem);
        const std::uint64_t quoted = KAPOSTROPHE | (std::uint64_t{c} << 8U) | (KAPOSTROPHE << 16U);
        putword(out, pick(KSPECIAL[c] != 0, hexbyteword(c), quoted));
        return 3;
    }
    case 1: {
        const unsigned id = readid(aMem);
        if (id >= KBINARY_ID) {
            return binaryoperand(out, id);
        }
        return static_cast<int>(symbolwrite(mSymbol, static_cast<std::uint16_t>(id), out));
    }
    case 2: {
        unsigned length = 0;
        putword(out, decimalword(readword(aMem), &length));
        return static_cast<int>(length);
    }
    default: {
        const unsigned value = readword(aMem);
        const bool wide = value >= 0x100;
        const std::uint64_t low = KHEX_PAIRS[value & 0xFFU];
        const std::uint64_t high = KHEX_PAIRS[value >> 8U];
        // "#hhll", or "#ll" for a byte.
        putword(out, '#' | (pick(wide, high | (low << 16U), low) << 8U));
        return 3 + 2 * static_cast<int>(wide);
    }
    }
}

// Eight bytes at p, first byte in the low byte.
std::uint64_t loadword(const std::uint8_t* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr std::uint64_t KBYTES_01 = 0x0101010101010101ULL;
constexpr std::uint64_t KBYTES_80 = 0x8080808080808080ULL;

// Non-zero when one of the eight bytes may be special: each byte below 0x20
// or from 0x7F up, and each of " # & ', is flagged. The test is exact as a
// whole for the first kind; '#' and '&' merely send a literal the slow way.
constexpr std::uint64_t specialbytes(std::uint64_t aWord) {
    const std::uint64_t control = (aWord - 0x20 * KBYTES_01) & ~aWord;
    const std::uint64_t high = (aWord + KBYTES_01) | aWord;
    const std::uint64_t quotes = (aWord | 0x05 * KBYTES_01) ^ (0x27 * KBYTES_01);
    const std::uint64_t quote = (quotes - KBYTES_01) & ~quotes;
    return (control | high | quote) & KBYTES_80;
}
static_assert(specialbytes(0x7E7D252421205A41ULL) == 0);
static_assert(specialbytes(0x4141414141414122ULL) != 0 && specialbytes(0x2741414141414141ULL) != 0);
static_assert(specialbytes(0x411F414141414141ULL) != 0 && specialbytes(0x4141417F41414141ULL) != 0);
static_assert(specialbytes(0x4141414141418041ULL) != 0 && specialbytes(0x41414141414141FFULL) != 0);
static_assert(specialbytes(0x4141414141414100ULL) != 0 && specialbytes(0x0041414141414141ULL) != 0);

enum class TLitState { start = 0, hexadecimal = 1, quoted = 2 };

// The literal byte by byte, for one that holds a special byte. Each quoted run
// opens with an apostrophe: a run that a special byte ends is closed with one
// whatever q is, and only the run that ends the literal gets q, at both ends.
int stringsteps(const std::uint8_t* aBytes, std::uint32_t n, char q, char* out) {
    TLitState state = TLitState::start;
    std::size_t i = 0;
    std::size_t open = 0; // where the current quoted run's opening quote stands
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t c = aBytes[k];
        if (KSPECIAL[c] != 0) {
            if (state == TLitState::hexadecimal) {
                out[i++] = ',';
            } else if (state == TLitState::quoted) {
                out[i++] = '\'';
                out[i++] = ',';
            }
            putword(out + i, hexbyteword(c));
            i += 3;
            state = TLitState::hexadecimal;
        } else {
            if (state != TLitState::quoted) {
                if (state == TLitState::hexadecimal) {
                    out[i++] = ',';
                }
                open = i;
                out[i++] = '\'';
            }
            out[i++] = static_cast<char>(c);
            state = TLitState::quoted;
        }
    }
    if (state == TLitState::start) {
        out[i++] = q;
        out[i++] = q;
    } else if (state == TLitState::quoted) {
        out[open] = q;
        out[i++] = q;
    }
    return static_cast<int>(i);
}

// Writes a string literal of n bytes quoted with q at out and returns its
// length, or -1 for more than KMAX_STRING_LIT_SIZE bytes; up to 8 bytes past
// the text are scratch, within KOPERAND_ROOM. The text has at most 67
// characters. A literal of four bytes or more without a special byte, the
// common one, is tested and copied in words.
template <typename TReader> int stringtext(TReader* aMem, char q, std::uint32_t n, char* out) {
    if (n > static_cast<std::uint32_t>(KMAX_STRING_LIT_SIZE)) {
        return -1;
    }
    std::uint8_t buffer[KMAX_STRING_LIT_SIZE];
    const std::uint8_t* bytes = readbytes(aMem, n, buffer);
    if (n >= 8) {
        // Three words, overlapping as need be, cover the 8 to 17 bytes.
        const std::uint64_t first = loadword(bytes);
        const std::uint64_t middle = loadword(bytes + (n - 8) / 2);
        const std::uint64_t last = loadword(bytes + n - 8);
        if ((specialbytes(first) | specialbytes(middle) | specialbytes(last)) == 0) {
            out[0] = q;
            putword(out + 1, first);
            putword(out + 1 + (n - 8) / 2, middle);
            putword(out + 1 + n - 8, last);
            out[n + 1] = q;
            return static_cast<int>(n + 2);
        }
    } else if (n >= 4) {
        // Two half words, overlapping as need be, cover the 4 to 7 bytes.
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + n - 4, 4);
        if (specialbytes(first | (std::uint64_t{last} << 32U)) == 0) {
            out[0] = q;
            std::memcpy(out + 1, &first, 4);
            std::memcpy(out + 1 + n - 4, &last, 4);
            out[n + 1] = q;
            return static_cast<int>(n + 2);
        }
    }
    return stringsteps(bytes, n, q, out);
}

// exprwrite's result when the left operand has an invalid type.
constexpr int KEXPR_WRONG_TYPE = -2;

// Writes a left operand of type 4 to 7, which stands alone. Out of line, as
// the rarer right operand is, so that the common expression's path stays
// short.
template <typename TReader>
[[gnu::noinline]] int alonetext(TReader* aMem, std::uint8_t head, char* out) {
    const unsigned type = head >> 5U;
    if (type == 5 || type == 7) {
        return KEXPR_WRONG_TYPE;
    }
    return stringtext(aMem, type == 4 ? '\'' : '"', head & 0x1FU, out);
}

template <typename TReader>
[[gnu::noinline]] int rightoperand(TReader* aMem, const TMem* mSymbol, unsigned type, char* out) {
    return simpleoperand(aMem, mSymbol, type, out);
}

// As exprwrite, with KEXPR_WRONG_TYPE for a left operand of an invalid type.
// out needs KEXPR_TEXT_MAX bytes, scratch included.
template <typename TReader>
[[gnu::always_inline]] inline int exprtext(TReader* aMem, const TMem* mSymbol, char* out) {
    const std::uint8_t head = readbyte(aMem);
    if ((head & 0x80U) != 0) {
        return alonetext(aMem, head, out);
    }
    const unsigned op = (head >> 2U) & 7U;
    const unsigned unary = head & 3U;
    // A unary operator stands in front of its operand, which goes one place
    // further on; any other operand overwrites the character.
    const unsigned shift = static_cast<unsigned>(op == 0 && unary != 0);
    out[0] = unarystr[unary];
    int length = static_cast<int>(shift) + simpleoperand(aMem, mSymbol, head >> 5U, out + shift);
    if (op != 0) {
        out[length] = binarystr[op];
        length += 1 + rightoperand(aMem, mSymbol, unary, out + length + 1);
    }
    return length;
}

} // namespace

int isspecialchar(std::uint8_t c) {
    return KSPECIAL[c];
}

void bytetobinstr(unsigned value, char* out, std::size_t aStrMaxSize) {
    assert(aStrMaxSize > 8);
    (void)aStrMaxSize;
    for (unsigned bit = 0; bit < 8; ++bit) {
        out[bit] = ((value >> (7U - bit)) & 1U) != 0 ? '1' : '0';
    }
    out[8] = 0;
}

int operandtostr(TMem* aMem, const TMem* mSymbol, int type, int aStringLitSize, char* out,
                 std::size_t aStrMaxSize) {
    assert(aStrMaxSize > 3);
    assert(aStringLitSize >= 0);
    out[0] = 0;
    if (type < 0 || type > 6 || type == 5) {
        copystr(out, aStrMaxSize, KWRONG_TYPE);
        return -1;
    }
    try {
        char text[KOPERAND_ROOM];
        int length = 0;
        if (type <= 3) {
            // Only a name can outgrow the capacities the numbers need: it is cut.
            length = simpleoperand(aMem, mSymbol, static_cast<unsigned>(type), text);
        } else {
            // A literal is refused when its text and terminator do not fit.
            length = stringtext(aMem, type == 4 ? '\'' : '"',
                                static_cast<std::uint32_t>(aStringLitSize), text);
            if (length < 0 || static_cast<std::size_t>(length) >= aStrMaxSize) {
                return -1;
            }
        }
        copystr(out, aStrMaxSize, {text, static_cast<std::size_t>(length)});
        return 0;
    } catch (const TMemError&) {
        // The operand ran past its record or named an id beyond the table.
        out[0] = 0;
        return -1;
    }
}

int exprwrite(TMemRecord* aMem, const TMem* mSymbol, char* out) {
    const int length = exprtext(aMem, mSymbol, out);
    return length < 0 ? -1 : length;
}

int exprtostr(TMem* aMem, const TMem* mSymbol, char* out, std::size_t aStrMaxSize) {
    assert(aStrMaxSize > 0);
    out[0] = 0;
    try {
        char text[KEXPR_TEXT_MAX];
        const int length = exprtext(aMem, mSymbol, text);
        if (length < 0) {
            if (length == KEXPR_WRONG_TYPE) {
                copystr(out, aStrMaxSize, KWRONG_TYPE);
            }
            return -1;
        }
        copystr(out, aStrMaxSize, {text, static_cast<std::size_t>(length)});
        return 0;
    } catch (const TMemError&) {
        out[0] = 0;
        return -1;
    }
}
