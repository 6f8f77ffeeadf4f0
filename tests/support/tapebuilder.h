// Builds .tap and .tzx tapes block by block, and the named tapes that the tape
// tests, the fixture writer and the fuzz seeds share.
#pragma once

#include "imagebuilder.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb {

// A standard header's 17 bytes: type, name padded with spaces, length, two
// parameters.
Bytes header(std::uint8_t aType, std::string_view aName, std::uint16_t aLength,
             std::uint16_t aParam1, std::uint16_t aParam2 = 32768);
// A code file's header for aData loaded at aStart.
Bytes codeheader(std::string_view aName, const Bytes& aData, std::uint16_t aStart);

// A block's flag, data and checksum; a non-zero aSpoil is XORed into the
// checksum, so that it no longer holds.
Bytes framed(std::uint8_t aFlag, const Bytes& aData, std::uint8_t aSpoil = 0);

// .tap: the length word, then the framed bytes.
Bytes tapblock(const Bytes& aFramed);

// .tzx: the header, then blocks of an id and a body.
Bytes tzxheader(std::uint8_t aMajor = 1, std::uint8_t aMinor = 20);
Bytes tzxstandard(const Bytes& aFramed, std::uint16_t aPause = 1000); // 0x10
Bytes tzxturbo(const Bytes& aFramed);                                 // 0x11, ROM timings
Bytes tzxpure(const Bytes& aFramed);                                  // 0x14, ROM timings
Bytes tzxpause(std::uint16_t aMilliseconds);                          // 0x20
Bytes tzxgroup(std::string_view aName);                               // 0x21
Bytes tzxgroupend();                                                  // 0x22
Bytes tzxtext(std::string_view aText);                                // 0x30
// 0x32: entries of a type byte (0x00 title, 0x02 author, ...) and a text.
Bytes tzxarchive(const std::vector<std::pair<std::uint8_t, std::string>>& aEntries);
// 0x28: entries of a relative block offset and a description; aExtra is
// added to the length word, as libspectrum adds 3.
Bytes tzxselect(const std::vector<std::pair<std::uint16_t, std::string>>& aEntries,
                std::size_t aExtra = 0);

// One body of each .tzx block kind, built by the format's length rule with
// counts that the unit must multiply, several of them wider than a byte; the
// kinds that carry data hold a flag 0xFF, one byte and the checksum.
std::vector<std::pair<std::uint8_t, Bytes>> tzxkinds();

// A short BASIC program: 10 CLEAR 32767: LOAD ""CODE: RANDOMIZE USR 32768.
Bytes basicloader();
// The machine code of examples/sum.zeb, 20 bytes to be loaded at 0x8000.
Bytes sumcode();

struct TTapeFixture {
    std::string iName; // file name, with .tap or .tzx
    Bytes iTape;
};

// The named tapes, with the two source images given:
// - loader.tap, loader.tzx: a BASIC loader, a machine-code file and both
//   images as code files;
// - headerless.tap: the first image without a header, then with one;
// - turbo.tzx: a header, the first image in a turbo block, the second as
//   pure data without a header;
// - between.tzx: a text description, archive info, a group whose header and
//   data have a pause between them, a text and the second image;
// - badsum.tap: the first image with a bad data checksum, the second with a
//   bad header checksum;
// - cut.tap: the tape ends inside the first image's data block;
// - cut.tzx: the tape ends inside a turbo block's fixed part;
// - pastend.tzx: an archive-info block whose length reaches past the end;
// - unknown.tzx: a block id that no length rule covers;
// - revision.tzx: a .tzx of major revision 2;
// - kinds.tzx: a block of each kind, then the first image.
// - select.tzx: the first image's header, a select block whose length word is
//   3 too large, as libspectrum writes it, the first image's data, a select
//   block as it should be, and the second image without a header.
// The first four are whole tapes that tapeconv converts.
std::vector<TTapeFixture> tapefixtures(const Bytes& aFirst, const Bytes& aSecond);

} // namespace zeb
