// The listing writer: the listing is gathered in one large buffer and handed to
// its target in big blocks, so that listing a line costs no stdio call.
//
// Failure route: results; a failed write shows in outflush's result.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#ifdef KORVEL_NAME_MARKS
#include <vector>
#endif

// Large enough that a drain is a rare event next to the lines that fill it,
// small enough to stay in the processor's second-level cache.
inline constexpr std::size_t KOUT_BUFFER_SIZE = std::size_t{1} << 18;

// Bytes after the buffer that a line written in place must leave alone: debug
// builds fill them at each reservation and check them when the line is
// committed, so a room too small for its line fails there.
inline constexpr std::size_t KOUT_GUARD = 64;

// The writer's state.
struct TOut {
    std::size_t iUsed;     // bytes of iOutBuffer that hold listing
    std::FILE* iFile;      // target stream, or null
    std::string* iCapture; // target text when iFile is null; both null discards
    int iFailed;           // 1 once a write to iFile failed
    const char* iRoomEnd;  // debug builds: end of the room of the line written in place
};

extern TOut iOut;

// The listing gathered for the next drain, and the guard after it. An object
// of its own, apart from the writer's state: an overrun reaches the guard, and
// past it leaves the object, where AddressSanitizer sees it.
extern char iOutBuffer[KOUT_BUFFER_SIZE + KOUT_GUARD];

// Sends the listing to a stream (stdout unless told otherwise). An unbuffered
// stream takes each drain in one write.
void outopen(std::FILE* aFile);
// Gathers the listing in aText instead; null discards it.
void outcapture(std::string* aText);

// Hands what the buffer holds to the target.
void outdrain();
// Drains and flushes the stream; 0, or -1 when any write of the listing failed.
int outflush();

// What debug builds write after a room, and whether it is still there.
inline constexpr char KOUT_GUARD_BYTE = '\xA5';

// A room's guard: the KOUT_GUARD bytes from its end on, which the room's
// buffer holds. Writers of other rooms than this writer's check theirs too.
inline void outguardset(char* aRoomEnd) {
    std::memset(aRoomEnd, KOUT_GUARD_BYTE, KOUT_GUARD);
}

inline bool outguardintact(const char* aRoomEnd) {
    for (std::size_t i = 0; i < KOUT_GUARD; ++i) {
        if (aRoomEnd[i] != KOUT_GUARD_BYTE) {
            return false;
        }
    }
    return true;
}

// Writing in place: outreserve makes room for aRoom bytes (draining first if
// need be) and returns where they start; the caller writes there, inside the
// room, and hands the end of what it wrote to outcommit, which is when the
// bytes join the listing. Bytes written but not committed are dropped by the
// next write. A line is written so, with one capacity test for all its pieces.
inline char* outreserve(std::size_t aRoom) {
    if (aRoom > KOUT_BUFFER_SIZE - iOut.iUsed) {
        outdrain();
    }
    char* const start = iOutBuffer + iOut.iUsed;
#ifndef NDEBUG
    iOut.iRoomEnd = start + aRoom;
    outguardset(start + aRoom);
#endif
    return start;
}

inline void outcommit(const char* aEnd) {
    // The line ended inside its room and wrote nothing past it.
    assert(aEnd >= iOutBuffer + iOut.iUsed && aEnd <= iOut.iRoomEnd);
    assert(outguardintact(iOut.iRoomEnd));
    iOut.iUsed = static_cast<std::size_t>(aEnd - iOutBuffer);
}

// The listing written since the last drain, which the target has not seen yet;
// a caller that lists record by record reads each line here and drops it.
inline std::string_view outpending() {
    return {iOutBuffer, iOut.iUsed};
}
inline void outdrop() {
    iOut.iUsed = 0;
}

#ifdef KORVEL_NAME_MARKS
// The page's build only: where the listing writes each name of the table
// (symbolwrite tells namemark), in writing order: in the text captured by
// outcapture, or in the buffer when nothing is captured. A name
// written outside the buffer (an operand set aside) is not kept; one that
// later text overwrites, or that a line which fails leaves behind, is kept
// all the same, so that a reader checks each against the text.
struct TNameMark {
    std::size_t iAt; // in the captured text
    std::uint32_t iSize;
    std::uint16_t iId;
};
// Keeps the places in aMarks from now on; null stops.
void outmarks(std::vector<TNameMark>* aMarks);
// The names written from aFrom on in the buffer have moved by aShift bytes.
void outmarkshift(const char* aFrom, std::ptrdiff_t aShift);
#endif

// Copies the n bytes of a short piece, n at most 16, with two overlapping
// moves of a fixed size each: a line is made of such pieces, and a call of the
// library's general copy costs more than the copy itself.
inline void outshortcopy(char* aTo, const char* aFrom, std::size_t n) {
    if (n >= 8) {
        std::memcpy(aTo, aFrom, 8);
        std::memcpy(aTo + n - 8, aFrom + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(aTo, aFrom, 4);
        std::memcpy(aTo + n - 4, aFrom + n - 4, 4);
    } else if (n != 0) {
        aTo[0] = aFrom[0];
        aTo[n / 2] = aFrom[n / 2];
        aTo[n - 1] = aFrom[n - 1];
    }
}
