// korvel-find as a shell sees it, over a collection that zip, gzip, 7z, tar,
// tapeconv, snapconv, dskform and cpmcp made: every planted image found with its exact bytes, --cat
// of every locator form, --extract, the exit status, and output that does not depend on the number
// of threads.
#include "imagebuilder.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zeb::Bytes;

// Read from the source tree, so the bytes planted in the collection and the bytes expected back
// come from the same example file.
std::string example(const std::string& aName) {
    return zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "examples" / aName);
}

// The program's path goes in front of the arguments, and the list is handed to zeb::runprogram
// without the bash that shell() adds, so locators with '!' or '#' need no quoting here.
zeb::TRun find(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), KORVEL_FIND_PROGRAM);
    return zeb::runprogram(aArgs);
}

// Bash rather than sh, because CatGivesEveryImageBack uses process substitution, "<(...)", which
// plain sh need not have.
zeb::TRun shell(const std::string& aCommand) {
    return zeb::runprogram({"/bin/bash", "-c", aCommand});
}

// A newline at the end of the text adds no empty line and an empty text gives an empty vector, so
// size() is the number of lines printed.
std::vector<std::string> lines(const std::string& aText) {
    std::vector<std::string> out;
    std::istringstream in(aText);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

class FindCli : public testing::Test {
  protected:
    // Runs once for the suite, so the tests share one collection. "c" is what gets searched;
    // "work" holds the parts it is made from, and OneArchivesEntriesDoNotDependOnTheThreads copies
    // from there again. Tests that make files of their own put them beside "c", since a file added
    // to it would change the counts and the output the other tests expect.
    static void SetUpTestSuite() {
        for (const char* tool :
             {"zip", "gzip", "7z", "tar", "tapeconv", "snapconv", "dskform", "cpmcp"}) {
            if (zeb::findprogram(tool).empty()) {
                // Leaves iScratch null, which is harmless as SetUp then skips each test before its
                // body can call dir().
                iMissing = tool;
                return;
            }
        }
        iScratch = new zeb::TScratchDir("findcli");
        const fs::path dir = iScratch->iPath;
        const fs::path work = dir / "work";
        fs::create_directories(work);
        fs::create_directories(dir / "c" / "sub");
        for (const char* name : {"sum.zeb", "sprite.zeb", "messages.zeb"}) {
            zeb::writefile(work / name, example(name));
        }
        // A fixed seed, and an engine whose sequence the standard fixes, give the same noise on
        // each run, so whether something in it looks like an image cannot vary between runs.
        std::mt19937 random(7);
        std::string noise(3000, '\0');
        for (char& c : noise) {
            c = static_cast<char>(random());
        }
        // Raw bytes with the sprite planted at 0x400 and the sum at its end.
        zeb::writefile(work / "raw.bin", noise.substr(0, 0x400) + example("sprite.zeb") +
                                             noise.substr(0, 999) + example("sum.zeb"));
        // Noise with nothing planted, which ExitStatusAsGrep relies on to find no image.
        zeb::writefile(dir / "c" / "noise.dat", noise);
        // A 48K snapshot with the sprite at 0x6a00 and a stack that snapconv
        // takes, which makes a compressed .z80 of it.
        std::string sna(27 + 49152, '\0');
        // High byte of SP in the 27-byte header, making SP 0xff00 with the low byte left zero.
        sna[24] = '\xff';
        // Memory in the snapshot starts at address 0x4000 after 27 bytes of header, so address
        // 0x6a00 is byte 27 + 0x2a00 = 10779 of the file. The locators for f.sna and g.z80 give
        // the address, not this file offset.
        sna.replace(27 + 0x6a00 - 0x4000, example("sprite.zeb").size(), example("sprite.zeb"));
        // High byte of the word at SP, so that the program counter a 48K .sna keeps on its stack
        // reads 0x8000.
        sna[27 + 0xff01 - 0x4000] = '\x80';
        zeb::writefile(dir / "c" / "f.sna", sna);
        zeb::writefile(dir / "c" / "empty", "");
        const std::string w = "cd '" + work.string() + "' && ";
        const std::string c = "'" + (dir / "c").string() + "'";
        // One chain of "&&", so the first command that fails ends it and its status reaches the
        // assertion below. Order matters: two.tap is joined from both tapes before tapeconv reads
        // it, a.zip must exist before its first 150 bytes become cut.zip, and the disk is
        // formatted before cpmcp writes to it. The name e%tape#1.tzx holds the two characters that
        // the locators show as %25 and %23.
        const std::string setup =
            w + "'" KORVEL_TAPE_PROGRAM "' wrap sum.zeb --name sum --start 0x8000 -o sum.tap && " +
            "'" KORVEL_TAPE_PROGRAM "' wrap messages.zeb --name msg --start 40000 -o msg.tap && " +
            "cat sum.tap msg.tap >two.tap && tapeconv two.tap two.tzx >/dev/null && " + "zip -q " +
            c + "/a.zip two.tap messages.zeb && " + "gzip -c two.tzx >" + c + "/b.tzx.gz && " +
            "zip -q inner.zip sum.zeb && 7z a -bso0 -bsp0 " + c +
            "/sub/c.7z sprite.zeb inner.zip && " + "tar cf " + c + "/d.tar raw.bin && cp two.tzx " +
            c + "/e%tape#1.tzx && " + "head -c 150 " + c + "/a.zip >" + c + "/sub/cut.zip && " +
            "snapconv " + c + "/f.sna " + c + "/g.z80 2>/dev/null && " +
            "dskform -type dsk -format pcw180 " + c + "/h.dsk >/dev/null && " +
            "cpmcp -T dsk -f pcw " + c + "/h.dsk sum.zeb 0:sum.zeb";
        const zeb::TRun made = shell(setup);
        ASSERT_EQ(made.iStatus, 0) << made.iErr;
    }
    static void TearDownTestSuite() {
        delete iScratch;
        iScratch = nullptr;
    }
    // GTEST_SKIP here keeps the test's body from running, so a machine without one of the tools
    // reports skips instead of failures.
    void SetUp() override {
        if (iMissing != nullptr) {
            GTEST_SKIP() << iMissing << " not found";
        }
    }
    // The searched collection, not the scratch directory's root, where the tests put their own
    // output.
    static std::string dir() { return (iScratch->iPath / "c").string(); }

    static inline const char* iMissing = nullptr;
    static inline zeb::TScratchDir* iScratch = nullptr;
};

// What the collection holds, by locator (after the directory), with the
// image each names.
struct TPlanted {
    const char* iLocator;
    // Tab-separated: bytes, lines, symbols and how the image was found, the same values that
    // --json gives under those names.
    const char* iLine; // the rest of the output line
    const char* iImage;
};
// The rows stand in the order of the output, because FindsEveryPlantedImageWithItsBounds joins
// them into one text and compares it whole. In c.7z that puts inner.zip before sprite.zeb, though
// the command that makes the archive names them the other way round. The entry in b.tzx.gz is
// called b.tzx after the outer file, although gzip was given two.tzx.
const std::vector<TPlanted> KPLANTED = {
    {"/a.zip!two.tap#1", "211\t17\t5\ttape", "sum.zeb"},
    {"/a.zip!two.tap#2", "344\t21\t8\ttape", "messages.zeb"},
    {"/a.zip!messages.zeb", "344\t21\t8\tfile", "messages.zeb"},
    {"/b.tzx.gz!b.tzx#1", "211\t17\t5\ttape", "sum.zeb"},
    {"/b.tzx.gz!b.tzx#2", "344\t21\t8\ttape", "messages.zeb"},
    {"/d.tar!raw.bin@0x400+396", "396\t31\t10\tcarved", "sprite.zeb"},
    {"/d.tar!raw.bin@0x973+211", "211\t17\t5\tcarved", "sum.zeb"},
    {"/e%25tape%231.tzx#1", "211\t17\t5\ttape", "sum.zeb"},
    {"/e%25tape%231.tzx#2", "344\t21\t8\ttape", "messages.zeb"},
    {"/f.sna@0x6a00+396", "396\t31\t10\tcarved", "sprite.zeb"},
    {"/g.z80@0x6a00+396", "396\t31\t10\tcarved", "sprite.zeb"},
    // A CP/M file without a +3DOS header is whole 128-byte records, which is
    // no image: the image is carved from the disk's sectors.
    {"/h.dsk@0x1a00+211", "211\t17\t5\tcarved", "sum.zeb"},
    {"/sub/c.7z!inner.zip!sum.zeb", "211\t17\t5\tfile", "sum.zeb"},
    {"/sub/c.7z!sprite.zeb", "396\t31\t10\tfile", "sprite.zeb"},
};

// Comparing the whole output also catches an image reported twice, in the wrong place or where
// none was planted, which looking for each locator would miss.
TEST_F(FindCli, FindsEveryPlantedImageWithItsBounds) {
    const zeb::TRun run = find({"-q", dir()});
    std::string expected;
    for (const TPlanted& planted : KPLANTED) {
        expected += dir() + planted.iLocator + '\t' + planted.iLine + '\n';
    }
    EXPECT_EQ(run.iOut, expected);
    // Images were found, so the status is 0 in spite of the damaged archive.
    EXPECT_EQ(run.iStatus, 0);
    // The archive cut short is a warning with its path and offset.
    EXPECT_NE(run.iErr.find(dir() + "/sub/cut.zip: warning: at byte "), std::string::npos)
        << run.iErr;
    // The 11 files are the nine directly in "c", counting noise.dat and empty, and the two in
    // "sub"; the 14 images are the rows of KPLANTED. The summary is expected here even with -q,
    // while ExitStatusAsGrep expects silence from -q when each file could be read.
    EXPECT_NE(run.iErr.find("11 files searched, 14 images found, 1 could not be read"),
              std::string::npos)
        << run.iErr;
}

// Feeds back the locators just as the search prints them, escapes included, so the two ends of the
// syntax have to agree.
TEST_F(FindCli, CatGivesEveryImageBack) {
    for (const TPlanted& planted : KPLANTED) {
        SCOPED_TRACE(planted.iLocator);
        const zeb::TRun run = find({"--cat", dir() + planted.iLocator});
        EXPECT_EQ(run.iStatus, 0) << run.iErr;
        EXPECT_EQ(run.iOut, example(planted.iImage));
    }
    // A locator that korvel lists at once.
    const zeb::TRun listed =
        shell("'" KORVEL_PROGRAM "' <('" KORVEL_FIND_PROGRAM "' --cat '" + dir() +
              "/a.zip!two.tap#2') | diff - '" KORVEL_SOURCE_DIR "/examples/messages.lst'");
    // The status is that of diff, the last command in the pipe; a failure of korvel or korvel-find
    // shows as a difference from messages.lst.
    EXPECT_EQ(listed.iStatus, 0) << listed.iOut << listed.iErr;
}

// Status 1 is for a well-formed locator that leads to nothing, status 2 for one that cannot be
// parsed. Parse errors carry a column counted from 1: "/a.zip!two.tap#" is 15 characters, so the 0
// after it stands at dir().size() + 16, and in "x@0x1+" column 7 is just past the end. The range
// 0x10+500 fails because file 1 of the tape has only 211 bytes.
TEST_F(FindCli, CatRefusals) {
    struct TRow {
        std::string iLocator;
        int iStatus;
        std::string iMessage;
    };
    const std::vector<TRow> rows = {
        {dir() + "/a.zip!nothing", 1, "no entry nothing"},
        {dir() + "/a.zip!two.tap#9", 1, "no such file"},
        {dir() + "/a.zip!two.tap#1@0x10+500", 1, "past the end"},
        {dir() + "/noise.dat!x", 1, "not an archive"},
        {dir() + "/missing.tap#1", 1, "cannot be opened"},
        {dir() + "/a.zip!two.tap#0", 2,
         ":" + std::to_string(dir().size() + 16) + ": error: a file number"},
        {"x@0x1+", 2, "x@0x1+:7: error: '@' must be followed by 0xOFFSET+LENGTH"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.iLocator);
        // Uses the "--cat=" spelling, where CatGivesEveryImageBack passes the locator as a
        // separate argument, so both forms are exercised.
        const zeb::TRun run = find({"--cat=" + row.iLocator});
        EXPECT_EQ(run.iStatus, row.iStatus);
        EXPECT_TRUE(run.iOut.empty());
        EXPECT_NE(run.iErr.find(row.iMessage), std::string::npos) << run.iErr;
    }
}

// The name and start address are those given to the tape program's wrap in SetUpTestSuite. The
// image that is a plain zip entry has no such details, and its object must leave the keys out.
TEST_F(FindCli, JsonCarriesTheContainersDetails) {
    const zeb::TRun run = find({"--json", "-q", dir() + "/a.zip"});
    const std::vector<std::string> got = lines(run.iOut);
    // Has to be an ASSERT, as the indexes below would run past a shorter vector.
    ASSERT_EQ(got.size(), 3U);
    EXPECT_EQ(got[1], "{\"locator\":\"" + dir() +
                          "/a.zip!two.tap#2\",\"bytes\":344,\"lines\":21,\"symbols\":8,"
                          "\"how\":\"tape\",\"name\":\"msg\",\"type\":\"code\",\"start\":40000,"
                          "\"check\":\"ok\"}");
    EXPECT_EQ(got[2], "{\"locator\":\"" + dir() +
                          "/a.zip!messages.zeb\",\"bytes\":344,\"lines\":21,\"symbols\":8,"
                          "\"how\":\"file\"}");
}

// Compares stderr as well as stdout, so warnings too must keep their order whatever thread meets
// them.
TEST_F(FindCli, OutputDoesNotDependOnTheThreads) {
    const zeb::TRun one = find({"-q", "-j1", dir()});
    for (const char* jobs : {"-j8", "--jobs=3"}) {
        const zeb::TRun many = find({"-q", jobs, dir()});
        EXPECT_EQ(many.iOut, one.iOut) << jobs;
        EXPECT_EQ(many.iErr, one.iErr) << jobs;
    }
}

// One archive's entries go to every thread, and still come out in the order
// of the archive, each entry's warnings beside its images: a zip alone of many
// entries (images, noise, tapes, tapes cut short, zips inside, one cut short).
TEST_F(FindCli, OneArchivesEntriesDoNotDependOnTheThreads) {
    const fs::path many = iScratch->iPath / "many";
    fs::create_directories(many);
    std::string make = "cd '" + (iScratch->iPath / "work").string() + "'";
    std::string names;
    for (int i = 0; i < 48; ++i) {
        const std::string entry = " '" + (many / ("e" + std::to_string(i))).string() + "'";
        const char* const kinds[] = {"sum.zeb", "raw.bin", "two.tap", "inner.zip"};
        // Tested before the zip case, so entries 23 and 47, which fit both, become cut tapes. The
        // lengths run from 205 to 247 bytes of two.tzx.
        if (i % 6 == 5) {
            make += " && head -c " + std::to_string(200 + i) + " two.tzx >" + entry;
        } else if (i % 8 == 7) {
            make += " && head -c 150 inner.zip >" + entry;
        } else {
            make += " && cp " + std::string(kinds[i % 4]) + entry;
        }
        names += " e" + std::to_string(i);
    }
    const zeb::TRun made =
        shell(make + " && cd '" + many.string() + "' && zip -q many.zip" + names);
    ASSERT_EQ(made.iStatus, 0) << made.iErr;
    const std::string zip = (many / "many.zip").string();
    const zeb::TRun one = find({"-j1", zip});
    // Of the 48 entries, 8 are cut tapes and 4 are cut zips, which give no image. The rest are 12
    // sum.zeb with one image each, 8 raw.bin with two, 12 two.tap with two and 4 inner.zip with
    // one: 12 + 16 + 24 + 4 = 56.
    EXPECT_EQ(lines(one.iOut).size(), 56U);
    EXPECT_NE(one.iErr.find(zip + "!e5: warning: at byte "), std::string::npos) << one.iErr;
    // Entry 7 is the first cut zip, and the warning names the entry inside it that could not be
    // read, not just e7.
    EXPECT_NE(one.iErr.find(zip + "!e7!sum.zeb: warning: at byte "), std::string::npos) << one.iErr;
    for (const char* jobs : {"-j4", "-j7", "-j16"}) {
        const zeb::TRun threads = find({jobs, zip});
        EXPECT_EQ(threads.iOut, one.iOut) << jobs;
        EXPECT_EQ(threads.iErr, one.iErr) << jobs;
    }
}

TEST_F(FindCli, ExtractMirrorsTheLocators) {
    const fs::path out = iScratch->iPath / "out";
    const zeb::TRun run =
        find({"-q", "--extract=" + out.string(), dir() + "/a.zip", dir() + "/d.tar"});
    ASSERT_EQ(run.iStatus, 0) << run.iErr;
    // The directory's path without its leading slash. An absolute path on the right of "/" would
    // replace out instead of being appended to it.
    const std::string base = fs::relative(dir(), "/").string();
    const std::map<std::string, std::string> files = {
        {base + "/a.zip/two.tap/1.zeb", "sum.zeb"},
        {base + "/a.zip/two.tap/2.zeb", "messages.zeb"},
        {base + "/a.zip/messages.zeb.zeb", "messages.zeb"},
        {base + "/d.tar/raw.bin/at-0x400+396.zeb", "sprite.zeb"},
        {base + "/d.tar/raw.bin/at-0x973+211.zeb", "sum.zeb"},
    };
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        count += entry.is_regular_file() ? 1U : 0U;
    }
    // One more for manifest.tsv. The count catches stray files, which the loop over the expected
    // names would not notice.
    EXPECT_EQ(count, files.size() + 1);
    for (const auto& [path, image] : files) {
        EXPECT_EQ(zeb::readfile(out / path), example(image)) << path;
    }
    const std::vector<std::string> manifest = lines(zeb::readfile(out / "manifest.tsv"));
    ASSERT_EQ(manifest.size(), files.size());
    EXPECT_EQ(manifest[0],
              base + "/a.zip/two.tap/1.zeb\t" + dir() + "/a.zip!two.tap#1\t211\t17\t5\ttape");

    // A second run keeps what is there, unless told.
    zeb::writefile(out / (base + "/a.zip/two.tap/1.zeb"), "kept");
    const zeb::TRun again = find({"-q", "--extract=" + out.string(), dir() + "/a.zip"});
    EXPECT_EQ(again.iStatus, 2);
    EXPECT_NE(again.iErr.find("manifest.tsv exists; --force replaces it"), std::string::npos);
    EXPECT_EQ(zeb::readfile(out / (base + "/a.zip/two.tap/1.zeb")), "kept");
    // With the manifest gone the run goes ahead, which shows that an image already there is
    // protected on its own: it is kept with a message, and the status is still 0.
    fs::remove(out / "manifest.tsv");
    const zeb::TRun kept = find({"-q", "--extract=" + out.string(), dir() + "/a.zip"});
    EXPECT_EQ(kept.iStatus, 0);
    EXPECT_NE(kept.iErr.find("1.zeb exists; not replaced"), std::string::npos) << kept.iErr;
    EXPECT_EQ(zeb::readfile(out / (base + "/a.zip/two.tap/1.zeb")), "kept");
    const zeb::TRun forced = find({"-q", "--force", "--extract=" + out.string(), dir() + "/a.zip"});
    EXPECT_EQ(forced.iStatus, 0) << forced.iErr;
    EXPECT_EQ(zeb::readfile(out / (base + "/a.zip/two.tap/1.zeb")), example("sum.zeb"));
    // Three lines, for the images of a.zip alone: --force starts the manifest afresh rather than
    // adding to the earlier lines.
    EXPECT_EQ(lines(zeb::readfile(out / "manifest.tsv")).size(), 3U);
}

