// Writing line records: the symbol table that gives names their ids, and the
// record writer, which turns a line read back from a listing into the bytes
// of its record.
//
// A new name gets the next id, so that a table built from a listing holds its
// names in the order of their first use (a line's label first, then its
// operands from left to right). Its entry is the name padded with spaces and
// two zero bytes; the missing symbol is one entry of six spaces; "$" is id 0.
#pragma once

#include "listingread.h"
#include "memget.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The longest record, its size byte included.
inline constexpr std::uint32_t KMAX_RECORD_SIZE = KMAX_RECORD_BODY + 1;

// The room writerecord needs for a record: it writes the bytes before the
// comment before it knows whether they fit, at most a size byte, a two-byte
// label, the kind byte, an opcode and 16 expressions of a string each, or a
// dump.
inline constexpr std::uint32_t KRECORD_ROOM =
    std::max(4 + KMAX_RECORD_BODY,
             5 + static_cast<std::uint32_t>(KMAX_LIST_ITEMS * (1 + KMAX_STRING_LIT_SIZE)));
static_assert(KRECORD_ROOM >= KMAX_RECORD_SIZE);

// The most symbols a table holds with ids of one byte, and at all: the count
// has as many bytes as an id.
inline constexpr std::uint32_t KMAX_NARROW_SYMBOLS = 0xFF;
inline constexpr std::uint32_t KMAX_SYMBOLS = 0xFFFF;

// The bytes of a table entry.
inline constexpr std::size_t KENTRY_SIZE = 8;

// A slot of a table's open addressing: an id with its key at hand, so that a
// look-up reads one place; id 0 for a free slot.
struct TSymbolSlot {
    std::uint64_t iKey;
    std::uint32_t iId;
};

struct TSymbolTable {
    int iWidth; // bytes per id, 1 or 2
    std::vector<std::uint8_t>
        iEntries; // KENTRY_SIZE bytes per entry as the image holds it, entry 1 first
    // The names as the listing cleans them, KENTRY_SIZE bytes per id from id 0
    // (which stays empty), for the listing's own reader.
    std::vector<std::uint8_t> iCleaned;
    std::vector<std::uint64_t> iKeys; // the cleaned name of entry k at k - 1, as a key
    std::vector<TSymbolSlot> iSlots;  // open addressing over iKeys
    std::uint32_t iMissing;           // the lowest entry whose name is empty, 0 when none
};

// An empty table of ids aWidth bytes wide.
void symbolsinit(TSymbolTable* aTable, int aWidth);

// The table of an image whose container checksource accepts: its entries as
// they stand (aTable is its first byte, aCount entries), its cleaned names
// read through mSymbol, set up by opensource over a copy of the image. A name
// that two entries clean to is found as the lower id.
void symbolsfrom(TSymbolTable* aTable, const std::uint8_t* aEntries, std::uint32_t aCount,
                 const TMem* mSymbol, int aWidth);

std::uint32_t symbolcount(const TSymbolTable* aTable);

// A reader over the cleaned names for the listing's line decoder, as
// opensource sets one up over an image.
TMem symbolreader(TSymbolTable* aTable);

// Results of writerecord.
inline constexpr int KWRITE_OK = 0;
inline constexpr int KWRITE_LONG = 1; // over KMAX_RECORD_SIZE bytes
inline constexpr int KWRITE_WIDE = 2; // an id needs two bytes and the table has one
inline constexpr int KWRITE_FULL = 3; // more symbols than a table of two-byte ids holds
inline constexpr int KWRITE_NO_ID =
    4; // an operand names an entry whose id reads as a binary number

// What writerecord tells of a record it could not write.
struct TRecordFault {
    std::uint32_t iSize;               // KWRITE_LONG: the bytes the record needs
    std::uint32_t iCommentSize;        // of them the comment's
    TNameText iName;                   // KWRITE_FULL, KWRITE_NO_ID: the name, its text in iText
    char iText[sizeof(std::uint64_t)]; // the name's characters, as its key holds them
};

