// korvel-tape held to an independent reader of tapes, Debian's
// fuse-emulator-utils: tapeconv turns each whole .tzx of the test set into a
// .tap, whose files must be the same as the .tzx's; tzxlist must list the
// blocks that korvel-tape's list stands for, with the same lengths, headers
// and checksum verdicts; and a wrapped image must be a code file to both.
#include "imagebuilder.h"
#include "runprogram.h"
#include "scratch.h"
#include "tapebuilder.h"

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zeb::Bytes;

// One data-carrying block as a line of text: its length, and for a header its
// type, name, length and start; then its checksum verdict, or - where the
// lister gives none.
std::string blockline(std::size_t aLength, const std::string& aHeader, const std::string& aSum) {
    return std::to_string(aLength) + (aHeader.empty() ? "" : " " + aHeader) + " " + aSum + "\n";
}

// Whether the line begins with the prefix and a number in the base follows it,
// which is then in aValue.
bool numberafter(const std::string& aLine, std::string_view aPrefix, int aBase, unsigned* aValue) {
    if (!aLine.starts_with(aPrefix)) {
        return false;
    }
    const char* end = aLine.data() + aLine.size();
    return std::from_chars(aLine.data() + aPrefix.size(), end, *aValue, aBase).ec == std::errc{};
}

// The data-carrying blocks that tzxlist shows, each as blockline writes it.
std::string tzxlistblocks(const std::string& aListing) {
    std::istringstream in(aListing);
    std::string out;
    std::string line;
    unsigned id = 0;
    std::size_t length = 0;
    std::string header;
    bool open = false;
    const auto close = [&](const std::string& aSum) {
        if (open) {
            out += blockline(length, header, aSum);
        }
        open = false;
        header.clear();
    };
    while (std::getline(in, line)) {
        unsigned value = 0;
        if (numberafter(line, "  Block type 0x", 16, &value)) {
            close("-");
            id = value;
            open = id == 0x10 || id == 0x11 || id == 0x14;
        } else if (numberafter(line, "  Block length: ", 10, &value) ||
                   numberafter(line, "  Data length: ", 10, &value)) {
            length = value;
        } else if (line.starts_with("  Raw header: ")) {
            // 03 | 73 75 6d 20 ... | d3 00 | 00 80 | 00 80
            std::istringstream raw(line.substr(14));
            std::vector<unsigned> bytes;
            for (std::string word; raw >> word;) {
                if (word != "|") {
                    bytes.push_back(static_cast<unsigned>(std::stoul(word, nullptr, 16)));
                }
            }
            if (bytes.size() != 17) {
                ADD_FAILURE() << "raw header of " << bytes.size() << " bytes: " << line;
                continue;
            }
            constexpr const char* KTYPES[] = {"program", "numbers", "chars", "code"};
            std::string name(bytes.begin() + 1, bytes.begin() + 11);
            name.erase(name.find_last_not_of(' ') + 1);
            header = std::string(bytes[0] < 4 ? KTYPES[bytes[0]] : "other") + " " + name + " " +
                     std::to_string(bytes[11] + 256 * bytes[12]) + " " +
                     std::to_string(bytes[13] + 256 * bytes[14]);
        } else if (line.find("  Checksum: ") == 0) {
            close(line.find("(PASS)") != std::string::npos ? "ok" : "bad");
        }
    }
    close("-");
    return out;
}

