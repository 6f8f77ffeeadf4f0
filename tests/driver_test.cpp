// The program as a shell sees it: arguments, streams and exit status.
#include "imagebuilder.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zeb::Bytes;

using zeb::KBANNER;
const std::string KUSAGE =
    "Usage:\n\tkorvel <ZebSourceFileName>\n"
    "ZebSourceFile must be in plain binary format not .TAP or .000 format!!!\n"
    "Output going to the stdout (console) and can be redirected to the file.\n\n";
using zeb::KPARSER_ERROR;

// The four-byte image: no symbols, one record of two bytes that lists as an
// empty line.
const Bytes KEMPTY_LINE{0x00, 0x00, 0xFE, 0x02};

class Driver : public testing::Test {
  protected:
    std::string file(const std::string& aName, const Bytes& aBytes) const {
        return iScratch.file(aName, aBytes);
    }

    static zeb::TRun korvel(std::vector<std::string> aArgs, const std::string& aStdout = {}) {
        aArgs.insert(aArgs.begin(), KORVEL_PROGRAM);
        return zeb::runprogram(aArgs, aStdout);
    }

    static zeb::TRun shell(const std::string& aCommand) {
        return zeb::runprogram({"/bin/bash", "-c", aCommand});
    }

    zeb::TScratchDir iScratch{"korvel-driver"};
    const fs::path& iDir = iScratch.iPath;
};

TEST_F(Driver, WrongArgumentCountGivesUsage) {
    const std::string image = file("x.zeb", KEMPTY_LINE);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {image, image}, {image, image, image}}) {
        const zeb::TRun run = korvel(args);
        EXPECT_EQ(run.iStatus, 255);
        EXPECT_EQ(run.iOut, "");
        EXPECT_EQ(run.iErr, KBANNER + KUSAGE + "korvel: error: wrong number of parameters!!!\n");
    }
}

TEST_F(Driver, MissingFileRepeatsThePathAsTyped) {
    const std::string typed = "./no/such/../image %s%n.zeb";
    const zeb::TRun run = korvel({typed});
    EXPECT_EQ(run.iStatus, 254);
    EXPECT_EQ(run.iOut, "");
    EXPECT_EQ(run.iErr, KBANNER + "korvel: error: cannot open input file: " + typed + "!!!\n");
}

TEST_F(Driver, ZeroByteFileIsAParserError) {
    const zeb::TRun run = korvel({file("empty.zeb", {})});
    EXPECT_EQ(run.iStatus, 252);
    EXPECT_EQ(run.iOut, "");
    EXPECT_EQ(run.iErr, KBANNER + KPARSER_ERROR);
}

TEST_F(Driver, MalformedContainersAreParserErrors) {
    for (const Bytes& image :
         {Bytes{0x00}, Bytes{0xFE, 0x02}, Bytes{0x01, 0x00, 0xFE, 0x02}, Bytes{0x00, 0xFE, 0x05}}) {
        const zeb::TRun run = korvel({file("bad.zeb", image)});
        EXPECT_EQ(run.iStatus, 252);
        EXPECT_EQ(run.iOut, "");
        EXPECT_EQ(run.iErr, KBANNER + KPARSER_ERROR);
    }
}

TEST_F(Driver, DirectoryIsAReadError) {
    const zeb::TRun run = korvel({iDir.string()});
    EXPECT_EQ(run.iStatus, 253);
    EXPECT_EQ(run.iErr, KBANNER + "korvel: error: source file read error!!!\n");
}

TEST_F(Driver, WellFormedImageWritesOnlyTheBannerToStandardError) {
    const zeb::TRun run = korvel({file("ok.zeb", KEMPTY_LINE)});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iOut, "\n");
    EXPECT_EQ(run.iErr, KBANNER);
}

TEST_F(Driver, ListedLinesStayBeforeTheParserError) {
    // Two good lines, then a record whose prefix combination 3 is refused.
    const Bytes image =
        zeb::buildimage(1, {"LOOP"},
                        {zeb::record(zeb::kinstr(0, 0x00)), zeb::record(zeb::kinstr(0, 0xC9), 1),
                         zeb::record(zeb::kinstr(3, 0x00))});
    const zeb::TRun run = korvel({file("cut.zeb", image)});
    EXPECT_EQ(run.iStatus, 252);
    EXPECT_EQ(run.iOut, "\tnop\nLOOP\tret\n");
    EXPECT_EQ(run.iErr, KBANNER + KPARSER_ERROR);
}

