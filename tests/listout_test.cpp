// The listing writer: what is written in place comes out whole and in order
// across drains, to a text or a stream, and a failed write is never lost.
#include "image.h"
#include "imagebuilder.h"
#include "lineparser.h"
#include "listout.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Writes a text as lines are written, in place: rooms of at most aRoom bytes,
// each filled and committed.
void put(std::string_view aText, std::size_t aRoom = 512) {
    while (!aText.empty()) {
        const std::size_t part = std::min(aText.size(), aRoom);
        char* const p = outreserve(aRoom);
        std::memcpy(p, aText.data(), part);
        outcommit(p + part);
        aText.remove_prefix(part);
    }
}

// Texts in rooms of every size up to the largest a line takes, so that rooms
// fall at every place of the buffer and drains come before many of them.
std::string writepieces() {
    std::string expected;
    std::size_t room = 1;
    for (int i = 0; i < 6000; ++i) {
        std::string text(room - (i % 3 == 0 ? 0 : room / 2), static_cast<char>('a' + i % 26));
        put(text, room);
        expected += text;
        room = room % KLINE_ROOM + 1;
        if (expected.size() > 3 * KOUT_BUFFER_SIZE) {
            break;
        }
    }
    // A room that takes what is left of the buffer to the byte, then one more.
    const std::size_t left = KOUT_BUFFER_SIZE - iOut.iUsed;
    put(std::string(left, 'x'), left);
    put("y", 1);
    return expected + std::string(left, 'x') + "y";
}

TEST(Listout, CaptureGetsEveryRoomInOrder) {
    std::string listing;
    outcapture(&listing);
    const std::string expected = writepieces();
    EXPECT_EQ(outflush(), 0);
    EXPECT_TRUE(listing == expected) << listing.size() << " bytes, expected " << expected.size();
    outcapture(nullptr);
}

// A room is given where the buffer has it to the byte, and the buffer drains
// first exactly when it has not. That the room ends inside the buffer the
// listing alone cannot show: the guard bytes after the buffer would take an
// overrun, and the drain would hand them on with the rest.
TEST(Listout, RoomDrainsTheBufferExactlyWhenItWouldNotFit) {
    for (const std::size_t room : {std::size_t{1}, KLINE_ROOM, KOUT_BUFFER_SIZE}) {
        // Free bytes left in the buffer: one more than the room, as many, one fewer.
        for (const std::size_t free : {room + 1, room, room - 1}) {
            if (free > KOUT_BUFFER_SIZE) {
                continue;
            }
            const std::size_t used = KOUT_BUFFER_SIZE - free;
            SCOPED_TRACE(testing::Message() << "room " << room << ", " << free << " bytes free");
            std::string listing;
            outcapture(&listing);
            put(std::string(used, 'u'), used);
            ASSERT_EQ(iOut.iUsed, used);
            char* const p = outreserve(room);
            EXPECT_EQ(listing.size(), free < room ? used : 0);
            EXPECT_LE(static_cast<std::size_t>(p - iOutBuffer) + room, KOUT_BUFFER_SIZE);
            outcommit(p);
            outcapture(nullptr);
        }
    }
}

// A debug build stops a line that wrote past its room, even one whose end
// lies inside the room, and a line whose end lies past it.
TEST(ListoutDeathTest, WritingPastTheRoomStopsADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "the room is checked in debug builds only";
#else
    std::string listing;
    outcapture(&listing);
    EXPECT_DEATH(
        {
            char* const p = outreserve(8);
            std::memcpy(p, "123456789", 9);
            outcommit(p + 8);
        },
        "outguardintact");
    EXPECT_DEATH(
        {
            char* const p = outreserve(8);
            outcommit(p + 9);
        },
        "iRoomEnd");
    outcapture(nullptr);
#endif
}

