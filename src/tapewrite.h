// Tapes written: the .tap that carries one code file, a tape with one file
// replaced, and what a tape gives a new one made like it.
//
// Failure route: a result code; nothing is written when it is not KWRAP_OK or
// KREPLACE_OK. Nothing throws but std::bad_alloc.
#pragma once

#include "tape.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// A .tap of one code file: its header (the name padded with spaces, the
// image's length, aStart, 32768) and the data block of flag 0xFF.
// The data block's length word counts the flag and the checksum too.
inline constexpr std::uint32_t KMAX_WRAP_SIZE = 0xFFFF - 2;
// Both blocks' length words, flags and checksums, and the header's data.
inline constexpr std::uint32_t KWRAP_EXTRA = 2 + 1 + KHEADER_SIZE + 1 + 2 + 1 + 1;

inline constexpr int KWRAP_OK = 0;
inline constexpr int KWRAP_TOO_LARGE = 1;     // more than KMAX_WRAP_SIZE bytes
inline constexpr int KWRAP_PAST_MEMORY = 2;   // aStart + length is past 65536
inline constexpr int KWRAP_NAME_TOO_LONG = 3; // more than KHEADER_NAME_SIZE bytes

// Writes the tape to aTo, which must hold aImage.size() + KWRAP_EXTRA bytes,
// or returns why it cannot without writing anything.
int tapewrap(std::span<const std::uint8_t> aImage, std::string_view aName, std::uint16_t aStart,
             std::span<std::uint8_t> aTo);

// One file of a tape replaced: its data, and in its header the length and,
// where asked, the name and the start (parameter 1). The checksums of both
// blocks are computed anew, the data block keeps its flag, every other byte
// of the tape stays as it is.
struct TTapeChange {
    std::span<const std::uint8_t> iData;
    bool iHasName;
    std::string_view iName; // at most KHEADER_NAME_SIZE bytes, padded with spaces
    bool iHasStart;
    std::uint16_t iStart;
};

inline constexpr int KREPLACE_OK = 0;
inline constexpr int KREPLACE_FAULT = 1;         // the walk stopped at aWalk->iFault
inline constexpr int KREPLACE_NO_FILE = 2;       // the tape holds fewer files
inline constexpr int KREPLACE_NO_DATA = 3;       // a header that no data block follows
inline constexpr int KREPLACE_NO_HEADER = 4;     // a name or start for a headerless file
inline constexpr int KREPLACE_TOO_LARGE = 5;     // more than the block's count or the header holds
inline constexpr int KREPLACE_NAME_TOO_LONG = 6; // more than KHEADER_NAME_SIZE bytes
inline constexpr int KREPLACE_PAST_MEMORY = 7;   // a code file's start + length past 65536

// Writes the tape of aTape with file aIndex changed to aTo, or returns why it
// cannot and leaves aTo as it was. aWalk and aFile are the walk and the file
// as found, for the caller's messages.
int tapereplace(std::span<const std::uint8_t> aTape, std::uint32_t aIndex,
                const TTapeChange* aChange, TTape* aWalk, TTapeFile* aFile,
                std::vector<std::uint8_t>* aTo);

// What wrap --like takes from a tape: its first file that passes the source
// image check, the name of that file's header without the spaces that pad
// it (its first iNameSize bytes), and its load address.
struct TTapeLike {
    TTapeFile iFile;
    std::uint32_t iNameSize;
    std::uint16_t iStart;
};

// tapelike: the file passes but has no header to take them from.
inline constexpr int KTAPE_NO_HEADER = 4;

// Walks the tape aBytes for aLike: KTAPE_FILE, KTAPE_NONE when no file passes,
// KTAPE_FAULT (aWalk's iFault tells) or KTAPE_NO_HEADER (aLike->iFile tells).
int tapelike(std::span<const std::uint8_t> aBytes, TTape* aWalk, TTapeLike* aLike);
