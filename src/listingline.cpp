#include "listingline.h"

#include "hexdigits.h"
#include "instrmatch.h"
#include "symbol.h"

#include <array>
#include <cassert>
#include <cstring>
#include <span>
#include <vector>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Character classes of the texts the listing writes.
constexpr std::uint8_t KC_NAMESTART = 1; // may start a name that an operand writes
constexpr std::uint8_t KC_NAME = 2;      // may stand in such a name
constexpr std::uint8_t KC_LABEL = 4;     // may stand in a cleaned name: a label
constexpr std::uint8_t KC_OPERATOR = 8;  // a binary operator
constexpr std::uint8_t KC_HEX = 16;      // a hexadecimal digit as the listing writes it
constexpr std::uint8_t KC_RUN = 32;      // stands in a string's quoted run: not special
constexpr std::uint8_t KC_PIECE = 64;    // parts a text into pieces: a comma or a quote

constexpr std::array<std::uint8_t, 256> makeclasses() {
    std::array<std::uint8_t, 256> classes{};
    // What an expression text gives a meaning of its own, and a name therefore
    // cannot start with; the number signs may stand inside a name.
    constexpr std::string_view notname = "+-*/&!@,'\"();<>#%$";
    for (unsigned b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        std::uint8_t k = 0;
        if (b > 0x20 && b < 0x7F) {
            const bool digit = b >= '0' && b <= '9';
            if (!digit && notname.find(c) == npos) {
                k |= KC_NAMESTART | KC_NAME;
            }
            if (digit || c == '#' || c == '%' || c == '$') {
                k |= KC_NAME;
            }
        }
        // A cleaned name has bit 7 clear and stops at a space or a zero; a tab
        // or a newline in it would end the label's field of the line.
        if (b != 0 && b < 0x80 && c != '\t' && c != '\n' && c != ' ') {
            k |= KC_LABEL;
        }
        if (b != ' ' && binarystr.find(c) != npos) {
            k |= KC_OPERATOR;
        }
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'f')) {
            k |= KC_HEX;
        }
        if (b >= 0x20 && b <= 0x7E && c != '\'' && c != '"') {
            k |= KC_RUN;
        }
        if (c == ',' || c == '\'' || c == '"') {
            k |= KC_PIECE;
        }
        classes[b] = k;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> KCLASSES = makeclasses();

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

bool is(char c, std::uint8_t aClass) {
    return (KCLASSES[static_cast<unsigned char>(c)] & aClass) != 0;
}

// The value of a digit that has been checked to be hexadecimal.
unsigned digitvalue(char c) {
    return static_cast<unsigned>(hexvalue(c));
}

bool isdigit(char c) {
    return c >= '0' && c <= '9';
}