// Short pieces take a copy of their own; every length, at every offset of an
// eight-byte word, must arrive exactly and nothing past it.
TEST(Listout, ShortCopiesOfEveryLengthAreExact) {
    const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t length = 0; length <= 16; ++length) {
            std::string to(32, '.');
            outshortcopy(to.data() + offset, source.data() + offset, length);
            EXPECT_EQ(to, std::string(offset, '.') + source.substr(offset, length) +
                              std::string(32 - offset - length, '.'))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST(Listout, SwitchingTargetsDrainsFirst) {
    std::string first;
    std::string second;
    outcapture(&first);
    put("one");
    outcapture(nullptr);
    put("dropped");
    outcapture(&second);
    put("two");
    EXPECT_EQ(outflush(), 0);
    EXPECT_EQ(first, "one");
    EXPECT_EQ(second, "two");
    outcapture(nullptr);
}

TEST(Listout, StreamGetsTheSameBytesBufferedOrNot) {
    for (const int mode : {_IONBF, _IOFBF}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::setvbuf(file, nullptr, mode, 4096), 0);
        outopen(file);
        const std::string expected = writepieces();
        EXPECT_EQ(outflush(), 0);
        outcapture(nullptr);
        std::rewind(file);
        std::string got(expected.size() + 1, '\0');
        got.resize(std::fread(got.data(), 1, got.size(), file));
        EXPECT_EQ(got, expected) << "buffering mode " << mode;
        EXPECT_EQ(std::fclose(file), 0);
    }
}

TEST(Listout, FailedWriteStaysReported) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    for (const int mode : {_IONBF, _IOFBF}) {
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        ASSERT_EQ(std::setvbuf(full, nullptr, mode, 4096), 0);
        outopen(full);
        // Small enough to sit in the buffer until the flush.
        put("nop\n");
        EXPECT_EQ(outflush(), -1) << "buffering mode " << mode;
        // A drain that fails drops the rest: later lines cannot undo it.
        (void)writepieces();
        EXPECT_EQ(outflush(), -1) << "buffering mode " << mode;
        (void)std::fclose(full);
        std::string listing;
        outcapture(&listing);
        put("ok");
        EXPECT_EQ(outflush(), 0);
        EXPECT_EQ(listing, "ok");
        outcapture(nullptr);
    }
}

// An image whose listing fills the buffer several times over.
zeb::Bytes largeimage() {
    std::vector<zeb::Bytes> records;
    for (unsigned i = 0; i < 40000; ++i) {
        const auto n = static_cast<std::uint16_t>(i);
        records.push_back(zeb::record(
            zeb::klist(5, {zeb::estr("Hello"), zeb::expr(zeb::odec(n)), zeb::expr(zeb::ohex(n))}),
            i % 5 == 0 ? 1 : zeb::KNO_LABEL, i % 3 == 0 ? "a comment" : ""));
    }
    records.push_back(zeb::record(zeb::kend()));
    return zeb::buildimage(1, {"LABEL"}, records);
}

class ListoutProgram : public testing::Test {
  protected:
    zeb::TScratchDir iScratch{"korvel-listout"};
    const fs::path& iDir = iScratch.iPath;
    std::string iImage = iScratch.file("large.zeb", largeimage());
};

TEST_F(ListoutProgram, FileGetsTheListingWhole) {
    zeb::Bytes image = largeimage();
    std::string expected;
    outcapture(&expected);
    ASSERT_EQ(parsesource(image.data(), static_cast<std::uint32_t>(image.size())), 0);
    ASSERT_EQ(outflush(), 0);
    outcapture(nullptr);
    ASSERT_GT(expected.size(), 4 * KOUT_BUFFER_SIZE);

    const std::string path = (iDir / "large.lst").string();
    const zeb::TRun run = zeb::runprogram({KORVEL_PROGRAM, iImage}, path);
    EXPECT_EQ(run.iStatus, 0);
    const std::string got = zeb::readfile(path);
    EXPECT_TRUE(got == expected) << "listing of " << got.size() << " bytes, expected "
                                 << expected.size();
}

TEST_F(ListoutProgram, FullDeviceIsAnOutputError) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const zeb::TRun run = zeb::runprogram({KORVEL_PROGRAM, iImage}, "/dev/full");
    EXPECT_EQ(run.iStatus, 253);
    EXPECT_EQ(run.iErr, zeb::KBANNER + "korvel: error: output write error!!!\n");
}

} // namespace