TEST_F(FindCli, EntriesPastTheBoundAreSkipped) {
    // 256 MiB and one byte: zip keeps the size in the entry's header, a gzip
    // stream gives none until it has been read. (Zeros alone would read as an
    // empty tar.)
    const fs::path huge = iScratch->iPath / "huge";
    fs::create_directories(huge);
    const std::string h = "'" + huge.string() + "'";
    // The pipe's status is that of head, so yes being stopped by the closed pipe does not break
    // the chain. 268435457 is 256 * 1024 * 1024 + 1. The big file is removed so that the search
    // meets just the two archives.
    const zeb::TRun made =
        shell("cd " + h + " && yes | head -c 268435457 >big.bin && " +
              "zip -q -1 big.zip big.bin && gzip -1 -c big.bin >bomb.gz && " + "rm big.bin");
    ASSERT_EQ(made.iStatus, 0) << made.iErr;
    const zeb::TRun run = find({"-q", "-j2", huge.string()});
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.iOut, "");
    EXPECT_NE(run.iErr.find(huge.string() + "/big.zip!big.bin: warning: at byte "),
              std::string::npos)
        << run.iErr;
    EXPECT_NE(run.iErr.find(": larger than 256 MiB; skipped"), std::string::npos) << run.iErr;
    EXPECT_NE(run.iErr.find(huge.string() + "/bomb.gz!bomb: warning: at byte "), std::string::npos)
        << run.iErr;
    EXPECT_NE(run.iErr.find(": expands past 256 MiB; skipped"), std::string::npos) << run.iErr;
}

