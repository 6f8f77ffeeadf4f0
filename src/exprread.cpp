#include "exprread.h"

#include "instrmatch.h"
#include "symbol.h"

#include <array>
#include <cstring>

namespace lineread {
namespace {

// The operator codes by character, 0 for none: the inverse of the formatter's
// operator texts.
constexpr std::array<std::uint8_t, 256> makecodes(std::string_view aOperators) {
    std::array<std::uint8_t, 256> codes{};
    for (std::size_t code = 1; code < aOperators.size(); ++code) {
        codes[static_cast<unsigned char>(aOperators[code])] = static_cast<std::uint8_t>(code);
    }
    return codes;
}
constexpr std::array<std::uint8_t, 256> KUNARY_CODE = makecodes(unarystr);
constexpr std::array<std::uint8_t, 256> KBINARY_CODE = makecodes(binarystr);
static_assert(KBINARY_CODE['@'] == 7 && KUNARY_CODE['<'] == 3 && KUNARY_CODE[' '] == 0);

// The operand readers below read at t[i], whose first character chose them;
// each returns where the operand ends, or npos.

// 'c': a character.
std::size_t readcharacter(TReader* r, std::string_view t, std::size_t i, TOperandText* out) {
    if (i + 2 < t.size() && t[i + 2] == '\'' && is(t[i + 1], KC_RUN)) {
        *out = {0, static_cast<std::uint8_t>(t[i + 1]), {}};
        return i + 3;
    }
    fail(r, KERR_OPERAND, t.data() + i, t.size() - i);
    return npos;
}

// #xx or #xxxx: a word below 256 is written with two digits, any other with
// four.
std::size_t readhexadecimal(TReader* r, std::string_view t, std::size_t i, TOperandText* out) {
    std::size_t j = i + 1;
    unsigned value = 0;
    while (j < t.size() && j - i <= 5 && is(t[j], KC_HEX)) {
        value = value * 16 + digitvalue(t[j]);
        ++j;
    }
    const std::size_t digits = j - i - 1;
    if (digits == 2 || (digits == 4 && value >= 0x100)) {
        *out = {3, static_cast<std::uint16_t>(value), {}};
        return j;
    }
    fail(r, KERR_NUMBER_FORM, t.data() + i, j - i);
    return npos;
}

// Decimal digits without a leading zero, up to 65535.
std::size_t readdecimal(TReader* r, std::string_view t, std::size_t i, TOperandText* out) {
    std::size_t j = i;
    std::uint32_t value = 0;
    while (j < t.size() && isdigit(t[j])) {
        if (value <= 0xFFFF) {
            value = value * 10 + static_cast<std::uint32_t>(t[j] - '0');
        }
        ++j;
    }
    if (t[i] == '0' && j - i > 1) {
        fail(r, KERR_NUMBER_FORM, t.data() + i, j - i);
        return npos;
    }
    if (value > 0xFFFF) {
        fail(r, KERR_NUMBER, t.data() + i, j - i);
        return npos;
    }
    *out = {2, static_cast<std::uint16_t>(value), {}};
    return j;
}

// "%" and eight binary digits: a symbol id from 0xFF00 up.
std::size_t readbinary(TReader* r, std::string_view t, std::size_t i, TOperandText* out) {
    std::size_t j = i + 1;
    unsigned bits = 0;
    while (j < t.size() && (t[j] == '0' || t[j] == '1') && j - i <= 8) {
        bits = bits * 2 + static_cast<unsigned>(t[j] - '0');
        ++j;
    }
    if (j - i - 1 == 8) {
        *out = {1, 0, specialname(KNAME_BINARY, static_cast<std::uint16_t>(KBINARY_ID | bits))};
        return j;
    }
    fail(r, KERR_NUMBER_FORM, t.data() + i, j - i);
    return npos;
}

// A symbol's name, which the reader's rules may refuse.
std::size_t readoperandname(TReader* r, std::string_view t, std::size_t i, TOperandText* out) {
    std::size_t j = i + 1;
    while (j < t.size() && is(t[j], KC_NAME)) {
        ++j;
    }
    if (!is(t[i], r->iNameStart)) {
        fail(r, KERR_OPERAND, t.data() + i, j - i);
        return npos;
    }
    if (!r->iName(r, t.substr(i, j - i))) {
        return npos;
    }
    if (j - i > KMAX_SYMBOL_NAME) {
        fail(r, KERR_NAME_LONG, t.data() + i, j - i);
        return npos;
    }
    *out = {1, 0, plainname(t.data() + i, j - i)};
    return j;
}

// Reads an operand of the types 0 to 3 at t[i]; returns where it ends, or npos.
std::size_t readoperand(TReader* r, std::string_view t, std::size_t i, TOperandText* out) {
    if (i >= t.size()) {
        fail(r, KERR_OPERAND, t.data() + i, 0);
        return npos;
    }
    const char c = t[i];
    if (c == '\'') {
        return readcharacter(r, t, i, out);
    }
    if (c == '#') {
        return readhexadecimal(r, t, i, out);
    }
    if (isdigit(c)) {
        return readdecimal(r, t, i, out);
    }
    if (c == '%') {
        return readbinary(r, t, i, out);
    }
    if (c == '$') {
        if (i + 1 < t.size() && is(t[i + 1], KC_NAME)) {
            fail(r, KERR_OPERAND, t.data() + i, 2);
            return npos;
        }
        *out = {1, 0, specialname(KNAME_DOLLAR)};
        return i + 1;
    }
    if (c == KMISSING_SYMBOL[0] && t.substr(i).starts_with(KMISSING_SYMBOL)) {
        *out = {1, 0, specialname(KNAME_MISSING)};
        return i + KMISSING_SYMBOL.size();
    }
    if (c == '(' || c == ')') {
        fail(r, KERR_PARENTHESIS, t.data() + i, 1);
        return npos;
    }
    if (is(c, KC_NAMESTART)) {
        return readoperandname(r, t, i, out);
    }
    fail(r, KERR_OPERAND, t.data() + i, t.size() - i);
    return npos;
}

// What stands after an expression that should have ended.
bool failafter(TReader* r, std::string_view t, std::size_t i) {
    if (is(t[i], KC_OPERATOR)) {
        return fail(r, KERR_OPERATORS, t.data() + i, 1);
    }
    if (t[i] == '(' || t[i] == ')') {
        return fail(r, KERR_PARENTHESIS, t.data() + i, 1);
    }
    return fail(r, KERR_OPERAND, t.data(), t.size());
}

// Writes a number in the listing's form of its base: %bbbbbbbb, #xx or
// #xxxx, or decimal digits.
void writenumber(std::uint32_t aValue, unsigned aBase, std::string* aOut) {
    if (aBase == 2) {
        aOut->push_back('%');
        for (int bit = 7; bit >= 0; --bit) {
            aOut->push_back(((aValue >> static_cast<unsigned>(bit)) & 1U) != 0 ? '1' : '0');
        }
        return;
    }
    if (aBase == 16) {
        appendhex(aOut, "#", aValue, aValue < 0x100 ? 2 : 4);
        return;
    }
    char digits[8];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + aValue % 10);
        aValue /= 10;
    } while (aValue != 0);
    while (n != 0) {
        aOut->push_back(digits[--n]);
    }
}

} // namespace

