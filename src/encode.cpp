#include "encode.h"

#include "image.h"
#include "instrmatch.h"
#include "lineparser.h"
#include "listout.h"
#include "recordwrite.h"
#include "sourceline.h"
#include "symbol.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// The reader's lengths are unsigned 32-bit: no image may be larger.
constexpr std::size_t KMAX_IMAGE_SIZE = 0xFFFFFFFFU;

// The table, the count and the terminator at their largest. The records are
// written after this much room, so that the head goes in front of them
// without moving them.
constexpr std::size_t KMAX_HEAD = KENTRY_SIZE * KMAX_SYMBOLS + 2 + 1;

// A text record: its size byte and kind byte, then the text.
constexpr std::size_t KMAX_TEXT_BYTES = KMAX_RECORD_SIZE - 2;

// A block of bytes that grows at its end; realloc moves a large block without
// copying it. It owns its bytes, so that memory running out in the middle of
// a pass frees them.
struct TBlock {
    std::unique_ptr<std::uint8_t, TFreeBlock> iData;
    std::size_t iCapacity;
    std::size_t iUsed;
};

std::uint8_t* blockroom(TBlock* aBlock, std::size_t aRoom) {
    if (aBlock->iCapacity - aBlock->iUsed < aRoom) {
        const std::size_t capacity = std::max(aBlock->iCapacity * 2, aBlock->iUsed + aRoom);
        void* grown = std::realloc(aBlock->iData.get(), capacity);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        (void)aBlock->iData.release();
        aBlock->iData.reset(static_cast<std::uint8_t*>(grown));
        aBlock->iCapacity = capacity;
    }
    return aBlock->iData.get() + aBlock->iUsed;
}

// --- The original image of --like -------------------------------------------

struct TLikeRecord {
    std::uint32_t iAt;   // offset of its size byte, the first in reading order
    std::uint32_t iSize; // its bytes
    std::uint32_t iTextAt;
    std::uint32_t iTextSize; // its listing, newlines included
};

struct TLike {
    std::span<const std::uint8_t> iImage;
    TSourceLayout iLayout;
    std::uint8_t iTerminator;
    TSymbolTable iSymbols;
    std::vector<TLikeRecord> iRecords;
    std::string iText; // the listing of every record in turn
    // The records whose listing is one line, by that line, each list rising.
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> iByText;
};

// Lists the record that mSource stands on through the listing's line decoder;
// its text stays in the listing writer's buffer, what was there before is
// dropped.
bool listone(TMem* mSource, const TMem* mSymbol) {
    outdrop();
    return parseline(mSource, mSymbol) == 0;
}

bool loadlike(std::span<const std::uint8_t> aImage, TLike* aLike) {
    aLike->iImage = aImage;
    if (aImage.size() > KMAX_IMAGE_SIZE ||
        checksource(aImage.data(), static_cast<std::uint32_t>(aImage.size()), &aLike->iLayout) !=
            KSOURCE_OK) {
        return false;
    }
    // The names are cleaned in a copy; the records are read from it alike.
    std::vector<std::uint8_t> copy(aImage.begin(), aImage.end());
    TMem mSource;
    TMem mSymbol;
    (void)opensource(copy.data(), static_cast<std::uint32_t>(copy.size()), &mSource, &mSymbol);
    const TSourceLayout& layout = aLike->iLayout;
    aLike->iTerminator = aImage[layout.iTableSize + layout.iWidth];
    symbolsfrom(&aLike->iSymbols, aImage.data(), layout.iCount, &mSymbol,
                static_cast<int>(layout.iWidth));
    outcapture(nullptr);
    while (meof(&mSource) == 0) {
        const auto at = static_cast<std::uint32_t>(mSource.iPtr - copy.data());
        const std::uint32_t size = *mSource.iPtr & 0x7FU;
        if (!listone(&mSource, &mSymbol)) {
            break; // the records from a malformed one on have no listing to match
        }
        const std::string_view text = outpending();
        aLike->iRecords.push_back({at, size, static_cast<std::uint32_t>(aLike->iText.size()),
                                   static_cast<std::uint32_t>(text.size())});
        aLike->iText.append(text);
    }
    outdrop();
    for (std::uint32_t i = 0; i < aLike->iRecords.size(); ++i) {
        const TLikeRecord& record = aLike->iRecords[i];
        const std::string_view text{aLike->iText.data() + record.iTextAt, record.iTextSize};
        if (text.find('\n') == text.size() - 1) {
            aLike->iByText[text].push_back(i);
        }
    }
    return true;
}

// The record of --like's image to reuse for a line whose listing is aText
// (its newline included): the first at aCursor or after, else the first of
// all; -1 for none.
std::int64_t likefind(const TLike& aLike, std::string_view aText, std::uint32_t aCursor) {
    const auto found = aLike.iByText.find(aText);
    if (found == aLike.iByText.end()) {
        return -1;
    }
    const std::vector<std::uint32_t>& records = found->second;
    const auto next = std::lower_bound(records.begin(), records.end(), aCursor);
    return next != records.end() ? *next : records.front();
}

// --- One pass over the lines ---------------------------------------------------

struct TPass {
    std::span<const char> iListing;
    const TEncodeOptions* iOptions;
    const TLike* iLike;                        // null without --like
    bool iReuse;                               // whether --like's records are taken
    const std::vector<std::uint32_t>* iForced; // lines to keep as text, rising
    // --like without --edit: the lines read as a person's source, rising.
    const std::vector<std::uint32_t>* iSourceLines;
    TSymbolTable iSymbols;
    TBlock iRecords; // after KMAX_HEAD bytes of room, in reading order
    std::uint32_t iRecordCount;
    // Records that cover several lines (reused ones whose text holds a
    // newline): the record and its lines.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> iSpans;
    std::string iNormal; // edit mode: every line's normal form and its newline
    // Edit mode: the line of the source that each line of iNormal comes from,
    // where one line of the source needs several records.
    std::vector<std::uint32_t> iNormalLine;
    std::uint32_t iLikeCursor;
    TEncoded* iOut;
    // Edit mode: the source's names, for the checks a person's source gets.
    TSourceValues iValues;                                  // equ's plain numbers
    std::unordered_map<std::string, std::uint32_t> iLabels; // label, the line that defines it
    struct TUse {
        std::string iName;
        std::uint32_t iLine;
        std::uint32_t iColumn;
    };
    std::vector<TUse> iUses;
    bool iEnded;   // an end was read
    bool iStopped; // too many errors: the rest is not read
};