// The blocks that korvel-tape's list stands for: a header block of 19 bytes
// and a data block of the data and two more, each as blockline writes it.
// Columns: N OFFSET DATA TYPE NAME LENGTH START CHECK IMAGE.
std::string listblocks(const std::string& aList, bool aSums) {
    std::istringstream in(aList);
    std::string out;
    std::string line;
    std::getline(in, line); // the titles
    while (std::getline(in, line)) {
        std::istringstream columns(line);
        std::string n, offset, data, type, name, length, start, check, image;
        columns >> n >> offset >> data >> type >> name >> length >> start >> check >> image;
        if (type != "headerless") {
            // The fixtures' headers give their data's length and start.
            out += blockline(19, type + " " + name + " " + length + " " + start,
                             !aSums ? "-"
                             : check.find("header") != std::string::npos || check == "bad-both"
                                 ? "bad"
                                 : "ok");
        }
        if (length != "-") {
            const bool bad = check == "bad-data" || check == "bad-both";
            out += blockline(std::stoul(length) + 2, "", !aSums ? "-" : bad ? "bad" : "ok");
        }
    }
    return out;
}

// Keeps each block's checksum verdict only where the other has one too.
std::string sumswhereboth(const std::string& aBlocks, const std::string& aOther) {
    std::istringstream in(aBlocks);
    std::istringstream other(aOther);
    std::string out;
    std::string line;
    std::string otherline;
    while (std::getline(in, line)) {
        if (std::getline(other, otherline) && otherline.ends_with(" -")) {
            line = line.substr(0, line.rfind(' ')) + " -";
        }
        out += line + "\n";
    }
    return out;
}

class TapeTools : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"tapeconv", "tzxlist"}) {
            ASSERT_FALSE(zeb::findprogram(tool).empty())
                << tool
                << " not found (Debian package fuse-emulator-utils; tools/deps.sh test "
                   "installs it)";
        }
        const auto example = [](const char* aName) {
            const std::string bytes =
                zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "examples" / aName);
            return Bytes(bytes.begin(), bytes.end());
        };
        iSum = example("sum.zeb");
        iMessages = example("messages.zeb");
        for (const zeb::TTapeFixture& fixture : zeb::tapefixtures(iSum, iMessages)) {
            (void)iScratch.file(fixture.iName, fixture.iTape);
        }
        (void)iScratch.file("sum.zeb", iSum);
    }

    std::string path(const std::string& aName) const { return (iScratch.iPath / aName).string(); }

    static zeb::TRun tape(std::vector<std::string> aArgs) {
        aArgs.insert(aArgs.begin(), KORVEL_TAPE_PROGRAM);
        return zeb::runprogram(aArgs);
    }

    static zeb::TRun tool(const std::string& aTool, const std::vector<std::string>& aArgs) {
        std::vector<std::string> args{zeb::findprogram(aTool)};
        args.insert(args.end(), aArgs.begin(), aArgs.end());
        return zeb::runprogram(args);
    }

    // The list without its OFFSET column, which differs between a .tzx and
    // a .tap of the same files.
    static std::string withoutoffsets(const std::string& aList) {
        std::istringstream in(aList);
        std::string out;
        for (std::string line; std::getline(in, line);) {
            std::istringstream columns(line);
            std::string n, offset, data, rest;
            columns >> n >> offset >> data;
            std::getline(columns, rest);
            out += n + rest + "\n";
        }
        return out;
    }

    zeb::TScratchDir iScratch{"korvel-tape-tools"};
    Bytes iSum;
    Bytes iMessages;
};

