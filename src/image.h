// The ZEB source image: container validation and the listing loop.
//
// Failure route: results, never an exception. checksource and the walk under
// it test every length before they read, so that no read of theirs is
// refused on any input: a caller may try it on millions of candidates. The
// listing stops on the first record that parseline finds malformed.
//
// Layout for N bytes, S symbols, ids W bytes wide, L bytes of line records:
// S entries of 8 bytes (entry 1 last), the count S (W bytes, high byte first in
// memory), a terminator byte with bits 0-6 clear, then the records, stored from
// the end of the image down: the first record's header is the last byte.
#pragma once

#include "memget.h"

#include <cstdint>

// Results of parsesource.
inline constexpr int KSOURCE_OK = 0;
inline constexpr int KSOURCE_NO_LINES = 1;    // no line records
inline constexpr int KSOURCE_BAD_WIDTH = 2;   // the layout gives no id width of 1 or 2
inline constexpr int KSOURCE_BAD_COUNT = 3;   // the symbol count does not match the table
inline constexpr int KSOURCE_BAD_WALK = 4;    // a record runs past the start of the image
inline constexpr int KSOURCE_BAD_RECORD = -1; // the listing stopped on a malformed record

// korvel's messages for an image whose listing stopped or never began, and
// for a file that could not be read: the page says them as the program does.
inline constexpr char KPARSER_ERROR_TEXT[] = "korvel: error: parser error!!!";
inline constexpr char KREAD_ERROR_TEXT[] = "korvel: error: source file read error!!!";

// Where a well-formed container keeps its parts.
struct TSourceLayout {
    std::uint32_t iLineSize;  // L: bytes of line records, terminator not counted
    std::uint32_t iWidth;     // W: bytes per symbol id, 1 or 2
    std::uint32_t iCount;     // S: symbols in the table
    std::uint32_t iTableSize; // 8S: bytes of the table, from offset 0
};

// Checks the container without changing or listing anything: the walk over the
// records, the id width, and the count against the table. KSOURCE_OK with
// aLayout filled in, or the result parsesource would give before its first line.
int checksource(const std::uint8_t* aBuffer, std::uint32_t aSize, TSourceLayout* aLayout);

// checksource's checks after its walk over the records, for a caller that
// walked them itself: aLineSize bytes of records (not 0) below the end of an
// image of aSize bytes, and mCount a reader on the byte below their
// terminator, with at least the W bytes of the count left (or, when the
// layout gives no width of 1 or 2, anything). KSOURCE_OK with aLayout
// filled in, or the result checksource would give.
int checklayout(std::uint32_t aSize, std::uint32_t aLineSize, TMem* mCount, TSourceLayout* aLayout);

// Checks the container, sets the id width, cleans the symbol names in place and
// sets up the readers over the records and the table: parsesource up to its
// listing loop, for a caller that lists the records one at a time with
// parseline. KSOURCE_OK, or the result parsesource would give before its first
// line.
int opensource(std::uint8_t* aBuffer, std::uint32_t aSize, TMem* mSource, TMem* mSymbol);

// opensource's steps after the check, for a caller that laid the container out
// itself and knows aLayout to be that of aBuffer: aSize bytes, the records
// aLayout.iLineSize of them below the end.
void openlaidout(std::uint8_t* aBuffer, std::uint32_t aSize, const TSourceLayout& aLayout,
                 TMem* mSource, TMem* mSymbol);

// Checks the container, cleans the symbol names in place and lists the image.
int parsesource(std::uint8_t* aBuffer, std::uint32_t aSize);

// Total size of the line records into aSize: skipline until the terminator or
// the end. KSOURCE_OK, or KSOURCE_BAD_WALK when a record runs past the start.
int sourcesize(TMem* aMem, std::uint32_t* aSize);

// Lists records until mSource is used up; -1 as soon as one is malformed,
// with mSource put back on that record's header byte.
int listsource(TMem* mSource, const TMem* mSymbol);
