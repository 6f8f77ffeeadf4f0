// CPC-style disk images with the +3DOS filesystem: disks that libdsk's
// dskform formats and cpmtools' cpmcp fills, standard and extended, each file
// out with its exact bytes (its PLUS3DOS header read and checked), erased
// files, the sectors in logical order as dsktrans writes them, and where
// damaged disks stop.
#include "dsk.h"

#include "mediabuilder.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zeb::Bytes;

const Bytes KIMAGE = zeb::buildimage(1, {"LOOP"}, {zeb::record(zeb::kinstr(0, 0xC9), 1, "back")});

Bytes pattern(std::size_t aSize, unsigned aSeed) {
    Bytes out(aSize);
    for (std::size_t i = 0; i < aSize; ++i) {
        out[i] = static_cast<std::uint8_t>((i * 31 + aSeed) ^ (i >> 8U));
    }
    return out;
}

// The files planted: the source image with a +3DOS header, a code file that
// spans three extents (40000 bytes), a plain CP/M file of 300 bytes (cpmcp
// fills its last record with zeros), and one that is erased again.
struct TPlanted {
    std::string iName; // as cpmcp names it: user 0
    Bytes iFile;       // the bytes written
};
std::vector<TPlanted> planted() {
    return {
        {"SOURCE.ZEB", zeb::plus3file(3, 0x8000, KIMAGE)},
        {"BIG.BIN", zeb::plus3file(3, 0x6000, pattern(40000, 5))},
        {"PLAIN.TXT", pattern(300, 9)},
        {"GONE.BIN", zeb::plus3file(3, 0xC000, pattern(2000, 11))},
    };
}

std::string tool(const char* aName) {
    std::string path = zeb::findprogram(aName);
    EXPECT_FALSE(path.empty()) << aName << " (libdsk-utils, cpmtools) is needed";
    return path;
}

void run(const std::vector<std::string>& aArgs) {
    const zeb::TRun result = zeb::runprogram(aArgs);
    ASSERT_EQ(result.iStatus, 0) << aArgs[0] << ": " << result.iErr;
}

// A +3 disk of the image type aType (dsk or edsk) with the files planted and
// the last one erased; and the sectors in logical order, as dsktrans writes
// them.
struct TDisk {
    Bytes iImage;
    Bytes iLogical;
};
TDisk makedisk(const std::string& aType) {
    const zeb::TScratchDir dir("dsk");
    const std::string image = (dir.iPath / "disk.dsk").string();
    run({tool("dskform"), "-type", aType, "-format", "pcw180", image});
    for (const TPlanted& file : planted()) {
        run({tool("cpmcp"), "-f", "pcw", "-T", aType, image, dir.file("planted", file.iFile),
             "0:" + file.iName});
    }
    run({tool("cpmrm"), "-f", "pcw", "-T", aType, image, "0:GONE.BIN"});
    const std::string logical = (dir.iPath / "disk.raw").string();
    run({tool("dsktrans"), "-itype", aType, "-otype", "logical", image, logical});
    const std::string bytes = zeb::readfile(image);
    const std::string sectors = zeb::readfile(logical);
    return {{bytes.begin(), bytes.end()}, {sectors.begin(), sectors.end()}};
}