// How many records past the cursor a line of --like's listing is looked for
// in turn, to find the thread again after an edit.
constexpr std::uint32_t KLIKE_AHEAD = 4;

inline constexpr int KPASS_DONE = 0;
inline constexpr int KPASS_WIDEN = 1; // start over with two-byte ids

// The column of aAt in aLine, from 1, with tab stops every 8 columns.
std::uint32_t columnof(std::string_view aLine, std::size_t aAt) {
    std::uint32_t column = 0;
    for (std::size_t i = 0; i < aAt && i < aLine.size(); ++i) {
        column = aLine[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
    }
    return column + 1;
}

// A text as a message quotes it: printable characters as they are, others
// escaped, a long one shortened.
std::string quoted(std::string_view aText) {
    constexpr std::size_t KMAX_QUOTE = 40;
    std::string out = "'";
    for (std::size_t i = 0; i < aText.size(); ++i) {
        if (i == KMAX_QUOTE) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(aText[i]);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c > 0x7E || c == '\\') {
            constexpr std::string_view hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4U];
            out += hex[c & 0xFU];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

std::string nametext(const TNameText& aName) {
    switch (aName.iKind) {
    case KNAME_DOLLAR:
        return "$";
    case KNAME_MISSING:
        return std::string(KMISSING_SYMBOL);
    default:
        return std::string(aName.iText, aName.iLength);
    }
}

void diagnose(TPass* aPass, int aSeverity, std::uint32_t aLine, std::uint32_t aColumn,
              std::string aText) {
    if (aPass->iStopped) {
        return;
    }
    aPass->iOut->iDiagnostics.push_back({aSeverity, aLine, aColumn, std::move(aText)});
    if (aSeverity == KDIAG_ERROR) {
        ++aPass->iOut->iErrors;
        const std::uint32_t limit = aPass->iOptions->iMaxErrors;
        if (limit != 0 && aPass->iOut->iErrors >= limit) {
            aPass->iOut->iDiagnostics.push_back(
                {KDIAG_ERROR, aLine, aColumn,
                 "too many errors: stopped after " + std::to_string(limit)});
            aPass->iStopped = true;
        }
    } else if (aSeverity == KDIAG_WARNING) {
        ++aPass->iOut->iWarnings;
    }
}

std::string parsemessage(const TParseError& aError) {
    const std::string text = quoted(aError.iText);
    switch (aError.iCode) {
    case KERR_INSTRUCTION:
        return "unknown instruction " + text;
    case KERR_FORM:
        if (aError.iText.empty()) {
            return "no form of " + quoted(aError.iAux) + " is without operands";
        }
        return "no form of " + quoted(aError.iAux) + " takes " + text;
    case KERR_REGISTER:
        if (aError.iAux == "label") {
            return "label " + text + " is the name of a register: a register is never a symbol";
        }
        return "register " + text + " where a value stands: a register is never a symbol";
    case KERR_BLANK:
        return "a blank inside the operand " + text +
               ": operands are parted by commas, and a name or a number holds no blank";
    case KERR_BYTE:
        return "number " + text + " is out of range for a byte: -128 to 255";
    case KERR_DISPLACEMENT:
        return "displacement " + text + " is out of range: -128 to 127";
    case KERR_RESTART:
        return "no form of 'rst' takes " + text +
               ": a restart is 0, 8, 16, 24, 32, 40, 48 or 56 (#00 to #38), as a number or a "
               "name that an equ before it gave";
    case KERR_NO_SPLIT:
        return quoted(aError.iAux) +
               " holds at most 16 items in 67 characters, and a second line would change what "
               "it means: give each value a line of its own, from " +
               text;
    case KERR_NAME_LONG:
        return "name " + text + " is longer than six characters";
    case KERR_NUMBER:
        return "number " + text + " is out of range: at most 65535 (#ffff)";
    case KERR_BINARY:
        return "binary number " + text + " is out of range: at most %11111111";
    case KERR_OPERATORS:
        return "a second operator " + text + ": an operand holds one at most";
    case KERR_PARENTHESIS:
        return "parenthesis " + text + " that the image cannot hold";
    case KERR_ITEMS:
        return "more than 16 items in the list, from " + text;
    case KERR_STRING_LONG:
        return "a string of " + std::to_string(aError.iNumber) + " bytes, " +
               quoted(aError.iText.substr(1, aError.iText.size() - 2)) +
               ": a string holds 17 at most";
    case KERR_STRING_OPEN:
        return "no closing quote for the string " + quoted(aError.iText.substr(1));
    case KERR_STRING_BYTE: {
        constexpr std::string_view hex = "0123456789abcdef";
        std::string byte = "#";
        byte += hex[(aError.iNumber >> 4U) & 0xFU];
        byte += hex[aError.iNumber & 0xFU];
        return "byte " + byte + " in a string: write it as " + byte + " outside the quotes";
    }
    case KERR_LABEL:
        return "label " + text + " is not a name";
    case KERR_EMPTY:
        if (!aError.iText.empty()) {
            return quoted(aError.iText) + " needs at least one item";
        }
        return "an operand is missing";
    case KERR_NUMBER_FORM:
        return text + " is not a number";
    default:
        return "cannot read " + text + " as an operand";
    }
}

// Appends a record of aSize bytes that aWrite writes.
template <typename TWrite> void appendrecord(TPass* aPass, std::size_t aSize, TWrite aWrite) {
    std::uint8_t* at = blockroom(&aPass->iRecords, aSize);
    aWrite(at);
    aPass->iRecords.iUsed += aSize;
    ++aPass->iRecordCount;
}

// Keeps a line as a text record: its bytes as they stand, after a label when
// the line is too long for a text record alone. False when no record holds
// it.
bool keepastext(TPass* aPass, std::string_view aText) {
    TLineRecord line;
    line.iShape = TShape::text;
    line.iKindByte = 0xFF;
    line.iLabelled = false;
    line.iCount = 0;
    line.iTail = aText;
    if (aText.size() > KMAX_TEXT_BYTES) {
        // The longest name at the start of the line as the label.
        const std::size_t room = KMAX_TEXT_BYTES - static_cast<std::size_t>(aPass->iSymbols.iWidth);
        bool found = false;
        if (aText.starts_with(KMISSING_SYMBOL) && aText.size() - KMISSING_SYMBOL.size() <= room) {
            line.iLabel = {nullptr, 0, KNAME_MISSING, 0};
            line.iTail = aText.substr(KMISSING_SYMBOL.size());
            found = true;
        }
        for (std::size_t size = KMAX_SYMBOL_NAME; !found && size != 0; --size) {
            if (aText.size() - size <= room && readlabel(aText.substr(0, size), &line.iLabel)) {
                line.iTail = aText.substr(size);
                found = true;
            }
        }
        if (!found) {
            return false;
        }
        line.iLabelled = true;
    }
    std::uint8_t bytes[KRECORD_ROOM];
    std::uint32_t size = 0;
    TRecordFault fault{};
    if (writerecord(line, &aPass->iSymbols, bytes, &size, &fault) != KWRITE_OK) {
        return false;
    }
    appendrecord(aPass, size, [&](std::uint8_t* aAt) { std::memcpy(aAt, bytes, size); });
    ++aPass->iOut->iKeptAsText;
    return true;
}

// Where a line kept as text reads as korvel's layout of an instruction or a
// directive (a name or nothing, a tab, then a mnemonic or a directive's word,
// ended by a tab or the line's end), that word, else an empty text. No record
// but a text line lists so: the line was most likely meant as an instruction.
std::string_view instructionlike(std::string_view aText) {
    // No tab at all is npos, beyond any label too.
    const std::size_t tab = aText.find('\t');
    if (tab > KMAX_SYMBOL_TEXT) {
        return {};
    }
    const std::string_view label = aText.substr(0, tab);
    TNameText name{};
    if (!label.empty() && !readlabel(label, &name)) {
        return {};
    }
    std::string_view word = aText.substr(tab + 1);
    word = word.substr(0, word.find('\t'));
    if (word.empty()) {
        return {};
    }
    return directivekind(word) != 0 || instrmnemonic(word) ? word : std::string_view{};
}

// A normal form as a message quotes it: its first line without the
// comment, the label and each field parted by one blank.
std::string normalshown(std::string_view aNormal) {
    std::string_view line = aNormal.substr(0, aNormal.find('\n'));
    line = line.substr(0, line.find(KCOMMENT_LEAD));
    std::string shown;
    for (const char c : line) {
        if (c != '\t') {
            shown.push_back(c);
        } else if (!shown.empty() && shown.back() != ' ') {
            shown.push_back(' ');
        }
    }
    while (!shown.empty() && shown.back() == ' ') {
        shown.pop_back();
    }
    return shown;
}

// How a person's source reads a line that korvel's layout keeps as text:
// true with its normal form when it is an instruction, a directive or a
// label; a comment, a blank line or a text line is none of these.
bool readsasource(std::string_view aText, std::string* aNormal) {
    TLineRecord line;
    TParseError error{};
    std::uint8_t notes = 0;
    if (!readsourceline(aText, nullptr, &line, aNormal, &error, &notes)) {
        return false;
    }
    // A name alone lists as a label, so it was a text record: only a label
    // with a person's colon was typed.
    const bool label = line.iShape == TShape::blank && line.iLabelled &&
                       line.iLabel.iKind == KNAME_PLAIN && aText.size() > line.iLabel.iLength &&
                       aText[line.iLabel.iLength] == ':';
    return (notes & (KNOTE_SPLIT | KNOTE_END)) != 0 ||
           (line.iShape != TShape::text && line.iShape != TShape::blank) || label;
}

// Takes record aIndex of --like's image whole.
void reuse(TPass* aPass, std::uint32_t aIndex, std::uint32_t aLines, std::uint32_t aNumber) {
    if (aPass->iOptions->iExplain) {
        diagnose(aPass, KDIAG_NOTE, aNumber, 1,
                 "reused: record " + std::to_string(aIndex + 1) + " of the image lists as " +
                     (aLines == 1
                          ? std::string("this line")
                          : "this line and the " + std::to_string(aLines - 1) + " after it"));
    }
    const TLikeRecord& record = aPass->iLike->iRecords[aIndex];
    const std::uint8_t* image = aPass->iLike->iImage.data();
    appendrecord(aPass, record.iSize, [&](std::uint8_t* aAt) {
        // In reading order: from the size byte down.
        for (std::uint32_t i = 0; i < record.iSize; ++i) {
            aAt[i] = image[record.iAt - i];
        }
    });
    if (aLines != 1) {
        aPass->iSpans.emplace_back(aPass->iRecordCount - 1, aLines);
    }
    ++aPass->iOut->iReused;
    aPass->iLikeCursor = aIndex + 1;
}

void losswarning(TPass* aPass, const TLineRecord& aLine, std::string_view aText,
                 std::uint32_t aNumber) {
    if (aLine.iLoss == KLOSS_NONE) {
        return;
    }
    const std::uint32_t column = columnof(aText, aLine.iLossAt);
    switch (aLine.iLoss) {
    case KLOSS_HIDDEN:
        diagnose(aPass, KDIAG_WARNING, aNumber, column,
                 "the record holds an operand that the text does not show: 0 stored");
        break;
    case KLOSS_CUT:
        diagnose(aPass, KDIAG_WARNING, aNumber, column,
                 "operands cut at 67 characters: the last completed with " +
                     quoted({aLine.iAdded, aLine.iAddedSize}) + ", what followed is lost");
        break;
    case KLOSS_AT_CUT:
        diagnose(aPass, KDIAG_WARNING, aNumber, column,
                 "operands reach their cut at 67 characters: what followed, if anything, is "
                 "lost");
        break;
    default:
        return;
    }
    ++aPass->iOut->iLossy;
}

// Writes a line read into aLine. KPASS_WIDEN when it needs two-byte ids that
// the table lacks; otherwise false when its record cannot be written, after
// the error.
int writeline(TPass* aPass, const TLineRecord& aLine, std::string_view aText, std::uint32_t aNumber,
              bool* aWritten) {
    // The record is written in place after the records so far, and kept by
    // moving their end past it.
    std::uint8_t* const bytes = blockroom(&aPass->iRecords, KRECORD_ROOM);
    std::uint32_t size = 0;
    TRecordFault fault{};
    *aWritten = false;
    switch (writerecord(aLine, &aPass->iSymbols, bytes, &size, &fault)) {
    case KWRITE_OK:
        break;
    case KWRITE_WIDE:
        return KPASS_WIDEN;
    case KWRITE_LONG:
        if (!aPass->iOptions->iEdit) {
            return KPASS_DONE; // no such record lists as this line: a text line
        }
        diagnose(
            aPass, KDIAG_ERROR, aNumber, 1,
            "the record needs " + std::to_string(fault.iSize) + " bytes, " +
                std::to_string(fault.iSize - KMAX_RECORD_SIZE) + " more than the " +
                std::to_string(KMAX_RECORD_SIZE) + " a record holds" +
                (fault.iCommentSize >= fault.iSize - KMAX_RECORD_SIZE
                     ? "; shorten the comment (" + std::to_string(fault.iCommentSize) + " bytes)"
                     : "; the comment takes " + std::to_string(fault.iCommentSize)));
        *aWritten = true; // reported
        return KPASS_DONE;
    case KWRITE_FULL:
        diagnose(aPass, KDIAG_ERROR, aNumber, 1,
                 "more symbols than a table holds (" + std::to_string(KMAX_SYMBOLS) +
                     "): no id for " + quoted(nametext(fault.iName)));
        *aWritten = true;
        return KPASS_DONE;
    default:
        diagnose(aPass, KDIAG_ERROR, aNumber, 1,
                 quoted(nametext(fault.iName)) +
                     " has an id from 65280 up, which an operand reads as a binary number");
        *aWritten = true;
        return KPASS_DONE;
    }
    // Edit mode with --like: a line that lists as one of the image's records
    // takes that record's bytes.
    if (aPass->iReuse && aPass->iOptions->iEdit) {
        std::uint8_t reversed[KMAX_RECORD_SIZE];
        for (std::uint32_t i = 0; i < size; ++i) {
            reversed[size - 1 - i] = bytes[i];
        }
        TMem mRecord;
        minit(&mRecord, reversed + size - 1, size, -1);
        TMem mSymbol = symbolreader(&aPass->iSymbols);
        setsymbolidsize(aPass->iSymbols.iWidth);
        if (listone(&mRecord, &mSymbol)) {
            const std::int64_t found = likefind(*aPass->iLike, outpending(), aPass->iLikeCursor);
            if (found >= 0) {
                reuse(aPass, static_cast<std::uint32_t>(found), 1, aNumber);
                *aWritten = true;
                losswarning(aPass, aLine, aText, aNumber);
                return KPASS_DONE;
            }
        }
        if (aPass->iOptions->iExplain) {
            diagnose(aPass, KDIAG_NOTE, aNumber, 1,
                     "encoded anew: no record of the image lists as this line's normal form");
        }
    }
    aPass->iRecords.iUsed += size;
    ++aPass->iRecordCount;
    losswarning(aPass, aLine, aText, aNumber);
    *aWritten = true;
    return KPASS_DONE;
}

// A line kept as text in korvel's layout: a warning where a person's source
// would read it as an instruction, a directive or a label.
void sourcelike(TPass* aPass, std::string_view aText, std::uint32_t aNumber) {
    // A line in korvel's own layout was most likely listed so; one in a
    // person's was typed.
    const std::string_view word = instructionlike(aText);
    if (!word.empty()) {
        diagnose(aPass, KDIAG_WARNING, aNumber,
                 columnof(aText, static_cast<std::size_t>(word.data() - aText.data())),
                 "no record lists as this " + quoted(word) +
                     " line: kept as a text line, which the assembler does not assemble");
        return;
    }
    std::string normal;
    if (aPass->iLike != nullptr || !readsasource(aText, &normal)) {
        return;
    }
    diagnose(aPass, KDIAG_WARNING, aNumber, 1,
             "kept as a text line; with --edit it reads as " + quoted(normalshown(normal)));
    ++aPass->iOut->iSourceLike;
}

// The checks of a person's source on a line written: a label defined twice,
// the names it uses (checked once all lines are read), lines after end, and
// the values of equ that a restart may name.
void sourcechecks(TPass* aPass, const TLineRecord& aLine, std::string_view aText,
                  std::uint32_t aNumber) {
    if (aPass->iEnded && (aLine.iShape != TShape::blank || aLine.iLabelled)) {
        diagnose(aPass, KDIAG_WARNING, aNumber, 1,
                 "a line after 'end', which an assembler does not read");
        aPass->iEnded = false; // once is enough
    }
    if (aLine.iShape == TShape::end) {
        aPass->iEnded = true;
    }
    if (aLine.iLabelled && aLine.iLabel.iKind == KNAME_PLAIN) {
        const std::string label = nametext(aLine.iLabel);
        const auto [found, added] = aPass->iLabels.try_emplace(label, aNumber);
        if (!added) {
            diagnose(aPass, KDIAG_WARNING, aNumber, 1,
                     "label " + quoted(label) + " is defined twice: first on line " +
                         std::to_string(found->second));
        }
        // An equ of one number: only then has the line an expression to read.
        if (aLine.iShape == TShape::expressions && (aLine.iKindByte & 0x0FU) == 13 &&
            aLine.iCount == 1) {
            const TExprText& value = aLine.iExprs[0];
            if ((value.iHead & 0x9FU) == 0 && value.iLeft.iType >= 2) {
                aPass->iValues.iValues[label] = value.iLeft.iValue;
            }
        }
    }
    const auto use = [&](const TNameText& aName) {
        if (aName.iKind != KNAME_PLAIN) {
            return;
        }
        std::string name = nametext(aName);
        const std::size_t at = aText.find(name);
        aPass->iUses.push_back({std::move(name), aNumber, columnof(aText, at)});
    };
    if (aLine.iShape == TShape::names) {
        // ext names what another source defines; ent what this one must.
        const bool external = (aLine.iKindByte & 0x0FU) == 3;
        for (std::uint8_t i = 0; i < aLine.iCount; ++i) {
            if (external && aLine.iNames[i].iKind == KNAME_PLAIN) {
                aPass->iLabels.try_emplace(nametext(aLine.iNames[i]), aNumber);
            } else {
                use(aLine.iNames[i]);
            }
        }
    } else if (aLine.iShape == TShape::instruction || aLine.iShape == TShape::expressions) {
        for (std::uint8_t i = 0; i < aLine.iCount; ++i) {
            const TExprText& expr = aLine.iExprs[i];
            if ((expr.iHead & 0x80U) != 0) {
                continue;
            }
            if (expr.iLeft.iType == 1) {
                use(expr.iLeft.iName);
            }
            if (((expr.iHead >> 2U) & 7U) != 0 && expr.iRight.iType == 1) {
                use(expr.iRight.iName);
            }
        }
    }
}

// Reads a line of a person's source and writes its record or records. False
// in aWritten when it is to be kept as text.
int readsource(TPass* aPass, std::string_view aText, std::uint32_t aNumber, TLineRecord* aLine,
               std::string* aNormal, bool* aWritten) {
    TParseError error{};
    std::uint8_t notes = 0;
    *aWritten = true;
    if (!readsourceline(aText, &aPass->iValues, aLine, aNormal, &error, &notes)) {
        diagnose(aPass, KDIAG_ERROR, aNumber, columnof(aText, error.iAt), parsemessage(error));
        return KPASS_DONE;
    }
    if ((notes & KNOTE_MNEMONIC) != 0) {
        const std::string label = nametext(aLine->iLabel);
        diagnose(aPass, KDIAG_WARNING, aNumber, 1,
                 "label " + quoted(label) +
                     " is spelt as a mnemonic: it stays a label; indent the line for an "
                     "instruction, or write " +
                     quoted(label + ":") + " for a label");
    }
    if ((notes & (KNOTE_SPLIT | KNOTE_END)) == 0) {
        const std::uint32_t errors = aPass->iOut->iErrors;
        if (writeline(aPass, *aLine, aText, aNumber, aWritten) == KPASS_WIDEN) {
            return KPASS_WIDEN;
        }
        if (*aWritten && aPass->iOut->iErrors == errors) {
            sourcechecks(aPass, *aLine, aText, aNumber);
        }
        if (*aWritten) {
            aPass->iNormal.append(*aNormal).push_back('\n');
            aPass->iNormalLine.push_back(aNumber);
            if (aLine->iShape == TShape::text) {
                ++aPass->iOut->iKeptAsText;
            }
        }
        return KPASS_DONE;
    }
    // Several records: each line of the normal form is korvel's layout.
    std::uint32_t parts = 0;
    for (std::size_t at = 0; at <= aNormal->size();) {
        std::size_t end = aNormal->find('\n', at);
        end = end == std::string::npos ? aNormal->size() : end;
        const std::string_view part = std::string_view{*aNormal}.substr(at, end - at);
        const bool read = readlistingline(part, aLine);
        assert(read && "readsourceline checked every part");
        if (read) {
            const std::uint32_t errors = aPass->iOut->iErrors;
            bool written = false;
            if (writeline(aPass, *aLine, aText, aNumber, &written) == KPASS_WIDEN) {
                return KPASS_WIDEN;
            }
            if (aPass->iOut->iErrors == errors) {
                sourcechecks(aPass, *aLine, aText, aNumber);
            }
        }
        aPass->iNormal.append(part).push_back('\n');
        aPass->iNormalLine.push_back(aNumber);
        ++parts;
        at = end + 1;
    }
    if ((notes & KNOTE_END) != 0) {
        diagnose(aPass, KDIAG_WARNING, aNumber, 1,
                 "the entry point of 'end' is kept as an 'ent' line before it, as the image "
                 "holds one");
    } else {
        const std::string_view word = std::string_view{*aNormal}.substr(aNormal->find('\t') + 1, 3);
        diagnose(aPass, KDIAG_WARNING, aNumber, 1,
                 "the list is split into " + std::to_string(parts) + " " +
                     quoted(word.substr(0, word.find('\t'))) +
                     " lines: a line of the image holds 16 items in 67 characters");
    }
    return KPASS_DONE;
}

// The text of aCount lines from aAt on, with their newlines.
std::string_view linesfrom(std::span<const char> aListing, std::size_t aAt, std::uint32_t aCount) {
    std::size_t end = aAt;
    for (std::uint32_t i = 0; i < aCount && end < aListing.size(); ++i) {
        const void* found = std::memchr(aListing.data() + end, '\n', aListing.size() - end);
        end = found == nullptr
                  ? aListing.size()
                  : static_cast<std::size_t>(static_cast<const char*>(found) - aListing.data()) + 1;
    }
    return {aListing.data() + aAt, end - aAt};
}

int runpass(TPass* aPass) {
    const std::span<const char> listing = aPass->iListing;
    const bool edit = aPass->iOptions->iEdit;
    TLineRecord line;
    std::string normal;
    std::size_t forced = 0;
    std::size_t at = 0;
    std::uint32_t number = 0;
    while (at < listing.size() && !aPass->iStopped) {
        ++number;
        const void* found = std::memchr(listing.data() + at, '\n', listing.size() - at);
        const std::size_t end =
            found == nullptr
                ? listing.size()
                : static_cast<std::size_t>(static_cast<const char*>(found) - listing.data());
        const std::string_view text{listing.data() + at, end - at};
        if (found == nullptr && !edit) {
            diagnose(aPass, KDIAG_WARNING, number, columnof(text, text.size()),
                     "no newline at the end of the listing: the image lists with one");
        }
        // The records of --like's image, where the lines are their listing:
        // the records at the cursor and a few after it (an edit replaces or
        // drops a record), then any record that lists as this one line.
        if (aPass->iReuse && !edit) {
            // Of the records that match, the one of most lines: a record whose
            // text holds newlines is seldom matched by chance.
            const std::vector<TLikeRecord>& records = aPass->iLike->iRecords;
            std::uint32_t best = 0;
            std::uint32_t bestlines = 0;
            std::size_t bestsize = 0;
            for (std::uint32_t ahead = 0; ahead <= KLIKE_AHEAD; ++ahead) {
                const std::uint32_t index = aPass->iLikeCursor + ahead;
                if (index >= records.size()) {
                    break;
                }
                const std::string_view expected{aPass->iLike->iText.data() + records[index].iTextAt,
                                                records[index].iTextSize};
                const auto lines =
                    static_cast<std::uint32_t>(std::count(expected.begin(), expected.end(), '\n'));
                const std::string_view have = linesfrom(listing, at, lines);
                const bool same = have == expected || (at + have.size() == listing.size() &&
                                                       have.size() + 1 == expected.size() &&
                                                       expected.starts_with(have));
                if (same && lines > bestlines) {
                    best = index;
                    bestlines = lines;
                    bestsize = have.size();
                }
            }
            if (bestlines != 0) {
                reuse(aPass, best, bestlines, number);
                number += bestlines - 1;
                at += bestsize;
                continue;
            }
            const std::string_view withnewline{listing.data() + at,
                                               end - at + (found != nullptr ? 1 : 0)};
            std::int64_t record = likefind(*aPass->iLike, withnewline, aPass->iLikeCursor);
            if (record < 0 && found == nullptr) {
                record = likefind(*aPass->iLike, std::string(text) + "\n", aPass->iLikeCursor);
            }
            if (record >= 0) {
                reuse(aPass, static_cast<std::uint32_t>(record), 1, number);
                at = end + 1;
                continue;
            }
            if (aPass->iOptions->iExplain) {
                const bool source = std::binary_search(aPass->iSourceLines->begin(),
                                                       aPass->iSourceLines->end(), number);
                diagnose(aPass, KDIAG_NOTE, number, 1,
                         source ? "encoded anew: no record of the image lists as this line, "
                                  "which reads as a person's source"
                                : "encoded anew: no record of the image lists as this line");
            }
        }
        at = end + 1;
        while (forced < aPass->iForced->size() && (*aPass->iForced)[forced] < number) {
            ++forced;
        }
        const bool keep = forced < aPass->iForced->size() && (*aPass->iForced)[forced] == number;
        std::string_view astext = text;
        if (edit && !astext.empty() && astext.back() == '\r') {
            astext.remove_suffix(1);
        }
        if (keep) {
            diagnose(aPass, KDIAG_WARNING, number, 1,
                     "the line does not list as itself once encoded: kept as a text line");
        } else if (edit) {
            bool written = false;
            if (readsource(aPass, text, number, &line, &normal, &written) == KPASS_WIDEN) {
                return KPASS_WIDEN;
            }
            if (written) {
                continue;
            }
        } else if (readlistingline(text, &line)) {
            bool written = false;
            if (writeline(aPass, line, text, number, &written) == KPASS_WIDEN) {
                return KPASS_WIDEN;
            }
            if (written) {
                if (line.iShape == TShape::text) {
                    ++aPass->iOut->iKeptAsText;
                    sourcelike(aPass, astext, number);
                }
                continue;
            }
        }
        if (!keepastext(aPass, astext)) {
            diagnose(aPass, KDIAG_ERROR, number, 1,
                     "a line of " + std::to_string(astext.size()) +
                         " bytes that no record holds: a text record holds " +
                         std::to_string(KMAX_TEXT_BYTES));
        } else if (!edit && !keep) {
            sourcelike(aPass, astext, number);
        }
        if (edit) {
            aPass->iNormal.append(astext).push_back('\n');
            aPass->iNormalLine.push_back(number);
        }
    }
    if (edit) {
        for (const TPass::TUse& use : aPass->iUses) {
            if (!aPass->iLabels.contains(use.iName)) {
                diagnose(aPass, KDIAG_WARNING, use.iLine, use.iColumn,
                         "name " + quoted(use.iName) + " is used but never defined");
            }
        }
    }
    aPass->iOut->iLines = number;
    return KPASS_DONE;
}

// --- The image -----------------------------------------------------------------

// Puts the table, the count and the terminator in front of the records and
// turns the records into the image's order. Returns the image's first byte,
// or null when it would be too large.
std::uint8_t* assemble(TPass* aPass, std::uint8_t aTerminator, std::size_t* aSize) {
    const TSymbolTable& table = aPass->iSymbols;
    const std::uint32_t count = symbolcount(&table);
    const auto width = static_cast<std::size_t>(table.iWidth);
    const std::size_t head = KENTRY_SIZE * count + width + 1;
    const std::size_t records = aPass->iRecords.iUsed - KMAX_HEAD;
    if (head + records > KMAX_IMAGE_SIZE) {
        return nullptr;
    }
    std::uint8_t* const image = aPass->iRecords.iData.get() + (KMAX_HEAD - head);
    // Entry k starts at 8(S - k): entry S first, entry 1 last.
    for (std::uint32_t k = 1; k <= count; ++k) {
        std::memcpy(image + KENTRY_SIZE * (count - k),
                    table.iEntries.data() + KENTRY_SIZE * (k - 1), KENTRY_SIZE);
    }
    std::uint8_t* at = image + KENTRY_SIZE * count;
    if (width == 2) {
        *at++ = static_cast<std::uint8_t>(count >> 8U);
    }
    *at++ = static_cast<std::uint8_t>(count & 0xFFU);
    *at = aTerminator;
    std::reverse(aPass->iRecords.iData.get() + KMAX_HEAD,
                 aPass->iRecords.iData.get() + aPass->iRecords.iUsed);
    *aSize = head + records;
    return image;
}

// Lists the image record by record with the listing's own decoder and
// compares each record's text with the line or lines it stands for, the
// lines of aExpected. Appends the lines that differ to aBad.
void verify(TPass* aPass, std::uint8_t* aImage, std::size_t aSize, std::string_view aExpected,
            std::vector<std::uint32_t>* aBad) {
    const std::size_t table = KENTRY_SIZE * symbolcount(&aPass->iSymbols);
    // The listing cleans the names in place: they are put back afterwards.
    const std::vector<std::uint8_t> names(aImage, aImage + table);
    TMem mSource;
    TMem mSymbol;
    const int opened = opensource(aImage, static_cast<std::uint32_t>(aSize), &mSource, &mSymbol);
    outcapture(nullptr);
    std::size_t at = 0;
    std::uint32_t number = 1;
    std::uint32_t record = 0;
    std::size_t span = 0;
    while (opened == KSOURCE_OK && meof(&mSource) == 0 && at < aExpected.size()) {
        std::uint32_t lines = 1;
        if (span < aPass->iSpans.size() && aPass->iSpans[span].first == record) {
            lines = aPass->iSpans[span++].second;
        }
        const bool listed = listone(&mSource, &mSymbol);
        const std::string_view text = outpending();
        // A record of one line that lists as its line needs no search for the
        // line's end: a line holds no newline, nor does its record's text.
        const bool oneline = lines == 1 && !text.empty() && text.back() == '\n' &&
                             aExpected.substr(at, text.size()) == text;
        const std::string_view expected =
            oneline ? text : linesfrom({aExpected.data(), aExpected.size()}, at, lines);
        // The listing's last line has its newline where the input may lack it.
        const bool same =
            listed && (text == expected || (at + expected.size() == aExpected.size() &&
                                            text.size() == expected.size() + 1 &&
                                            text.starts_with(expected) && text.back() == '\n'));
        if (!same) {
            const std::vector<std::uint32_t>& lineof = aPass->iNormalLine;
            aBad->push_back(number - 1 < lineof.size() ? lineof[number - 1] : number);
        }
        at += expected.size();
        number += lines;
        ++record;
        if (!listed) {
            break; // the walk cannot go on past a record it failed to read
        }
    }
    outdrop();
    if (opened != KSOURCE_OK || record != aPass->iRecordCount) {
        aBad->push_back(number); // never seen: a container fault of our own
    }
    if (table != 0) {
        std::memcpy(aImage, names.data(), table);
    }
}

// Whether a listing went through a DOS editor: every line ends in CR LF,
// and for some line the CR is what keeps it from being a record, making it
// a text line or a label that ends in a CR. A listing of text records that
// end in CRs has no such line.
bool dosline(std::span<const char> aListing) {
    const std::string_view text{aListing.data(), aListing.size()};
    bool damaged = false;
    std::size_t start = 0;
    TLineRecord line;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') {
            return false;
        }
        if (!damaged) {
            const std::string_view withcr = text.substr(start, at - start);
            const bool record = readlistingline(withcr, &line);
            const bool crlabel = record && line.iLabelled && line.iLabel.iKind == KNAME_PLAIN &&
                                 line.iLabel.iText[line.iLabel.iLength - 1] == '\r';
            damaged = (!record || crlabel) &&
                      readlistingline(withcr.substr(0, withcr.size() - 1), &line) &&
                      line.iShape != TShape::text;
        }
        start = at + 1;
    }
    return damaged;
}

