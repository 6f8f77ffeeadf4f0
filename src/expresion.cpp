#include "expresion.h"

#include "listout.h"
#include "symbol.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Operand texts: the longest is a 17-byte literal of 67 characters.
constexpr std::size_t KOPERAND_STR_SIZE = 68;
static_assert(KEXPR_TEXT_MAX == 2 * (KOPERAND_STR_SIZE - 1) + 1);

// Indexed by the operator code; index 0 stands for "no operator" and is never used.
constexpr std::string_view binarystr = " +-*/&!@";
constexpr std::string_view unarystr = " >-<";
static_assert(binarystr.size() == 8 && unarystr.size() == 4);

constexpr std::string_view KWRONG_TYPE = "Wrong OperandLitType";
constexpr char KHEX_DIGITS[] = "0123456789abcdef";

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

enum class TLitState { start = 0, hexadecimal = 1, quoted = 2 };

void copystr(char* out, std::size_t aStrMaxSize, std::string_view aText) {
    std::size_t i = 0;
    for (; i + 1 < aStrMaxSize && i < aText.size(); ++i) {
        out[i] = aText[i];
    }
    out[i] = 0;
}

// Writes "#xx" at p, no terminator; returns the position after it.
char* puthex2(char* p, unsigned aValue) {
    p[0] = '#';
    p[1] = KHEX_DIGITS[(aValue >> 4U) & 0xFU];
    p[2] = KHEX_DIGITS[aValue & 0xFU];
    return p + 3;
}

// Two decimal digits for each value below 100, so that a number costs one
// division per pair of digits.
constexpr std::array<char, 200> makedigitpairs() {
    std::array<char, 200> pairs{};
    for (std::size_t v = 0; v < 100; ++v) {
        pairs[2 * v] = static_cast<char>('0' + v / 10);
        pairs[2 * v + 1] = static_cast<char>('0' + v % 10);
    }
    return pairs;
}
constexpr std::array<char, 200> KDIGIT_PAIRS = makedigitpairs();

// Writes value in decimal at p, no terminator; returns the length (1 to 5).
std::size_t putdecimal(char* p, unsigned aValue) {
    assert(aValue <= 0xFFFF);
    const std::size_t length = aValue >= 10000  ? 5
                               : aValue >= 1000 ? 4
                               : aValue >= 100  ? 3
                               : aValue >= 10   ? 2
                                                : 1;
    std::size_t i = length;
    while (aValue >= 100) {
        const std::size_t pair = 2 * std::size_t{aValue % 100};
        aValue /= 100;
        i -= 2;
        p[i] = KDIGIT_PAIRS[pair];
        p[i + 1] = KDIGIT_PAIRS[pair + 1];
    }
    if (aValue >= 10) {
        p[0] = KDIGIT_PAIRS[2 * std::size_t{aValue}];
        p[1] = KDIGIT_PAIRS[2 * std::size_t{aValue} + 1];
    } else {
        p[0] = static_cast<char>('0' + aValue);
    }
    return length;
}

// Room each step of a string literal needs, (aStrMaxSize - i) > KLIT_ROOM,
// indexed by the state and whether the byte is special: what the step writes
// plus a terminator.
constexpr std::size_t KLIT_ROOM[3][2] = {
    {2, 3}, // start: q c, or #xx
    {3, 4}, // hexadecimal: ,q c, or ,#xx
    {1, 5}, // quoted: c, or ',#xx
};
// The closing quote and the terminator.
constexpr std::size_t KLIT_CLOSE_ROOM = 1;

// The formatters read either the stretch itself (operandtostr, exprtostr) or
// a record taken out in one read (the listing): both fail alike at the end.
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

// Writes a string literal at out, no terminator, and returns its length, or
// -1 when refused. Each room condition is tested on i, the characters written
// so far, before the write, with room kept for a terminator; so the literal is
// refused exactly when its whole terminated text would not fit.
template <typename TReader>
int stringlitwrite(TReader* aMem, char q, int aStringLitSize, char* out, std::size_t aStrMaxSize) {
    assert(aStringLitSize >= 0);
    const auto n = static_cast<std::size_t>(aStringLitSize);
    if (n > static_cast<std::size_t>(KMAX_STRING_LIT_SIZE) || aStrMaxSize <= n + 2) {
        return -1;
    }
    // No byte takes more than four characters (",#xx", or a quoted byte with
    // its quotes and comma), so with room for 4n the text always fits and the
    // steps need not test.
    const bool roomy = aStrMaxSize >= 4 * n;
    TLitState state = TLitState::start;
    std::size_t i = 0;
    std::size_t open = 0; // where the current quoted run's opening quote stands
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t c = readbyte(aMem);
        const bool special = isspecialchar(c) != 0;
        if (!roomy && aStrMaxSize - i <= KLIT_ROOM[static_cast<int>(state)][special ? 1 : 0]) {
            return -1;
        }
        if (special) {
            if (state == TLitState::hexadecimal) {
                out[i++] = ',';
            } else if (state == TLitState::quoted) {
                // A run that a special byte ends is quoted with apostrophes,
                // whatever the literal's own quote is.
                out[i++] = '\'';
                out[i++] = ',';
                out[open] = '\'';
            }
            i = static_cast<std::size_t>(puthex2(out + i, c) - out);
            state = TLitState::hexadecimal;
        } else {
            if (state != TLitState::quoted) {
                if (state == TLitState::hexadecimal) {
                    out[i++] = ',';
                }
                open = i;
                out[i++] = q;
            }
            out[i++] = static_cast<char>(c);
            state = TLitState::quoted;
        }
    }
    if (state == TLitState::start) {
        // An empty literal lists as the empty quoted string; the entry test
        // leaves three bytes for it.
        out[i++] = q;
        out[i++] = q;
    } else if (state == TLitState::quoted) {
        if (!roomy && aStrMaxSize - i <= KLIT_CLOSE_ROOM) {
            return -1;
        }
        out[i++] = q;
    }
    return static_cast<int>(i);
}