TEST(Dsk, Plus3FilesComeOutWithTheirBytes) {
    for (const char* type : {"dsk", "edsk"}) {
        const TDisk disk = makedisk(type);
        TContainer out;
        ASSERT_EQ(dskread(disk.iImage, &out), KCONTAINER_OK) << type << ": " << out.iDamage.iWhat;
        const std::string image = std::to_string(KIMAGE.size());
        // The directory's entries are in the first block after the reserved
        // track (offset 256 + 4864 + 256); BIG.BIN takes three of them.
        EXPECT_EQ(zeb::containerlist(out, disk.iImage),
                  "1 disk 5376 SOURCE.ZEB code 32768 " + image + " ok " + image +
                      "\n"
                      "2 disk 5408 BIG.BIN code 24576 40000 ok 40000\n"
                      "3 disk 5504 PLAIN.TXT cpm - - - 384\n"
                      "4 deleted 5536 GONE.BIN code 49152 2000 ok 2000\n"
                      "region sectors 0 0 184320\n"
                      "ok\n")
            << type;
        const std::vector<TPlanted> files = planted();
        EXPECT_EQ(zeb::entrybytes(out, disk.iImage, 1), KIMAGE) << type;
        EXPECT_EQ(zeb::entrybytes(out, disk.iImage, 2), pattern(40000, 5)) << type;
        Bytes plain = files[2].iFile;
        plain.resize(384, 0x00);
        EXPECT_EQ(zeb::entrybytes(out, disk.iImage, 3), plain) << type;
        EXPECT_EQ(zeb::entrybytes(out, disk.iImage, 4), pattern(2000, 11)) << type;
        EXPECT_EQ(zeb::regionbytes(out, disk.iImage, KREGION_SECTORS), disk.iLogical) << type;
        EXPECT_EQ(out.iRegions[0].iSectors, 360U) << type;
        EXPECT_EQ(out.iRegions[0].iSectorSize, 512U) << type;
    }
}

// The PCW's 720K format, two sides of 80 tracks with 2K blocks: more than
// 256 blocks, so each directory entry names eight of them in 16-bit words.
TEST(Dsk, DoubleSidedDiskOfWideBlockNumbers) {
    const zeb::TScratchDir dir("dsk720");
    const std::string image = (dir.iPath / "disk.dsk").string();
    run({tool("dskform"), "-type", "edsk", "-format", "pcw720", image});
    const Bytes big = zeb::plus3file(3, 0x6000, pattern(40000, 5));
    const Bytes source = zeb::plus3file(3, 0x8000, KIMAGE);
    run({tool("cpmcp"), "-f", "cf2dd", "-T", "edsk", image, dir.file("big", big), "0:BIG.BIN"});
    run({tool("cpmcp"), "-f", "cf2dd", "-T", "edsk", image, dir.file("source", source),
         "0:SOURCE.ZEB"});
    const std::string text = zeb::readfile(image);
    const Bytes disk(text.begin(), text.end());
    TContainer out;
    ASSERT_EQ(dskread(disk, &out), KCONTAINER_OK) << out.iDamage.iWhat;
    ASSERT_EQ(out.iEntries.size(), 2U);
    EXPECT_EQ(zeb::entrybytes(out, disk, 1), pattern(40000, 5));
    EXPECT_EQ(zeb::entrybytes(out, disk, 2), KIMAGE);
    EXPECT_EQ(out.iRegions[0].iSectors, 160U * 9U);
}

TEST(Dsk, Plus3HeaderChecksumIsAVerdict) {
    TDisk disk = makedisk("dsk");
    // SOURCE.ZEB's first block is block 2, the first after the directory:
    // sectors 5 and 6 of track 1, after the disk's and the track's information.
    const std::size_t header = 256 + (256 + 9 * 512) + 256 + 4 * 512;
    ASSERT_EQ(Bytes(disk.iImage.begin() + static_cast<std::ptrdiff_t>(header),
                    disk.iImage.begin() + static_cast<std::ptrdiff_t>(header) + 8),
              Bytes({'P', 'L', 'U', 'S', '3', 'D', 'O', 'S'}));
    disk.iImage[header + 127] ^= 1;
    TContainer out;
    ASSERT_EQ(dskread(disk.iImage, &out), KCONTAINER_OK);
    EXPECT_EQ(out.iEntries[0].iBadSums, KSUM_BAD_HEADER);
    EXPECT_EQ(zeb::entrybytes(out, disk.iImage, 1), KIMAGE);
    EXPECT_EQ(out.iEntries[1].iBadSums, 0U);
}