namespace {

bool anyname(TReader* /*r*/, std::string_view /*aName*/) {
    return true;
}

bool anyvalue(TReader* /*r*/, const TExprText& /*aExpr*/, std::string_view /*aText*/,
              bool /*aDisplacement*/) {
    return true;
}

} // namespace

TReader listingreader(const char* aBase, TParseError* aError) {
    return {aBase, aError, KMAX_OPERAND_LIST, KC_NAMESTART, anyname, anyvalue};
}

// A short word of a source in lower case, written into aRoom; an empty text
// when it is empty or longer than aRoom: no word of that length is sought.
std::string_view lowerword(std::string_view aWord, std::span<char> aRoom) {
    if (aWord.size() > aRoom.size()) {
        return {};
    }
    for (std::size_t i = 0; i < aWord.size(); ++i) {
        aRoom[i] = lower(aWord[i]);
    }
    return {aRoom.data(), aWord.size()};
}

// Whether a word is a register, a register pair or a condition, which a
// person's source never means as a symbol. The "t" of "in t,(c)" is no
// register of the Z80's and stays free as a name.
bool registerword(std::string_view aWord) {
    constexpr std::size_t KMAX_REGISTER = 3;
    std::array<char, KMAX_REGISTER> room{};
    const std::string_view lowered = lowerword(aWord, room);
    return !lowered.empty() && lowered != "t" && instroperandword(lowered);
}

