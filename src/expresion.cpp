#include "expresion.h"

#include "symbol.h"

#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

namespace {

// Operand texts: the longest is a 17-byte literal of 67 characters.
constexpr std::size_t KOPERAND_STR_SIZE = 68;
// Two operand texts, the operator and the terminator.
constexpr std::size_t KEXPR_STR_SIZE = 136;
static_assert(KEXPR_STR_SIZE == 2 * (KOPERAND_STR_SIZE - 1) + 2);

// Indexed by the operator code; index 0 stands for "no operator" and is never used.
constexpr std::string_view binarystr = " +-*/&!@";
constexpr std::string_view unarystr = " >-<";
static_assert(binarystr.size() == 8 && unarystr.size() == 4);

constexpr std::string_view KWRONG_TYPE = "Wrong OperandLitType";
constexpr char KHEX_DIGITS[] = "0123456789abcdef";

// Symbol ids from here up are binary numbers, not table entries.
constexpr std::uint16_t KBINARY_ID = 0xFF00;

enum class TLitState { start = 0, hexadecimal = 1, quoted = 2 };

// Appends aText to the aLength characters already at out, keeping at most
// aStrMaxSize - 1 in all; terminates and returns the new length.
std::size_t appendstr(char* out, std::size_t aLength, std::size_t aStrMaxSize, const char* aText) {
    const std::size_t room = aStrMaxSize - 1 - aLength;
    // Every text handed here is terminated.
    const std::size_t length = std::strlen(aText);
    const std::size_t part = length < room ? length : room;
    std::memcpy(out + aLength, aText, part);
    aLength += part;
    out[aLength] = 0;
    return aLength;
}

std::size_t appendchar(char* out, std::size_t aLength, std::size_t aStrMaxSize, char c) {
    if (aLength + 1 < aStrMaxSize) {
        out[aLength++] = c;
    }
    out[aLength] = 0;
    return aLength;
}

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

// Each room condition is tested on i, the characters written so far, before
// the write; so the literal is refused exactly when its whole text would not
// fit. Leaves an empty text when it refuses.
int stringlittostr(TMem* aMem, char q, int aStringLitSize, char* out, std::size_t aStrMaxSize) {
    assert(aStringLitSize >= 0);
    const auto n = static_cast<std::size_t>(aStringLitSize);
    if (n > static_cast<std::size_t>(KMAX_STRING_LIT_SIZE) || aStrMaxSize <= n + 2) {
        out[0] = 0;
        return -1;
    }
    TLitState state = TLitState::start;
    std::size_t i = 0;
    std::size_t open = 0; // where the current quoted run's opening quote stands
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t c = mget(aMem);
        const bool special = isspecialchar(c) != 0;
        if (aStrMaxSize - i <= KLIT_ROOM[static_cast<int>(state)][special ? 1 : 0]) {
            out[0] = 0;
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
        if (aStrMaxSize - i <= KLIT_CLOSE_ROOM) {
            out[0] = 0;
            return -1;
        }
        out[i++] = q;
    }
    out[i] = 0;
    return 0;
}

int operandtext(TMem* aMem, const TMem* mSymbol, int type, int aStringLitSize, char* out,
                std::size_t aStrMaxSize) {
    switch (type) {
    case 0: {
        const std::uint8_t c = mget(aMem);
        if (isspecialchar(c) != 0) {
            out[puthex2(out, c) - out] = 0;
        } else {
            out[0] = '\'';
            out[1] = static_cast<char>(c);
            out[2] = '\'';
            out[3] = 0;
        }
        return 0;
    }
    case 1: {
        const std::uint16_t id = getsymbolid(aMem);
        if (id >= KBINARY_ID) {
            assert(aStrMaxSize > 9);
            out[0] = '%';
            bytetobinstr(id, out + 1, aStrMaxSize - 1);
        } else {
            appendstr(out, 0, aStrMaxSize, symbolname(mSymbol, id));
        }
        return 0;
    }
    case 2: {
        assert(aStrMaxSize > 5);
        const std::uint16_t value = mgetw(aMem);
        const auto [end, ec] = std::to_chars(out, out + (aStrMaxSize - 1), value);
        assert(ec == std::errc{});
        *end = 0;
        return 0;
    }
    case 3: {
        assert(aStrMaxSize > 5);
        const std::uint16_t value = mgetw(aMem);
        char* p = out;
        *p++ = '#';
        if (value >= 0x100) {
            *p++ = KHEX_DIGITS[(value >> 12U) & 0xFU];
            *p++ = KHEX_DIGITS[(value >> 8U) & 0xFU];
        }
        *p++ = KHEX_DIGITS[(value >> 4U) & 0xFU];
        *p++ = KHEX_DIGITS[value & 0xFU];
        *p = 0;
        return 0;
    }
    case 4:
        return stringlittostr(aMem, '\'', aStringLitSize, out, aStrMaxSize);
    case 6:
        return stringlittostr(aMem, '"', aStringLitSize, out, aStrMaxSize);
    default:
        copystr(out, aStrMaxSize, KWRONG_TYPE);
        return -1;
    }
}

} // namespace

int isspecialchar(std::uint8_t c) {
    return (c < 0x20 || c > 0x7E || c == 0x27 || c == 0x22) ? 1 : 0;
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
        return operandtext(aMem, mSymbol, type, aStringLitSize, out, aStrMaxSize);
    } catch (const TMemError&) {
        // The operand ran past its record or named an id beyond the table.
        out[0] = 0;
        return -1;
    }
}

int exprtostr(TMem* aMem, const TMem* mSymbol, char* out, std::size_t aStrMaxSize) {
    assert(aStrMaxSize > 0);
    out[0] = 0;
    try {
        const std::uint8_t head = mget(aMem);
        const bool alone = (head & 0x80U) != 0 || (head & 0x1FU) == 0;
        if (alone && aStrMaxSize == KOPERAND_STR_SIZE) {
            // An operand that stands alone is the whole text: with a buffer of
            // the operand's own size it can be written there at once.
            return operandtostr(aMem, mSymbol, head >> 5U, head & 0x1F, out, aStrMaxSize);
        }
        char loperandstr[KOPERAND_STR_SIZE];
        if (operandtostr(aMem, mSymbol, head >> 5U, head & 0x1F, loperandstr, sizeof loperandstr) !=
            0) {
            // Keeps "Wrong OperandLitType" for the invalid types.
            appendstr(out, 0, aStrMaxSize, loperandstr);
            return -1;
        }
        const unsigned op = (head >> 2U) & 7U;
        const unsigned unary = head & 3U;
        if ((head & 0x80U) != 0 || (op == 0 && unary == 0)) {
            appendstr(out, 0, aStrMaxSize, loperandstr);
            return 0;
        }
        char str[KEXPR_STR_SIZE];
        std::size_t length = 0;
        if (op != 0) {
            char roperandstr[KOPERAND_STR_SIZE];
            if (operandtostr(aMem, mSymbol, static_cast<int>(unary), 0, roperandstr,
                             sizeof roperandstr) != 0) {
                return -1;
            }
            length = appendstr(str, length, sizeof str, loperandstr);
            length = appendchar(str, length, sizeof str, binarystr[op]);
            appendstr(str, length, sizeof str, roperandstr);
        } else {
            length = appendchar(str, length, sizeof str, unarystr[unary]);
            appendstr(str, length, sizeof str, loperandstr);
        }
        appendstr(out, 0, aStrMaxSize, str);
        return 0;
    } catch (const TMemError&) {
        out[0] = 0;
        return -1;
    }
}
