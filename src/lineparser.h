// Line records: walking them and listing them.
//
// Failure route: results, never an exception. skipline tests the record's
// length; parseline reads a record whole through the record reader, whose
// bad mark (a read past the record, an id beyond the table, a fault of the
// decoder's own) it tests once at the record's end, and returns -1.
#pragma once

#include "expresion.h"
#include "instrtable.h"
#include "listout.h"
#include "memget.h"
#include "symbol.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// Reads one record header; 0 for the terminator (nothing more is read), else
// skips the rest of the record and returns its size (1 to 127), or -1, with
// the header read, when the record claims more bytes than remain. The reader
// must not be at its end; nothing here throws.
inline int skipline(TMem* aMem) {
    const int size = mget(aMem) & 0x7F;
    if (size == 0) {
        return 0;
    }
    const auto rest = static_cast<std::uint32_t>(size - 1);
    if (aMem->iLength < rest) {
        return -1;
    }
    // Checked above: the limit lies inside the stretch.
    msetsizelimit(aMem, rest);
    mskipsizelimit(aMem);
    return size;
}

// Lists one line record, its ids iSymbolIdSize bytes wide, through the
// listing writer: the label, a tab, the
// instruction or directive with its operands, the comment after "\t\t;", and a
// newline. Returns 0 with mSource on the next record's header and no size limit
// in force, or -1 when the record is malformed: a refused prefix combination,
// an operand that cannot be formatted, a record too short for its kind, a
// symbol id beyond the table, or an instruction text with more "%s" than its
// kind carries operands for. What was written of a malformed line stays, with
// no newline; nothing of an instruction or directive is written before all of
// its operands have been read.
int parseline(TMem* mSource, const TMem* mSymbol);

// As parseline, for ids KWIDTH bytes wide (1 or 2, each compiled in
// lineparser.cpp): a loop over an image's records picks the width once.
template <int KWIDTH> int parselineof(TMem* mSource, const TMem* mSymbol);

// The longest texts of a line, each after the label:
// - an operand list, and a signed displacement, cut at 67 characters;
inline constexpr std::size_t KMAX_OPERAND_LIST = 67;
// - a comment, after its lead-in "\t\t;": the record's bytes after its kind byte;
inline constexpr std::string_view KCOMMENT_LEAD = "\t\t;";
inline constexpr std::size_t KMAX_COMMENT_TEXT = KCOMMENT_LEAD.size() + KMAX_RECORD_BODY - 1;
// - a dump of a kind this listing does not know: a marker of five characters
//   and the kind byte and every byte after it, each as two digits and a space;
inline constexpr std::size_t KDUMP_MARKER = 5;
inline constexpr std::string_view KDUMP_UNKNOWN = "????:"; // kinds 2 and 10
inline constexpr std::string_view KDUMP_BLOCK = "?BLK:";   // kind 14 with P other than 15
inline constexpr std::string_view KDUMP_END = "?END:";     // kind 15 with P other than 0 and 15
static_assert(KDUMP_UNKNOWN.size() == KDUMP_MARKER && KDUMP_BLOCK.size() == KDUMP_MARKER &&
              KDUMP_END.size() == KDUMP_MARKER);
inline constexpr std::size_t KMAX_DUMP_TEXT = KDUMP_MARKER + 3 * std::size_t{KMAX_RECORD_BODY};
// - a text line: the record's bytes after its kind byte, as they stand;
inline constexpr std::size_t KMAX_TEXT_LINE = KMAX_RECORD_BODY - 1;
// - an instruction: a tab, the pieces of its text and the room of each
//   operand (the displacement's with its sign), and what the last piece's
//   fixed move stores past it;
inline constexpr std::size_t KMAX_INSTR_LINE =
    1 + KMAX_INSTR_TEXT + (1 + KMAX_EXPR_TEXT) + KMAX_EXPR_TEXT + KINSTR_PIECE_MOVE;
// - a directive: a tab, its text of at most four characters and its operand
//   list, whose last item may be written whole at the cut before the cut is
//   made. The directive texts by line kind, without the operand list that
//   follows them; the even kinds hold no directive.
inline constexpr std::size_t KMAX_DIRECTIVE_TEXT = 4;
inline constexpr std::array<std::string_view, 16> KDirective = {{{},
                                                                 "ent\t",
                                                                 {},
                                                                 "ext\t",
                                                                 {},
                                                                 "db\t",
                                                                 {},
                                                                 "dw\t",
                                                                 {},
                                                                 "org\t",
                                                                 {},
                                                                 "ds\t",
                                                                 {},
                                                                 "equ\t",
                                                                 {},
                                                                 "end"}};
constexpr bool directivesfit() {
    for (const std::string_view text : KDirective) {
        if (text.size() > KMAX_DIRECTIVE_TEXT) {
            return false;
        }
    }
    return true;
}
static_assert(directivesfit());
inline constexpr std::size_t KMAX_DIRECTIVE_LINE =
    1 + KMAX_DIRECTIVE_TEXT + KMAX_OPERAND_LIST + std::max(KMAX_EXPR_TEXT, KMAX_SYMBOL_TEXT);

// The room of one listing line written in place: the label, the longest of
// the texts above, the comment and the newline.
inline constexpr std::size_t KLINE_ROOM =
    KMAX_SYMBOL_TEXT +
    std::max({KMAX_INSTR_LINE, KMAX_DIRECTIVE_LINE, KMAX_DUMP_TEXT, KMAX_TEXT_LINE}) +
    KMAX_COMMENT_TEXT + 1;

// One line listed apart from the listing writer, and the guard after its room
// that debug builds check.
struct TLineText {
    std::size_t iLength; // of iText
    char iText[KLINE_ROOM + KOUT_GUARD];
};

// As parseline, for ids aWidth bytes wide (1 or 2), with the line written into
// aLine instead: what was written of a malformed line is iLength bytes long.
// It touches no module-wide state, so that threads may list records at once,
// each into a TLineText of its own.
int parselinetext(TMem* mSource, const TMem* mSymbol, int aWidth, TLineText* aLine);