TEST_F(Driver, StandardOutputCanBeAFile) {
    const std::string out = (iDir / "listing.txt").string();
    const zeb::TRun run = korvel({file("ok.zeb", KEMPTY_LINE)}, out);
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(zeb::readfile(out), "\n");
}

TEST_F(Driver, FullDeviceIsAnOutputError) {
    const zeb::TRun run = korvel({file("ok.zeb", KEMPTY_LINE)}, "/dev/full");
    EXPECT_EQ(run.iStatus, 253);
    EXPECT_EQ(run.iErr, KBANNER + "korvel: error: output write error!!!\n");
}

TEST_F(Driver, InputsThatCannotSeekAreReadToTheEnd) {
    // A large image through a pipe, so that reading takes many blocks.
    std::vector<Bytes> records(30000, zeb::record(zeb::kinstr(0, 0x00)));
    const std::string image = file("big.zeb", zeb::buildimage(1, {}, records));
    std::string expected;
    for (std::size_t i = 0; i < records.size(); ++i) {
        expected += "\tnop\n";
    }
    for (const std::string& command : {"cat '" + image + "' | '" KORVEL_PROGRAM "' /dev/stdin",
                                       "'" KORVEL_PROGRAM "' <(cat '" + image + "')"}) {
        const zeb::TRun run = shell(command);
        EXPECT_EQ(run.iStatus, 0) << command;
        EXPECT_EQ(run.iErr, KBANNER) << command;
        EXPECT_TRUE(run.iOut == expected) << command;
    }
    const zeb::TRun empty = shell("'" KORVEL_PROGRAM "' <(true)");
    EXPECT_EQ(empty.iStatus, 252);
    EXPECT_EQ(empty.iErr, KBANNER + KPARSER_ERROR);
}

