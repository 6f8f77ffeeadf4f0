// Containers: the files and the memory that disk images, snapshots and PZX
// tapes hold, read from bytes in memory (no reader touches a file).
//
// Every reader fills one TContainer: an entry for each file it finds, in the
// container's order and numbered 1, 2, ...; the regions a carver should search
// (a snapshot's memory, a disk's sectors in logical order); and, when the
// container cannot be read to its end, the damage with the offset where the
// reader stopped. Entries and regions found before the damage stay delivered.
// No reader throws or reads outside its input, whatever the bytes.
//
// A file's bytes lie either in the container's own buffer or, where they had
// to be assembled (a +3DOS file's blocks, a disk's sectors in order) or
// decompressed (a .z80 page), in the TContainer's store; containerdata gives
// them as a span either way.
#pragma once

#include "tape.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Offsets are unsigned 32-bit: no container may be larger.
inline constexpr std::uint64_t KMAX_CONTAINER_SIZE = 0xFFFFFFFFU;

// How an entry was found.
inline constexpr int KHOW_FILE = 0;    // a file of a file collection: .scl, Hobeta
inline constexpr int KHOW_TAPE = 1;    // a file on a tape: .pzx
inline constexpr int KHOW_DISK = 2;    // a file in a disk's catalogue or directory
inline constexpr int KHOW_DELETED = 3; // a deleted catalogue entry whose sectors were read

// A name as the container stores it: a main part and an extension (a TR-DOS
// type letter, a +3DOS type), each padded with spaces. A tape header's name is
// ten bytes; +3DOS has eight and three.
inline constexpr std::uint32_t KMAX_ENTRY_NAME = 10;
inline constexpr std::uint32_t KMAX_ENTRY_EXT = 3;
// The type text ("code", "program", "type-255", ...), its terminator included.
inline constexpr std::size_t KMAX_ENTRY_TYPE = 12;

// Where a span's bytes lie.
inline constexpr int KIN_INPUT = 0; // the container's buffer
inline constexpr int KIN_STORE = 1; // the TContainer's store

struct TSpanAt {
    int iIn;               // KIN_INPUT or KIN_STORE
    std::uint32_t iOffset; // first byte in that buffer
    std::uint32_t iSize;
};

struct TContainerEntry {
    std::uint32_t iIndex;  // 1, 2, ... in the container's order: the locator's #N
    int iHow;              // KHOW_*
    std::uint32_t iOffset; // in the input: the entry's header or catalogue entry
    std::uint8_t iName[KMAX_ENTRY_NAME];
    std::uint32_t iNameSize;
    std::uint8_t iExt[KMAX_ENTRY_EXT];
    std::uint32_t iExtSize;
    char iType[KMAX_ENTRY_TYPE];
    bool iHasStart; // a code file's start or load address
    std::uint16_t iStart;
    bool iHasLength;       // the data's length as the container's header gives it
    std::uint32_t iLength; // which may differ from iData.iSize on a damaged file
    bool iChecked;         // the format carries a checksum, and iBadSums holds the verdict
    unsigned iBadSums;     // KSUM_BAD_HEADER, KSUM_BAD_DATA (tape.h)
    TSpanAt iData;         // the file's bytes
};

// What a region holds.
inline constexpr int KREGION_MEMORY = 0;  // 0x4000-0xFFFF as the processor saw it
inline constexpr int KREGION_BANK = 1;    // one 16 KiB RAM bank
inline constexpr int KREGION_SECTORS = 2; // every sector of a disk, in logical order

struct TContainerRegion {
    int iKind;                 // KREGION_*
    std::uint32_t iBank;       // KREGION_BANK: the bank's number
    std::uint32_t iAddress;    // the address of the first byte (0 for sectors)
    std::uint32_t iSectors;    // KREGION_SECTORS: how many
    std::uint32_t iSectorSize; // KREGION_SECTORS: the bytes of each, when all are one size, else 0
    TSpanAt iData;
};