constexpr bool isvalidtype(int type) {
    return type >= 0 && type <= 6 && type != 5;
}

// Writes one operand's text at out, no terminator, at most aStrMaxSize - 1
// characters; returns its length, or -1 when it cannot be formatted. A read
// outside the record throws TMemError.
template <typename TReader>
int operandwrite(TReader* aMem, const TMem* mSymbol, int type, int aStringLitSize, char* out,
                 std::size_t aStrMaxSize) {
    switch (type) {
    case 0: {
        const std::uint8_t c = readbyte(aMem);
        if (isspecialchar(c) != 0) {
            puthex2(out, c);
        } else {
            out[0] = '\'';
            out[1] = static_cast<char>(c);
            out[2] = '\'';
        }
        return 3;
    }
    case 1: {
        const std::uint16_t id = readid(aMem);
        if (id >= KBINARY_ID) {
            assert(aStrMaxSize > 9);
            out[0] = '%';
            for (unsigned bit = 0; bit < 8; ++bit) {
                out[1 + bit] = ((id >> (7U - bit)) & 1U) != 0 ? '1' : '0';
            }
            return 9;
        }
        const std::string_view name = symboltext(mSymbol, id);
        const std::size_t length = name.size() < aStrMaxSize ? name.size() : aStrMaxSize - 1;
        outcopy(out, name.data(), length);
        return static_cast<int>(length);
    }
    case 2:
        assert(aStrMaxSize > 5);
        return static_cast<int>(putdecimal(out, readword(aMem)));
    case 3: {
        assert(aStrMaxSize > 5);
        const std::uint16_t value = readword(aMem);
        char* p = out;
        *p++ = '#';
        if (value >= 0x100) {
            *p++ = KHEX_DIGITS[(value >> 12U) & 0xFU];
            *p++ = KHEX_DIGITS[(value >> 8U) & 0xFU];
        }
        *p++ = KHEX_DIGITS[(value >> 4U) & 0xFU];
        *p++ = KHEX_DIGITS[value & 0xFU];
        return static_cast<int>(p - out);
    }
    case 4:
        return stringlitwrite(aMem, '\'', aStringLitSize, out, aStrMaxSize);
    case 6:
        return stringlitwrite(aMem, '"', aStringLitSize, out, aStrMaxSize);
    default:
        return -1;
    }
}

// exprwrite's result when the left operand has an invalid type.
constexpr int KEXPR_WRONG_TYPE = -2;

// As exprwrite, with KEXPR_WRONG_TYPE for a left operand of an invalid type.
template <typename TReader> int exprtext(TReader* aMem, const TMem* mSymbol, char* out) {
    const std::uint8_t head = readbyte(aMem);
    const int type = head >> 5U;
    const unsigned op = (head >> 2U) & 7U;
    const unsigned unary = head & 3U;
    const bool alone = (head & 0x80U) != 0 || (op == 0 && unary == 0);
    // A unary operator stands in front of its operand: the operand goes one
    // place further on.
    char* const left = (!alone && op == 0) ? out + 1 : out;
    const int leftLength = operandwrite(aMem, mSymbol, type, head & 0x1F, left, KOPERAND_STR_SIZE);
    if (leftLength < 0) {
        return isvalidtype(type) ? -1 : KEXPR_WRONG_TYPE;
    }
    if (alone) {
        return leftLength;
    }
    if (op == 0) {
        out[0] = unarystr[unary];
        return leftLength + 1;
    }
    char* const right = out + leftLength + 1;
    const int rightLength =
        operandwrite(aMem, mSymbol, static_cast<int>(unary), 0, right, KOPERAND_STR_SIZE);
    if (rightLength < 0) {
        return -1;
    }
    out[leftLength] = binarystr[op];
    return leftLength + 1 + rightLength;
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
    try {
        const int length = operandwrite(aMem, mSymbol, type, aStringLitSize, out, aStrMaxSize);
        if (length < 0) {
            if (isvalidtype(type)) {
                out[0] = 0;
            } else {
                copystr(out, aStrMaxSize, KWRONG_TYPE);
            }
            return -1;
        }
        out[length] = 0;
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