// Whether a line read in korvel's layout names a register as a symbol, as
// "ld a,(ix)" reads: a person's change means the register.
bool namesregister(const TLineRecord& aLine) {
    const auto isregister = [](const TNameText& aName) {
        const std::string_view name{aName.iText, aName.iLength};
        return aName.iKind == KNAME_PLAIN && name != "t" && instroperandword(name);
    };
    for (std::uint8_t i = 0; i < aLine.iCount; ++i) {
        const TExprText& expr = aLine.iExprs[i];
        const bool pair = (expr.iHead & 0x80U) == 0 && ((expr.iHead >> 2U) & 7U) != 0;
        if (aLine.iShape == TShape::names
                ? isregister(aLine.iNames[i])
                : (expr.iHead & 0x80U) == 0 &&
                      ((expr.iLeft.iType == 1 && isregister(expr.iLeft.iName)) ||
                       (pair && expr.iRight.iType == 1 && isregister(expr.iRight.iName)))) {
            return true;
        }
    }
    return false;
}

// --like without --edit: the listing with each line that no record of the
// image lists as (a person's change) in korvel's layout. A changed line in
// that layout stays; one that the layout would only keep as text, or would
// read with a register for a symbol, is read as a person's source and
// replaced by its normal form; one that neither reads is an error. aSourceLines receives the lines
// so replaced. False when nothing changed: the listing stands as it is.
bool readchanges(std::string_view aListing, const TLike& aLike, TPass* aPass, std::string* aText,
                 std::vector<std::uint32_t>* aSourceLines) {
    std::unordered_set<std::string_view> listed;
    const std::string_view original = aLike.iText;
    for (std::size_t at = 0; at < original.size();) {
        const std::size_t end = std::min(original.find('\n', at), original.size());
        listed.emplace(original.substr(at, end - at));
        at = end + 1;
    }
    TLineRecord line;
    std::string normal;
    bool changed = false;
    std::uint32_t number = 0;
    for (std::size_t at = 0; at < aListing.size(); ++number) {
        const std::size_t end = std::min(aListing.find('\n', at), aListing.size());
        const std::string_view text = aListing.substr(at, end - at);
        std::string_view kept = text;
        TParseError error{};
        std::uint8_t notes = 0;
        if (!listed.contains(text) && (!readlistingline(text, &line) || namesregister(line))) {
            if (!readsourceline(text, nullptr, &line, &normal, &error, &notes)) {
                diagnose(aPass, KDIAG_ERROR, number + 1, columnof(text, error.iAt),
                         parsemessage(error));
            } else if ((notes & (KNOTE_SPLIT | KNOTE_END)) == 0 && line.iShape != TShape::text) {
                kept = normal;
                aSourceLines->push_back(number + 1);
                changed = true;
            }
        }
        aText->append(kept);
        if (end < aListing.size()) {
            aText->push_back('\n');
        }
        at = end + 1;
    }
    return changed;
}

} // namespace