bool isblank(char c) {
    return c == ' ' || c == '\t';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// How a name of a person's source starts: a letter, "_", "." or "?".
bool sourcenamestart(char c) {
    const char l = lower(c);
    return (l >= 'a' && l <= 'z') || c == '_' || c == '.' || c == '?';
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

// What the readers share: where the line starts, for the offsets of errors,
// the error of the first failure and whether the text is a person's source.
struct TReader {
    const char* iBase;
    bool iEdit;
    TParseError* iError;
};

// Notes a failure; the first one of a reading stands. Korvel's own layout
// reads a line of no shape as text, so only a person's source keeps errors.
bool fail(TReader* r, int aCode, const char* aAt, std::size_t aLength, std::uint32_t aNumber = 0) {
    if (r->iEdit && r->iError->iCode == KERR_NONE) {
        r->iError->iCode = aCode;
        r->iError->iAt = static_cast<std::uint32_t>(aAt - r->iBase);
        r->iError->iText = {aAt, aLength};
        r->iError->iNumber = aNumber;
    }
    return false;
}

// --- Operands and expressions ----------------------------------------------

TNameText plainname(const char* aText, std::size_t aLength) {
    return {aText, static_cast<std::uint8_t>(aLength), KNAME_PLAIN, 0};
}

TNameText specialname(std::uint8_t aKind, std::uint16_t aBinary = 0) {
    return {nullptr, 0, aKind, aBinary};
}

// Reads an operand of the types 0 to 3 at t[i]; returns where it ends, or npos.
std::size_t readoperand(TReader* r, std::string_view t, std::size_t i, TOperandText* out) {
    if (i >= t.size()) {
        fail(r, KERR_OPERAND, t.data() + i, 0);
        return npos;
    }
    const char c = t[i];
    if (c == '\'') {
        if (i + 2 < t.size() && t[i + 2] == '\'' && is(t[i + 1], KC_RUN)) {
            *out = {0, static_cast<std::uint8_t>(t[i + 1]), {}};
            return i + 3;
        }
        fail(r, KERR_OPERAND, t.data() + i, t.size() - i);
        return npos;
    }
    if (c == '#') {
        std::size_t j = i + 1;
        unsigned value = 0;
        while (j < t.size() && j - i <= 5 && is(t[j], KC_HEX)) {
            value = value * 16 + digitvalue(t[j]);
            ++j;
        }
        // A word below 256 is written with two digits, any other with four.
        const std::size_t digits = j - i - 1;
        if (digits == 2 || (digits == 4 && value >= 0x100)) {
            *out = {3, static_cast<std::uint16_t>(value), {}};
            return j;
        }
        fail(r, KERR_NUMBER_FORM, t.data() + i, j - i);
        return npos;
    }
    if (isdigit(c)) {
        std::size_t j = i;
        std::uint32_t value = 0;
        while (j < t.size() && isdigit(t[j])) {
            if (value <= 0xFFFF) {
                value = value * 10 + static_cast<std::uint32_t>(t[j] - '0');
            }
            ++j;
        }
        if (c == '0' && j - i > 1) {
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
    if (c == '%') {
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
        std::size_t j = i + 1;
        while (j < t.size() && is(t[j], KC_NAME)) {
            ++j;
        }
        if (r->iEdit && !sourcenamestart(c)) {
            fail(r, KERR_OPERAND, t.data() + i, j - i);
            return npos;
        }
        if (r->iEdit && registerword(t.substr(i, j - i))) {
            fail(r, KERR_REGISTER, t.data() + i, j - i);
            return npos;
        }
        if (j - i > KMAX_SYMBOL_NAME) {
            fail(r, KERR_NAME_LONG, t.data() + i, j - i);
            return npos;
        }
        *out = {1, 0, plainname(t.data() + i, j - i)};
        return j;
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
                if (r->iEdit) {
                    // A person's string holding a tab or a byte the listing
                    // writes as #xx; the quote itself cannot stand inside.
                    fail(r, KERR_STRING_BYTE, t.data() + i, 1, static_cast<unsigned char>(t[i]));
                }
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
    std::size_t i = 0;
    for (;;) {
        if (i == t.size() || t[i] == ',') {
            if (out->iCount == KMAX_PIECES) {
                return fail(r, KERR_ITEMS, t.data() + start, t.size() - start, KMAX_LIST_ITEMS);
            }
            TPiece& piece = out->iPieces[out->iCount++];
            piece.iAt = t.data() + start;
            piece.iSize = static_cast<std::uint32_t>(i - start);
            classify(r, &piece);
            if (i == t.size()) {
                return true;
            }
            start = ++i;
            continue;
        }
        if (t[i] == '\'' || t[i] == '"') {
            const std::size_t close = t.find(t[i], i + 1);
            if (close == npos) {
                return fail(r, KERR_STRING_OPEN, t.data() + i, t.size() - i);
            }
            i = close + 1;
            continue;
        }
        ++i;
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
    for (const char c : t) {
        if (c == '\'' || c == '"') {
            return -1;
        }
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

bool readexprlist(TReader* r, std::string_view t, std::size_t aMaxItems, bool aMerge,
                  TExprText* aItems, std::uint8_t* aCount) {
    if (!r->iEdit) {
        const int simple = readsimplelist(r, t, aMaxItems, aMerge, aItems, aCount);
        if (simple >= 0) {
            return simple == 1;
        }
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
    if (t.empty() || !is(t[0], KC_NAMESTART) || (r->iEdit && !sourcenamestart(t[0]))) {
        return fail(r, t.empty() ? KERR_EMPTY : KERR_OPERAND, t.data(), t.size());
    }
    for (const char c : t) {
        if (!is(c, KC_NAME)) {
            return fail(r, KERR_OPERAND, t.data(), t.size());
        }
    }
    if (r->iEdit && registerword(t)) {
        return fail(r, KERR_REGISTER, t.data(), t.size());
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

// --- The cut at 67 characters ----------------------------------------------

// What may complete the last item of a text cut at the limit, tried in turn:
// a quote that closes a run or makes an empty string, a character, the digits
// of a number, "$" for a symbol list's empty last name, and (added by the
// caller) the rest of the missing symbol's text.
constexpr std::array<std::string_view, 13> KCOMPLETIONS = {
    "'", "\"", "A'", "0", "f", "00", "000", "0000", "00000", "000000", "0000000", "00000000", "$"};

// A reading of a text that a cut may have shortened.
struct TCutRead {
    bool (*iRead)(TReader*, std::string_view, TLineRecord*, void*);
    void* iContext;
};

// Reads t, which may have been cut at KMAX_OPERAND_LIST characters: when it
// has that many and does not read as it stands, completes its last item. On
// success the line is marked lossy when t reached the cut.
bool readatcut(TReader* r, std::string_view t, TLineRecord* aLine, const TCutRead& aRead) {
    if (t.size() != KMAX_OPERAND_LIST) {
        return aRead.iRead(r, t, aLine, aRead.iContext);
    }
    assert(!r->iEdit); // a person's text is never cut
    if (aRead.iRead(r, t, aLine, aRead.iContext)) {
        aLine->iLoss = KLOSS_AT_CUT;
        aLine->iLossAt = static_cast<std::uint32_t>(t.data() + t.size() - r->iBase);
        return true;
    }
    std::memcpy(aLine->iCompleted, t.data(), t.size());
    auto attempt = [&](std::string_view aSuffix) {
        if (aSuffix.size() > KMAX_COMPLETION) {
            return false;
        }
        std::memcpy(aLine->iCompleted + t.size(), aSuffix.data(), aSuffix.size());
        if (!aRead.iRead(r, {aLine->iCompleted, t.size() + aSuffix.size()}, aLine,
                         aRead.iContext)) {
            return false;
        }
        aLine->iLoss = KLOSS_CUT;
        aLine->iLossAt = static_cast<std::uint32_t>(t.data() + t.size() - r->iBase);
        aLine->iAddedSize = static_cast<std::uint8_t>(aSuffix.size());
        std::memcpy(aLine->iAdded, aSuffix.data(), aSuffix.size());
        return true;
    };
    for (const std::string_view suffix : KCOMPLETIONS) {
        if (attempt(suffix)) {
            return true;
        }
    }
    for (std::size_t k = 1; k < KMISSING_SYMBOL.size(); ++k) {
        if (t.ends_with(KMISSING_SYMBOL.substr(0, k)) && attempt(KMISSING_SYMBOL.substr(k))) {
            return true;
        }
    }
    return false;
}

// --- Directives --------------------------------------------------------------

// aContext: whether the list is db's, whose items may merge into strings.
bool readexprsinto(TReader* r, std::string_view t, TLineRecord* aLine, void* aContext) {
    return readexprlist(r, t, KMAX_LIST_ITEMS, *static_cast<const bool*>(aContext), aLine->iExprs,
                        &aLine->iCount);
}

bool readnamesinto(TReader* r, std::string_view t, TLineRecord* aLine, void* /*aContext*/) {
    return readnamelist(r, t, aLine->iNames, &aLine->iCount);
}

// The list of a directive of aKind; t is what follows its tab.
bool readdirective(TReader* r, unsigned aKind, std::string_view t, TLineRecord* aLine) {
    const bool names = aKind == 1 || aKind == 3;
    if (!r->iEdit && t.size() > KMAX_OPERAND_LIST) {
        return fail(r, KERR_OPERAND, t.data(), t.size());
    }
    bool merge = aKind == 5;
    const TCutRead read{names ? readnamesinto : readexprsinto, &merge};
    const bool read_ok =
        r->iEdit ? read.iRead(r, t, aLine, read.iContext) : readatcut(r, t, aLine, read);
    if (!read_ok) {
        return false;
    }
    aLine->iShape = names ? TShape::names : TShape::expressions;
    aLine->iKindByte = static_cast<std::uint8_t>(((aLine->iCount - 1U) << 4U) | aKind);
    return true;
}

// --- Instructions ----------------------------------------------------------

// Reads one expression that stands alone: an instruction's operand.
bool readsingle(TReader* r, std::string_view t, TExprText* out) {
    // Most operands are one simple expression: no string's pieces to merge.
    unsigned pieces = 0;
    for (const char c : t) {
        pieces |= unsigned{KCLASSES[static_cast<unsigned char>(c)]} & unsigned{KC_PIECE};
    }
    if (!pieces) {
        return readsimple(r, t, out);
    }
    std::uint8_t count = 0;
    return readexprlist(r, t, 1, true, out, &count);
}

// Reads what stands at a placeholder: aSigned whether the text carries the
// sign a displacement gets ("+" in front of a text that has no "-" of its
// own). The signed text is cut at 67 characters as a list is.
bool readplaceholder(TReader* r, std::string_view t, bool aSigned, TExprText* out,
                     TLineRecord* aLine) {
    if (!aSigned) {
        return readsingle(r, t, out);
    }
    if (!r->iEdit && t.size() > KMAX_OPERAND_LIST) {
        return fail(r, KERR_OPERAND, t.data(), t.size());
    }
    // A "+" stands only before a text of its own that does not start with
    // "-"; the completion of a cut text keeps its sign.
    struct TSigned {
        TExprText* iOut;
    };
    TSigned context{out};
    auto readsigned = [](TReader* aReader, std::string_view aText, TLineRecord* /*aLine*/,
                         void* aContext) {
        TExprText* target = static_cast<TSigned*>(aContext)->iOut;
        if (aText[0] == '+') {
            const std::string_view rest = aText.substr(1);
            if (rest.empty() || rest[0] == '-') {
                return fail(aReader, KERR_OPERAND, aText.data(), aText.size());
            }
            return readsingle(aReader, rest, target);
        }
        return readsingle(aReader, aText, target);
    };
    const TCutRead read{readsigned, &context};
    return r->iEdit ? read.iRead(r, t, aLine, &context) : readatcut(r, t, aLine, read);
}

// Whether t starts with the sign of a displacement: "+", or the "-" that its
// own text starts with.
bool signedtext(std::string_view t, bool aDisplacement) {
    return !t.empty() && (t[0] == '+' || (aDisplacement && t[0] == '-'));
}

// The value of an expression that is a plain number or a character, negated
// or not; false for any other, whose value is known only when assembled.
bool plainvalue(const TExprText& aExpr, std::int32_t* aValue) {
    constexpr unsigned KNEGATE = 2;
    const unsigned op = (aExpr.iHead >> 2U) & 7U;
    const unsigned unary = aExpr.iHead & 3U;
    if ((aExpr.iHead & 0x80U) != 0 || op != 0 || (unary != 0 && unary != KNEGATE) ||
        aExpr.iLeft.iType == 1) {
        return false;
    }
    *aValue = unary == KNEGATE ? -std::int32_t{aExpr.iLeft.iValue} : aExpr.iLeft.iValue;
    return true;
}

// A person's number where a byte stands: -128 to 255, or a displacement
// -128 to 127. t is the operand's text, for the message.
bool checkrange(TReader* r, const TExprText& aExpr, std::string_view t, bool aDisplacement) {
    constexpr std::int32_t KMIN_BYTE = -128;
    constexpr std::int32_t KMAX_BYTE = 255;
    constexpr std::int32_t KMAX_DISPLACEMENT = 127;
    std::int32_t value = 0;
    if (!r->iEdit || !plainvalue(aExpr, &value)) {
        return true;
    }
    if (value >= KMIN_BYTE && value <= (aDisplacement ? KMAX_DISPLACEMENT : KMAX_BYTE)) {
        return true;
    }
    return fail(r, aDisplacement ? KERR_DISPLACEMENT : KERR_BYTE, t.data(), t.size());
}

// Whether a form's operand is a relative jump's target: an address.
bool relativeform(const TInstrForm& aForm) {
    const std::string_view text{aForm.iText->iText, aForm.iText->iLength};
    return aForm.iPrefix == 0 && (text.starts_with("jr\t") || text.starts_with("djnz\t"));
}

// Tries one form whose first piece, aStart characters, t starts with.
bool readform(TReader* r, std::string_view t, std::size_t aStart, const TInstrForm& aForm,
              TLineRecord* aLine) {
    const TInstrText& text = *aForm.iText;
    const std::string_view last{text.iText + text.iPieceAt[text.iPlaceholders],
                                text.iPieceSize[text.iPlaceholders]};
    if (t.size() < aStart + last.size() || !t.ends_with(last)) {
        return false;
    }
    const std::string_view middle = t.substr(aStart, t.size() - aStart - last.size());
    const bool displacement = (aForm.iFlags & KFORM_DISPLACEMENT) != 0;
    unsigned kind = 0;
    if (text.iPlaceholders == 1) {
        const bool sign = signedtext(middle, displacement);
        if (!readplaceholder(r, middle, sign, &aLine->iExprs[0], aLine)) {
            return false;
        }
        const bool byte = (aForm.iFlags & KFORM_WIDE) == 0 && !relativeform(aForm);
        if ((displacement || byte) && !checkrange(r, aLine->iExprs[0], middle, displacement)) {
            return false;
        }
        kind = sign ? 8 : ((aForm.iFlags & KFORM_WIDE) != 0 ? 6 : 4);
        aLine->iCount = 1;
    } else {
        // The indexed ld (ix+d),n: the displacement, the piece between, the
        // value; kind 12 alone lists both, and always signs the first.
        const std::string_view between{text.iText + text.iPieceAt[1], text.iPieceSize[1]};
        for (std::size_t at = middle.find(between); at != npos; at = middle.find(between, at + 1)) {
            const std::string_view first = middle.substr(0, at);
            const std::string_view second = middle.substr(at + between.size());
            if (signedtext(first, true) &&
                readplaceholder(r, first, true, &aLine->iExprs[0], aLine) &&
                checkrange(r, aLine->iExprs[0], first, true) &&
                readsingle(r, second, &aLine->iExprs[1]) &&
                checkrange(r, aLine->iExprs[1], second, false)) {
                kind = 12;
                aLine->iCount = 2;
                break;
            }
            if (r->iEdit) {
                break; // the first reading's error names the fault
            }
            aLine->iLoss = KLOSS_NONE;
        }
        if (kind != 12) {
            return false;
        }
    }
    aLine->iShape = TShape::instruction;
    aLine->iKindByte = static_cast<std::uint8_t>((unsigned{aForm.iPrefix} << 4U) | kind);
    aLine->iOpcode = aForm.iOpcode;
    return true;
}

// An instruction: t is its text with the operands, aTab whether a tab stood
// before the comment's lead-in, aComment whether a comment follows.
bool readinstruction(TReader* r, std::string_view t, bool aTab, bool aComment, TLineRecord* aLine) {
    if (const TInstrForm* form = instrbytext(t)) {
        aLine->iShape = TShape::instruction;
        aLine->iOpcode = form->iOpcode;
        aLine->iCount = 0;
        if (r->iEdit || aTab == aComment) {
            aLine->iKindByte = static_cast<std::uint8_t>(unsigned{form->iPrefix} << 4U);
            return true;
        }
        // Only a record that carries an operand lists a text without
        // placeholder with the comment's lead-in right after it; the operand
        // it does not show is taken as 0.
        if (form->iText->iPlaceholders != 0 || aTab) {
            return false;
        }
        aLine->iKindByte = static_cast<std::uint8_t>((unsigned{form->iPrefix} << 4U) | 4U);
        aLine->iCount = 1;
        aLine->iExprs[0].iHead = 0x00;
        aLine->iExprs[0].iLeft = {0, 0, {}};
        aLine->iLoss = KLOSS_HIDDEN;
        aLine->iLossAt = static_cast<std::uint32_t>(t.data() + t.size() - r->iBase);
        return true;
    }
    if (!r->iEdit && aTab) {
        return false;
    }
    // The forms with placeholders, the longest first piece first: "(ix" is
    // read as the index register before "(" as a memory operand.
    TParseError best{};
    const std::size_t longest = t.size() < KMAX_PIECE_START ? t.size() : KMAX_PIECE_START;
    for (std::size_t size = longest; size != 0; --size) {
        if (!instrpieceend(t[size - 1])) {
            continue;
        }
        for (const TInstrForm& form : instrbypiece(t.substr(0, size))) {
            if (readform(r, t, size, form, aLine)) {
                return true;
            }
            aLine->iLoss = KLOSS_NONE;
            // The first form whose pieces fit names the fault of a source.
            if (r->iEdit) {
                if (best.iCode == KERR_NONE && r->iError->iCode != KERR_NONE) {
                    best = *r->iError;
                }
                r->iError->iCode = KERR_NONE;
            }
        }
    }
    if (!r->iEdit) {
        return false;
    }
    // A register where a form has a value: no form takes these operands.
    if (best.iCode != KERR_NONE && best.iCode != KERR_REGISTER) {
        *r->iError = best;
        return false;
    }
    const std::size_t tab = t.find('\t');
    const std::string_view mnemonic = t.substr(0, tab);
    const std::string_view operands = tab == npos ? std::string_view{} : t.substr(tab + 1);
    if (!instrmnemonic(mnemonic)) {
        return fail(r, KERR_INSTRUCTION, mnemonic.data(), mnemonic.size());
    }
    r->iError->iAux = mnemonic;
    return fail(r, KERR_FORM,
                operands.empty() ? mnemonic.data() + mnemonic.size() : operands.data(),
                operands.size());
}

// What follows the label's tab, up to the comment.
bool readbody(TReader* r, std::string_view t, bool aTab, bool aComment, TLineRecord* aLine) {
    if (t == KDirective[15]) {
        if (!r->iEdit && aTab != aComment) {
            return false;
        }
        aLine->iShape = TShape::end;
        aLine->iKindByte = 0x0F;
        return true;
    }
    // The directives are two or three letters long, from d, e or o.
    const std::size_t tab = t.size() > 2 && t[2] == '\t'   ? 2
                            : t.size() > 3 && t[3] == '\t' ? 3
                                                           : npos;
    const bool maybe = tab != npos && (t[0] == 'd' || t[0] == 'e' || t[0] == 'o');
    if (maybe) {
        for (unsigned kind = 1; kind < 15; kind += 2) {
            if (t.substr(0, tab + 1) == KDirective[kind]) {
                if (!r->iEdit && aTab) {
                    return false;
                }
                return readdirective(r, kind, t.substr(tab + 1), aLine);
            }
        }
    }
    if (r->iEdit) {
        // A directive without its list, or an end with one.
        const std::size_t end = t.find('\t');
        const std::string_view word = t.substr(0, end);
        for (unsigned kind = 1; kind < 16; kind += 2) {
            const std::string_view directive = KDirective[kind];
            if (word == directive.substr(0, directive.find('\t'))) {
                if (kind == 15) {
                    r->iError->iAux = word;
                    return fail(r, KERR_FORM, t.data() + end + 1, t.size() - end - 1);
                }
                return fail(r, KERR_EMPTY, word.data(), word.size());
            }
        }
    }
    return readinstruction(r, t, aTab, aComment, aLine);
}

// --- Labels and dumps ---------------------------------------------------------

// A label as the listing writes it: "$", the missing symbol, or a cleaned name.
bool readlabel(std::string_view t, TNameText* out) {
    if (t == "$") {
        *out = specialname(KNAME_DOLLAR);
        return true;
    }
    if (t == KMISSING_SYMBOL) {
        *out = specialname(KNAME_MISSING);
        return true;
    }
    // A line that starts with ";" is a comment line, as a person's source
    // has it: a text line, never a label.
    if (t.empty() || t.size() > KMAX_SYMBOL_NAME || t[0] == ';') {
        return false;
    }
    for (const char c : t) {
        if (!is(c, KC_LABEL)) {
            return false;
        }
    }
    *out = plainname(t.data(), t.size());
    return true;
}

struct TDumpMarker {
    std::string_view iText;
    std::uint8_t iKind;
};

constexpr std::array<TDumpMarker, 3> KDUMPS = {
    {{KDUMP_UNKNOWN, 2}, {KDUMP_BLOCK, 14}, {KDUMP_END, 15}}};

// Whether a kind byte is one the marker dumps.
bool dumps(const TDumpMarker& aMarker, unsigned aKindByte) {
    const unsigned kind = aKindByte & 0x0FU;
    const unsigned p = aKindByte >> 4U;
    switch (aMarker.iKind) {
    case 2:
        return kind == 2 || kind == 10;
    case 14:
        return kind == 14 && p != 15;
    default:
        return kind == 15 && p != 0 && p != 15;
    }
}

// A dump: the label, the marker, the kind byte and every byte after it, each
// as two digits and a space.
bool readdump(std::string_view aLine, TLineRecord* aLine2) {
    // The label is at most the missing symbol's text long.
    const std::size_t last =
        aLine.size() < KMAX_SYMBOL_TEXT + 1 ? aLine.size() : KMAX_SYMBOL_TEXT + 1;
    for (std::size_t at = aLine.find('?'); at != npos && at < last; at = aLine.find('?', at + 1)) {
        for (const TDumpMarker& marker : KDUMPS) {
            if (aLine.substr(at, marker.iText.size()) != marker.iText) {
                continue;
            }
            TNameText label{};
            if (at != 0 && !readlabel(aLine.substr(0, at), &label)) {
                continue;
            }
            const std::string_view bytes = aLine.substr(at + marker.iText.size());
            if (bytes.empty() || bytes.size() % 3 != 0 || bytes.size() / 3 > KMAX_RECORD_BODY) {
                continue;
            }
            bool good = true;
            for (std::size_t i = 0; i < bytes.size() && good; i += 3) {
                good = is(bytes[i], KC_HEX) && is(bytes[i + 1], KC_HEX) && bytes[i + 2] == ' ';
            }
            if (!good) {
                continue;
            }
            const auto kindbyte =
                static_cast<std::uint8_t>(digitvalue(bytes[0]) * 16 + digitvalue(bytes[1]));
            if (!dumps(marker, kindbyte)) {
                continue;
            }
            aLine2->iShape = TShape::dump;
            aLine2->iLabelled = at != 0;
            aLine2->iLabel = label;
            aLine2->iKindByte = kindbyte;
            aLine2->iDumpSize = static_cast<std::uint8_t>(bytes.size() / 3 - 1);
            for (std::size_t i = 0; i < aLine2->iDumpSize; ++i) {
                aLine2->iDump[i] = static_cast<std::uint8_t>(digitvalue(bytes[3 * i + 3]) * 16 +
                                                             digitvalue(bytes[3 * i + 4]));
            }
            return true;
        }
    }
    return false;
}

void startline(TLineRecord* out) {
    out->iLabelled = false;
    out->iCount = 0;
    out->iTail = {};
    out->iLoss = KLOSS_NONE;
    out->iAddedSize = 0;
}

void blankline(TLineRecord* out, std::string_view aComment) {
    out->iShape = TShape::blank;
    out->iKindByte = 0xFE;
    out->iTail = aComment;
}

void textline(TLineRecord* out, std::string_view aText) {
    out->iShape = TShape::text;
    out->iKindByte = 0xFF;
    out->iTail = aText;
}

// --- A person's source ---------------------------------------------------------

// The number forms of a source: #1F, $1F, 0x1F, 1Fh, %101 and decimal with
// leading zeros. Writes the listing's form of the number at t[i] to aOut;
// returns where it ends, or npos.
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
    if (base == 2) {
        if (value > 0xFF) {
            fail(r, KERR_BINARY, t.data() + i, j - i);
            return npos;
        }
        aOut->push_back('%');
        for (int bit = 7; bit >= 0; --bit) {
            aOut->push_back(((value >> static_cast<unsigned>(bit)) & 1U) != 0 ? '1' : '0');
        }
        return j;
    }
    if (value > 0xFFFF) {
        fail(r, KERR_NUMBER, t.data() + i, j - i);
        return npos;
    }
    char digits[8];
    if (base == 16) {
        appendhex(aOut, "#", value, value < 0x100 ? 2 : 4);
        return j;
    }
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n != 0) {
        aOut->push_back(digits[--n]);
    }
    return j;
}

// The index register halves as a stock assembler names them.
std::string_view halfalias(std::string_view aWord) {
    for (const std::string_view half : {"ixh", "ixl", "iyh", "iyl"}) {
        if (aWord == half) {
            return half.substr(1);
        }
    }
    return {};
}

// Writes a source's operand field t in the listing's form to aOut: blanks
// dropped outside quotes, registers and conditions in lower case, numbers in
// the listing's forms. aMap receives, for each character written, the offset
// in the line it comes from.
bool normaloperands(TReader* r, std::string_view t, std::string* aOut,
                    std::basic_string<std::uint32_t>* aMap) {
    const auto offset = [&](std::size_t i) {
        return static_cast<std::uint32_t>(t.data() + i - r->iBase);
    };
    auto emit = [&](std::string_view aText, std::size_t aFrom) {
        aOut->append(aText);
        aMap->append(aText.size(), offset(aFrom));
    };
    // Where the last token written began: a blank after it and another token
    // right after the blank would join two parts of one operand.
    std::size_t token = 0;
    const auto joins = [](char aChar) {
        return is(aChar, KC_NAME) || aChar == '\'' || aChar == '"';
    };
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (isblank(c)) {
            std::size_t next = i;
            while (next < t.size() && isblank(t[next])) {
                ++next;
            }
            if (next < t.size() && !aOut->empty() && joins(aOut->back()) && joins(t[next])) {
                std::size_t end = next;
                while (end < t.size() && joins(t[end])) {
                    ++end;
                }
                return fail(r, KERR_BLANK, t.data() + token, end - token);
            }
            i = next;
            continue;
        }
        token = i;
        if (c == '\'' || c == '"') {
            const std::size_t close = t.find(c, i + 1);
            if (close == npos) {
                return fail(r, KERR_STRING_OPEN, t.data() + i, t.size() - i);
            }
            // Each character of a string keeps its own column.
            aOut->append(t.substr(i, close + 1 - i));
            for (std::size_t k = i; k <= close; ++k) {
                aMap->push_back(offset(k));
            }
            i = close + 1;
            continue;
        }
        if (is(c, KC_NAMESTART)) {
            // A word of a source stops at a number sign, so that "ix%s" and
            // "ix#05" name the register.
            std::size_t j = i + 1;
            while (j < t.size() && is(t[j], KC_NAME) && t[j] != '#' && t[j] != '%' && t[j] != '$') {
                ++j;
            }
            std::string word(t.substr(i, j - i));
            for (char& each : word) {
                each = lower(each);
            }
            if (word == "af" && j < t.size() && t[j] == '\'') {
                emit("af'", i);
                i = j + 1;
                continue;
            }
            // "t" is a register only in "in t,(c)"; anywhere else a name.
            std::string rest;
            for (std::size_t k = j; word == "t" && k < t.size(); ++k) {
                if (!isblank(t[k])) {
                    rest.push_back(lower(t[k]));
                }
            }
            if (!halfalias(word).empty()) {
                emit(halfalias(word), i);
            } else if (registerword(word) || (word == "t" && rest == ",(c)")) {
                emit(word, i);
            } else {
                // A name, or the index register with the rest of a
                // displacement that has no sign ("(ix5)"); the reading of the
                // body tells them apart.
                emit(t.substr(i, j - i), i);
            }
            i = j;
            continue;
        }
        const bool number = isdigit(c) || (c == '#' && i + 1 < t.size()) ||
                            (c == '$' && i + 1 < t.size() && is(lower(t[i + 1]), KC_HEX)) ||
                            (c == '%' && i + 1 < t.size() && (t[i + 1] == '0' || t[i + 1] == '1'));
        if (number) {
            const std::size_t before = aOut->size();
            const std::size_t end = normalnumber(r, t, i, aOut);
            if (end == npos) {
                return false;
            }
            aMap->append(aOut->size() - before, offset(i));
            i = end;
            continue;
        }
        if (c == '!' && t.substr(i).starts_with(KMISSING_SYMBOL)) {
            emit(KMISSING_SYMBOL, i);
            i += KMISSING_SYMBOL.size();
            continue;
        }
        emit(t.substr(i, 1), i);
        ++i;
    }
    return true;
}

// Where a source's operand field ends: at a ";" outside quotes, the
// apostrophe of af' being no quote.
std::size_t operandsend(std::string_view aLine, std::size_t aFrom) {
    std::size_t i = aFrom;
    while (i < aLine.size() && aLine[i] != ';') {
        const char c = aLine[i];
        if (c == '\'' && i >= aFrom + 2 && lower(aLine[i - 1]) == 'f' &&
            lower(aLine[i - 2]) == 'a' && (i == aFrom + 2 || !is(aLine[i - 3], KC_NAME))) {
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            const std::size_t close = aLine.find(c, i + 1);
            if (close == npos) {
                return aLine.size(); // normaloperands reports the open string
            }
            i = close + 1;
            continue;
        }
        ++i;
    }
    return i;
}

// Where the comment's lead-in starts in a line's text after the label's tab:
// the first "\t\t;". A ";" is rare before the comment, so the search goes
// from one ";" to the next and looks back at the two tabs.
std::size_t findlead(std::string_view t) {
    static_assert(KCOMMENT_LEAD == "\t\t;");
    for (std::size_t at = t.find(';', 2); at != npos; at = t.find(';', at + 1)) {
        if (t[at - 1] == '\t' && t[at - 2] == '\t') {
            return at - 2;
        }
    }
    return npos;
}

// The listing's directive word for a source's directive ("DEFW" is dw),
// or an empty text for a word that is none.
std::string_view sourcedirective(std::string_view aWord) {
    struct TAlias {
        std::string_view iWord;
        unsigned iKind;
    };
    constexpr std::array<TAlias, 13> KALIASES = {{{"ent", 1},
                                                  {"ext", 3},
                                                  {"db", 5},
                                                  {"defb", 5},
                                                  {"defm", 5},
                                                  {"dm", 5},
                                                  {"dw", 7},
                                                  {"defw", 7},
                                                  {"org", 9},
                                                  {"ds", 11},
                                                  {"defs", 11},
                                                  {"equ", 13},
                                                  {"end", 15}}};
    constexpr std::size_t KMAX_ALIAS = 4;
    std::array<char, KMAX_ALIAS> room{};
    const std::string_view lowered = lowerword(aWord, room);
    for (const TAlias& alias : KALIASES) {
        if (!lowered.empty() && alias.iWord == lowered) {
            const std::string_view text = KDirective[alias.iKind];
            return text.substr(0, text.find('\t'));
        }
    }
    return {};
}

// Whether a word of a source, in any case, is an instruction's mnemonic.
bool sourcemnemonic(std::string_view aWord) {
    constexpr std::size_t KMAX_MNEMONIC = 5;
    std::array<char, KMAX_MNEMONIC> room{};
    const std::string_view lowered = lowerword(aWord, room);
    return !lowered.empty() && instrmnemonic(lowered);
}

// A source line's body in the listing's form, the mnemonic, a tab and the
// operands, and for each of its characters the offset in the line it comes
// from (one more at the end, where the operands end).
struct TSourceBody {
    std::string_view iMnemonic; // as the line has it
    std::string iText;
    std::basic_string<std::uint32_t> iMap;

    std::uint32_t at(std::size_t aOffset) const {
        return iMap[aOffset < iMap.size() ? aOffset : iMap.size() - 1];
    }
    // The source's own text of the body's characters aFrom to the end.
    std::string_view source(const TReader* r, std::size_t aFrom) const {
        const std::uint32_t from = at(aFrom);
        return {r->iBase + from, iMap.back() - from};
    }
};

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

// The value of an operand that must be known as the line is read: a number
// in the listing's form, or a name that an equ before it gave one.
bool knownvalue(std::string_view t, const TSourceValues* aValues, std::uint32_t* aValue) {
    if (bodynumber(t, aValue)) {
        return true;
    }
    if (aValues == nullptr || !isoperandname(t)) {
        return false;
    }
    const auto found = aValues->iValues.find(std::string(t));
    if (found == aValues->iValues.end()) {
        return false;
    }
    *aValue = found->second;
    return true;
}

// Fails a source line at a body's characters from aFrom on, quoting the
// source's own text of them, or of aSize of them.
bool bodyfail(TReader* r, const TSourceBody& aBody, int aCode, std::size_t aFrom,
              std::size_t aSize = npos) {
    const std::string_view text = aBody.source(r, aFrom);
    const std::size_t size =
        aSize == npos
            ? text.size()
            : std::min<std::size_t>(text.size(), aBody.at(aFrom + aSize) - aBody.at(aFrom));
    return fail(r, aCode, text.data(), size);
}

// The spellings of a source that name a form of the image in another way:
// "(ix)" for "(ix+0)", "rst 16" or a restart's equ for "rst #10", "bit 07h,a"
// for "bit 7,a".
bool sourceforms(TReader* r, const TSourceValues* aValues, TSourceBody* aBody) {
    std::string& text = aBody->iText;
    const std::size_t tab = text.find('\t');
    if (tab == npos) {
        return true;
    }
    if (instrbytext(text) == nullptr) {
        // "jp (ix)" is a text of its own; any other "(ix)" is "(ix+0)".
        for (std::size_t at = text.find("(i", tab); at != npos; at = text.find("(i", at + 1)) {
            if (at + 3 < text.size() && (text[at + 2] == 'x' || text[at + 2] == 'y') &&
                text[at + 3] == ')') {
                text.insert(at + 3, "+0");
                aBody->iMap.insert(at + 3, 2, aBody->iMap[at + 3]);
            }
        }
    }
    const std::string_view word{text.data(), tab};
    const std::string_view operands = std::string_view{text}.substr(tab + 1);
    if (word == "rst") {
        constexpr std::uint32_t KRESTART_STEP = 8;
        constexpr std::uint32_t KMAX_RESTART = 0x38;
        std::uint32_t value = 0;
        const bool known = knownvalue(operands, aValues, &value);
        if (!known || value % KRESTART_STEP != 0 || value > KMAX_RESTART) {
            return bodyfail(r, *aBody, KERR_RESTART, tab + 1);
        }
        // The restart's own text in the charts, "rst\t#10".
        constexpr unsigned KRST = 0xC7;
        const TInstrText* form = instrtext(0, KRST + value);
        const std::uint32_t from = aBody->iMap[tab + 1];
        const std::uint32_t end = aBody->iMap.back();
        text.assign(form->iText, form->iLength);
        aBody->iMap.resize(tab + 1);
        aBody->iMap.append(text.size() - tab - 1, from);
        aBody->iMap.push_back(end);
        return true;
    }
    // A bit number or an interrupt mode in hexadecimal, "#07", or named by
    // an equ, is its digit.
    if (word == "bit" || word == "res" || word == "set" || word == "im") {
        constexpr std::uint32_t KMAX_BIT = 7;
        const std::size_t comma = operands.find(',');
        const std::string_view number = operands.substr(0, comma);
        std::uint32_t value = 0;
        const bool known = knownvalue(number, aValues, &value);
        if (known && value <= KMAX_BIT &&
            number != std::string_view("0123456789").substr(value, 1)) {
            const std::uint32_t from = aBody->iMap[tab + 1];
            text.replace(tab + 1, number.size(), 1, static_cast<char>('0' + value));
            aBody->iMap.replace(tab + 1, number.size(), 1, from);
        }
    }
    return true;
}

// The pieces of a list's text at its commas outside quotes: where each
// starts.
std::vector<std::size_t> listpieces(std::string_view t) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\'' || t[i] == '"') {
            const std::size_t close = t.find(t[i], i + 1);
            i = close == npos ? t.size() : close;
        } else if (t[i] == ',') {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

// Reads each line of aNormal from aFirst on, "label\tword\tlist" or
// "\tword\tlist" and perhaps a comment, as a person's source: its errors at
// the columns of the source. aListAt gives, for each line, where its list
// starts in the body.
bool readparts(TReader* r, const TSourceBody& aBody, std::string_view aNormal,
               const std::vector<std::size_t>& aListAt, TLineRecord* aOut) {
    std::size_t at = 0;
    for (const std::size_t listat : aListAt) {
        std::size_t end = aNormal.find('\n', at);
        end = end == npos ? aNormal.size() : end;
        const std::string_view line = aNormal.substr(at, end - at);
        std::string_view part = line.substr(line.find('\t') + 1);
        part = part.substr(0, findlead(part));
        TParseError error{};
        TReader reader{part.data(), true, &error};
        startline(aOut);
        if (!readbody(&reader, part, false, false, aOut)) {
            const std::size_t word = part.find('\t') + 1;
            *r->iError = error;
            r->iError->iAt = error.iAt < word ? aBody.at(0) : aBody.at(listat + error.iAt - word);
            return false;
        }
        at = end + 1;
    }
    return true;
}

// "end START": the entry point as the image holds it, an ent line, then end.
bool sourceend(TReader* r, std::string_view aLabel, std::string_view aComment,
               const TSourceBody& aBody, TLineRecord* aOut, std::string* aNormal,
               std::uint8_t* aNotes) {
    const std::size_t tab = aBody.iText.find('\t');
    aNormal->assign(aLabel);
    aNormal->append("\t").append(KDirective[1].substr(0, 4));
    aNormal->append(std::string_view{aBody.iText}.substr(tab + 1));
    aNormal->append("\n\t").append(KDirective[15]);
    if (!aComment.empty()) {
        aNormal->append("\t").append(KCOMMENT_LEAD).append(aComment);
    }
    *aNotes |= KNOTE_END;
    return readparts(r, aBody, *aNormal, {tab + 1, tab + 1}, aOut);
}

// A db, dw, ent or ext list longer than one record lists: as many lines of
// the same directive as it needs, the label on the first, each below the cut
// at 67 characters and within 16 items. Any other directive's list means
// another thing in two lines: an error.
bool sourcesplit(TReader* r, std::string_view aLabel, std::string_view aComment,
                 const TSourceBody& aBody, TLineRecord* aOut, std::string* aNormal,
                 std::uint8_t* aNotes) {
    const std::size_t tab = aBody.iText.find('\t');
    const std::string_view word = std::string_view{aBody.iText}.substr(0, tab);
    const std::string_view list = std::string_view{aBody.iText}.substr(tab + 1);
    const std::vector<std::size_t> pieces = listpieces(list);
    if (word != "db" && word != "dw" && word != "ent" && word != "ext") {
        const std::size_t at = pieces.size() > KMAX_LIST_ITEMS ? pieces[KMAX_LIST_ITEMS] : 0;
        const std::size_t next = list.find(',', at);
        r->iError->iAux = aBody.iMnemonic;
        return bodyfail(r, aBody, KERR_NO_SPLIT, tab + 1 + at, next == npos ? npos : next - at);
    }
    aNormal->assign(aLabel);
    std::vector<std::size_t> listat;
    std::size_t first = 0;
    while (first < pieces.size()) {
        std::size_t last = first + 1;
        // The piece after the last one starts one past its comma.
        const auto size = [&](std::size_t aEnd) {
            return (aEnd < pieces.size() ? pieces[aEnd] - 1 : list.size()) - pieces[first];
        };
        while (last < pieces.size() && last - first < KMAX_LIST_ITEMS &&
               size(last + 1) < KMAX_OPERAND_LIST) {
            ++last;
        }
        if (first != 0) {
            aNormal->push_back('\n');
        }
        aNormal->append("\t").append(word).append("\t");
        aNormal->append(list.substr(pieces[first], size(last)));
        if (first == 0 && !aComment.empty()) {
            aNormal->append(KCOMMENT_LEAD).append(aComment);
        }
        listat.push_back(tab + 1 + pieces[first]);
        first = last;
    }
    *aNotes |= KNOTE_SPLIT;
    return readparts(r, aBody, *aNormal, listat, aOut);
}

} // namespace

bool isoperandname(std::string_view aText) {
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

bool readlistingline(std::string_view aLine, TLineRecord* aOut) {
    TParseError error{};
    TReader r{aLine.data(), false, &error};
    startline(aOut);
    const std::size_t tab = aLine.find('\t');
    if (tab == npos) {
        // A dump holds no tab.
        if (aLine.empty()) {
            blankline(aOut, {});
            return true;
        }
        if (aLine.substr(0, KMAX_SYMBOL_TEXT + 1).find('?') != npos && readdump(aLine, aOut)) {
            return true;
        }
        if (readlabel(aLine, &aOut->iLabel)) {
            aOut->iLabelled = true;
            blankline(aOut, {});
            return true;
        }
        return false;
    }
    if (tab != 0) {
        if (!readlabel(aLine.substr(0, tab), &aOut->iLabel)) {
            return false;
        }
        aOut->iLabelled = true;
    }
    const std::string_view rest = aLine.substr(tab);
    constexpr std::string_view KBLANK_LEAD = "\t\t\t\t;";
    if (rest.starts_with(KBLANK_LEAD)) {
        // A line without instruction keeps its comment's column.
        if (rest.size() == KBLANK_LEAD.size()) {
            return false;
        }
        blankline(aOut, rest.substr(KBLANK_LEAD.size()));
        return true;
    }
    std::string_view body = rest.substr(1);
    const std::size_t lead = findlead(body);
    bool comment = false;
    if (lead != npos) {
        // Bytes remain in the record exactly when a comment is written, so a
        // comment is never empty.
        aOut->iTail = body.substr(lead + KCOMMENT_LEAD.size());
        if (aOut->iTail.empty()) {
            return false;
        }
        body = body.substr(0, lead);
        comment = true;
    }
    const bool tabbed = !body.empty() && body.back() == '\t';
    if (tabbed) {
        body.remove_suffix(1);
    }
    return readbody(&r, body, tabbed, comment, aOut);
}

bool readsourceline(std::string_view aLine, const TSourceValues* aValues, TLineRecord* aOut,
                    std::string* aNormal, TParseError* aError, std::uint8_t* aNotes) {
    *aError = TParseError{};
    *aNotes = 0;
    if (!aLine.empty() && aLine.back() == '\r') {
        aLine.remove_suffix(1);
    }
    TReader r{aLine.data(), true, aError};
    startline(aOut);
    aNormal->clear();
    std::size_t i = 0;
    while (i < aLine.size() && isblank(aLine[i])) {
        ++i;
    }
    if (i == aLine.size()) {
        blankline(aOut, {});
        return true;
    }
    // A line that starts with ";" is kept as it stands, as the listing writes
    // a text line; a dump as the listing writes it.
    if (aLine[0] == ';') {
        textline(aOut, aLine);
        aNormal->assign(aLine);
        return true;
    }
    if (aLine.substr(0, KMAX_SYMBOL_TEXT + 1).find('?') != npos && readdump(aLine, aOut)) {
        aNormal->assign(aLine);
        return true;
    }
    std::string_view label;
    if (i == 0) {
        std::size_t end = 0;
        while (end < aLine.size() && !isblank(aLine[end]) && aLine[end] != ':' &&
               aLine[end] != ';') {
            ++end;
        }
        label = aLine.substr(0, end);
        const bool read = readlabel(label, &aOut->iLabel);
        if (!read || (aOut->iLabel.iKind == KNAME_PLAIN &&
                      (!isoperandname(label) || !sourcenamestart(label[0])))) {
            const bool name = !label.empty() && sourcenamestart(label[0]) &&
                              isoperandname(label.substr(0, KMAX_SYMBOL_NAME));
            return fail(&r, name && label.size() > KMAX_SYMBOL_NAME ? KERR_NAME_LONG : KERR_LABEL,
                        label.data(), label.size());
        }
        if (registerword(label)) {
            aError->iAux = "label";
            return fail(&r, KERR_REGISTER, label.data(), label.size());
        }
        aOut->iLabelled = true;
        // "loop:" is a plain spelling of the label; without the colon a
        // mnemonic in the label's column is most likely an instruction that
        // lost its indent.
        if (end < aLine.size() && aLine[end] == ':') {
            ++end;
        } else if (sourcemnemonic(label) || !sourcedirective(label).empty()) {
            *aNotes |= KNOTE_MNEMONIC;
        }
        i = end;
        while (i < aLine.size() && isblank(aLine[i])) {
            ++i;
        }
    }
    aNormal->assign(label);
    if (i == aLine.size() || aLine[i] == ';') {
        const std::string_view comment =
            i == aLine.size() ? std::string_view{} : aLine.substr(i + 1);
        blankline(aOut, comment);
        if (!comment.empty()) {
            aNormal->append("\t\t\t\t;").append(comment);
        }
        return true;
    }
    std::size_t end = i;
    while (end < aLine.size() && !isblank(aLine[end]) && aLine[end] != ';') {
        ++end;
    }
    const std::string_view mnemonic = aLine.substr(i, end - i);
    while (end < aLine.size() && isblank(aLine[end])) {
        ++end;
    }
    const std::size_t stop = operandsend(aLine, end);
    std::size_t fieldend = stop;
    while (fieldend > end && isblank(aLine[fieldend - 1])) {
        --fieldend;
    }
    const std::string_view operands = aLine.substr(end, fieldend - end);
    const std::string_view comment =
        stop < aLine.size() ? aLine.substr(stop + 1) : std::string_view{};

    TSourceBody body;
    body.iMnemonic = mnemonic;
    body.iMap.append(mnemonic.size(), static_cast<std::uint32_t>(i));
    const std::string_view directive = sourcedirective(mnemonic);
    if (!directive.empty()) {
        body.iText = directive;
    } else {
        for (const char c : mnemonic) {
            body.iText.push_back(lower(c));
        }
    }
    if (!operands.empty()) {
        body.iText.push_back('\t');
        body.iMap.push_back(static_cast<std::uint32_t>(end));
        if (!normaloperands(&r, operands, &body.iText, &body.iMap)) {
            return false;
        }
    }
    body.iMap.push_back(static_cast<std::uint32_t>(fieldend));
    if (!sourceforms(&r, aValues, &body)) {
        return false;
    }
    const std::size_t tab = body.iText.find('\t');
    const std::string_view word = std::string_view{body.iText}.substr(0, tab);
    if (word == KDirective[15] && tab != npos) {
        return sourceend(&r, label, comment, body, aOut, aNormal, aNotes);
    }
    // The names read from the body point into aNormal, which must not move
    // once the body is in it.
    aNormal->reserve(label.size() + 1 + body.iText.size() + 1 + KCOMMENT_LEAD.size() +
                     comment.size());
    aNormal->push_back('\t');
    const std::size_t bodyat = aNormal->size();
    aNormal->append(body.iText);
    const std::string_view normalbody{aNormal->data() + bodyat, body.iText.size()};
    TParseError bodyerror{};
    TReader bodyreader{normalbody.data(), true, &bodyerror};
    const bool read = readbody(&bodyreader, normalbody, false, !comment.empty(), aOut);
    // A body that did not read has no shape.
    const bool list =
        read && (aOut->iShape == TShape::expressions || aOut->iShape == TShape::names);
    if ((list && tab != npos && normalbody.size() - tab - 1 > KMAX_OPERAND_LIST) ||
        (!read && bodyerror.iCode == KERR_ITEMS)) {
        return sourcesplit(&r, label, comment, body, aOut, aNormal, aNotes);
    }
    if (!read) {
        // Offsets in the body back to columns of the line.
        *aError = bodyerror;
        aError->iAt = body.at(bodyerror.iAt);
        return false;
    }
    if (aOut->iShape == TShape::instruction || aOut->iShape == TShape::end) {
        if (!comment.empty() && (aOut->iShape == TShape::end || (aOut->iKindByte & 0x0FU) == 0)) {
            aNormal->push_back('\t');
        }
    }
    if (!comment.empty()) {
        aNormal->append(KCOMMENT_LEAD).append(comment);
        aOut->iTail = comment;
    }
    return true;
}