// Every program through the one reader: a file larger than the memory that
// a process may have ends with a message, never with std::terminate, from a
// file and from a pipe alike; one larger than any input may be is too large.
TEST_F(Driver, EveryProgramRefusesAFileLargerThanItsMemory) {
#ifdef KORVEL_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
#else
    if (std::getenv("KORVEL_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a checker under the programs needs more memory than the limit";
    }
    // Sparse files: they take no room on the disk.
    const std::string big = (iDir / "big").string();
    const std::string huge = (iDir / "huge").string();
    fs::resize_file(file("big", {}), std::uintmax_t{1} << 30U);
    fs::resize_file(file("huge", {}), std::uintmax_t{5} << 30U);
    const std::string out = (iDir / "out").string();
    const std::string nomemory = ": Cannot allocate memory\n";
    const std::string toolarge = ": File too large (over 4 GiB - 1 bytes)\n";
    struct {
        std::string command; // IN stands for the input
        int status;
        std::string nomemory; // standard error for the file of 1 GiB
        std::string toolarge; // for the one of 5 GiB
    } const rows[] = {
        {"'" KORVEL_PROGRAM "' IN", 253, KBANNER + "korvel: error: no memory!!!\n",
         KBANNER + "korvel: error: input file too large!!!\n"},
        {"'" KORVEL_TAPE_PROGRAM "' list IN", 2,
         "korvel-tape: error: IN: not enough memory to read it" + nomemory,
         "korvel-tape: error: IN: cannot read it" + toolarge},
        {"'" KORVEL_TAPE_PROGRAM "' wrap IN --name x --start 0 -o '" + out + "'", 2,
         "korvel-tape: error: IN: not enough memory to read it" + nomemory,
         "korvel-tape: error: IN: cannot read it" + toolarge},
        {"'" KORVEL_ENCODE_PROGRAM "' -o '" + out + "' IN", 2,
         "korvel-encode: error: not enough memory to read IN" + nomemory,
         "korvel-encode: error: cannot read IN" + toolarge},
        {"'" KORVEL_ENCODE_PROGRAM "' -o '" + out + "' --like IN " + file("l.lst", {}), 2,
         "korvel-encode: error: not enough memory to read IN" + nomemory,
         "korvel-encode: error: cannot read IN" + toolarge},
    };
    const auto with = [](std::string aText, const std::string& aInput) {
        for (std::size_t at = 0; (at = aText.find("IN", at)) != std::string::npos;) {
            aText.replace(at, 2, aInput);
            at += aInput.size();
        }
        return aText;
    };
    for (const auto& row : rows) {
        // The file itself, and the same bytes through a pipe.
        for (const std::string& input : {big, std::string("/dev/stdin")}) {
            const std::string command =
                "ulimit -v 262144; cat '" + big + "' | " + with(row.command, input);
            const zeb::TRun run = shell(command);
            EXPECT_EQ(run.iStatus, row.status) << command;
            EXPECT_EQ(run.iErr, with(row.nomemory, input)) << command;
        }
        const std::string command = "ulimit -v 262144; " + with(row.command, huge);
        const zeb::TRun run = shell(command);
        EXPECT_EQ(run.iStatus, row.status) << command;
        EXPECT_EQ(run.iErr, with(row.toolarge, huge)) << command;
    }
    EXPECT_FALSE(fs::exists(out));
#endif
}

// Where no thread can be started (here each would need 4 GiB of stack in
// 1 GiB of address space), the programs that take threads do the work on
// the one they have, with the same results.
TEST_F(Driver, ProgramsThatTakeThreadsWorkWhereNoneCanStart) {
#ifdef KORVEL_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
#else
    if (std::getenv("KORVEL_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a checker under the programs needs more memory than the limit";
    }
    // Large enough that the encoder reads ahead and checks on threads.
    std::string text;
    for (int i = 0; i < 300000; ++i) {
        text += i % 1000 == 0 ? "L" + std::to_string(i) + "\tld\thl,L0\n" : "\tnop\n";
    }
    const std::string listing = zeb::writefile(iDir / "big.lst", text);
    const std::string image = (iDir / "big.zeb").string();
    const std::string commands[] = {
        "'" KORVEL_ENCODE_PROGRAM "' -o '" + image + "' '" + listing + "' && cksum < '" + image +
            "'",
        "'" KORVEL_FIND_PROGRAM "' -j8 '" + iDir.string() + "'",
    };
    for (const std::string& command : commands) {
        const zeb::TRun free = shell(command);
        ASSERT_EQ(free.iStatus, 0) << command << free.iErr;
        const zeb::TRun bound = shell("ulimit -s 4194304 && ulimit -v 1048576 && " + command);
        EXPECT_EQ(bound.iStatus, 0) << command;
        EXPECT_EQ(bound.iOut, free.iOut) << command;
        EXPECT_EQ(bound.iErr, free.iErr) << command;
    }
#endif
}

// A signal while korvel-tape or korvel-encode writes with -o, here while it
// waits for its input with the new file already made, removes that file and
// ends the program by the signal; the old output stays as it was.
TEST_F(Driver, SignalsDuringOutputLeaveNothingBehind) {
    const std::string out = zeb::writefile(iDir / "out", std::string("old"));
    const std::vector<std::string> commands[] = {
        {KORVEL_TAPE_PROGRAM, "extract", "/dev/stdin", "-o", out},
        {KORVEL_TAPE_PROGRAM, "wrap", "/dev/stdin", "--name", "x", "--start", "0", "-o", out},
        {KORVEL_ENCODE_PROGRAM, "-o", out, "-"},
    };
    for (const std::vector<std::string>& command : commands) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const zeb::TStarted started = zeb::startprogram(command);
            // The new file shows beside the output once it is made.
            bool made = false;
            for (int wait = 0; wait < 1000 && !made; ++wait) {
                for (const auto& entry : fs::directory_iterator(iDir)) {
                    made = made || entry.path().filename().string().starts_with("out.");
                }
                if (!made) {
                    usleep(10000);
                }
            }
            EXPECT_TRUE(made) << command[1];
            ASSERT_EQ(kill(started.iPid, signal), 0);
            EXPECT_EQ(zeb::waitprogram(started), 128 + signal) << command[1];
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(iDir)) {
                left.push_back(entry.path().filename().string());
            }
            EXPECT_EQ(left, std::vector<std::string>{"out"}) << command[1] << " " << signal;
            EXPECT_EQ(zeb::readfile(out), "old");
        }
    }
}

} // namespace
