// Carving: source images found in bytes that no directory describes (a
// snapshot's memory, a disk's sectors, a file of unknown kind), with their
// exact bounds.
//
// A hit is a stretch of bytes that is an image by korvel's own container check
// and listing decoder, and one that a person could have written:
// - its line records run down from its last byte to a terminator, and the
//   symbol count below it gives a table that starts inside the bytes;
// - it is at most KMAX_CARVE_IMAGE bytes long, the processor's memory;
// - it holds at least KMIN_CARVE_RECORDS line records and one symbol;
// - every table entry is a name an operand can write (bit 7 of each byte
//   aside, padded with spaces) or spaces alone, and at least one is a name;
// - every record lists without fault, and its line is typed text: tabs and
//   printable ASCII, no byte dump of an unknown kind, no missing symbol;
// - every instruction record is one the assembler writes for a typed line:
//   no prefix byte as an instruction, an operand for each place in its text
//   and none hidden, a displacement only after "(ix" or "(iy".
// Of hits that lie one inside another only the largest is reported.
//
// The record chain from a header at p continues the chain from the header
// below it, so each position's chain is found from one earlier position, and
// the table below each terminator is judged once: the walk is linear in the
// bytes. Records are listed only on chains that reach a table of names, each
// record once. A candidate that fails is a result, never an exception.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The largest image: the Z80's memory.
inline constexpr std::uint32_t KMAX_CARVE_IMAGE = 65536;
// The fewest line records of a hit.
inline constexpr std::uint32_t KMIN_CARVE_RECORDS = 4;

struct TCarveHit {
    std::uint32_t iOffset;  // first byte of the image
    std::uint32_t iLength;  // its bytes
    std::uint32_t iLines;   // its line records
    std::uint32_t iSymbols; // its symbol count
};

// Every hit in aBytes, in ascending offsets, appended to aHits.
void carve(std::span<const std::uint8_t> aBytes, std::vector<TCarveHit>* aHits);

// Whether aBytes as a whole is an image: with aTyped, by the rules of a hit
// above; without, one that passes the container check and whose every record
// lists without fault, as a file that a container names needs to be. Fills
// aHit (offset 0) when it is.
bool checkimage(std::span<const std::uint8_t> aBytes, bool aTyped, TCarveHit* aHit);
