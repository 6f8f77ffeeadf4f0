// Snapshots: the memory of a .sna, and of the .z80 and .szx files that
// snapconv makes of it, with the source images planted in it found at their
// addresses with their exact bytes; the banks of 128K snapshots; and where
// damaged ones stop.
#include "snapshot.h"

#include "mediabuilder.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using zeb::Bytes;

const Bytes KIMAGE = zeb::buildimage(1, {"LOOP"}, {zeb::record(zeb::kinstr(0, 0xC9), 1, "back")});
const Bytes KOTHER = zeb::buildimage(1, {"START", "END"},
                                     {zeb::record(zeb::kinstr(0, 0x00), 1, "nothing"),
                                      zeb::record(zeb::kinstr(0, 0xED), 2, "runs: \xED\xED\xED")});

// Plants aImage at aAt in aTo.
void plant(Bytes* aTo, std::size_t aAt, const Bytes& aImage) {
    std::copy(aImage.begin(), aImage.end(), aTo->begin() + static_cast<std::ptrdiff_t>(aAt));
}

// 48K: one image across the boundary of banks 5 and 2 (0x7FF8), one at 0xF000.
// Runs of 0xED and of other bytes exercise the compression.
Bytes memory48() {
    Bytes memory(49152, 0);
    std::fill_n(memory.begin() + 0x100, 300, 0xED);
    std::fill_n(memory.begin() + 0x800, 7, 0x41);
    plant(&memory, 0x7FF8 - 0x4000, KIMAGE);
    plant(&memory, 0xF000 - 0x4000, KOTHER);
    return memory;
}

// 128K with bank 3 paged: the first image in bank 5, the second in bank 3 and
// again in bank 6, which is not paged.
std::vector<Bytes> banks128() {
    std::vector<Bytes> banks(8, Bytes(16384, 0));
    for (std::size_t i = 0; i < 8; ++i) {
        banks[i][0] = static_cast<std::uint8_t>(0xB0 + i); // tells the banks apart
    }
    plant(&banks[5], 0x2000, KIMAGE);
    plant(&banks[3], 0x0100, KOTHER);
    plant(&banks[6], 0x3000, KOTHER);
    return banks;
}

// The .sna converted by snapconv into aName (with its extension), with aFlag.
Bytes converted(const Bytes& aSna, const std::string& aName, const std::string& aFlag) {
    const std::string tool = zeb::findprogram("snapconv");
    EXPECT_FALSE(tool.empty()) << "snapconv (fuse-emulator-utils) is needed";
    const zeb::TScratchDir dir("snapshot");
    std::vector<std::string> args{tool};
    if (!aFlag.empty()) {
        args.push_back(aFlag);
    }
    const std::string out = (dir.iPath / aName).string();
    args.push_back(dir.file("in.sna", aSna));
    args.push_back(out);
    const zeb::TRun run = zeb::runprogram(args);
    EXPECT_EQ(run.iStatus, 0) << run.iErr;
    const std::string bytes = zeb::readfile(out);
    return {bytes.begin(), bytes.end()};
}

Bytes at(const Bytes& aRegion, std::size_t aOffset, std::size_t aSize) {
    if (aOffset + aSize > aRegion.size()) {
        return {};
    }
    return {aRegion.begin() + static_cast<std::ptrdiff_t>(aOffset),
            aRegion.begin() + static_cast<std::ptrdiff_t>(aOffset + aSize)};
}

using TReader = int (*)(std::span<const std::uint8_t>, TContainer*);

void expect48(TReader aRead, const Bytes& aIn, const char* aName) {
    TContainer out;
    ASSERT_EQ(aRead(aIn, &out), KCONTAINER_OK) << aName << ": " << out.iDamage.iWhat;
    ASSERT_EQ(out.iRegions.size(), 1U) << aName;
    EXPECT_EQ(out.iRegions[0].iAddress, 0x4000U) << aName;
    const Bytes memory = zeb::regionbytes(out, aIn, KREGION_MEMORY);
    EXPECT_EQ(memory, memory48()) << aName;
    EXPECT_EQ(at(memory, 0x7FF8 - 0x4000, KIMAGE.size()), KIMAGE) << aName;
}