// Reads a whole expression of the types 0 to 3: an operand, a unary operator
// and an operand, or two operands and a binary operator.
bool readsimple(TReader* r, std::string_view t, TExprText* out) {
    if (t.empty()) {
        return fail(r, KERR_EMPTY, t.data(), 0);
    }
    const unsigned unary = KUNARY_CODE[static_cast<unsigned char>(t[0])];
    const std::size_t i = unary != 0 ? 1 : 0;
    const std::size_t left = readoperand(r, t, i, &out->iLeft);
    if (left == npos) {
        return false;
    }
    if (left == t.size()) {
        out->iHead = static_cast<std::uint8_t>((unsigned{out->iLeft.iType} << 5U) | unary);
        return true;
    }
    if (unary != 0 || !is(t[left], KC_OPERATOR)) {
        return failafter(r, t, left);
    }
    const unsigned op = KBINARY_CODE[static_cast<unsigned char>(t[left])];
    const std::size_t right = readoperand(r, t, left + 1, &out->iRight);
    if (right == npos) {
        return false;
    }
    if (right != t.size()) {
        return failafter(r, t, right);
    }
    out->iHead = static_cast<std::uint8_t>((unsigned{out->iLeft.iType} << 5U) | (op << 2U) |
                                           unsigned{out->iRight.iType});
    return true;
}

namespace {

// The comma-separated pieces of a list or a string: quoted runs, bytes in
// hexadecimal that a string writes so, empty strings, and other expressions.
constexpr std::uint8_t KPIECE_OTHER = 0;
constexpr std::uint8_t KPIECE_RUN = 1;   // 'abc' or "abc"
constexpr std::uint8_t KPIECE_HEX = 2;   // #xx of a special byte
constexpr std::uint8_t KPIECE_EMPTY = 3; // '' or ""

// A list holds at most 16 items, and an item that is a string at most 17
// pieces (one per byte).
constexpr std::size_t KMAX_PIECES = KMAX_LIST_ITEMS * KMAX_STRING_LIT_SIZE;

// Kept trivial, so that an array of them costs nothing to set up.
struct TPiece {
    const char* iAt;
    std::uint32_t iSize;
    std::uint8_t iKind;
    std::uint8_t iByte; // KPIECE_HEX
};

struct TPieces {
    std::size_t iCount;
    TPiece iPieces[KMAX_PIECES];
};

std::string_view piecetext(const TPiece& aPiece) {
    return {aPiece.iAt, aPiece.iSize};
}

void classify(TReader* r, TPiece* aPiece) {
    const std::string_view t = piecetext(*aPiece);
    aPiece->iKind = KPIECE_OTHER;
    if (t.size() >= 2 && (t[0] == '\'' || t[0] == '"') && t.back() == t[0]) {
        if (t.size() == 2) {
            aPiece->iKind = KPIECE_EMPTY;
            return;
        }
        for (std::size_t i = 1; i + 1 < t.size(); ++i) {
            if (t[i] == t[0]) {
                return; // two quoted operands around an operator: 'A'-'0'
            }
            if (!is(t[i], KC_RUN)) {
                // A string holding a tab or a byte the listing writes as #xx;
                // the quote itself cannot stand inside.
                fail(r, KERR_STRING_BYTE, t.data() + i, 1, static_cast<unsigned char>(t[i]));
                return;
            }
        }
        aPiece->iKind = KPIECE_RUN;
        return;
    }
    if (t.size() == 3 && t[0] == '#' && is(t[1], KC_HEX) && is(t[2], KC_HEX)) {
        const auto byte = static_cast<std::uint8_t>(digitvalue(t[1]) * 16 + digitvalue(t[2]));
        if (isspecialchar(byte) != 0) {
            aPiece->iKind = KPIECE_HEX;
            aPiece->iByte = byte;
        }
    }
}

// Splits t at the commas outside quotes.
bool splitpieces(TReader* r, std::string_view t, TPieces* out) {
    out->iCount = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t open = npos;
        const std::size_t end = pieceend(t, start, &open);
        if (open != npos) {
            return fail(r, KERR_STRING_OPEN, t.data() + open, t.size() - open);
        }
        if (out->iCount == KMAX_PIECES) {
            return fail(r, KERR_ITEMS, t.data() + start, t.size() - start, KMAX_LIST_ITEMS);
        }
        TPiece& piece = out->iPieces[out->iCount++];
        piece.iAt = t.data() + start;
        piece.iSize = static_cast<std::uint32_t>(end - start);
        classify(r, &piece);
        if (end == t.size()) {
            return true;
        }
        start = end + 1;
    }
}

