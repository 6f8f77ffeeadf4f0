// Operands, expressions and lists read back: the inverse of the operand
// formatter's texts (expresion.h). The listing's layout (listingread.h) and a
// person's source (sourceline.h) read their operand fields through these.
//
// The readers share a TReader: where the line starts, for the offsets of
// errors, and the rules of the text it reads, set where a reading starts:
// korvel's layout (listingreader) or a person's source, whose names must start
// as a source's names do and must not be registers, and whose numbers must
// fit where they stand.
//
// The choices of the table in encode.h that are marked exprread are made
// here: how a list's pieces become items and strings.
#pragma once

#include "expresion.h"
#include "hexdigits.h"
#include "lineparser.h"
#include "memget.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// How a listing names a symbol.
inline constexpr std::uint8_t KNAME_PLAIN = 0;   // a table entry's name
inline constexpr std::uint8_t KNAME_DOLLAR = 1;  // "$": id 0
inline constexpr std::uint8_t KNAME_MISSING = 2; // "!!MissingSymbol!!": an entry of spaces
inline constexpr std::uint8_t KNAME_BINARY = 3;  // "%" and eight digits: an id from 0xFF00 up

struct TNameText {
    const char* iText; // KNAME_PLAIN: the name's characters
    std::uint8_t iLength;
    std::uint8_t iKind;
    std::uint16_t iBinary; // KNAME_BINARY: the id
};

// An operand of the types 0 to 3.
struct TOperandText {
    std::uint8_t iType;   // 0 character, 1 symbol, 2 decimal, 3 hexadecimal
    std::uint16_t iValue; // the character or the number
    TNameText iName;      // type 1
};

// One encoded expression: its head byte as the image holds it, then either a
// string's bytes (head bit 7 set, the length in bits 0-4) or one or two
// operands.
struct TExprText {
    std::uint8_t iHead;
    TOperandText iLeft;
    TOperandText iRight; // when the head names a binary operator
    std::uint8_t iBytes[KMAX_STRING_LIT_SIZE];
};

inline constexpr std::size_t KMAX_LIST_ITEMS = 16;

// Why a source line cannot be read: one of the KERR_ codes, where in the line
// (an offset from its start), the text at fault and a second text or a count
// that the message names. The texts point into the line or into the normal
// form that readsourceline writes.
struct TParseError {
    int iCode;
    std::uint32_t iAt;
    std::string_view iText;
    std::string_view iAux; // KERR_FORM: the mnemonic
    std::uint32_t iNumber;
};

inline constexpr int KERR_NONE = 0;
inline constexpr int KERR_INSTRUCTION = 1;   // unknown instruction
inline constexpr int KERR_FORM = 2;          // no form of the instruction takes these operands
inline constexpr int KERR_OPERAND = 3;       // an operand that is none of the forms
inline constexpr int KERR_NAME_LONG = 4;     // a name longer than six characters
inline constexpr int KERR_NUMBER = 5;        // a number out of range
inline constexpr int KERR_BINARY = 6;        // a binary number over eight bits
inline constexpr int KERR_OPERATORS = 7;     // more than one operator
inline constexpr int KERR_PARENTHESIS = 8;   // a parenthesis the image cannot hold
inline constexpr int KERR_ITEMS = 9;         // more than 16 list items
inline constexpr int KERR_STRING_LONG = 10;  // a string over 17 bytes
inline constexpr int KERR_STRING_OPEN = 11;  // a string without its closing quote
inline constexpr int KERR_STRING_BYTE = 12;  // a byte in a string that the listing writes as #xx
inline constexpr int KERR_LABEL = 13;        // a label that is no name
inline constexpr int KERR_EMPTY = 14;        // a directive without items, an empty item
inline constexpr int KERR_NUMBER_FORM = 15;  // digits that are no number
inline constexpr int KERR_REGISTER = 16;     // a register or condition where a value stands
inline constexpr int KERR_BLANK = 17;        // a blank between two parts of one operand
inline constexpr int KERR_BYTE = 18;         // a number out of a byte's range
inline constexpr int KERR_DISPLACEMENT = 19; // a displacement out of -128 to 127
inline constexpr int KERR_RESTART = 20;      // rst of a value that is no restart address
inline constexpr int KERR_NO_SPLIT = 21;     // a list too long that a second line would change

// The longest name a table entry holds, and whether a text is a name that an
// operand can write: what the expression texts read as a symbol.
bool isoperandname(std::string_view aText);

namespace lineread {

inline constexpr std::size_t npos = std::string_view::npos;

// Character classes of the texts the listing writes.
inline constexpr std::uint8_t KC_NAMESTART = 1;     // may start a name that an operand writes
inline constexpr std::uint8_t KC_NAME = 2;          // may stand in such a name
inline constexpr std::uint8_t KC_LABEL = 4;         // may stand in a cleaned name: a label
inline constexpr std::uint8_t KC_OPERATOR = 8;      // a binary operator
inline constexpr std::uint8_t KC_HEX = 16;          // a hexadecimal digit as the listing writes it
inline constexpr std::uint8_t KC_RUN = 32;          // stands in a string's quoted run: not special
inline constexpr std::uint8_t KC_PIECE = 64;        // parts a text into pieces: a comma or a quote
inline constexpr std::uint8_t KC_SOURCESTART = 128; // starts a name of a person's source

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
        // A letter, "_", "." or "?": all of them start an operand's names too.
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || c == '_' || c == '.' || c == '?') {
            k |= KC_SOURCESTART;
        }
        classes[b] = k;
    }
    return classes;
}

