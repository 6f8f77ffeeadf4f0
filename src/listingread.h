// Korvel's layout read back: a listing line into the record that lists as
// it, the inverse of the line decoder's layout and the instruction texts.
// The list cut at 67 characters is completed, directives, instructions,
// labels and dumps are read; the operands through exprread.h.
//
// Where a listing shows less than the record held, the choices of the table
// in encode.h that are marked listingread are made here; the mnemonic matcher
// makes those between instruction forms, the record writer those of the
// symbol table.
#pragma once

#include "exprread.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// A label as the listing writes it: "$", the missing symbol, or a cleaned
// name. False for any other text.
bool readlabel(std::string_view t, TNameText* out);

// The kind of the directive whose word is aWord ("dw" is 7), or 0 for a word
// that names no directive.
unsigned directivekind(std::string_view aWord);

namespace lineread {

// What follows the label's tab, up to the comment and the tab that may stand
// before it: an end, a directive and its list, or an instruction. The layout
// of the tabs around it is the caller's to check.
bool readbody(TReader* r, std::string_view t, TLineRecord* aLine);

// The kind of the directive that a body starts with, its word and a tab, with
// where that tab stands; 0 for a body that starts with none.
unsigned bodydirective(std::string_view t, std::size_t* aTab);

// A dump: the label, the marker, the kind byte and every byte after it.
bool readdump(std::string_view aLine, TLineRecord* aLine2);

void startline(TLineRecord* out);
void blankline(TLineRecord* out, std::string_view aComment);
void textline(TLineRecord* out, std::string_view aText);

// Where the comment's lead-in starts in a line's text after the label's tab,
// or npos.
std::size_t findlead(std::string_view t);

} // namespace lineread
