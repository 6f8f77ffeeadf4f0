// PZX tapes: the files their DATA blocks carry, read from bytes in memory into
// a TContainer.
//
// A .pzx is blocks of a four-letter tag, a 32-bit body size and the body,
// "PZXT" (the header, major version 1) first. A DATA block's body is its bit
// count (bit 31: the first pulse's level), the tail pulse, the pulse sequences
// of a 0 and a 1 bit, and the bits' bytes; the bytes of a block a ROM loader
// reads are a .tap block's flag, data and checksum. Every other kind of block
// (pulses, pauses, browse points, stops, and kinds this reader does not know)
// is skipped by its size.
//
// The DATA blocks' bytes are walked as a .tap by the tape module, so headers
// pair with their data blocks, and checksums are judged, exactly as on a .tap
// or .tzx; each file is an entry of KHOW_TAPE whose offset is its first
// block's tag. A block of more bytes than a .tap block holds carries no file.
#pragma once

#include "container.h"

#include <cstdint>
#include <span>

inline constexpr std::uint32_t KPZX_BLOCK_HEAD = 8;
inline constexpr std::uint8_t KPZX_MAJOR = 1;

int pzxread(std::span<const std::uint8_t> aIn, TContainer* aOut);
