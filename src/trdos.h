// TR-DOS: the files of a .trd disk image, of an .scl collection and of a
// Hobeta file, read from bytes in memory into a TContainer.
//
// A .trd is the disk's 256-byte sectors in logical order, its catalogue in the
// first eight and the disk information in the ninth. Each catalogue entry
// gives a file's name, type letter, start, length and first sector; its bytes
// are contiguous from there. Entries marked deleted are delivered too, as
// KHOW_DELETED, with the bytes their sectors still hold. The whole image is
// one region of sectors for carving. A disk information sector without the
// TR-DOS id is no TR-DOS disk; one whose disk type, first free sector or
// count of files cannot be is damage, reported after the catalogue is read.
//
// An .scl is "SINCLAIR", a count, the entries without their sector addresses,
// the files' sectors one after the other and a 32-bit sum of all bytes before
// it (which some writers leave out). A Hobeta file is one entry of 17 bytes,
// its own checksum the last two, then the file's sectors.
//
// A file's data is its length in bytes, where its sectors hold that many, else
// all of its sectors.
#pragma once

#include "container.h"

#include <cstdint>
#include <span>

inline constexpr std::uint32_t KTRD_SECTOR = 256;
inline constexpr std::uint32_t KTRD_TRACK_SECTORS = 16;
inline constexpr std::uint32_t KTRD_CATALOGUE_ENTRIES = 128;
inline constexpr std::uint32_t KTRD_ENTRY_SIZE = 16;
inline constexpr std::uint32_t KTRD_NAME_SIZE = 8;
// The disk information sector, and the byte in it that marks TR-DOS.
inline constexpr std::uint32_t KTRD_INFO_SECTOR = 8;
inline constexpr std::uint32_t KTRD_INFO_ID_AT = 0xE7;
inline constexpr std::uint8_t KTRD_ID = 0x10;

inline constexpr std::uint32_t KSCL_ENTRY_SIZE = 14;
inline constexpr std::uint32_t KHOBETA_HEADER_SIZE = 17;

int trdread(std::span<const std::uint8_t> aIn, TContainer* aOut);
int sclread(std::span<const std::uint8_t> aIn, TContainer* aOut);
int hobetaread(std::span<const std::uint8_t> aIn, TContainer* aOut);

// The Hobeta header's checksum over its first 15 bytes.
std::uint16_t hobetasum(std::span<const std::uint8_t, 15> aHeader);