void expect128(TReader aRead, const Bytes& aIn, const char* aName) {
    TContainer out;
    ASSERT_EQ(aRead(aIn, &out), KCONTAINER_OK) << aName << ": " << out.iDamage.iWhat;
    const std::vector<Bytes> banks = banks128();
    ASSERT_EQ(out.iRegions.size(), 9U) << aName;
    const Bytes memory = zeb::regionbytes(out, aIn, KREGION_MEMORY, 3);
    EXPECT_EQ(at(memory, 0x6000 - 0x4000, KIMAGE.size()), KIMAGE) << aName;
    EXPECT_EQ(at(memory, 0xC100 - 0x4000, KOTHER.size()), KOTHER) << aName;
    for (std::uint32_t bank = 0; bank < 8; ++bank) {
        EXPECT_EQ(zeb::regionbytes(out, aIn, KREGION_BANK, bank), banks[bank])
            << aName << " bank " << bank;
    }
    EXPECT_EQ(out.iRegions[1 + 6].iAddress, 0xC000U) << aName;
    EXPECT_EQ(out.iRegions[1 + 5].iAddress, 0x4000U) << aName;
}

// Each snapshot that snapconv writes of the .sna holds the same memory.
TEST(Snapshot, SnapconvConversionsHoldThePlantedImages) {
    const Bytes sna48 = zeb::buildsna48(memory48());
    const Bytes sna128 = zeb::buildsna128(banks128(), 3);
    expect48(snaread, sna48, "48K .sna");
    expect128(snaread, sna128, "128K .sna");
    struct TCase {
        const char* iName;
        TReader iRead;
        const char* iFile;
        const char* iFlag;
    };
    const TCase cases[] = {
        {".z80", z80read, "out.z80", ""},
        {".z80 uncompressed", z80read, "out.z80", "-n"},
        {".szx", szxread, "out.szx", ""},
        {".szx uncompressed", szxread, "out.szx", "-n"},
        {".szx compressed", szxread, "out.szx", "-c"},
    };
    for (const TCase& c : cases) {
        expect48(c.iRead, converted(sna48, c.iFile, c.iFlag), c.iName);
        expect128(c.iRead, converted(sna128, c.iFile, c.iFlag), c.iName);
    }
}

TEST(Snapshot, PagedBankFiveStandsTwiceInThe128kSna) {
    const Bytes sna = zeb::buildsna128(banks128(), 5);
    ASSERT_EQ(sna.size(), 147487U);
    TContainer out;
    ASSERT_EQ(snaread(sna, &out), KCONTAINER_OK);
    const Bytes memory = zeb::regionbytes(out, sna, KREGION_MEMORY, 5);
    EXPECT_EQ(at(memory, 0xE000 - 0x4000, KIMAGE.size()), KIMAGE);
    for (std::uint32_t bank = 0; bank < 8; ++bank) {
        EXPECT_EQ(zeb::regionbytes(out, sna, KREGION_BANK, bank), banks128()[bank]) << bank;
    }
}

// A 48K .z80 of its first page alone, as a 16K machine's would be: that bank
// comes out as a region of its own, with no memory region.
TEST(Snapshot, IncompleteMemoryGivesItsBanks) {
    const Bytes z80 = converted(zeb::buildsna48(memory48()), "out.z80", "");
    const std::uint32_t first = 32U + containerword(z80, 30);
    const Bytes cut = zeb::head(z80, first + 3U + containerword(z80, first));
    TContainer out;
    ASSERT_EQ(z80read(cut, &out), KCONTAINER_OK) << out.iDamage.iWhat;
    ASSERT_EQ(out.iRegions.size(), 1U);
    const TContainerRegion& region = out.iRegions[0];
    EXPECT_EQ(region.iKind, KREGION_BANK);
    EXPECT_EQ(zeb::regionbytes(out, cut, KREGION_BANK, region.iBank),
              at(memory48(), region.iAddress - 0x4000, 0x4000));
}

TEST(Snapshot, Z80Version1) {
    expect48(z80read, zeb::buildz80v1(memory48(), true), "compressed");
    expect48(z80read, zeb::buildz80v1(memory48(), false), "stored");
}