std::string encodesummary(const TEncoded& aEncoded, bool aLike) {
    const auto count = [](std::uint32_t aCount, std::string_view aOne, std::string_view aMany) {
        return std::to_string(aCount) + " " + std::string(aCount == 1 ? aOne : aMany);
    };
    std::string summary = count(aEncoded.iLines, "line", "lines") + ", " +
                          std::to_string(aEncoded.iLossy) + " lossy, " +
                          std::to_string(aEncoded.iKeptAsText) + " kept as text";
    if (aLike) {
        summary += ", " + count(aEncoded.iReused, "record reused", "records reused");
    }
    return summary + "; " + count(aEncoded.iErrors, "error", "errors") + ", " +
           count(aEncoded.iWarnings, "warning", "warnings");
}

std::string encodehint(const TEncoded& aEncoded) {
    if (aEncoded.iSourceLike == 0) {
        return {};
    }
    return "hint: the listing is written as a person writes a source, not as korvel lists "
           "it: --edit reads it so";
}

int encodelisting(std::span<const char> aListing, const TEncodeOptions& aOptions, TEncoded* aOut) {
    // The checks list into the listing writer's buffer: what the caller had
    // there goes to its target first, and the target is the caller's again
    // afterwards.
    outdrain();
    struct TWriterGuard {
        TOut iSaved;
        ~TWriterGuard() {
            iOut = iSaved;
            iOut.iUsed = 0;
        }
    } guard{iOut};
    *aOut = TEncoded{};
    TLike like{};
    const bool haslike = aOptions.iHasLike || !aOptions.iLike.empty();
    if (haslike && !loadlike(aOptions.iLike, &like)) {
        return KENCODE_BAD_LIKE;
    }
    // What is said before any line is encoded, at the head of every pass's
    // messages.
    TEncoded early{};
    TPass earlypass{};
    earlypass.iOptions = &aOptions;
    earlypass.iOut = &early;
    std::string crlfless;
    if (!aOptions.iEdit && dosline(aListing)) {
        crlfless.reserve(aListing.size());
        for (const char c : aListing) {
            if (c != '\r') {
                crlfless.push_back(c);
            }
        }
        diagnose(&earlypass, KDIAG_WARNING, 1, 1,
                 "every line ends in CR LF, which no line of korvel's does: read without the CRs");
        ++early.iSourceLike;
        aListing = {crlfless.data(), crlfless.size()};
    }
    std::string changes;
    std::vector<std::uint32_t> sourcelines;
    if (haslike && !aOptions.iEdit) {
        if (readchanges({aListing.data(), aListing.size()}, like, &earlypass, &changes,
                        &sourcelines)) {
            aListing = {changes.data(), changes.size()};
        } else {
            changes.clear();
        }
        if (early.iErrors != 0) {
            early.iLines =
                static_cast<std::uint32_t>(std::count(aListing.begin(), aListing.end(), '\n') +
                                           (!aListing.empty() && aListing.back() != '\n' ? 1 : 0));
            *aOut = std::move(early);
            return KENCODE_ERRORS;
        }
    }
    std::vector<std::uint32_t> forced;
    int width = haslike ? static_cast<int>(like.iLayout.iWidth) : 1;
    bool reusing = haslike;
    for (;;) {
        TEncoded result{};
        result.iDiagnostics = early.iDiagnostics;
        result.iWarnings = early.iWarnings;
        result.iSourceLike = early.iSourceLike;
        TPass pass{};
        pass.iSourceLines = &sourcelines;
        pass.iListing = aListing;
        pass.iOptions = &aOptions;
        pass.iLike = haslike ? &like : nullptr;
        pass.iReuse = reusing;
        pass.iForced = &forced;
        pass.iOut = &result;
        if (haslike) {
            pass.iSymbols = like.iSymbols;
            pass.iSymbols.iWidth = width;
        } else {
            symbolsinit(&pass.iSymbols, width);
        }
        if (aListing.empty()) {
            diagnose(&pass, KDIAG_ERROR, 1, 1,
                     "the listing is empty: an image holds one line at least");
        }
        blockroom(&pass.iRecords, KMAX_HEAD + aListing.size() / 2 + KRECORD_ROOM);
        pass.iRecords.iUsed = KMAX_HEAD;
        const int ran = runpass(&pass);
        if (ran == KPASS_WIDEN) {
            assert(width == 1);
            width = 2;
            // Records of one-byte ids cannot stand in a table of two-byte ids.
            reusing = false;
            continue;
        }
        if (haslike && !reusing) {
            diagnose(&pass, KDIAG_WARNING, 0, 0,
                     "the symbol table outgrows one-byte ids: no record of the image is reused");
        }
        std::stable_sort(
            result.iDiagnostics.begin(), result.iDiagnostics.end(),
            [](const TDiagnostic& a, const TDiagnostic& b) { return a.iLine < b.iLine; });
        if (result.iErrors != 0) {
            *aOut = std::move(result);
            return KENCODE_ERRORS;
        }
        std::size_t size = 0;
        std::uint8_t* image = assemble(&pass, haslike ? like.iTerminator : 0, &size);
        if (image == nullptr) {
            *aOut = std::move(result);
            return KENCODE_TOO_LARGE;
        }
        std::vector<std::uint32_t> bad;
        const std::string_view expected = aOptions.iEdit
                                              ? std::string_view{pass.iNormal}
                                              : std::string_view{aListing.data(), aListing.size()};
        verify(&pass, image, size, expected, &bad);
        // A line kept as text lists as itself; one that does not is beyond
        // repair.
        bool repaired = false;
        for (const std::uint32_t line : bad) {
            if (!std::binary_search(forced.begin(), forced.end(), line)) {
                forced.insert(std::upper_bound(forced.begin(), forced.end(), line), line);
                repaired = true;
            }
        }
        if (!bad.empty()) {
            if (repaired) {
                continue;
            }
            diagnose(&pass, KDIAG_ERROR, bad.front(), 1, "the line cannot be encoded as itself");
            *aOut = std::move(result);
            return KENCODE_ERRORS;
        }
        result.iImage.iOffset = static_cast<std::size_t>(image - pass.iRecords.iData.get());
        result.iImage.iBlock = std::move(pass.iRecords.iData);
        result.iImage.iSize = size;
        // --like: the text checked, the person's changes in korvel's layout.
        const bool changed = haslike || !crlfless.empty();
        result.iNormal = aOptions.iEdit ? std::move(pass.iNormal)
                         : changed      ? std::string(aListing.data(), aListing.size())
                                        : std::string{};
        *aOut = std::move(result);
        return KENCODE_OK;
    }
}

std::string encodemessage(std::string_view aListing, const TDiagnostic& aDiagnostic) {
    std::string text = std::string(aListing) + ":";
    if (aDiagnostic.iLine != 0) {
        text += std::to_string(aDiagnostic.iLine) + ":" + std::to_string(aDiagnostic.iColumn) + ":";
    }
    return text +
           (aDiagnostic.iSeverity == KDIAG_ERROR     ? " error: "
            : aDiagnostic.iSeverity == KDIAG_WARNING ? " warning: "
                                                     : " note: ") +
           aDiagnostic.iText;
}
