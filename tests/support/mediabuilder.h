// Builds the media that the container tests read (TR-DOS collections, memory
// snapshots, PZX tapes) from the files or memory planted in them, and lists
// what a container reader found as text for comparing.
#pragma once

#include "container.h"
#include "imagebuilder.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

// A TR-DOS file: name (up to eight characters, padded with spaces), type
// letter, start word and bytes.
struct TTrdosFile {
    std::string iName;
    std::uint8_t iType;
    std::uint16_t iStart;
    Bytes iBytes;
};

// Its 14 catalogue bytes; the sectors are the bytes padded with zeros to whole
// sectors.
Bytes trdosentry(const TTrdosFile& aFile);
Bytes trdossectors(const TTrdosFile& aFile);
// An .scl of the files, with its sum.
Bytes buildscl(const std::vector<TTrdosFile>& aFiles);
// A Hobeta file of one, with its header's checksum.
Bytes buildhobeta(const TTrdosFile& aFile);
// A .trd of the files from track 1 on, as TR-DOS lays them out, ending after
// the last used sector.
Bytes buildtrd(const std::vector<TTrdosFile>& aFiles);

// A one-sided .dsk (extended or standard) of the sectors aLogical holds in
// logical order: aSectors a track of 128 << aSizeCode bytes each, with ids
// from 1, listed on each track odd ids first to show that the list's order is
// not the sectors' order.
Bytes builddsk(bool aExtended, std::uint32_t aSectors, std::uint8_t aSizeCode,
               const Bytes& aLogical);
// The logical sectors of a small +3DOS disk of aTracks tracks of aSectors
// sectors of 128 << aSizeCode bytes: a format record, one reserved
// track, 1K blocks, a directory of one block; each file (of at most 16K, one extent) in whole
// blocks from block 1 on, named NAME.EXT (user 0).
struct TPlus3File {
    std::string iName; // eight bytes, padded with spaces
    std::string iExt;  // three
    Bytes iBytes;
};
Bytes plus3disk(std::uint32_t aTracks, std::uint32_t aSectors, std::uint8_t aSizeCode,
                const std::vector<TPlus3File>& aFiles);

// A 48K .sna (registers zero, aPc ignored) of the 48 KiB from 0x4000, or a
// 128K one of eight banks with aPaged at 0xC000.
Bytes buildsna48(const Bytes& aMemory);
Bytes buildsna128(const std::vector<Bytes>& aBanks, unsigned aPaged);

// A PLUS3DOS header (issue 1, version 0) for aData of the tape-style type
// aType and start aStart, with its checksum, followed by the data.
Bytes plus3file(std::uint8_t aType, std::uint16_t aStart, const Bytes& aData);

// The .z80 compression of aMemory: runs of five or more of a byte, and of two
// or more 0xED, as ED ED n b; the byte after a single 0xED always itself.
Bytes z80pack(const Bytes& aMemory);
// A version 1 .z80 of the 48 KiB from 0x4000 (PC 0x8000), compressed and
// ended by its marker, or stored plainly.
Bytes buildz80v1(const Bytes& aMemory, bool aCompressed);

// PZX: the header block (version aMajor.0), a DATA block of a .tap block's
// framed bytes with the ROM loader's pulses, and blocks of other kinds.
Bytes pzxheader(std::uint8_t aMajor = 1);
Bytes pzxdata(const Bytes& aFramed);
Bytes pzxblock(std::string_view aTag, const Bytes& aBody);
Bytes pzxpause(std::uint32_t aDuration);
Bytes pzxpulses();

// One line for each entry, "N how offset name type start length check size",
// and one for each region, "region kind bank address size", then the result.
std::string containerlist(const TContainer& aOut, std::span<const std::uint8_t> aIn);

// The first aSize bytes of aBytes, as a cut file holds them; aBytes with the
// byte at aAt made aValue, as a damaged one.
Bytes head(const Bytes& aBytes, std::size_t aSize);
Bytes changed(const Bytes& aBytes, std::size_t aAt, std::uint8_t aValue);

// The bytes of entry aIndex (1-based), or of the region of aKind and aBank.
Bytes entrybytes(const TContainer& aOut, std::span<const std::uint8_t> aIn, std::uint32_t aIndex);
Bytes regionbytes(const TContainer& aOut, std::span<const std::uint8_t> aIn, int aKind,
                  std::uint32_t aBank = 0);

} // namespace zeb
