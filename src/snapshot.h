// Memory snapshots: the RAM of a .sna, .z80 or .szx, read from bytes in memory
// into a TContainer's regions (snapshots hold no files).
//
// Every snapshot gives its memory as the processor saw it, 0x4000 to 0xFFFF:
// banks 5 and 2 and the bank paged in at 0xC000 (bank 0 on a 48K machine), a
// KREGION_MEMORY region whose iBank is the paged bank. A 128K snapshot also
// gives each of its eight banks as a KREGION_BANK region at the address it
// would have when paged (5 at 0x4000, 2 at 0x8000, the others at 0xC000), so
// a carver that searches every region sees banks 5, 2 and the paged one twice.
// A 48K snapshot that lacks one of its three banks (a 16K machine's, or one
// cut at a page's end) gives the banks it has in place of the memory.
//
// A .sna's memory is read in place. The pages of a .z80 are decompressed, and
// the RAMP pages of an .szx inflated, into the store. A page that cannot be
// read stops the reader with its offset; the regions it has by then are
// delivered.
#pragma once

#include "container.h"

#include <cstdint>
#include <span>

inline constexpr std::uint32_t KBANK_SIZE = 16384;
inline constexpr std::uint32_t KBANKS = 8;
inline constexpr std::uint32_t KMEMORY_SIZE = 3 * KBANK_SIZE;
inline constexpr std::uint32_t KMEMORY_ADDRESS = 0x4000;

inline constexpr std::uint32_t KSNA_HEADER = 27;
inline constexpr std::uint32_t KSNA48_SIZE = KSNA_HEADER + KMEMORY_SIZE;
// The 128K part after the 48K one: PC, the port 0x7FFD byte, the TR-DOS byte.
inline constexpr std::uint32_t KSNA128_EXTRA = 4;

inline constexpr std::uint32_t KZ80_HEADER = 30;

int snaread(std::span<const std::uint8_t> aIn, TContainer* aOut);
int z80read(std::span<const std::uint8_t> aIn, TContainer* aOut);
int szxread(std::span<const std::uint8_t> aIn, TContainer* aOut);

// Expands the .z80 compression (ED ED n b for n copies of b, every other byte
// itself) from aIn until aOut is full. Returns the bytes of aIn used, or -1
// when aIn ends first or a run overfills aOut. A version 1 file's end marker,
// 00 ED ED 00, is never read as data: its run of none leaves aOut short.
std::int64_t z80unpack(std::span<const std::uint8_t> aIn, std::span<std::uint8_t> aOut);