// Reads the pieces into items. With aMerge (db, whose items are bytes
// either way), strings are merged greedily: a string takes pieces for as
// long as a literal of 17 bytes holds them, two quoted runs never stand side
// by side in one, and a double-quoted run ends one. Without it every piece
// is an item of its own: a byte in hexadecimal a number, a quoted run its own
// string. At most aMaxItems items; aCount receives how many.
bool readitems(TReader* r, const TPieces& aPieces, std::size_t aMaxItems, bool aMerge,
               TExprText* aItems, std::uint8_t* aCount) {
    std::size_t items = 0;
    std::size_t i = 0;
    while (i < aPieces.iCount) {
        const TPiece& first = aPieces.iPieces[i];
        if (items == aMaxItems) {
            const char* end =
                aPieces.iPieces[aPieces.iCount - 1].iAt + aPieces.iPieces[aPieces.iCount - 1].iSize;
            return fail(r, aMaxItems == 1 ? KERR_OPERAND : KERR_ITEMS, first.iAt,
                        static_cast<std::size_t>(end - first.iAt),
                        static_cast<std::uint32_t>(aMaxItems));
        }
        TExprText& item = aItems[items++];
        if (first.iKind == KPIECE_RUN || (aMerge && first.iKind == KPIECE_HEX)) {
            std::size_t length = 0;
            bool lastrun = false;
            bool doublequoted = false;
            std::size_t j = i;
            while (j < aPieces.iCount) {
                const TPiece& piece = aPieces.iPieces[j];
                if (j != i && !aMerge) {
                    break;
                }
                if (piece.iKind == KPIECE_RUN) {
                    const std::size_t run = piece.iSize - 2;
                    if (lastrun || length + run > static_cast<std::size_t>(KMAX_STRING_LIT_SIZE)) {
                        break;
                    }
                    std::memcpy(item.iBytes + length, piece.iAt + 1, run);
                    length += run;
                    lastrun = true;
                    ++j;
                    if (piece.iAt[0] == '"') {
                        doublequoted = true;
                        break;
                    }
                } else if (piece.iKind == KPIECE_HEX) {
                    if (length + 1 > static_cast<std::size_t>(KMAX_STRING_LIT_SIZE)) {
                        break;
                    }
                    item.iBytes[length++] = piece.iByte;
                    lastrun = false;
                    ++j;
                } else {
                    break;
                }
            }
            if (j == i) {
                return fail(r, KERR_STRING_LONG, first.iAt, first.iSize,
                            static_cast<std::uint32_t>(first.iSize - 2));
            }
            if (j == i + 1 && first.iKind == KPIECE_RUN && length == 1 && first.iAt[0] == '\'') {
                item.iHead = 0x00; // a character
                item.iLeft = {0, item.iBytes[0], {}};
            } else if (j == i + 1 && first.iKind == KPIECE_HEX) {
                item.iHead = 0x60; // a number below 256
                item.iLeft = {3, first.iByte, {}};
            } else {
                item.iHead = static_cast<std::uint8_t>(((doublequoted ? 6U : 4U) << 5U) | length);
            }
            i = j;
            continue;
        }
        if (first.iKind == KPIECE_EMPTY) {
            item.iHead = static_cast<std::uint8_t>((first.iAt[0] == '"' ? 6U : 4U) << 5U);
            ++i;
            continue;
        }
        if (!readsimple(r, piecetext(first), &item)) {
            return false;
        }
        ++i;
    }
    *aCount = static_cast<std::uint8_t>(items);
    return items != 0 || fail(r, KERR_EMPTY, r->iBase, 0);
}

