// PZX tapes: the files their DATA blocks carry, paired and judged as on a
// .tap, held to what tapeconv makes of the same tape; and where damaged tapes
// stop.
#include "pzx.h"

#include "mediabuilder.h"
#include "runprogram.h"
#include "scratch.h"
#include "tapebuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zeb::Bytes;
using zeb::cat;

const Bytes KIMAGE = zeb::buildimage(1, {"LOOP"}, {zeb::record(zeb::kinstr(0, 0xC9), 1, "back")});
const Bytes KHEADERLESS{0x01, 0x02, 0x03};

// A tape as the ROM saves it, with the blocks that carry no bytes between the
// data blocks and kinds this reader does not know.
Bytes plantedtape() {
    return cat({zeb::pzxheader(), zeb::pzxblock("BRWS", {'s', 'r', 'c'}), zeb::pzxpulses(),
                zeb::pzxdata(zeb::framed(0x00, zeb::codeheader("SOURCE", KIMAGE, 0x8000))),
                zeb::pzxpause(3500000), zeb::pzxpulses(), zeb::pzxdata(zeb::framed(0xFF, KIMAGE)),
                zeb::pzxblock("XTRA", {1, 2, 3, 4, 5}), zeb::pzxpulses(),
                zeb::pzxdata(zeb::framed(0xFF, KHEADERLESS)), zeb::pzxblock("STOP", {0, 0})});
}

std::string list(const Bytes& aIn) {
    TContainer out;
    EXPECT_EQ(pzxread(aIn, &out), out.iResult);
    return zeb::containerlist(out, aIn);
}

TEST(Pzx, FilesOfTheDataBlocks) {
    const Bytes tape = plantedtape();
    const std::string size = std::to_string(KIMAGE.size());
    // The header's DATA block starts after PZXT (10 bytes), BRWS (11) and PULS
    // (16); the headerless one 144 bytes after it.
    EXPECT_EQ(list(tape), "1 tape 37 SOURCE code 32768 " + size + " ok " + size +
                              "\n"
                              "2 tape 181 \"\" headerless - - ok 3\n"
                              "ok\n");
    TContainer out;
    ASSERT_EQ(pzxread(tape, &out), KCONTAINER_OK);
    EXPECT_EQ(zeb::entrybytes(out, tape, 1), KIMAGE);
    EXPECT_EQ(zeb::entrybytes(out, tape, 2), KHEADERLESS);
}

// tapeconv reads the tape on its own; the tape module's walk over the .tzx it
// writes (its pure data blocks, since PZX gives no ROM timing) finds the same
// files with the same bytes.
TEST(Pzx, AgreesWithTapeconv) {
    const std::string tool = zeb::findprogram("tapeconv");
    ASSERT_FALSE(tool.empty()) << "tapeconv (fuse-emulator-utils) is needed";
    const Bytes tape = plantedtape();
    const zeb::TScratchDir dir("pzx");
    const std::string tap = (dir.iPath / "out.tzx").string();
    const zeb::TRun run = zeb::runprogram({tool, dir.file("in.pzx", tape), tap});
    ASSERT_EQ(run.iStatus, 0) << run.iErr;
    const std::string converted = zeb::readfile(tap);
    TTape walk{};
    ASSERT_EQ(tapeopen(&walk, reinterpret_cast<const std::uint8_t*>(converted.data()),
                       static_cast<std::uint32_t>(converted.size())),
              KTAPE_FILE);
    TContainer out;
    ASSERT_EQ(pzxread(tape, &out), KCONTAINER_OK);
    TTapeFile file{};
    std::size_t count = 0;
    while (tapenext(&walk, &file) == KTAPE_FILE) {
        ASSERT_LT(count, out.iEntries.size());
        const TContainerEntry& entry = out.iEntries[count++];
        const std::span<const std::uint8_t> data = tapedata(&walk, &file);
        EXPECT_EQ(zeb::entrybytes(out, tape, entry.iIndex), Bytes(data.begin(), data.end()));
        EXPECT_EQ(entry.iBadSums, file.iBadSums);
        EXPECT_EQ(entry.iHasLength, file.iHasHeader);
    }
    EXPECT_EQ(count, 2U);
    EXPECT_EQ(count, out.iEntries.size());
}

TEST(Pzx, BadChecksumIsAVerdict) {
    const Bytes tape = cat({zeb::pzxheader(), zeb::pzxdata(zeb::framed(0xFF, KIMAGE, 0x40))});
    TContainer out;
    ASSERT_EQ(pzxread(tape, &out), KCONTAINER_OK);
    ASSERT_EQ(out.iEntries.size(), 1U);
    EXPECT_EQ(out.iEntries[0].iBadSums, KSUM_BAD_DATA);
    EXPECT_EQ(zeb::entrybytes(out, tape, 1), KIMAGE);
}

TEST(Pzx, DamageStopsAtItsBlock) {
    const Bytes first = cat({zeb::pzxheader(), zeb::pzxdata(zeb::framed(0xFF, KHEADERLESS))});
    const auto at = static_cast<std::uint32_t>(first.size());
    Bytes overlong = zeb::pzxdata(zeb::framed(0xFF, KIMAGE));
    overlong[8] = static_cast<std::uint8_t>(overlong[8] + 8); // one byte more than it holds
    struct TCase {
        const char* iName;
        Bytes iTape;
        int iResult;
        std::uint32_t iOffset;
    };
    const Bytes whole = cat({first, zeb::pzxdata(zeb::framed(0xFF, KIMAGE))});
    const TCase cases[] = {
        {"cut inside a block's body", Bytes(whole.begin(), whole.end() - 1), KCONTAINER_DAMAGED,
         at},
        {"cut inside a block's size", zeb::head(whole, at + 6), KCONTAINER_DAMAGED, at},
        {"DATA bits past the block", cat({first, overlong}), KCONTAINER_DAMAGED, at},
        {"DATA shorter than its fields", cat({first, zeb::pzxblock("DATA", {8, 0, 0, 0})}),
         KCONTAINER_DAMAGED, at},
        {"version 2", cat({zeb::pzxheader(2), zeb::pzxdata(zeb::framed(0xFF, KHEADERLESS))}),
         KCONTAINER_DAMAGED, 0},
        {"no header block", zeb::pzxdata(zeb::framed(0xFF, KHEADERLESS)), KCONTAINER_NOT, 0},
    };
    for (const TCase& c : cases) {
        TContainer out;
        EXPECT_EQ(pzxread(c.iTape, &out), c.iResult) << c.iName;
        EXPECT_EQ(out.iDamage.iOffset, c.iOffset) << c.iName;
        if (c.iResult == KCONTAINER_DAMAGED && c.iOffset != 0) {
            // The file before the damage is delivered.
            ASSERT_EQ(out.iEntries.size(), 1U) << c.iName;
            EXPECT_EQ(zeb::entrybytes(out, c.iTape, 1), KHEADERLESS) << c.iName;
        }
    }
}

} // namespace
