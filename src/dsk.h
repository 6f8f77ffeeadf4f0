// CPC-style disk images (.dsk, standard "MV - CPC" and "EXTENDED CPC DSK
// File"): every sector in logical order, and the files of the +3DOS
// filesystem on the disk, read from bytes in memory into a TContainer.
//
// The image is a 256-byte disk information block, then each stored track: a
// 256-byte track information block with the list of its sectors' ids and
// sizes, then the sectors' bytes in the order of that list. The sectors are
// gathered into the store in logical order (track by track, side 0 before
// side 1, each track's by sector id), one KREGION_SECTORS region, so that a
// carver covers used, free and erased sectors alike.
//
// The filesystem is read where track 0's first sector holds a +3 format
// record (first byte 0), the PCW's double-sided one (3, of the same
// layout), or none (a formatted sector of 0xE5, which +3DOS takes for its
// own 180K layout), and every sector is of one size: a
// CP/M directory of 32-byte entries in the first blocks after the reserved
// tracks, each entry naming up to 16 (8-bit) or 8 (16-bit) allocation blocks
// of a file's extent. A file's bytes are its blocks in extent order, as many
// 128-byte records as its last extent counts; a file that starts with a
// PLUS3DOS header gives its length, type and start from it, the header's
// checksum judged, and its data is what follows the header. Entries erased
// (user 0xE5) whose names are still there come out as KHOW_DELETED.
#pragma once

#include "container.h"

#include <cstdint>
#include <span>

inline constexpr std::uint32_t KDSK_INFO_SIZE = 256;
inline constexpr std::uint32_t KDSK_TRACK_INFO_SIZE = 256;
inline constexpr std::uint32_t KPLUS3_HEADER_SIZE = 128;
inline constexpr std::uint32_t KCPM_ENTRY_SIZE = 32;
inline constexpr std::uint32_t KCPM_RECORD = 128;

int dskread(std::span<const std::uint8_t> aIn, TContainer* aOut);

// The PLUS3DOS header's checksum: the sum of its first 127 bytes.
std::uint8_t plus3sum(std::span<const std::uint8_t, KPLUS3_HEADER_SIZE> aHeader);
