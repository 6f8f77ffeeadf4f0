#include "encodepass.h"

#include "memget.h"

#include "image.h"
#include "instrmatch.h"
#include "lineparser.h"
#include "listout.h"
#include "pool.h"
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

namespace encoding {
namespace {

// Keeps the aSize bytes written after the records as one record more: every
// record is committed here.
void commitrecord(TPass* aPass, std::size_t aSize) {
    if (aPass->iRecordCount % KSLICE_RECORDS == 0) {
        markslice(aPass);
    }
    aPass->iRecords.iUsed += aSize;
    ++aPass->iRecordCount;
}

// Appends a record of aSize bytes that aWrite writes.
template <typename TWrite> void appendrecord(TPass* aPass, std::size_t aSize, TWrite aWrite) {
    std::uint8_t* at = blockroom(&aPass->iRecords, aSize);
    aWrite(at);
    commitrecord(aPass, aSize);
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

// Warns of what a lossy line loses; one not at hand as aRead is read again.
void losswarning(TPass* aPass, const TLineRecord* aRead, std::string_view aText,
                 std::uint32_t aNumber) {
    TLineRecord again;
    [[maybe_unused]] const bool read = aRead != nullptr || readlistingline(aText, &again);
    assert(read && "the line was read before");
    const TLineRecord& line = aRead != nullptr ? *aRead : again;
    const std::uint32_t column = columnof(aText, line.iLossAt);
    switch (line.iLoss) {
    case KLOSS_HIDDEN:
        diagnose(aPass, KDIAG_WARNING, aNumber, column,
                 "the record holds an operand that the text does not show: 0 stored");
        break;
    case KLOSS_CUT:
        diagnose(aPass, KDIAG_WARNING, aNumber, column,
                 "operands cut at 67 characters: the last completed with " +
                     quoted({line.iAdded, line.iAddedSize}) + ", what followed is lost");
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

// A record that writerecord could not write: KPASS_WIDEN when it needs
// two-byte ids that the table lacks; otherwise the error, with aWritten true
// where the line is dealt with so, false where it is to be kept as text.
int writefault(TPass* aPass, int aResult, const TRecordFault& aFault, std::uint32_t aNumber,
               bool* aWritten) {
    *aWritten = true; // reported
    switch (aResult) {
    case KWRITE_WIDE:
        return KPASS_WIDEN;
    case KWRITE_LONG:
        if (!aPass->iOptions->iEdit) {
            *aWritten = false;
            return KPASS_DONE; // no such record lists as this line: a text line
        }
        diagnose(
            aPass, KDIAG_ERROR, aNumber, 1,
            "the record needs " + std::to_string(aFault.iSize) + " bytes, " +
                std::to_string(aFault.iSize - KMAX_RECORD_SIZE) + " more than the " +
                std::to_string(KMAX_RECORD_SIZE) + " a record holds" +
                (aFault.iCommentSize >= aFault.iSize - KMAX_RECORD_SIZE
                     ? "; shorten the comment (" + std::to_string(aFault.iCommentSize) + " bytes)"
                     : "; the comment takes " + std::to_string(aFault.iCommentSize)));
        return KPASS_DONE;
    case KWRITE_FULL:
        diagnose(aPass, KDIAG_ERROR, aNumber, 1,
                 "more symbols than a table holds (" + std::to_string(KMAX_SYMBOLS) +
                     "): no id for " + quoted(nametext(aFault.iName)));
        return KPASS_DONE;
    default:
        diagnose(aPass, KDIAG_ERROR, aNumber, 1,
                 quoted(nametext(aFault.iName)) +
                     " has an id from 65280 up, which an operand reads as a binary number");
        return KPASS_DONE;
    }
}

// Edit mode with --like: a line whose record, aSize bytes at aBytes, lists as
// one of the image's records takes that record's bytes. True when taken.
bool reusenormal(TPass* aPass, const std::uint8_t* aBytes, std::uint32_t aSize,
                 std::uint32_t aNumber) {
    std::uint8_t reversed[KMAX_RECORD_SIZE];
    copyreversed(reversed, aBytes + aSize - 1, aSize);
    TMem mRecord;
    minit(&mRecord, reversed + aSize - 1, aSize, -1);
    TMem mSymbol = symbolreader(&aPass->iSymbols);
    setsymbolidsize(aPass->iSymbols.iWidth);
    if (listone(&mRecord, &mSymbol)) {
        const std::int64_t found = likefind(*aPass->iLike, outpending(), aPass->iLikeCursor);
        if (found >= 0) {
            reuse(aPass, static_cast<std::uint32_t>(found), 1, aNumber);
            return true;
        }
    }
    if (aPass->iOptions->iExplain) {
        diagnose(aPass, KDIAG_NOTE, aNumber, 1,
                 "encoded anew: no record of the image lists as this line's normal form");
    }
    return false;
}

// Writes a line read into aLine, or drafted at aDraft where that is not
// null; aLoss is the line's iLoss. KPASS_WIDEN when it needs two-byte ids
// that the table lacks; otherwise false in aWritten when its record cannot be
// written and the line is to be kept as text.
int writeline(TPass* aPass, const TLineRecord* aLine, const std::uint8_t* aDraft,
              std::uint8_t aLoss, std::string_view aText, std::uint32_t aNumber, bool* aWritten) {
    // The record is written in place after the records so far, and kept by
    // moving their end past it.
    std::uint8_t* const bytes = blockroom(&aPass->iRecords, KRECORD_ROOM);
    std::uint32_t size = 0;
    TRecordFault fault{};
    const int written = aDraft != nullptr
                            ? finishrecord(aDraft, &aPass->iSymbols, bytes, &size, &fault)
                            : writerecord(*aLine, &aPass->iSymbols, bytes, &size, &fault);
    if (written != KWRITE_OK) {
        return writefault(aPass, written, fault, aNumber, aWritten);
    }
    *aWritten = true;
    if (!(aPass->iReuse && aPass->iOptions->iEdit && reusenormal(aPass, bytes, size, aNumber))) {
        commitrecord(aPass, size);
    }
    if (aLoss != KLOSS_NONE) {
        losswarning(aPass, aLine, aText, aNumber);
    }
    return KPASS_DONE;
}

// A line kept as text in korvel's layout: a warning where a person's source
// would read it as an instruction, a directive or a label.
void sourcelike(TPass* aPass, std::string_view aText, std::uint32_t aNumber) {
    // A comment line reads as a text line either way.
    if (aText.starts_with(';')) {
        return;
    }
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
        if (writeline(aPass, aLine, nullptr, aLine->iLoss, aText, aNumber, aWritten) ==
            KPASS_WIDEN) {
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
            if (writeline(aPass, aLine, nullptr, aLine->iLoss, aText, aNumber, &written) ==
                KPASS_WIDEN) {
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

} // namespace

// The text of aCount lines from aAt on, with their newlines.
std::string_view linesfrom(std::span<const char> aListing, std::size_t aAt, std::uint32_t aCount) {
    std::size_t end = aAt;
    for (std::uint32_t i = 0; i < aCount && end < aListing.size(); ++i) {
        end = std::min(lineend(aListing, end) + 1, aListing.size());
    }
    return {aListing.data() + aAt, end - aAt};
}

namespace {

// The records of --like's image, where the lines are their listing: the
// records at the cursor and a few after it (an edit replaces or drops a
// record), then any record that lists as the line aText at *aAt. True with
// the record taken and *aAt and *aNumber past its lines.
bool likeline(TPass* aPass, std::string_view aText, bool aNewline, std::size_t* aAt,
              std::uint32_t* aNumber) {
    const std::span<const char> listing = aPass->iListing;
    const std::size_t at = *aAt;
    // Of the records that match, the one of most lines: a record whose text
    // holds newlines is seldom matched by chance.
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
        const bool same =
            have == expected || (at + have.size() == listing.size() &&
                                 have.size() + 1 == expected.size() && expected.starts_with(have));
        if (same && lines > bestlines) {
            best = index;
            bestlines = lines;
            bestsize = have.size();
        }
    }
    if (bestlines != 0) {
        reuse(aPass, best, bestlines, *aNumber);
        *aNumber += bestlines - 1;
        *aAt += bestsize;
        return true;
    }
    const std::string_view withnewline{aText.data(), aText.size() + (aNewline ? 1 : 0)};
    std::int64_t record = likefind(*aPass->iLike, withnewline, aPass->iLikeCursor);
    if (record < 0 && !aNewline) {
        record = likefind(*aPass->iLike, std::string(aText) + "\n", aPass->iLikeCursor);
    }
    if (record >= 0) {
        reuse(aPass, static_cast<std::uint32_t>(record), 1, *aNumber);
        *aAt += aText.size() + 1;
        return true;
    }
    if (aPass->iOptions->iExplain) {
        const bool source =
            std::binary_search(aPass->iSourceLines->begin(), aPass->iSourceLines->end(), *aNumber);
        diagnose(aPass, KDIAG_NOTE, *aNumber, 1,
                 source ? "encoded anew: no record of the image lists as this line, "
                          "which reads as a person's source"
                        : "encoded anew: no record of the image lists as this line");
    }
    return false;
}

// Warns of each name used that no label of the source defines.
void reportuses(TPass* aPass) {
    for (const TPass::TUse& use : aPass->iUses) {
        if (!aPass->iLabels.contains(use.iName)) {
            diagnose(aPass, KDIAG_WARNING, use.iLine, use.iColumn,
                     "name " + quoted(use.iName) + " is used but never defined");
        }
    }
}

void nonewline(TPass* aPass, std::string_view aText, std::uint32_t aNumber) {
    diagnose(aPass, KDIAG_WARNING, aNumber, columnof(aText, aText.size()),
             "no newline at the end of the listing: the image lists with one");
}

// Whether line aNumber is one to keep as text, which a warning says;
// *aForced walks the rising list of them.
bool keepforced(TPass* aPass, std::uint32_t aNumber, std::size_t* aForced) {
    const std::vector<std::uint32_t>& forced = *aPass->iForced;
    while (*aForced < forced.size() && forced[*aForced] < aNumber) {
        ++*aForced;
    }
    const bool keep = *aForced < forced.size() && forced[*aForced] == aNumber;
    if (keep) {
        diagnose(aPass, KDIAG_WARNING, aNumber, 1,
                 "the line does not list as itself once encoded: kept as a text line");
    }
    return keep;
}

// A line that no record of its own holds: kept as a text record.
void keepline(TPass* aPass, std::string_view aText, std::uint32_t aNumber, bool aKeep) {
    const bool edit = aPass->iOptions->iEdit;
    if (!keepastext(aPass, aText)) {
        diagnose(aPass, KDIAG_ERROR, aNumber, 1,
                 "a line of " + std::to_string(aText.size()) +
                     " bytes that no record holds: a text record holds " +
                     std::to_string(KMAX_TEXT_BYTES));
    } else if (!edit && !aKeep) {
        sourcelike(aPass, aText, aNumber);
    }
    if (edit) {
        aPass->iNormal.append(aText).push_back('\n');
        aPass->iNormalLine.push_back(aNumber);
    }
}

// A line of korvel's layout as aLine holds it: written where it was read
// and is not kept as text (aKeep), else kept as text.
int exactline(TPass* aPass, const TAheadLine& aLine, std::uint32_t aNumber, bool aKeep) {
    if (!aKeep && aLine.iRead) {
        bool written = false;
        const auto write = [&] {
            return writeline(aPass, aLine.iLine, aLine.iDraft, aLine.iLoss, aLine.iText, aNumber,
                             &written);
        };
        int wrote = write();
        if (wrote == KPASS_WIDEN && widenpass(aPass)) {
            wrote = write();
        }
        if (wrote == KPASS_WIDEN) {
            return KPASS_WIDEN;
        }
        if (written) {
            if (aLine.iTextShape) {
                ++aPass->iOut->iKeptAsText;
                sourcelike(aPass, aLine.iText, aNumber);
            }
            return KPASS_DONE;
        }
    }
    keepline(aPass, aLine.iText, aNumber, aKeep);
    return KPASS_DONE;
}

// A line of a person's source, read into aLine.
int editline(TPass* aPass, std::string_view aText, std::uint32_t aNumber, bool aKeep,
             TLineRecord* aLine, std::string* aNormal) {
    if (!aKeep) {
        bool written = false;
        if (readsource(aPass, aText, aNumber, aLine, aNormal, &written) == KPASS_WIDEN) {
            return KPASS_WIDEN;
        }
        if (written) {
            return KPASS_DONE;
        }
    }
    std::string_view astext = aText;
    if (!astext.empty() && astext.back() == '\r') {
        astext.remove_suffix(1);
    }
    keepline(aPass, astext, aNumber, aKeep);
    return KPASS_DONE;
}

// The workers that read a pass's lines ahead: none for a small listing, or
// on a build without threads.
unsigned aheadworkers(const TPass& aPass) {
    if (!KHAVE_THREADS || (aPass.iListing.size() < KAHEAD_FROM && !aPass.iAheadAlways)) {
        return 0;
    }
    return std::min(KAHEAD_WORKERS, std::max(jobcount(0), 2U) - 1);
}

// A line read on another thread is in that thread's cache: its draft is
// fetched a few lines before it is taken, and the table's slots of its names
// a few lines after that.
constexpr std::size_t KAHEAD_PREFETCH = 8;
constexpr std::size_t KAHEAD_PREFETCH_NAMES = 4;

// A pass of korvel's layout without --like: its lines as readahead reads
// them.
int exactpass(TPass* aPass) {
    std::size_t forced = 0;
    std::uint32_t number = 0;
    int result = KPASS_DONE;
    readahead(aPass->iListing, aheadworkers(*aPass), [&](std::span<const TAheadLine> aLines) {
        for (std::size_t i = 0; i < aLines.size(); ++i) {
            const TAheadLine& line = aLines[i];
            if (aPass->iStopped) {
                return false;
            }
            if (i + KAHEAD_PREFETCH < aLines.size()) {
                __builtin_prefetch(aLines[i + KAHEAD_PREFETCH].iDraft);
            }
            if (i + KAHEAD_PREFETCH_NAMES < aLines.size() &&
                aLines[i + KAHEAD_PREFETCH_NAMES].iDraft != nullptr) {
                prefetchnames(&aPass->iSymbols, aLines[i + KAHEAD_PREFETCH_NAMES].iDraft);
            }
            ++number;
            aPass->iLineAt = static_cast<std::size_t>(line.iText.data() - aPass->iListing.data());
            if (!line.iNewline) {
                nonewline(aPass, line.iText, number);
            }
            const bool keep = keepforced(aPass, number, &forced);
            if (exactline(aPass, line, number, keep) == KPASS_WIDEN) {
                result = KPASS_WIDEN;
                return false;
            }
        }
        return true;
    });
    if (result == KPASS_DONE) {
        aPass->iOut->iLines = number;
    }
    return result;
}

} // namespace

int runpass(TPass* aPass) {
    const bool edit = aPass->iOptions->iEdit;
    if (!edit && aPass->iLike == nullptr) {
        return exactpass(aPass);
    }
    const std::span<const char> listing = aPass->iListing;
    TLineRecord line;
    std::string normal;
    std::size_t forced = 0;
    std::size_t at = 0;
    std::uint32_t number = 0;
    while (at < listing.size() && !aPass->iStopped) {
        ++number;
        const std::size_t end = lineend(listing, at);
        const bool newline = end < listing.size();
        const std::string_view text{listing.data() + at, end - at};
        aPass->iLineAt = at;
        if (!newline && !edit) {
            nonewline(aPass, text, number);
        }
        if (aPass->iReuse && !edit && likeline(aPass, text, newline, &at, &number)) {
            continue;
        }
        at = end + 1;
        const bool keep = keepforced(aPass, number, &forced);
        int wrote = KPASS_DONE;
        if (edit) {
            wrote = editline(aPass, text, number, keep, &line, &normal);
        } else {
            const bool read = !keep && readlistingline(text, &line);
            wrote = exactline(aPass,
                              {text, read ? &line : nullptr, nullptr, newline, read,
                               read && line.iShape == TShape::text, read ? line.iLoss : KLOSS_NONE},
                              number, keep);
        }
        if (wrote == KPASS_WIDEN) {
            return KPASS_WIDEN;
        }
    }
    if (edit) {
        reportuses(aPass);
    }
    aPass->iOut->iLines = number;
    return KPASS_DONE;
}

} // namespace encoding