TEST(Snapshot, Z80UnpackRuns) {
    struct TCase {
        const char* iName;
        Bytes iIn;
        std::size_t iOut;
        std::int64_t iUsed;
        Bytes iExpected;
    };
    const TCase cases[] = {
        {"literals", {1, 2, 3}, 3, 3, {1, 2, 3}},
        {"a run", {0xED, 0xED, 4, 9, 7}, 5, 5, {9, 9, 9, 9, 7}},
        {"a single ED and the byte after it", {0xED, 0x00, 0xED}, 3, 3, {0xED, 0, 0xED}},
        {"stops when full", {1, 2, 3, 4}, 2, 2, {1, 2}},
        {"a run past the room", {0xED, 0xED, 4, 9}, 3, -1, {}},
        {"the end marker's run of none", {5, 0x00, 0xED, 0xED, 0x00}, 3, -1, {}},
        {"a run cut", {0xED, 0xED, 4}, 4, -1, {}},
        {"input ends first", {1}, 2, -1, {}},
    };
    for (const TCase& c : cases) {
        Bytes out(c.iOut);
        EXPECT_EQ(z80unpack(c.iIn, out), c.iUsed) << c.iName;
        if (c.iUsed >= 0) {
            EXPECT_EQ(out, c.iExpected) << c.iName;
        }
    }
}

// A damaged snapshot stops at the page it could not read; the banks before it
// are delivered.
TEST(Snapshot, DamageStopsAtItsPage) {
    const Bytes z80 = converted(zeb::buildsna128(banks128(), 3), "out.z80", "-c");
    const Bytes szx = converted(zeb::buildsna128(banks128(), 3), "out.szx", "-c");
    // The .z80's pages after its header; snapconv writes them by page number,
    // bank 0 (page 3) first.
    const std::uint32_t first = 32U + containerword(z80, 30);
    const std::uint32_t second = first + 3U + containerword(z80, first);
    // The .szx's first RAMP block.
    const auto ramp = static_cast<std::uint32_t>(
        std::search(szx.begin(), szx.end(), std::begin("RAMP"), std::end("RAMP") - 1) -
        szx.begin());
    struct TCase {
        const char* iName;
        TReader iRead;
        Bytes iIn;
        int iResult;
        std::uint32_t iOffset;
        std::size_t iBanks; // bank regions delivered before the damage
    };
    Bytes badPage = z80;
    // Bank 1's page said to be five bytes long, which cannot expand to 16K.
    badPage[second] = 5;
    badPage[second + 1] = 0;
    Bytes badRamp = szx;
    badRamp[ramp + 8 + 3 + 2] ^= 0x55;
    const TCase cases[] = {
        {".z80 cut in its second page", z80read, zeb::head(z80, second + 10), KCONTAINER_DAMAGED,
         second, 1},
        {".z80 page too short for 16K", z80read, badPage, KCONTAINER_DAMAGED, second, 1},
        {".z80 of an unknown machine", z80read, zeb::changed(z80, 34, 77), KCONTAINER_DAMAGED, 34,
         0},
        {".szx RAMP that does not inflate", szxread, badRamp, KCONTAINER_DAMAGED, ramp, 0},
        {".szx cut in a block", szxread, zeb::head(szx, ramp + 20), KCONTAINER_DAMAGED, ramp, 0},
        {".szx of another signature", szxread, Bytes(z80.begin(), z80.end()), KCONTAINER_NOT, 0, 0},
        {".sna of another size", snaread, Bytes(49180, 0), KCONTAINER_NOT, 0, 0},
        {".z80 version 1 cut", z80read,
         [] {
             const Bytes b = zeb::buildz80v1(memory48(), true);
             return Bytes(b.begin(), b.end() - 100);
         }(),
         KCONTAINER_DAMAGED, 30, 0},
    };
    for (const TCase& c : cases) {
        TContainer out;
        EXPECT_EQ(c.iRead(c.iIn, &out), c.iResult) << c.iName;
        EXPECT_EQ(out.iDamage.iOffset, c.iOffset) << c.iName;
        const auto delivered = static_cast<std::size_t>(std::count_if(
            out.iRegions.begin(), out.iRegions.end(),
            [](const TContainerRegion& aRegion) { return aRegion.iKind == KREGION_BANK; }));
        EXPECT_EQ(delivered, c.iBanks) << c.iName;
        if (c.iBanks != 0) {
            EXPECT_EQ(zeb::regionbytes(out, c.iIn, KREGION_BANK, 0), banks128()[0]) << c.iName;
        }
    }
}

} // namespace