// Small disks of other layouts, from their own format records, their sectors
// listed out of order: three tracks of nine 512-byte sectors, which dsktrans
// reads in the same logical order, and five of four 256-byte sectors.
TEST(Dsk, LayoutFromTheFormatRecordAndSectorOrder) {
    const Bytes file = zeb::plus3file(3, 0x8000, KIMAGE);
    const std::vector<zeb::TPlus3File> files{{"SOURCE", "ZEB", file},
                                             {"PLAIN", "", pattern(1500, 3)}};
    Bytes plain = pattern(1500, 3);
    plain.resize(1536, 0);
    struct TLayoutCase {
        std::uint32_t iTracks;
        std::uint32_t iSectors;
        std::uint8_t iSizeCode;
        bool iExtended;
    };
    for (const TLayoutCase& c : {TLayoutCase{3, 9, 2, false}, TLayoutCase{3, 9, 2, true},
                                 TLayoutCase{5, 4, 1, false}, TLayoutCase{5, 4, 1, true}}) {
        const std::string name = std::to_string(c.iSectors) + (c.iExtended ? " edsk" : " dsk");
        const Bytes logical = zeb::plus3disk(c.iTracks, c.iSectors, c.iSizeCode, files);
        const Bytes image = zeb::builddsk(c.iExtended, c.iSectors, c.iSizeCode, logical);
        TContainer out;
        ASSERT_EQ(dskread(image, &out), KCONTAINER_OK) << name << ": " << out.iDamage.iWhat;
        EXPECT_EQ(zeb::regionbytes(out, image, KREGION_SECTORS), logical) << name;
        ASSERT_EQ(out.iEntries.size(), 2U) << name;
        EXPECT_EQ(zeb::entrybytes(out, image, 1), KIMAGE) << name;
        EXPECT_EQ(zeb::entrybytes(out, image, 2), plain) << name;
        if (c.iSectors != 9) {
            continue; // libdsk takes no format record of 256-byte sectors
        }
        const zeb::TScratchDir dir("dsk");
        const std::string raw = (dir.iPath / "disk.raw").string();
        run({tool("dsktrans"), "-itype", c.iExtended ? "edsk" : "dsk", "-otype", "logical",
             dir.file("disk.dsk", image), raw});
        const std::string sectors = zeb::readfile(raw);
        EXPECT_EQ(Bytes(sectors.begin(), sectors.end()), logical) << name;
    }
}

TEST(Dsk, DamageStopsAtItsOffset) {
    const TDisk disk = makedisk("edsk");
    const Bytes& image = disk.iImage;
    constexpr std::uint32_t KTRACK = 256 + 9 * 512;
    struct TCase {
        const char* iName;
        Bytes iIn;
        int iResult;
        std::uint32_t iOffset;
        std::size_t iEntries;
    };
    const TCase cases[] = {
        // Track 3 holds BIG.BIN's blocks; SOURCE.ZEB's lie before it.
        {"cut inside track 3", zeb::head(image, 256 + 3 * KTRACK + 700), KCONTAINER_DAMAGED,
         256 + 3 * KTRACK, 1},
        {"track 2 without its Track-Info", zeb::changed(image, 256 + 2 * KTRACK, 'X'),
         KCONTAINER_DAMAGED, 256 + 2 * KTRACK, 1},
        // BIG.BIN's first entry names block 200, past the 175 of the disk.
        {"a block past the disk", zeb::changed(image, 256 + KTRACK + 256 + 32 + 16, 200),
         KCONTAINER_DAMAGED, 5408, 1},
        // ... and block 2, which SOURCE.ZEB's entry names.
        {"a block named twice", zeb::changed(image, 256 + KTRACK + 256 + 32 + 16, 2),
         KCONTAINER_DAMAGED, 5408, 1},
        {"another signature", zeb::changed(image, 0, 'm'), KCONTAINER_NOT, 0, 0},
    };
    for (const TCase& c : cases) {
        TContainer out;
        EXPECT_EQ(dskread(c.iIn, &out), c.iResult) << c.iName;
        EXPECT_EQ(out.iDamage.iOffset, c.iOffset) << c.iName;
        ASSERT_EQ(out.iEntries.size(), c.iEntries) << c.iName;
        if (c.iEntries != 0) {
            EXPECT_EQ(zeb::entrybytes(out, c.iIn, 1), KIMAGE) << c.iName;
        }
    }
}

} // namespace
