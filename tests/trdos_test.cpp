// TR-DOS: the catalogue of a .trd (scl2trd writes the disks), deleted entries,
// the files of an .scl and of a Hobeta file, and where damaged ones stop.
#include "trdos.h"

#include "mediabuilder.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using zeb::Bytes;

// A source image, a BASIC program and code of exactly two sectors.
std::vector<zeb::TTrdosFile> plantedfiles() {
    // 512 is two sectors of 256 bytes, so this file leaves no padding in its last sector and a
    // reader that rounds lengths wrongly shows up.
    Bytes exact(512);
    for (std::size_t i = 0; i < exact.size(); ++i) {
        // The cast keeps the low eight bits: i = 37 gives 260, stored as 4.
        exact[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    // The order is part of the contract: the tests below take files by index and expect entry 1 to
    // be SOURCE, entry 2 boot and entry 3 TWO\SECT.
    return {
        {"SOURCE", 'C', 0x8000,
         zeb::buildimage(1, {"LOOP"}, {zeb::record(zeb::kinstr(0, 0xC9), 1, "back")})},
        {"boot", 'B', 10, Bytes{0x00, 0x0A, 0x05, 0x00, 0xF9, 0xC0, 0x30, 0x0E, 0x0D}},
        {"TWO\\SECT", 'C', 0xC000, exact},
    };
}

// The .trd that scl2trd makes of an .scl of the files.
Bytes trdof(const std::vector<zeb::TTrdosFile>& aFiles) {
    const std::string tool = zeb::findprogram("scl2trd");
    // An ASSERT_ macro returns without a value, which a function returning Bytes can't do, so a
    // failure here is only recorded and the run goes on.
    EXPECT_FALSE(tool.empty()) << "scl2trd (fuse-emulator-utils) is needed";
    const zeb::TScratchDir dir("trdos");
    const std::string scl = dir.file("in.scl", zeb::buildscl(aFiles));
    const std::string trd = (dir.iPath / "out.trd").string();
    const zeb::TRun run = zeb::runprogram({tool, scl, trd});
    EXPECT_EQ(run.iStatus, 0) << run.iErr;
    const std::string bytes = zeb::readfile(trd);
    return {bytes.begin(), bytes.end()};
}

std::string list(int (*aRead)(std::span<const std::uint8_t>, TContainer*), const Bytes& aIn) {
    TContainer out;
    const int result = aRead(aIn, &out);
    // The reader reports its result twice, as return value and in the container; every listing
    // test thus also checks that the two agree.
    EXPECT_EQ(result, out.iResult);
    return zeb::containerlist(out, aIn);
}

void expectplanted(int (*aRead)(std::span<const std::uint8_t>, TContainer*), const Bytes& aIn) {
    TContainer out;
    // A fatal failure leaves only this helper: the calling test goes on with its own checks.
    ASSERT_EQ(aRead(aIn, &out), KCONTAINER_OK);
    const std::vector<zeb::TTrdosFile> files = plantedfiles();
    // The count must match before the loop, which takes an entry for each planted file.
    ASSERT_EQ(out.iEntries.size(), files.size());
    for (std::uint32_t i = 0; i < files.size(); ++i) {
        // Entries are numbered from 1 and the vector from 0, hence i + 1 beside files[i].
        EXPECT_EQ(zeb::entrybytes(out, aIn, i + 1), files[i].iBytes) << files[i].iName;
    }
}

TEST(Trdos, SclFilesComeOutWithTheirBytes) {
    const Bytes scl = zeb::buildscl(plantedfiles());
    expectplanted(sclread, scl);
    const std::string size = std::to_string(plantedfiles()[0].iBytes.size());
    // The number after "file" is the offset of the catalogue entry, 9 + 14 * k: 9, 23 and 37. The
    // single backslash of the name is listed doubled, which the C++ literal doubles again.
    EXPECT_EQ(list(sclread, scl), "1 file 9 SOURCE.C code 32768 " + size + " ok " + size +
                                      "\n"
                                      "2 file 23 boot.B program - 9 ok 9\n"
                                      "3 file 37 TWO\\\\SECT.C code 49152 512 ok 512\n"
                                      "ok\n");
}

TEST(Trdos, Scl2trdDiskListsItsCatalogue) {
    const Bytes trd = trdof(plantedfiles());
    // A full disk is 2560 sectors of 256 bytes, 655360 in all, however little the files fill.
    ASSERT_EQ(trd.size(), 655360U);
    expectplanted(trdread, trd);
    const std::string size = std::to_string(plantedfiles()[0].iBytes.size());
    // Catalogue entries are 16 bytes apart, at 0, 16 and 32. The check column holds "-" where the
    // .scl, which carries a sum, has "ok".
    EXPECT_EQ(list(trdread, trd), "1 disk 0 SOURCE.C code 32768 " + size + " - " + size +
                                      "\n"
                                      "2 disk 16 boot.B program - 9 - 9\n"
                                      "3 disk 32 TWO\\\\SECT.C code 49152 512 - 512\n"
                                      "region sectors 0 0 655360\n"
                                      "ok\n");
}

// The test builder's short .trd holds its files where scl2trd puts them.
TEST(Trdos, ShortImageListsAsScl2trdsDisk) {
    const Bytes built = zeb::buildtrd(plantedfiles());
    const Bytes converted = trdof(plantedfiles());
    // std::equal below is given no end for the second range, so the converted disk must be at
    // least as long as the built one.
    ASSERT_LT(built.size(), converted.size());
    constexpr std::ptrdiff_t KDATA = std::ptrdiff_t{16} * 256; // track 1 on
    EXPECT_TRUE(std::equal(built.begin() + KDATA, built.end(), converted.begin() + KDATA));
    const std::string full = list(trdread, converted);
    std::string shortened = list(trdread, built);
    const std::string region = "region sectors 0 0 ";
    // The region line holds the image's size, which differs between the two, so both texts are cut
    // before it and only the file lines are compared.
    EXPECT_EQ(shortened.replace(shortened.find(region), std::string::npos, ""),
              full.substr(0, full.find(region)));
}

TEST(Trdos, DeletedEntryKeepsItsSectors) {
    Bytes trd = trdof(plantedfiles());
    trd[16] = 0x01; // the second entry deleted as TR-DOS marks it
    TContainer out;
    ASSERT_EQ(trdread(trd, &out), KCONTAINER_OK);
    // A deleted entry still counts, so the file after it keeps its number.
    ASSERT_EQ(out.iEntries.size(), 3U);
    EXPECT_EQ(out.iEntries[1].iHow, KHOW_DELETED);
    EXPECT_EQ(out.iEntries[2].iHow, KHOW_DISK);
    // Only the first byte of the name was changed; start sector and length still lead to the data.
    EXPECT_EQ(zeb::entrybytes(out, trd, 2), plantedfiles()[1].iBytes);
}

// Each damage, and what the reader still delivers before it.
TEST(Trdos, DamageStopsAtItsOffset) {
    const Bytes trd = trdof(plantedfiles());
    const Bytes scl = zeb::buildscl(plantedfiles());
    struct TCase {
        const char* iName;
        int (*iRead)(std::span<const std::uint8_t>, TContainer*);
        // Makes the damaged copy when its case runs; the lambdas hold trd and scl by reference, so
        // both must outlive the table.
        std::function<Bytes()> iBytes;
        int iResult;
        // Expected iDamage.iOffset; 0 where the input is not taken for the format at all.
        std::uint32_t iOffset;
        // Number of files still delivered; a fault in the disk's information sector, as at 8 * 256
        // + 0xE3, leaves all three.
        std::size_t iEntries;
    };
    const TCase cases[] = {
        {"trd cut inside the third file", trdread,
         [&] {
             // The third file's sectors start after the first two files'.
             const std::uint32_t first = (trd[47] * 16U + trd[46]) * 256U;
             // Bytes 46 and 47 are the third entry's first sector and track. With one sector for
             // each earlier file from track 1 on, first is (1 * 16 + 2) * 256 = 4608; the cut at
             // 4908 falls in the file's second sector, yet the damage is reported at its catalogue
             // entry, 32.
             return zeb::head(trd, first + 300);
         },
         KCONTAINER_DAMAGED, 32, 2},
        {"trd entry's first sector 16", trdread, [&] { return zeb::changed(trd, 16 + 14, 16); },
         KCONTAINER_DAMAGED, 16, 1},
        {"trd without the TR-DOS id", trdread, [&] { return zeb::changed(trd, 8 * 256 + 0xE7, 0); },
         KCONTAINER_NOT, 0, 0},
        {"trd of disk type 0x20", trdread, [&] { return zeb::changed(trd, 8 * 256 + 0xE3, 0x20); },
         KCONTAINER_DAMAGED, 8 * 256 + 0xE3, 3},
        {"trd counting 129 files", trdread, [&] { return zeb::changed(trd, 8 * 256 + 0xE4, 129); },
         KCONTAINER_DAMAGED, 8 * 256 + 0xE4, 3},
        {"trd shorter than nine sectors", trdread, [&] { return zeb::head(trd, 2303); },
         KCONTAINER_NOT, 0, 0},
        {"scl cut in its catalogue", sclread, [&] { return zeb::head(scl, 30); },
         KCONTAINER_DAMAGED, 30, 0},
        {"scl cut in the second file", sclread,
         [&] { return zeb::head(scl, 9 + 3 * 14 + 256 + 100); }, KCONTAINER_DAMAGED,
         9 + 3 * 14 + 256, 1},
        {"scl of another signature", sclread, [&] { return zeb::changed(scl, 0, 's'); },
         KCONTAINER_NOT, 0, 0},
    };
    for (const TCase& c : cases) {
        const Bytes in = c.iBytes();
        TContainer out;
        // EXPECT_ rather than ASSERT_ lets the remaining cases run after a failure, and the case's
        // name tells which one failed.
        EXPECT_EQ(c.iRead(in, &out), c.iResult) << c.iName;
        EXPECT_EQ(out.iDamage.iOffset, c.iOffset) << c.iName;
        EXPECT_EQ(out.iEntries.size(), c.iEntries) << c.iName;
        for (std::uint32_t i = 0; i < out.iEntries.size(); ++i) {
            // Whatever comes before the damage must be whole, not merely listed.
            EXPECT_EQ(zeb::entrybytes(out, in, i + 1), plantedfiles()[i].iBytes) << c.iName;
        }
    }
}

TEST(Trdos, SclSumVerdict) {
    Bytes scl = zeb::buildscl(plantedfiles());
    TContainer out;
    // The last four bytes are the sum, so this flip spoils the sum and leaves the files' data
    // intact.
    scl[scl.size() - 1] ^= 1;
    ASSERT_EQ(sclread(scl, &out), KCONTAINER_OK);
    EXPECT_EQ(out.iEntries[0].iBadSums, KSUM_BAD_DATA);
    // Without its sum the files are delivered unchecked.
    scl.resize(scl.size() - 4);
    ASSERT_EQ(sclread(scl, &out), KCONTAINER_OK);
    EXPECT_FALSE(out.iEntries[0].iChecked);
    // The third file's data ends right where the sum began, so this would catch a reader that
    // still set four bytes aside.
    EXPECT_EQ(zeb::entrybytes(out, scl, 3), plantedfiles()[2].iBytes);
}

TEST(Trdos, HobetaFileAndItsChecksum) {
    const zeb::TTrdosFile file = plantedfiles()[0];
    Bytes hobeta = zeb::buildhobeta(file);
    const std::string size = std::to_string(file.iBytes.size());
    EXPECT_EQ(list(hobetaread, hobeta),
              "1 file 0 SOURCE.C code 32768 " + size + " ok " + size + "\nok\n");
    TContainer out;
    ASSERT_EQ(hobetaread(hobeta, &out), KCONTAINER_OK);
    EXPECT_EQ(zeb::entrybytes(out, hobeta, 1), file.iBytes);

    // A header of zeros sums to the 105 that the byte positions add.
    const std::uint8_t zeros[15] = {};
    // The positions run from 0 to 14, and 14 * 15 / 2 = 105.
    EXPECT_EQ(hobetasum(zeros), 105);

    // A wrong checksum is a verdict, not a reason to drop the file.
    hobeta[15] ^= 0xFF;
    ASSERT_EQ(hobetaread(hobeta, &out), KCONTAINER_OK);
    EXPECT_EQ(out.iEntries[0].iBadSums, KSUM_BAD_HEADER);
    EXPECT_EQ(zeb::entrybytes(out, hobeta, 1), file.iBytes);

    // Keeps the 17-byte header and ten bytes of data; the damage is then placed at 17, where the
    // data starts, not at the cut.
    hobeta.resize(17 + 10);
    EXPECT_EQ(hobetaread(hobeta, &out), KCONTAINER_DAMAGED);
    EXPECT_EQ(out.iDamage.iOffset, 17U);
}

} // namespace