TEST_F(TapeTools, TapeconvGivesTheSameFiles) {
    for (const std::string name : {"loader", "turbo", "between"}) {
        SCOPED_TRACE(name);
        const std::string tzx = path(name + ".tzx");
        const std::string tap = path(name + "-converted.tap");
        const zeb::TRun converted = tool("tapeconv", {tzx, tap});
        ASSERT_EQ(converted.iStatus, 0) << converted.iErr;

        const zeb::TRun fromtzx = tape({"list", tzx});
        const zeb::TRun fromtap = tape({"list", tap});
        EXPECT_EQ(fromtzx.iStatus, 0);
        EXPECT_EQ(fromtap.iStatus, 0);
        EXPECT_EQ(withoutoffsets(fromtzx.iOut), withoutoffsets(fromtap.iOut));
        // Every file, by number, and the first source image.
        std::size_t files = 0;
        for (const char c : fromtzx.iOut) {
            files += c == '\n' ? 1 : 0;
        }
        ASSERT_GT(files, 1U);
        for (std::size_t n = 1; n < files; ++n) {
            const zeb::TRun a = tape({"extract", tzx, std::to_string(n)});
            const zeb::TRun b = tape({"extract", tap, std::to_string(n)});
            EXPECT_EQ(a.iStatus, 0) << n;
            EXPECT_FALSE(a.iOut.empty()) << n;
            EXPECT_EQ(a.iOut, b.iOut) << n;
        }
        EXPECT_EQ(tape({"extract", tzx}).iOut, tape({"extract", tap}).iOut);
    }
    // The .tzx of standard blocks converts to the .tap of the same blocks.
    EXPECT_EQ(zeb::readfile(path("loader-converted.tap")), zeb::readfile(path("loader.tap")));
}

TEST_F(TapeTools, TzxlistAgreesOnTheBlocks) {
    for (const char* name :
         {"loader.tap", "loader.tzx", "headerless.tap", "turbo.tzx", "between.tzx", "badsum.tap"}) {
        SCOPED_TRACE(name);
        const zeb::TRun listed = tool("tzxlist", {path(name)});
        ASSERT_EQ(listed.iStatus, 0) << listed.iErr;
        const zeb::TRun ours = tape({"list", path(name)});
        ASSERT_EQ(ours.iStatus, 0) << ours.iErr;
        const std::string theirs = tzxlistblocks(listed.iOut);
        EXPECT_FALSE(theirs.empty());
        EXPECT_EQ(sumswhereboth(listblocks(ours.iOut, true), theirs), theirs);
    }
    // The bad sums are seen by both: a data block's and a header's.
    EXPECT_EQ(tzxlistblocks(tool("tzxlist", {path("badsum.tap")}).iOut),
              "19 code sum 211 32768 ok\n213 bad\n19 code messages 344 40000 bad\n346 ok\n");
}

// Both readers refuse a tape cut inside a block or an id without a length
// rule. tzxlist is lenient where the other damaged tapes are concerned: it
// reads an archive-info block by its entries, not its length, and takes any
// revision; korvel-tape goes by the block's length and reads revision 1.
TEST_F(TapeTools, DamagedTapesAreRefusedByBoth) {
    for (const char* name : {"cut.tap", "cut.tzx", "unknown.tzx"}) {
        EXPECT_NE(tool("tzxlist", {path(name)}).iStatus, 0) << name;
        EXPECT_EQ(tape({"list", path(name)}).iStatus, 1) << name;
    }
}

TEST_F(TapeTools, WrappedImageIsACodeFileToBoth) {
    const std::string wrapped = path("wrapped.tap");
    ASSERT_EQ(
        tape({"wrap", path("sum.zeb"), "--name", "sum", "--start", "32768", "-o", wrapped}).iStatus,
        0);
    const zeb::TRun listed = tool("tzxlist", {wrapped});
    ASSERT_EQ(listed.iStatus, 0) << listed.iErr;
    EXPECT_NE(listed.iOut.find("  Bytes: \"sum       \" CODE  32768, 211\n"), std::string::npos)
        << listed.iOut;
    EXPECT_EQ(tzxlistblocks(listed.iOut), "19 code sum 211 32768 ok\n213 ok\n");

    const std::string tzx = path("wrapped.tzx");
    const zeb::TRun converted = tool("tapeconv", {wrapped, tzx});
    ASSERT_EQ(converted.iStatus, 0) << converted.iErr;
    const zeb::TRun back = tape({"extract", tzx});
    EXPECT_EQ(back.iStatus, 0);
    EXPECT_EQ(back.iOut, std::string(iSum.begin(), iSum.end()));

    // Named and placed like the first source image of another tape.
    const std::string messages = path("messages.tap");
    (void)iScratch.file("messages.zeb", iMessages);
    ASSERT_EQ(
        tape({"wrap", path("messages.zeb"), "--name", "msgs", "--start", "40000", "-o", messages})
            .iStatus,
        0);
    const std::string like = path("like.tap");
    ASSERT_EQ(tape({"wrap", path("sum.zeb"), "--like", messages, "-o", like}).iStatus, 0);
    EXPECT_EQ(tzxlistblocks(tool("tzxlist", {like}).iOut), "19 code msgs 211 40000 ok\n213 ok\n");
}

