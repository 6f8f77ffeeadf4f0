#include "expresion.h"

#include "hexdigits.h"
#include "symbol.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace {

// Texts are put together in 64-bit words, first character in the low byte, and
// stored whole.
static_assert(std::endian::native == std::endian::little);

// The room of one operand of the types 0 to 3. Its writer stores whole words
// and may leave bytes after the text, inside this room, which the next piece
// overwrites.
using TSimpleRoom = std::span<char, KMAX_SIMPLE_TEXT>;

constexpr std::string_view KWRONG_TYPE = "Wrong OperandLitType";

constexpr std::array<std::uint8_t, 256> makespecial() {
    std::array<std::uint8_t, 256> special{};
    for (std::size_t c = 0; c < special.size(); ++c) {
        special[c] = (c < 0x20 || c > 0x7E || c == 0x27 || c == 0x22) ? 1 : 0;
    }
    return special;
}
// isspecialchar by byte: a literal tests each of its bytes.
constexpr std::array<std::uint8_t, 256> KSPECIAL = makespecial();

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

// The room from aAt on, for an operand of the types 0 to 3.
TSimpleRoom simpleroom(std::span<char, KMAX_EXPR_TEXT> aOut, std::size_t aAt) {
    assert(aAt + KMAX_SIMPLE_TEXT <= aOut.size());
    return TSimpleRoom{aOut.data() + aAt, KMAX_SIMPLE_TEXT};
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

// A binary id, "%" and eight digits: out of the way of the common operands.
[[gnu::cold]] [[gnu::noinline]] int binaryoperand(TSimpleRoom out, unsigned aId) {
    constexpr std::size_t KBINARY_TEXT = 9;
    static_assert(KBINARY_TEXT + 1 <= KMAX_SIMPLE_TEXT);
    out[0] = '%';
    // The digits' terminator lands inside the room, after the text.
    bytetobinstr(aId, out.data() + 1, KBINARY_TEXT);
    return static_cast<int>(KBINARY_TEXT);
}

// Writes an operand of type 0 to 3 into out and returns its length. Each text
// is stored as one 8-byte word.
template <int KWIDTH>
[[gnu::always_inline]] inline int simpleoperand(TRecord* aRecord, const TMem* mSymbol,
                                                unsigned type, TSimpleRoom out) {
    static_assert(sizeof(std::uint64_t) <= KMAX_SIMPLE_TEXT);
    switch (type) {
    case 0: {
        const std::uint8_t c = rget(aRecord);
        const std::uint64_t quoted = KAPOSTROPHE | (std::uint64_t{c} << 8U) | (KAPOSTROPHE << 16U);
        putword(out.data(), pick(KSPECIAL[c] != 0, hexbyteword(c), quoted));
        return 3;
    }
    case 1: {
        const unsigned id = rgetsymbolid<KWIDTH>(aRecord);
        if (id >= KBINARY_ID) {
            return binaryoperand(out, id);
        }
        return static_cast<int>(symbolwrite(mSymbol, static_cast<std::uint16_t>(id), out, aRecord));
    }
    case 2: {
        unsigned length = 0;
        putword(out.data(), decimalword(rgetw(aRecord), &length));
        return static_cast<int>(length);
    }
    default: {
        const unsigned value = rgetw(aRecord);
        const bool wide = value >= 0x100;
        const std::uint64_t low = KHEX_PAIRS[value & 0xFFU];
        const std::uint64_t high = KHEX_PAIRS[value >> 8U];
        // "#hhll", or "#ll" for a byte.
        putword(out.data(), '#' | (pick(wide, high | (low << 16U), low) << 8U));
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

// The literal byte by byte. Each quoted run opens with an apostrophe: a run
// that a special byte ends is closed with one whatever q is, and only the run
// that ends the literal gets q, at both ends. Writes exactly its text.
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
            const std::uint16_t digits = KHEX_PAIRS[c];
            out[i++] = '#';
            std::memcpy(out + i, &digits, 2);
            i += 2;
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

// Writes a string literal of n bytes quoted with q into out and returns its
// length; more than KMAX_STRING_LIT_SIZE bytes write nothing, read nothing and
// mark the record bad. A literal of
// four bytes or more without a special byte, the common one, is tested and
// copied in words, which lie inside its text.
int stringtext(TRecord* aRecord, char q, std::uint32_t n, std::span<char, KMAX_EXPR_TEXT> out) {
    if (n > static_cast<std::uint32_t>(KMAX_STRING_LIT_SIZE)) {
        rfail(aRecord, KRECORD_BAD_FORM);
        return 0;
    }
    std::uint8_t bytes[KMAX_STRING_LIT_SIZE];
    rgetbytes(aRecord, bytes, n);
    char* const text = out.data();
    if (n >= 8) {
        // Three words, overlapping as need be, cover the 8 to 17 bytes.
        const std::uint64_t first = loadword(bytes);
        const std::uint64_t middle = loadword(bytes + (n - 8) / 2);
        const std::uint64_t last = loadword(bytes + n - 8);
        if ((specialbytes(first) | specialbytes(middle) | specialbytes(last)) == 0) {
            text[0] = q;
            putword(text + 1, first);
            putword(text + 1 + (n - 8) / 2, middle);
            putword(text + 1 + n - 8, last);
            text[n + 1] = q;
            return static_cast<int>(n + 2);
        }
    } else if (n >= 4) {
        // Two half words, overlapping as need be, cover the 4 to 7 bytes.
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + n - 4, 4);
        if (specialbytes(first | (std::uint64_t{last} << 32U)) == 0) {
            text[0] = q;
            std::memcpy(text + 1, &first, 4);
            std::memcpy(text + 1 + n - 4, &last, 4);
            text[n + 1] = q;
            return static_cast<int>(n + 2);
        }
    }
    static_assert(KMAX_LITERAL_TEXT <= KMAX_EXPR_TEXT);
    return stringsteps(bytes, n, q, text);
}

// A left operand of type 4 to 7, which stands alone. Out of line, as the rarer
// right operand is, so that the common expression's path stays short.
[[gnu::noinline]] int aloneoperand(TRecord* aRecord, unsigned type, unsigned aStringLitSize,
                                   std::span<char, KMAX_EXPR_TEXT> out) {
    if (type == 5 || type == 7) {
        rfail(aRecord, KRECORD_BAD_TYPE);
        return 0;
    }
    return stringtext(aRecord, type == 4 ? '\'' : '"', aStringLitSize, out);
}

template <int KWIDTH>
[[gnu::noinline]] int rightoperand(TRecord* aRecord, const TMem* mSymbol, unsigned type,
                                   TSimpleRoom out) {
    return simpleoperand<KWIDTH>(aRecord, mSymbol, type, out);
}

// Copies a text into out, cut at aStrMaxSize - 1 characters, and terminates it.
void copystr(char* out, std::size_t aStrMaxSize, std::string_view aText) {
    const std::size_t size = std::min(aText.size(), aStrMaxSize - 1);
    std::memcpy(out, aText.data(), size);
    out[size] = 0;
}

// The record reader over what aMem can still read, as far as one expression
// may reach: its head byte and a literal of the longest size.
constexpr std::uint32_t KMAX_EXPR_BYTES = 1 + KMAX_STRING_LIT_SIZE;

void exprrecord(const TMem* aMem, std::uint8_t* aCopy, TRecord* aRecord) {
    const bool made = mrecord(aMem, std::min(mleft(aMem), KMAX_EXPR_BYTES), aCopy, aRecord);
    assert(made);
    (void)made;
}

// One operand of the given type (aStringLitSize counts for types 4 and 6 only),
// as exprwrite writes it.
int operandwrite(TRecord* aRecord, const TMem* mSymbol, unsigned type, unsigned aStringLitSize,
                 std::span<char, KMAX_EXPR_TEXT> out) {
    if (type <= 3) {
        return iSymbolIdSize == 2 ? simpleoperand<2>(aRecord, mSymbol, type, simpleroom(out, 0))
                                  : simpleoperand<1>(aRecord, mSymbol, type, simpleroom(out, 0));
    }
    return aloneoperand(aRecord, type, aStringLitSize, out);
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

template <int KWIDTH>
int exprwrite(TRecord* aRecord, const TMem* mSymbol, std::span<char, KMAX_EXPR_TEXT> out) {
    const std::uint8_t head = rget(aRecord);
    const unsigned type = head >> 5U;
    if ((head & 0x80U) != 0) {
        return aloneoperand(aRecord, type, head & 0x1FU, out);
    }
    const unsigned op = (head >> 2U) & 7U;
    const unsigned unary = head & 3U;
    // A unary operator stands in front of its operand, which goes one place
    // further on; any other operand overwrites the character.
    const unsigned shift = static_cast<unsigned>(op == 0 && unary != 0);
    out[0] = unarystr[unary];
    int length = static_cast<int>(shift) +
                 simpleoperand<KWIDTH>(aRecord, mSymbol, type, simpleroom(out, shift));
    if (op != 0) {
        const auto at = static_cast<std::size_t>(length);
        out[at] = binarystr[op];
        length += 1 + rightoperand<KWIDTH>(aRecord, mSymbol, unary, simpleroom(out, at + 1));
    }
    return length;
}

template int exprwrite<1>(TRecord* aRecord, const TMem* mSymbol,
                          std::span<char, KMAX_EXPR_TEXT> out);
template int exprwrite<2>(TRecord* aRecord, const TMem* mSymbol,
                          std::span<char, KMAX_EXPR_TEXT> out);

int operandtostr(TMem* aMem, const TMem* mSymbol, int type, int aStringLitSize, char* out,
                 std::size_t aStrMaxSize) {
    assert(aStrMaxSize > 3);
    assert(aStringLitSize >= 0);
    out[0] = 0;
    if (type < 0 || type > 6 || type == 5) {
        copystr(out, aStrMaxSize, KWRONG_TYPE);
        return -1;
    }
    std::uint8_t copy[KMAX_EXPR_BYTES];
    TRecord record{};
    exprrecord(aMem, copy, &record);
    std::array<char, KMAX_EXPR_TEXT> text;
    const auto length =
        static_cast<std::size_t>(operandwrite(&record, mSymbol, static_cast<unsigned>(type),
                                              static_cast<unsigned>(aStringLitSize), text));
    // A literal is refused when its text and terminator do not fit; any other
    // text is cut.
    const bool good = !rbad(&record) && (type < 4 || length < aStrMaxSize);
    if (good) {
        copystr(out, aStrMaxSize, {text.data(), length});
    }
    mskip(aMem, record.iPos);
    return good ? 0 : -1;
}

int exprtostr(TMem* aMem, const TMem* mSymbol, char* out, std::size_t aStrMaxSize) {
    assert(aStrMaxSize > 0);
    out[0] = 0;
    std::uint8_t copy[KMAX_EXPR_BYTES];
    TRecord record{};
    exprrecord(aMem, copy, &record);
    std::array<char, KMAX_EXPR_TEXT> text;
    const auto length =
        static_cast<std::size_t>(iSymbolIdSize == 2 ? exprwrite<2>(&record, mSymbol, text)
                                                    : exprwrite<1>(&record, mSymbol, text));
    if (!rbad(&record)) {
        copystr(out, aStrMaxSize, {text.data(), length});
    } else if (record.iFault == KRECORD_BAD_TYPE) {
        copystr(out, aStrMaxSize, KWRONG_TYPE);
    }
    mskip(aMem, record.iPos);
    return rbad(&record) ? -1 : 0;
}