// Whether a piece is a byte that a string writes in hexadecimal.
bool hexpiece(std::string_view t) {
    if (t.size() != 3 || t[0] != '#' || !is(t[1], KC_HEX) || !is(t[2], KC_HEX)) {
        return false;
    }
    return isspecialchar(static_cast<std::uint8_t>(digitvalue(t[1]) * 16 + digitvalue(t[2]))) != 0;
}

// A list without quotes whose items are all simple expressions: only two
// bytes in hexadecimal side by side, where aMerge lets them, would make a
// string of them. Returns 1 when read, 0 when it failed, -1 when the list is
// none of these.
int readsimplelist(TReader* r, std::string_view t, std::size_t aMaxItems, bool aMerge,
                   TExprText* aItems, std::uint8_t* aCount) {
    if (t.find('\'') != npos || t.find('"') != npos) {
        return -1;
    }
    std::size_t items = 0;
    std::size_t start = 0;
    bool lasthex = false;
    for (;;) {
        const std::size_t comma = t.find(',', start);
        const std::string_view item = t.substr(start, comma == npos ? npos : comma - start);
        const bool hex = aMerge && hexpiece(item);
        if ((hex && lasthex) || items == aMaxItems) {
            return -1;
        }
        lasthex = hex;
        if (!readsimple(r, item, &aItems[items++])) {
            return 0;
        }
        if (comma == npos) {
            *aCount = static_cast<std::uint8_t>(items);
            return 1;
        }
        start = comma + 1;
    }
}

} // namespace

bool readexprlist(TReader* r, std::string_view t, std::size_t aMaxItems, bool aMerge,
                  TExprText* aItems, std::uint8_t* aCount) {
    const int simple = readsimplelist(r, t, aMaxItems, aMerge, aItems, aCount);
    if (simple >= 0) {
        return simple == 1;
    }
    TPieces pieces;
    return splitpieces(r, t, &pieces) && readitems(r, pieces, aMaxItems, aMerge, aItems, aCount);
}

// One name of a symbol list: "$", the missing symbol, or a name.
bool readname(TReader* r, std::string_view t, TNameText* out) {
    if (t == "$") {
        *out = specialname(KNAME_DOLLAR);
        return true;
    }
    if (t == KMISSING_SYMBOL) {
        *out = specialname(KNAME_MISSING);
        return true;
    }
    if (t.empty() || !is(t[0], r->iNameStart)) {
        return fail(r, t.empty() ? KERR_EMPTY : KERR_OPERAND, t.data(), t.size());
    }
    for (const char c : t) {
        if (!is(c, KC_NAME)) {
            return fail(r, KERR_OPERAND, t.data(), t.size());
        }
    }
    if (!r->iName(r, t)) {
        return false;
    }
    if (t.size() > KMAX_SYMBOL_NAME) {
        return fail(r, KERR_NAME_LONG, t.data(), t.size());
    }
    *out = plainname(t.data(), t.size());
    return true;
}

bool readnamelist(TReader* r, std::string_view t, TNameText* aNames, std::uint8_t* aCount) {
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = t.find(',', start);
        const std::string_view item = t.substr(start, comma == npos ? npos : comma - start);
        if (count == KMAX_LIST_ITEMS) {
            return fail(r, KERR_ITEMS, item.data(), t.size() - start, KMAX_LIST_ITEMS);
        }
        if (!readname(r, item, &aNames[count++])) {
            return false;
        }
        if (comma == npos) {
            *aCount = static_cast<std::uint8_t>(count);
            return true;
        }
        start = comma + 1;
    }
}