// An entry that does not fit in the memory left is a warning, and the rest
// of its archive is still searched.
TEST_F(FindCli, AnEntryBeyondTheMemoryLeftIsAWarning) {
#ifdef KORVEL_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
#else
    if (std::getenv("KORVEL_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a checker under the program needs more memory than the limit";
    }
    const fs::path tight = iScratch->iPath / "tight";
    fs::create_directories(tight);
    const std::string t = "'" + tight.string() + "'";
    // big.bin is 200 MiB, under the 256 MiB bound, so it is not skipped for its size. It goes into
    // the zip ahead of sum.zeb, so finding the sum shows that the search went on after the
    // failure.
    const zeb::TRun made = shell("cd " + t + " && yes | head -c 209715200 >big.bin && cp '" +
                                 KORVEL_SOURCE_DIR + "/examples/sum.zeb' . && " +
                                 "zip -q -1 both.zip big.bin sum.zeb && rm big.bin sum.zeb");
    ASSERT_EQ(made.iStatus, 0) << made.iErr;
    // ulimit counts in KiB, so this is 256 MiB of address space, for this bash and the program it
    // starts and not for the test itself.
    const zeb::TRun run = shell("ulimit -v 262144 && '" KORVEL_FIND_PROGRAM "' -j2 " + t);
    EXPECT_EQ(run.iStatus, 0) << run.iErr;
    EXPECT_EQ(run.iOut, tight.string() + "/both.zip!sum.zeb\t211\t17\t5\tfile\n");
    EXPECT_NE(run.iErr.find(tight.string() + "/both.zip!big.bin: warning: at byte "),
              std::string::npos)
        << run.iErr;
    EXPECT_NE(run.iErr.find(": cannot be read: Cannot allocate memory\n"), std::string::npos)
        << run.iErr;
    EXPECT_NE(run.iErr.find("1 file searched, 1 image found, 1 could not be read"),
              std::string::npos)
        << run.iErr;
#endif
}

// As with grep, 0 means something was found, 1 that nothing was, and 2 that the command line was
// wrong. A path that cannot be opened is a warning and gives 1 here, as nothing was found.
TEST_F(FindCli, ExitStatusAsGrep) {
    struct TRow {
        std::vector<std::string> iArgs;
        int iStatus;
        std::string iErr;
    };
    const std::vector<TRow> rows = {
        {{dir() + "/a.zip"}, 0, "1 file searched, 3 images found, 0 could not be read"},
        {{dir() + "/noise.dat", dir() + "/empty"}, 1, "2 files searched, 0 images found"},
        {{"-q", dir() + "/noise.dat"}, 1, ""},
        {{"-q", dir() + "/missing"}, 1, "missing: warning: at byte 0: cannot be opened"},
        {{}, 2, "error: no path to search"},
        {{"--frobnicate", dir()}, 2, "error: unknown option '--frobnicate'"},
        {{"-j0", dir()}, 2, "error: -j takes a number of threads"},
        {{"-j", "x", dir()}, 2, "error: -j takes a number of threads"},
        {{"--json=1", dir()}, 2, "error: option '--json' takes no value"},
        {{"--cat"}, 2, "error: option '--cat' needs a value"},
        {{"--cat=x#1", dir()}, 2, "error: --cat takes one locator and no paths"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.iArgs.empty() ? "(none)" : row.iArgs[0]);
        const zeb::TRun run = find(row.iArgs);
        EXPECT_EQ(run.iStatus, row.iStatus);
        EXPECT_NE(run.iErr.find(row.iErr), std::string::npos) << run.iErr;
        // An empty string is found in any text, so the check above proves nothing for such a row;
        // this one demands that stderr be empty.
        if (row.iErr.empty()) {
            EXPECT_EQ(run.iErr, "");
        }
        if (row.iStatus == 2) {
            EXPECT_EQ(run.iOut, "");
        }
    }
    for (const char* option : {"--help", "-h"}) {
        const zeb::TRun help = find({option});
        EXPECT_EQ(help.iStatus, 0);
        // rfind from position 0 can match only at the start, so this asks that the help begin with
        // the usage line.
        EXPECT_EQ(help.iOut.rfind("Usage: korvel-find", 0), 0U);
    }
    for (const char* option : {"--version", "-V"}) {
        EXPECT_EQ(find({option}).iOut, "korvel-find (korvel) " KORVEL_VERSION "\n");
    }
}

} // namespace