// tapeconv writes a select block's length word 3 too large; korvel-tape reads
// the block by its entries, warns, and keeps the header with its data as
// tzxlist does.
TEST_F(TapeTools, SelectBlocksAsTapeconvWritesThem) {
    const Bytes header = zeb::tzxstandard(zeb::framed(0x00, zeb::codeheader("sum", iSum, 32768)));
    const Bytes select = zeb::tzxselect({{1, "Game"}});
    const std::string ours = iScratch.file(
        "select.tzx",
        zeb::cat({zeb::tzxheader(), header, select, zeb::tzxstandard(zeb::framed(0xFF, iSum))}));
    const std::string theirs = path("select-tapeconv.tzx");
    const zeb::TRun converted = tool("tapeconv", {ours, theirs});
    ASSERT_EQ(converted.iStatus, 0) << converted.iErr;
    const std::string written = zeb::readfile(theirs);
    const std::size_t at = 10 + header.size();
    ASSERT_GT(written.size(), at + 3);
    ASSERT_EQ(static_cast<std::uint8_t>(written[at]), 0x28);
    // The entries take 8 bytes: the count, then a word, a length and "Game".
    EXPECT_EQ(static_cast<std::uint8_t>(written[at + 1]) +
                  256 * static_cast<std::uint8_t>(written[at + 2]),
              8 + 3);

    const zeb::TRun listed = tape({"list", theirs});
    EXPECT_EQ(listed.iStatus, 0);
    EXPECT_EQ(listed.iErr, "korvel-tape: warning: " + theirs + ": offset " + std::to_string(at) +
                               ": block 0x28 (select block): its length word says 11 bytes, its "
                               "entries take 8; read as its entries, which end where a block "
                               "begins\n");
    EXPECT_EQ(listblocks(listed.iOut, true), tzxlistblocks(tool("tzxlist", {theirs}).iOut));
    const zeb::TRun image = tape({"extract", theirs, "sum"});
    EXPECT_EQ(image.iStatus, 0);
    EXPECT_EQ(image.iOut, std::string(iSum.begin(), iSum.end()));
}

// A file replaced on a .tzx and on the .tap of the same files: tzxlist sees
// the new header and data, and tapeconv turns the one into the other.
TEST_F(TapeTools, ReplacedFilesAgreeWithTheTools) {
    const std::string tzx = path("replaced.tzx");
    const std::string tap = path("replaced.tap");
    for (const auto& [from, to] : {std::pair{path("loader.tzx"), tzx}, {path("loader.tap"), tap}}) {
        const zeb::TRun run =
            tape({"replace", from, "4", path("sum.zeb"), "--name", "again", "-o", to});
        ASSERT_EQ(run.iStatus, 0) << run.iErr;
    }
    const std::string blocks = tzxlistblocks(tool("tzxlist", {tzx}).iOut);
    EXPECT_TRUE(blocks.ends_with("19 code again 211 40000 ok\n213 ok\n")) << blocks;
    EXPECT_EQ(listblocks(tape({"list", tzx}).iOut, true), blocks);
    const std::string converted = path("replaced-converted.tap");
    ASSERT_EQ(tool("tapeconv", {tzx, converted}).iStatus, 0);
    EXPECT_EQ(zeb::readfile(converted), zeb::readfile(tap));
}

} // namespace