// Reads the number that a body's operand text is in the listing's form, "#xx"
// or decimal digits; false for any other text.
bool bodynumber(std::string_view t, std::uint32_t* aValue) {
    std::uint32_t value = 0;
    const bool hex = t.size() > 1 && t[0] == '#';
    if (t.empty() || (!hex && !isdigit(t[0]))) {
        return false;
    }
    for (std::size_t i = hex ? 1 : 0; i < t.size(); ++i) {
        if (hex ? !is(t[i], KC_HEX) : !isdigit(t[i])) {
            return false;
        }
        value =
            value * (hex ? 16 : 10) + (hex ? digitvalue(t[i]) : static_cast<unsigned>(t[i] - '0'));
    }
    *aValue = value;
    return true;
}

std::size_t normalnumber(TReader* r, std::string_view t, std::size_t i, std::string* aOut) {
    std::size_t j = i;
    unsigned base = 10;
    std::size_t from = i; // first digit
    std::size_t to = 0;   // past the last digit
    if (t[i] == '%') {
        base = 2;
        from = j = i + 1;
        while (j < t.size() && (t[j] == '0' || t[j] == '1')) {
            ++j;
        }
        to = j;
    } else if (t[i] == '#' || t[i] == '$') {
        base = 16;
        from = j = i + 1;
        while (j < t.size() && is(lower(t[j]), KC_HEX)) {
            ++j;
        }
        to = j;
    } else {
        while (j < t.size() && (isdigit(t[j]) || is(lower(t[j]), KC_NAMESTART))) {
            ++j;
        }
        to = j;
        if (j - i > 2 && t[i] == '0' && lower(t[i + 1]) == 'x') {
            base = 16;
            from = i + 2;
        } else if (lower(t[j - 1]) == 'h') {
            base = 16;
            to = j - 1;
        }
    }
    if (from == to) {
        fail(r, KERR_NUMBER_FORM, t.data() + i, j - i);
        return npos;
    }
    std::uint32_t value = 0;
    for (std::size_t k = from; k < to; ++k) {
        const char c = lower(t[k]);
        const unsigned digit = isdigit(c) ? static_cast<unsigned>(c - '0') : digitvalue(c);
        if ((base == 10 && !isdigit(c)) || (base == 16 && !is(c, KC_HEX)) ||
            (base == 2 && digit > 1)) {
            fail(r, KERR_NUMBER_FORM, t.data() + i, j - i);
            return npos;
        }
        if (value <= 0xFFFF) {
            value = value * base + digit;
        }
    }
    if ((base == 2 && value > 0xFF) || value > 0xFFFF) {
        fail(r, base == 2 ? KERR_BINARY : KERR_NUMBER, t.data() + i, j - i);
        return npos;
    }
    writenumber(value, base, aOut);
    return j;
}

std::size_t pieceend(std::string_view t, std::size_t aFrom, std::size_t* aOpen) {
    if (aOpen != nullptr) {
        *aOpen = npos;
    }
    for (std::size_t i = aFrom; i < t.size(); ++i) {
        if (t[i] == ',') {
            return i;
        }
        if (t[i] == '\'' || t[i] == '"') {
            const std::size_t close = t.find(t[i], i + 1);
            if (close == npos) {
                if (aOpen != nullptr) {
                    *aOpen = i;
                }
                return t.size();
            }
            i = close;
        }
    }
    return t.size();
}

} // namespace lineread

bool isoperandname(std::string_view aText) {
    using namespace lineread;
    if (aText.empty() || aText.size() > KMAX_SYMBOL_NAME || !is(aText[0], KC_NAMESTART)) {
        return false;
    }
    for (const char c : aText) {
        if (!is(c, KC_NAME)) {
            return false;
        }
    }
    return true;
}
