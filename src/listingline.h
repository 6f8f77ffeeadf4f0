// Reading a listing line back into the record that lists as it: the inverse
// of the line decoder's layout, the operand formatter's texts and the
// instruction texts.
//
// readlistingline reads korvel's own layout exactly; readsourceline reads a
// source as a person writes it (free blanks, any case, the usual number forms)
// and turns it into that layout, its normal form, before reading it the same
// way. Both fill a TLineRecord, whose symbols are still names: the record
// writer gives them their ids.
//
// Where a listing shows less than the record held, the choices of the table
// in encode.h that are marked listingline are made here; the mnemonic matcher
// makes those between instruction forms, the record writer those of the
// symbol table.
#pragma once

#include "expresion.h"
#include "lineparser.h"
#include "memget.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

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

enum class TShape : std::uint8_t {
    instruction, // kinds 0, 4, 6, 8 and 12
    names,       // kinds 1 and 3
    expressions, // kinds 5 to 13 odd
    end,         // kind 15 with P 0
    blank,       // kind 14 with P 15: a label alone, a comment alone, or nothing
    text,        // kind 15 with P 15: the line's bytes as they stand
    dump,        // a kind the listing dumps: the kind byte and the bytes after it
};

// What the listing did not show of a line.
inline constexpr std::uint8_t KLOSS_NONE = 0;
inline constexpr std::uint8_t KLOSS_HIDDEN = 1; // an operand with no place in the text: 0 stored
inline constexpr std::uint8_t KLOSS_CUT = 2;    // cut inside its last item, which was completed
inline constexpr std::uint8_t KLOSS_AT_CUT = 3; // exactly at the cut: items after it may be lost

inline constexpr std::size_t KMAX_LIST_ITEMS = 16;

// A list or a displacement completed at its cut, and the characters added.
inline constexpr std::size_t KMAX_COMPLETION = 20;

struct TLineRecord {
    TShape iShape;
    bool iLabelled;
    TNameText iLabel;
    // Kind in bits 0-3; P in bits 4-7: the prefix combination of an
    // instruction, the item count - 1 of a list.
    std::uint8_t iKindByte;
    std::uint8_t iOpcode;
    std::uint8_t iCount; // expressions or names after the opcode or the kind byte
    TExprText iExprs[KMAX_LIST_ITEMS];
    TNameText iNames[KMAX_LIST_ITEMS];
    std::string_view iTail; // the comment, or a text line's bytes
    std::uint8_t iDumpSize;
    std::uint8_t iDump[KMAX_RECORD_BODY]; // a dump's bytes after its kind byte
    std::uint8_t iLoss;
    std::uint32_t iLossAt;   // offset in the line of the operand hidden or cut
    std::uint8_t iAddedSize; // KLOSS_CUT: the characters added to the cut text
    char iAdded[KMAX_COMPLETION];
    // A cut text with its completion, which names may point into.
    char iCompleted[KMAX_OPERAND_LIST + KMAX_COMPLETION];
};

// Reads one line of korvel's layout, without its newline. True with aOut
// filled; false when the line has no shape but a text line's.
bool readlistingline(std::string_view aLine, TLineRecord* aOut);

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

// What readsourceline notes beside a line it reads.
inline constexpr std::uint8_t KNOTE_MNEMONIC = 1; // a label spelt as a mnemonic or directive
inline constexpr std::uint8_t KNOTE_SPLIT = 2;    // a list split into several lines
inline constexpr std::uint8_t KNOTE_END = 4;      // end with an entry point: ent, then end

// The values of names that a source's equ lines gave a plain number, for the
// operands that must be known as it is read (a restart's address).
struct TSourceValues {
    std::unordered_map<std::string, std::uint16_t> iValues;
};

// Reads one line of a source as a person writes it, without its newline (a
// CR before it is dropped). True with aOut filled and aNormal holding the
// line as korvel would list it, which aOut's names point into; false with
// aError. aNotes receives KNOTE_ flags. With KNOTE_SPLIT or KNOTE_END the
// line needs more than one record: aNormal holds their lines, separated by
// newlines, each in korvel's layout for readlistingline, and aOut is of no
// use. aValues, which may be null, names the values known so far.
bool readsourceline(std::string_view aLine, const TSourceValues* aValues, TLineRecord* aOut,
                    std::string* aNormal, TParseError* aError, std::uint8_t* aNotes);

// The longest name a table entry holds, and whether a text is a name that an
// operand can write: what the expression texts read as a symbol.
bool isoperandname(std::string_view aText);