inline constexpr std::array<std::uint8_t, 256> KCLASSES = makeclasses();

constexpr bool sourcestartsname() {
    for (const std::uint8_t k : KCLASSES) {
        if ((k & KC_SOURCESTART) != 0 && (k & KC_NAMESTART) == 0) {
            return false;
        }
    }
    return true;
}
static_assert(sourcestartsname(), "a source's names are names that an operand writes");

inline bool is(char c, std::uint8_t aClass) {
    return (KCLASSES[static_cast<unsigned char>(c)] & aClass) != 0;
}

// The value of a digit that has been checked to be hexadecimal.
inline unsigned digitvalue(char c) {
    return static_cast<unsigned>(hexvalue(c));
}

inline bool isdigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool isblank(char c) {
    return c == ' ' || c == '\t';
}

inline char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// How a name of a person's source starts: a letter, "_", "." or "?".
inline bool sourcenamestart(char c) {
    return is(c, KC_SOURCESTART);
}

// A short word of a source in lower case, written into aRoom; an empty text
// when it is empty or longer than aRoom: no word of that length is sought.
std::string_view lowerword(std::string_view aWord, std::span<char> aRoom);

// Whether a word is a register, a register pair or a condition, which a
// person's source never means as a symbol.
bool registerword(std::string_view aWord);

// What the readers share: where the line starts, for the offsets of errors,
// the error of the first failure, and the rules of the text.
struct TReader {
    const char* iBase;
    TParseError* iError;
    // The length at which the text's operand lists were cut, whose last item
    // may need completing; npos for a text that was never cut.
    std::size_t iCut;
    // The class that the first character of a symbol's name has.
    std::uint8_t iNameStart;
    // Whether a symbol's name may stand, after the reader found it a name:
    // false after failing it.
    bool (*iName)(TReader* r, std::string_view aName);
    // Whether the value of an operand may stand where a byte or, with
    // aDisplacement, an index displacement is read; aText is its text. False
    // after failing it.
    bool (*iValue)(TReader* r, const TExprText& aExpr, std::string_view aText, bool aDisplacement);
};

// A reader of korvel's layout: operand lists cut at KMAX_OPERAND_LIST, every
// name that the listing writes and every value.
TReader listingreader(const char* aBase, TParseError* aError);

// Notes a failure; the first one of a reading stands. Korvel's own layout
// reads a line of no shape as text and never looks at the error; a person's
// source reports it.
inline bool fail(TReader* r, int aCode, const char* aAt, std::size_t aLength,
                 std::uint32_t aNumber = 0) {
    if (r->iError->iCode == KERR_NONE) {
        r->iError->iCode = aCode;
        r->iError->iAt = static_cast<std::uint32_t>(aAt - r->iBase);
        r->iError->iText = {aAt, aLength};
        r->iError->iNumber = aNumber;
    }
    return false;
}

inline TNameText plainname(const char* aText, std::size_t aLength) {
    return {aText, static_cast<std::uint8_t>(aLength), KNAME_PLAIN, 0};
}

inline TNameText specialname(std::uint8_t aKind, std::uint16_t aBinary = 0) {
    return {nullptr, 0, aKind, aBinary};
}

// Reads a whole expression of the types 0 to 3: an operand, a unary operator
// and an operand, or two operands and a binary operator.
bool readsimple(TReader* r, std::string_view t, TExprText* out);

// Reads a comma-separated list of at most aMaxItems expressions into aItems;
// with aMerge (db, whose items are bytes either way) strings take as many
// pieces as a literal holds. aCount receives how many.
bool readexprlist(TReader* r, std::string_view t, std::size_t aMaxItems, bool aMerge,
                  TExprText* aItems, std::uint8_t* aCount);

// Where the piece of a list that begins at aFrom ends: at its next comma
// outside quotes, or at the end of t. A quote that no quote closes runs to
// the end; then aOpen, when not null, receives where it opens (else npos).
std::size_t pieceend(std::string_view t, std::size_t aFrom, std::size_t* aOpen);

// One name of a symbol list: "$", the missing symbol, or a name.
bool readname(TReader* r, std::string_view t, TNameText* out);

// A comma-separated list of at most KMAX_LIST_ITEMS names.
bool readnamelist(TReader* r, std::string_view t, TNameText* aNames, std::uint8_t* aCount);

// Reads a number in the listing's form, "#xx" or decimal digits; false for
// any other text.
bool bodynumber(std::string_view t, std::uint32_t* aValue);

// The number forms of a source: #1F, $1F, 0x1F, 1Fh, %101 and decimal with
// leading zeros. Writes the listing's form of the number at t[i] to aOut;
// returns where it ends, or npos.
std::size_t normalnumber(TReader* r, std::string_view t, std::size_t i, std::string* aOut);

} // namespace lineread
