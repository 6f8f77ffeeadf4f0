// The encoder's parts, shared by its modules: the pass over the lines
// (encodepass.cpp) and the lines it reads ahead (encodeahead.cpp), --like's
// original image (encodelike.cpp), the messages (encodemessages.cpp) and the
// image built and checked (encodeimage.cpp). Not an interface for callers:
// encode.h is.
#pragma once

#include "encode.h"
#include "image.h"
#include "lineparser.h"
#include "listingread.h"
#include "recordwrite.h"
#include "sourceline.h"
#include "symbol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace encoding {

// The reader's lengths are unsigned 32-bit: no image may be larger.
inline constexpr std::size_t KMAX_IMAGE_SIZE = 0xFFFFFFFFU;

// The table, the count and the terminator at their largest. The records are
// written after this much room, so that the head goes in front of them
// without moving them.
inline constexpr std::size_t KMAX_HEAD = KENTRY_SIZE * KMAX_SYMBOLS + 2 + 1;

// A text record: its size byte and kind byte, then the text.
inline constexpr std::size_t KMAX_TEXT_BYTES = KMAX_RECORD_SIZE - 2;

// A block of bytes that grows at its end; realloc moves a large block without
// copying it. It owns its bytes, so that memory running out in the middle of
// a pass frees them.
struct TBlock {
    std::unique_ptr<std::uint8_t, TFreeBlock> iData;
    std::size_t iCapacity;
    std::size_t iUsed;
};

inline std::uint8_t* blockroom(TBlock* aBlock, std::size_t aRoom) {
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
bool listone(TMem* mSource, const TMem* mSymbol);

// Reads --like's image: its records and the listing of each. False for an
// image that is no source.
bool loadlike(std::span<const std::uint8_t> aImage, TLike* aLike);

// The record of --like's image to reuse for a line whose listing is aText
// (its newline included): the first at aCursor or after, else the first of
// all; -1 for none.
std::int64_t likefind(const TLike& aLike, std::string_view aText, std::uint32_t aCursor);

// --- One pass over the lines ---------------------------------------------------

// The check lists the image in slices of this many records, on as many
// threads as there are slices to share; the fuzz build's are small, so that
// short inputs are walked in many.
#ifdef KORVEL_SMALL_SLICES
inline constexpr std::uint32_t KSLICE_RECORDS = 3;
#else
inline constexpr std::uint32_t KSLICE_RECORDS = 4096;
#endif

// Where a slice of the check starts, noted as its first record is committed.
struct TSliceStart {
    std::uint32_t iRecord; // the record's index
    std::size_t iAt;       // its offset among the records, in reading order
    std::size_t iText;     // the offset of its first line in the text checked against
    std::uint32_t iLine;   // the lines of that text before it
};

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
    std::vector<TSliceStart> iSlices; // every KSLICE_RECORDS-th record
    std::size_t iSpansCounted;        // spans whose lines iSpanLines holds
    std::uint32_t iSpanLines;         // their lines beyond one a record
    std::string iNormal;              // edit mode: every line's normal form and its newline
    // Edit mode: the line of the source that each line of iNormal comes from,
    // where one line of the source needs several records.
    std::vector<std::uint32_t> iNormalLine;
    std::uint32_t iLikeCursor;
    std::size_t iLineAt; // the offset in iListing of the line being written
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
    bool iEnded;       // an end was read
    bool iStopped;     // too many errors: the rest is not read
    bool iAheadAlways; // tests: the lines are read ahead whatever the listing's size
};

// How many records past the cursor a line of --like's listing is looked for
// in turn, to find the thread again after an edit.
inline constexpr std::uint32_t KLIKE_AHEAD = 4;

inline constexpr int KPASS_DONE = 0;
inline constexpr int KPASS_WIDEN = 1; // start over with two-byte ids

// Where the line from aAt on ends: at its newline, or at the listing's end
// where none follows.
inline std::size_t lineend(std::span<const char> aListing, std::size_t aAt) {
    const void* found = std::memchr(aListing.data() + aAt, '\n', aListing.size() - aAt);
    return found == nullptr
               ? aListing.size()
               : static_cast<std::size_t>(static_cast<const char*>(found) - aListing.data());
}

// The lines of a listing from aAt on, aCount of them with their newlines.
std::string_view linesfrom(std::span<const char> aListing, std::size_t aAt, std::uint32_t aCount);

// Notes where a slice of the check starts: at the record about to be
// committed, which is the next after iRecordCount records.
void markslice(TPass* aPass);