// The most names a record holds: its label and both operands of each
// expression.
inline constexpr std::size_t KMAX_RECORD_NAMES = 1 + 2 * KMAX_LIST_ITEMS;

// A name of a draft: the room of its id and what gives the id.
struct TDraftName {
    std::uint64_t iKey;    // KNAME_PLAIN: the cleaned name as a key, which holds its characters
    std::uint16_t iAt;     // where the room for its id starts in the draft's bytes
    std::uint16_t iBinary; // KNAME_BINARY: the id
    std::uint8_t iKind;    // KNAME_PLAIN ...
    bool iOperand;         // an operand's, which reads an id from 0xFF00 up as binary
};

// The head of a draft: a record as far as the order of the lines leaves it
// the same. After it come the record's bytes in reading order from its size
// byte (left 0), with two bytes of room for each id and the tail where it
// fits (as it does wherever the record fits), then from the next multiple of
// 8 on its names. Drafted on any thread, it is written by writerecord's id
// part on the pass's.
struct TDraftHead {
    std::uint32_t iBody;  // the bytes before the tail, the size byte and the rooms included
    std::uint32_t iTail;  // the comment's or a text's bytes
    std::uint16_t iBytes; // the bytes that follow the head
    std::uint8_t iNames;
    bool iLabelled;
    bool iText; // a text line, whose tail is no comment
};

inline constexpr std::size_t KDRAFT_ALIGN = 8;
inline constexpr std::size_t KDRAFT_HEAD = 16;
static_assert(sizeof(TDraftHead) <= KDRAFT_HEAD && KDRAFT_HEAD % KDRAFT_ALIGN == 0 &&
              alignof(TDraftName) <= KDRAFT_ALIGN && sizeof(TDraftName) % KDRAFT_ALIGN == 0);

// Where a draft's names start: after its head and its aBytes bytes, padded
// to KDRAFT_ALIGN.
constexpr std::size_t draftnamesat(std::size_t aBytes) {
    return KDRAFT_HEAD + (aBytes + KDRAFT_ALIGN - 1) / KDRAFT_ALIGN * KDRAFT_ALIGN;
}

// The room of a draft at its largest, a multiple of KDRAFT_ALIGN.
inline constexpr std::size_t KMAX_DRAFT =
    draftnamesat(KRECORD_ROOM) + KMAX_RECORD_NAMES * sizeof(TDraftName);

// The part of writerecord that reads no table: drafts the record of aLine at
// aDraft (room for KMAX_DRAFT bytes) and returns the bytes it takes, a
// multiple of KDRAFT_ALIGN. The draft holds all it needs of aLine.
std::size_t draftrecord(const TLineRecord& aLine, std::uint8_t* aDraft);

// The id part of writerecord: writes the record of the draft at aDraft with
// the ids of the table, as writerecord writes the record of the line it was
// drafted from.
int finishrecord(const std::uint8_t* aDraft, TSymbolTable* aTable, std::uint8_t* aOut,
                 std::uint32_t* aSize, TRecordFault* aFault);

// Fetches the table's slots that finishrecord looks the draft's names up in.
void prefetchnames(const TSymbolTable* aTable, const std::uint8_t* aDraft);

// Writes the record of aLine, header first, to aOut (room for
// KRECORD_ROOM bytes) and returns KWRITE_OK with its size in aSize; the
// names it adds get the next ids. Any other result leaves the table as it was
// and the bytes at aOut of no use; aFault says more.
int writerecord(const TLineRecord& aLine, TSymbolTable* aTable, std::uint8_t* aOut,
                std::uint32_t* aSize, TRecordFault* aFault);

// Writes aRecord, a record of one-byte ids in reading order from its size
// byte, again with ids of two bytes to aOut (room for KRECORD_ROOM bytes):
// KWRITE_OK with its size in aSize, or KWRITE_LONG when it outgrows a record.
// It is the record that writerecord writes of the same line with a table of
// two-byte ids holding the same names.
int widenrecord(const std::uint8_t* aRecord, std::uint8_t* aOut, std::uint32_t* aSize);
