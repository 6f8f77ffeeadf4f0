#include "lineparser.h"

#include "expresion.h"
#include "instrtable.h"
#include "listout.h"
#include "symbol.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

int skipline(TMem* aMem) {
    const int size = mget(aMem) & 0x7F;
    if (size == 0) {
        return 0;
    }
    msetsizelimit(aMem, static_cast<std::uint32_t>(size - 1));
    mskipsizelimit(aMem);
    return size;
}

namespace {

// Capacity of every instruction, directive and operand text, terminator
// included: 67 characters, so an operand list is cut at 67.
constexpr std::size_t KSTR_SIZE = 68;

constexpr int KLINE_BAD = -1;

// Directive texts by line kind; the even kinds hold no directive.
constexpr std::array<const char*, 16> KDirective = {
    nullptr, "ent\t%s", nullptr, "ext\t%s", nullptr, "db\t%s",  nullptr, "dw\t%s",
    nullptr, "org\t%s", nullptr, "ds\t%s",  nullptr, "equ\t%s", nullptr, "end"};

constexpr std::string_view KPLACEHOLDER = "%s";

// A text buffer being filled by appends: the characters so far and their count.
struct TStrAppend {
    char* iStr;
    std::size_t iLength;
};

// Appends aText, cut where the buffer ends; the text stays terminated.
void strappend(TStrAppend* aTo, std::string_view aText) {
    const std::size_t room = KSTR_SIZE - 1 - aTo->iLength;
    const std::size_t part = aText.size() < room ? aText.size() : room;
    std::memcpy(aTo->iStr + aTo->iLength, aText.data(), part);
    aTo->iLength += part;
    aTo->iStr[aTo->iLength] = '\0';
}

// Where the next "%s" at or after aFrom starts, or npos. The texts are a few
// characters long: a plain scan beats a general search.
std::size_t findplaceholder(std::string_view aText, std::size_t aFrom) {
    for (std::size_t i = aFrom; i + 1 < aText.size(); ++i) {
        if (aText[i] == '%' && aText[i + 1] == 's') {
            return i;
        }
    }
    return std::string_view::npos;
}

std::size_t countplaceholders(std::string_view aFormat) {
    std::size_t count = 0;
    for (std::size_t at = findplaceholder(aFormat, 0); at != std::string_view::npos;
         at = findplaceholder(aFormat, at + KPLACEHOLDER.size())) {
        ++count;
    }
    return count;
}

// Writes aFormat with its "%s" placeholders replaced by aOperands in order; no
// other character is special. Operands beyond the placeholders are not written.
// The caller has made sure that every placeholder has its operand.
void outformat(std::string_view aFormat, std::span<const std::string_view> aOperands) {
    std::size_t next = 0;
    for (std::size_t at = findplaceholder(aFormat, 0); at != std::string_view::npos;
         at = findplaceholder(aFormat, 0)) {
        assert(next < aOperands.size());
        outtext(aFormat.substr(0, at));
        outtext(aOperands[next++]);
        aFormat.remove_prefix(at + KPLACEHOLDER.size());
    }
    outtext(aFormat);
}

// Writes every byte left in the record as it stands, read in one go.
void outrest(TMem* mSource) {
    std::uint8_t restStr[128];
    while (meof(mSource) == 0) {
        const std::uint32_t left = mleft(mSource);
        const std::uint32_t part = left < sizeof restStr ? left : sizeof restStr;
        mgetbytes(mSource, restStr, part);
        outtext({reinterpret_cast<const char*>(restStr), part});
    }
}

// A record of a kind that this listing does not know: its marker, the kind
// byte and every byte left, each followed by a space.
void outdump(std::string_view aMarker, unsigned aKindByte, TMem* mSource) {
    outtext(aMarker);
    outhex2(aKindByte);
    outchar(' ');
    while (meof(mSource) == 0) {
        outhex2(mget(mSource));
        outchar(' ');
    }
}

// Reads the displacement of an indexed instruction into expr1Str, signed: a
// text that does not start with "-" gets a "+" in front of it.
int displacementtostr(TMem* mSource, const TMem* mSymbol, TStrAppend* expr1, char* expr2Str) {
    if (exprtostr(mSource, mSymbol, expr2Str, KSTR_SIZE) != 0) {
        return KLINE_BAD;
    }
    expr1->iLength = 0;
    expr1->iStr[0] = '\0';
    if (expr2Str[0] != '-') {
        strappend(expr1, "+");
    }
    strappend(expr1, expr2Str);
    return 0;
}

// Lists the kinds 0, 4, 6, 8 and 12, whose P is the prefix combination.
int listinstruction(TMem* mSource, const TMem* mSymbol, unsigned aKind, unsigned aPrefix) {
    char instrStr[KSTR_SIZE];
    char expr1Str[KSTR_SIZE];
    char expr2Str[KSTR_SIZE];
    if (instrtostr(aPrefix, mget(mSource), instrStr, KSTR_SIZE) != 0) {
        return KLINE_BAD;
    }
    const std::string_view instr = instrStr;
    if (aKind == 0) {
        // No operand travels with the record: the text goes out as it stands,
        // a placeholder included.
        outchar('\t');
        outtext(instr);
        if (meof(mSource) == 0) {
            outchar('\t');
        }
        return 0;
    }
    // A text that wants more operands than its kind carries (the indexed
    // "ld (ix+d),n" in a kind other than 12) cannot be listed truthfully.
    const std::size_t supplied = aKind == 12 ? 2 : 1;
    if (countplaceholders(instr) > supplied) {
        return KLINE_BAD;
    }
    TStrAppend expr1{expr1Str, 0};
    if (aKind == 8 || aKind == 12) {
        if (displacementtostr(mSource, mSymbol, &expr1, expr2Str) != 0) {
            return KLINE_BAD;
        }
    } else {
        if (exprtostr(mSource, mSymbol, expr1Str, KSTR_SIZE) != 0) {
            return KLINE_BAD;
        }
        expr1.iLength = std::strlen(expr1Str);
    }
    std::array<std::string_view, 2> operands{std::string_view{expr1Str, expr1.iLength}, {}};
    if (aKind == 12) {
        if (exprtostr(mSource, mSymbol, expr2Str, KSTR_SIZE) != 0) {
            return KLINE_BAD;
        }
        operands[1] = expr2Str;
    }
    outchar('\t');
    outformat(instr, std::span{operands.data(), supplied});
    return 0;
}

// Lists the kinds 1 and 3 (P + 1 symbol names) and 5 to 13 odd (P + 1
// expressions), joined by commas and cut at the buffer's end.
int listdirective(TMem* mSource, const TMem* mSymbol, unsigned aKind, unsigned aCount) {
    char expr1Str[KSTR_SIZE];
    char expr2Str[KSTR_SIZE];
    TStrAppend expr1{expr1Str, 0};
    expr1Str[0] = '\0';
    for (unsigned i = 0; i < aCount; ++i) {
        if (aKind == 1 || aKind == 3) {
            strappend(&expr1, symbolname(mSymbol, getsymbolid(mSource)));
        } else {
            if (exprtostr(mSource, mSymbol, expr2Str, KSTR_SIZE) != 0) {
                return KLINE_BAD;
            }
            strappend(&expr1, expr2Str);
        }
        if (i + 1 != aCount) {
            strappend(&expr1, ",");
        }
    }
    const std::array<std::string_view, 1> operands{std::string_view{expr1Str, expr1.iLength}};
    outchar('\t');
    outformat(KDirective[aKind], operands);
    return 0;
}

int listline(TMem* mSource, const TMem* mSymbol) {
    const unsigned header = mget(mSource);
    const unsigned linesize = header & 0x7FU;
    if (linesize == 0) {
        return KLINE_BAD;
    }
    // From here on meof reports 2 at the end of this record.
    msetsizelimit(mSource, linesize - 1);
    if ((header & 0x80U) != 0) {
        outtext(symbolname(mSymbol, getsymbolid(mSource)));
    }
    const unsigned kindbyte = mget(mSource);
    const unsigned kind = kindbyte & 0x0FU;
    const unsigned p = kindbyte >> 4U;
    int result = 0;
    switch (kind) {
    case 0:
    case 4:
    case 6:
    case 8:
    case 12:
        result = listinstruction(mSource, mSymbol, kind, p);
        break;
    case 1:
    case 3:
    case 5:
    case 7:
    case 9:
    case 11:
    case 13:
        result = listdirective(mSource, mSymbol, kind, p + 1);
        break;
    case 14:
        if (p == 15) {
            // A line without instruction: the comment keeps its column.
            if (meof(mSource) == 0) {
                outtext("\t\t");
            }
        } else {
            outdump("?BLK:", kindbyte, mSource);
        }
        break;
    case 15:
        if (p == 0) {
            outchar('\t');
            outtext(KDirective[15]);
            if (meof(mSource) == 0) {
                outchar('\t');
            }
        } else if (p == 15) {
            // A line kept as text: its bytes go out as they are.
            outrest(mSource);
        } else {
            outdump("?END:", kindbyte, mSource);
        }
        break;
    default: // 2 and 10
        outdump("????:", kindbyte, mSource);
        break;
    }
    if (result != 0) {
        return result;
    }
    if (meof(mSource) == 0) {
        outtext("\t\t;");
        outrest(mSource);
    }
    mskipsizelimit(mSource);
    outchar('\n');
    return 0;
}

} // namespace

int parseline(TMem* mSource, const TMem* mSymbol) {
    try {
        return listline(mSource, mSymbol);
    } catch (const TMemError&) {
        // A read past the record or the image, or an id beyond the table.
        return KLINE_BAD;
    }
}