// Gives the records written so far two-byte ids, which is what a pass started
// over with them would write, as long as each line's record stays the same:
// true when done. False where a record outgrows its room with them, so that
// its line becomes a text line, or where the pass is one whose lines a pass
// started over reads anew (--edit, --like); the pass is then of no use.
bool widenpass(TPass* aPass);

// Encodes every line once: KPASS_DONE, or KPASS_WIDEN when the symbols
// need two-byte ids and the pass must start over with them. A pass of
// korvel's layout without --like widens the ids of its records on the way
// instead, unless one of them would outgrow its room.
int runpass(TPass* aPass);

// --- Lines read ahead ------------------------------------------------------------

// A pass of korvel's layout without --like takes each line as worker threads
// read it ahead, in blocks of lines, where the listing is this large; a
// smaller one is read on the calling thread alone, as is every other pass.
// The fuzz build's blocks are of a few lines from any size on, so that short
// inputs are read in many blocks.
#ifdef KORVEL_SMALL_SLICES
inline constexpr std::size_t KAHEAD_FROM = 0;
inline constexpr std::uint32_t KAHEAD_LINES = 3;
#else
inline constexpr std::size_t KAHEAD_FROM = std::size_t{1} << 20U;
inline constexpr std::uint32_t KAHEAD_LINES = 1024;
#endif
// The most workers that read ahead: past these the pass's own part on the
// calling thread is what takes the time.
inline constexpr unsigned KAHEAD_WORKERS = 4;
// The blocks read and waiting for the pass, a few for each worker, so that
// the drafts held stay few.
inline constexpr unsigned KAHEAD_BLOCKS_EACH = 3;

// A line read ahead: what the pass reads of it on every line. The record it
// was read into is not kept: the draft holds what writing it needs, and a
// line that a warning tells more of is read again.
struct TAheadLine {
    std::string_view iText;     // without its newline
    const TLineRecord* iLine;   // where read and kept, its record; null where not kept
    const std::uint8_t* iDraft; // where read and not kept, its record's draft; else null
    bool iNewline;              // whether a newline ends it
    bool iRead;                 // what readlistingline returned
    bool iTextShape;            // where read, whether as a text line
    std::uint8_t iLoss;         // where read, its iLoss
};

// Takes a block of lines read ahead, in the listing's order; false when the
// pass takes no more.
using TAheadTake = std::function<bool(std::span<const TAheadLine>)>;

// Splits aListing into lines as runpass does, reads each through
// readlistingline on aWorkers threads (on the calling thread for 0), and
// hands them to aTake on the calling thread, block by block in order, until
// the lines end or aTake takes no more. Returns once every worker has ended,
// whatever ends the reading; what a worker or aTake throws is thrown then.
void readahead(std::span<const char> aListing, unsigned aWorkers, const TAheadTake& aTake);

// --- The image built and checked ----------------------------------------------

// Puts the table, the count and the terminator in front of the records and
// turns the records into the image's order. Returns the image's first byte,
// or null when it would be too large.
std::uint8_t* assemble(TPass* aPass, std::uint8_t aTerminator, std::size_t* aSize);

// Lists the image of aSize bytes at aImage, which assemble made of the pass,
// record by record and compares each record's text with the line or lines it
// stands for, the lines of aExpected; appends the lines that differ to aBad,
// in order. A record that fails to list ends the check, and a walk that ends
// before the last record or the records' end adds the line after the last it
// reached. Every slice that the pass noted is walked on its own, on several
// threads where there are many; a pass with none noted is walked in one.
void verify(TPass* aPass, std::uint8_t* aImage, std::size_t aSize, std::string_view aExpected,
            std::vector<std::uint32_t>* aBad);

// --- Messages ------------------------------------------------------------------

// The column of aAt in aLine, from 1, with tab stops every 8 columns.
std::uint32_t columnof(std::string_view aLine, std::size_t aAt);

// A text as a message quotes it: printable characters as they are, others
// escaped, a long one shortened.
std::string quoted(std::string_view aText);

std::string nametext(const TNameText& aName);

// Notes a message of a line, counted by its severity.
void diagnose(TPass* aPass, int aSeverity, std::uint32_t aLine, std::uint32_t aColumn,
              std::string aText);

// What a source line's reading error says.
std::string parsemessage(const TParseError& aError);

// A normal form as a message quotes it: its first line without the
// comment, the label and each field parted by one blank.
std::string normalshown(std::string_view aNormal);

} // namespace encoding