// Results of the readers.
inline constexpr int KCONTAINER_OK = 0;      // read to its end
inline constexpr int KCONTAINER_NOT = 1;     // not this format: nothing was found
inline constexpr int KCONTAINER_DAMAGED = 2; // stopped at iDamage; what came before is delivered

struct TContainerDamage {
    std::uint32_t iOffset; // in the input: where the reader stopped
    const char* iWhat;     // a constant text, for a message after the offset
};

struct TContainer {
    std::vector<TContainerEntry> iEntries;
    std::vector<TContainerRegion> iRegions;
    std::vector<std::uint8_t> iStore;
    int iResult;              // KCONTAINER_*, as the reader returned it
    TContainerDamage iDamage; // when iResult is not KCONTAINER_OK
};

// Empties aOut for a reader to fill.
void containerclear(TContainer* aOut);

// The bytes of a span, in aInput (the buffer the reader was given) or in the
// store.
std::span<const std::uint8_t> containerbytes(const TContainer* aOut,
                                             std::span<const std::uint8_t> aInput, TSpanAt aAt);

// The entry's bytes, or the region's.
inline std::span<const std::uint8_t> containerdata(const TContainer* aOut,
                                                   std::span<const std::uint8_t> aInput,
                                                   const TContainerEntry& aEntry) {
    return containerbytes(aOut, aInput, aEntry.iData);
}
inline std::span<const std::uint8_t> containerregion(const TContainer* aOut,
                                                     std::span<const std::uint8_t> aInput,
                                                     const TContainerRegion& aRegion) {
    return containerbytes(aOut, aInput, aRegion.iData);
}

// The name as text: each part's padding spaces dropped and its bytes escaped as
// tapenametext escapes a tape's names; the extension after a '.' when it is not
// blank. At most four characters a byte.
inline constexpr std::size_t KMAX_ENTRY_NAME_TEXT = 4 * (KMAX_ENTRY_NAME + KMAX_ENTRY_EXT) + 2;
void containernametext(const TContainerEntry& aEntry, char* aStr, std::size_t aStrMaxSize);

// For the readers: a stretch of the input checked to lie inside it, and the
// little-endian words of a stretch so checked.
bool containerslice(std::span<const std::uint8_t> aIn, std::uint64_t aOffset, std::uint64_t aSize,
                    std::span<const std::uint8_t>* aOut);
inline std::uint16_t containerword(std::span<const std::uint8_t> aIn, std::size_t aAt) {
    return static_cast<std::uint16_t>(aIn[aAt] | aIn[aAt + 1] << 8U);
}
inline std::uint32_t containerlong(std::span<const std::uint8_t> aIn, std::size_t aAt) {
    return containerword(aIn, aAt) | std::uint32_t{containerword(aIn, aAt + 2)} << 16U;
}

// A new entry, numbered after the last, zeroed but for iIndex, iHow and
// iOffset; the reference holds until the next entry is added.
TContainerEntry& containeradd(TContainer* aOut, int aHow, std::uint32_t aOffset);
// The name's parts, each cut to its room.
void containersetname(TContainerEntry* aEntry, std::span<const std::uint8_t> aName,
                      std::span<const std::uint8_t> aExt);
// The type text of a tape-style header's type: program, numbers, chars, code
// or type-N.
void containerheadertype(TContainerEntry* aEntry, std::uint8_t aType);
// Copies aBytes to the end of the store and says where they went.
TSpanAt containerstore(TContainer* aOut, std::span<const std::uint8_t> aBytes);
// Records the damage and returns KCONTAINER_DAMAGED.
int containerdamage(TContainer* aOut, std::uint32_t aOffset, const char* aWhat);
// Records that the input is not the reader's format and returns KCONTAINER_NOT.
int containernot(TContainer* aOut, const char* aWhat);

// The result as text for a message: "damaged at offset N: what", "not this
// format: what" or "ok".
inline constexpr std::size_t KMAX_CONTAINER_TEXT = 128;
void containerresulttext(const TContainer* aOut, char* aStr, std::size_t aStrMaxSize);
