// korvel-tape as a shell sees it: commands, options, streams, the files it
// writes and its exit status.
#include "imagebuilder.h"
#include "runprogram.h"
#include "scratch.h"
#include "tapebuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zeb::Bytes;

// Follows the error line whenever the command line itself is at fault. File and tape errors end
// after their own line, so exact comparison of stderr tells the two kinds apart even where both
// exit with 2.
const std::string KTRY = "Try 'korvel-tape --help' for more information.\n";

// Copies by iterator range, so the length comes from the string and zero bytes inside an image
// survive.
Bytes bytesof(const std::string& aText) {
    return {aText.begin(), aText.end()};
}

// The inverse of bytesof. Expected images are turned into strings this way because a run's
// captured output is one, binary or not.
std::string textof(const Bytes& aBytes) {
    return {aBytes.begin(), aBytes.end()};
}

// googletest builds a new fixture object for each test, so a test starts with its own scratch
// directory and may overwrite or add files without disturbing the others.
class TapeCli : public testing::Test {
  protected:
    // The ASSERTs sit here because a fatal failure in SetUp keeps the test body from running. With
    // an empty example image, many of the later comparisons would say nothing about the program.
    void SetUp() override {
        iSum = bytesof(zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "examples/sum.zeb"));
        iMessages = bytesof(zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "examples/messages.zeb"));
        ASSERT_FALSE(iSum.empty());
        ASSERT_FALSE(iMessages.empty());
        // The tapes are built from the two example images, so the lengths and offsets written out
        // in the tests depend on them: sum is 211 bytes long and messages 344. A change to either
        // example moves those numbers.
        for (const zeb::TTapeFixture& fixture : zeb::tapefixtures(iSum, iMessages)) {
            (void)iScratch.file(fixture.iName, fixture.iTape);
        }
        // The bare image, as opposed to the tapes around it. It is the usual input of wrap and
        // replace, and it also counts among names().
        iScratch.file("sum.zeb", iSum);
    }

    // Only joins the names and checks nothing, so it also serves for files that are absent on
    // purpose, such as no-such.tap.
    std::string path(const std::string& aName) const { return (iDir / aName).string(); }

    // Puts the program's path in front, so callers list only what follows it. The arguments travel
    // as a vector without a shell, which lets empty values, blanks and a leading # arrive as
    // written. aStdout names a file or device to take standard output, as the full-device test
    // does with /dev/full.
    static zeb::TRun tape(std::vector<std::string> aArgs, const std::string& aStdout = {}) {
        aArgs.insert(aArgs.begin(), KORVEL_TAPE_PROGRAM);
        return zeb::runprogram(aArgs, aStdout);
    }

    // For what needs a shell: pipes, redirections, background jobs and limits. Callers put paths
    // in single quotes inside aCommand, so a scratch path must not contain one.
    static zeb::TRun shell(const std::string& aCommand) {
        return zeb::runprogram({"/bin/bash", "-c", aCommand});
    }

    // The names in the scratch directory.
    std::set<std::string> names() const {
        // A set, because directory iteration has no defined order. Only the top level is read: a
        // file made in a subdirectory doesn't show here and has to be checked by its own path.
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(iDir)) {
            out.insert(entry.path().filename().string());
        }
        return out;
    }

    // Must stay above iDir, which is bound to its iPath: members are initialised in the order they
    // are declared.
    zeb::TScratchDir iScratch{"korvel-tape-cli"};
    const fs::path& iDir = iScratch.iPath;
    Bytes iSum;
    Bytes iMessages;
};

TEST_F(TapeCli, HelpAndVersion) {
    const zeb::TRun help = tape({"--help"});
    EXPECT_EQ(help.iStatus, 0);
    EXPECT_EQ(help.iErr, "");
    EXPECT_TRUE(help.iOut.starts_with("Usage: korvel-tape list TAPE...\n")) << help.iOut;
    EXPECT_NE(help.iOut.find("Exit status:"), std::string::npos);
    // --help wins wherever it stands, even after an error of the command line.
    EXPECT_EQ(tape({"extract", "--output", "x", "--help", "--bogus"}).iOut, help.iOut);

    EXPECT_EQ(tape({"-h"}).iOut, help.iOut);

    // The option is given after list with no TAPE, which alone would be a usage error, so this
    // also shows that --version is answered before the operands are checked.
    for (const char* spelling : {"--version", "-V"}) {
        const zeb::TRun version = tape({"list", spelling});
        EXPECT_EQ(version.iStatus, 0);
        EXPECT_EQ(version.iOut, "korvel-tape (korvel) " KORVEL_VERSION "\n");
        EXPECT_EQ(version.iErr, "");
    }
}

// The tape and image named in these rows exist in the scratch directory, so a row can't fail
// merely because an input is missing. What is tested is the wording and the order in which the
// command line is checked.
TEST_F(TapeCli, UsageErrors) {
    const std::string t = path("loader.tap");
    const std::string image = path("sum.zeb");
    struct {
        // Without the program's name, which tape() adds. The first row is therefore a call with no
        // arguments.
        std::vector<std::string> args;
        std::string message;
    } const rows[] = {
        {{}, "no command: list, extract, wrap or replace"},
        {{"show", t}, "unknown command 'show': list, extract, wrap or replace"},
        {{"list", "-x", t}, "unknown option '-x'"},
        {{"list", "--output"}, "option '--output' needs a value"},
        {{"list"}, "list takes one or more TAPEs"},
        {{"list", t, "-o", "out"}, "list writes to standard output; it takes no -o"},
        {{"extract", t, "1", "2"}, "extract takes a TAPE and at most one N or NAME"},
        {{"extract", t, "0"}, "file numbers count from 1, as list shows them"},
        {{"extract", t, "--start", "1"},
         "--name is an option of extract, wrap and replace, --start of wrap and replace, --like "
         "of wrap"},
        {{"list", t, "--name", "sum"},
         "--name is an option of extract, wrap and replace, --start of wrap and replace, --like "
         "of wrap"},
        {{"extract", t, "sum", "--name", "sum"}, "extract takes a TAPE and N, NAME or --name"},
        {{"extract", t, "--all"}, "extract --all needs -d DIR, and -d is for --all"},
        {{"extract", t, "-d", "x"}, "extract --all needs -d DIR, and -d is for --all"},
        {{"extract", "--all", "-d", "x", t, "-o", "y"},
         "extract --all writes each file to DIR; it takes no -o or --name"},
        {{"extract", "--all", "-d", "x"}, "extract --all takes one or more TAPEs"},
        {{"list", "--all", t}, "--all and -d are options of extract"},
        {{"replace", t, "3"}, "replace takes a TAPE, a file number N and an IMAGE"},
        {{"replace", t, "sum", image},
         "replace takes a file number from 1, as list shows them, "
         "not 'sum'"},
        {{"replace", t, "0", image},
         "replace takes a file number from 1, as list shows them, "
         "not '0'"},
        {{"replace", t, "3", image, "--like", t},
         "--name is an option of extract, wrap and replace, --start of wrap and replace, --like "
         "of wrap"},
        {{"wrap", image}, "wrap needs --name and --start, or --like"},
        {{"wrap", image, "--name", "sum"}, "wrap needs --name and --start, or --like"},
        {{"wrap", image, image, "--like", t}, "wrap takes one IMAGE"},
        {{"wrap", image, "--name=ABCDEFGHIJK", "--start=1"},
         "--name takes at most 10 bytes, not 'ABCDEFGHIJK'"},
        // An empty value, in any spelling, is no value.
        {{"extract", t, "-o", ""}, "option '-o' has an empty value"},
        {{"extract", t, "--output="}, "option '--output' has an empty value"},
        {{"wrap", image, "--like=", t}, "option '--like' has an empty value"},
        {{"wrap", image, "--name", "x", "--start", ""}, "option '--start' has an empty value"},
    };
    for (const auto& row : rows) {
        const zeb::TRun run = tape(row.args);
        EXPECT_EQ(run.iStatus, 2) << row.message;
        EXPECT_EQ(run.iOut, "") << row.message;
        // Compared whole, so a second error or a stray warning fails the row just as a changed
        // wording does.
        EXPECT_EQ(run.iErr, "korvel-tape: error: " + row.message + "\n" + KTRY);
    }
    // The first three are the same number, one past the largest address 65535, in the three
    // accepted spellings. The rest are a stray letter, the two prefixes without digits, a sign and
    // a fraction. That -1 gets this message also shows that the word after --start is taken as its
    // value, not as another option.
    for (const char* address : {"65536", "0x10000", "#10000", "12a", "0x", "#", "-1", "1.5"}) {
        const zeb::TRun run = tape({"wrap", image, "--name", "x", "--start", address});
        EXPECT_EQ(run.iStatus, 2) << address;
        EXPECT_EQ(run.iErr, "korvel-tape: error: --start takes an address from 0 to 65535, "
                            "decimal or hexadecimal after 0x or #, not '" +
                                std::string(address) + "'\n" + KTRY);
    }
}

TEST_F(TapeCli, ListIsOneAlignedLinePerFile) {
    const zeb::TRun run = tape({"list", path("loader.tap")});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iErr, "");
    // OFFSET is where a file's header block starts and DATA where its data block does. In a .tap a
    // header block takes 21 bytes: 2 of length, 1 flag, 17 of header and 1 checksum. A data block
    // takes its length plus 4. So the loader's data stands at 21, and the next file at 21 + 36 + 4
    // = 61. For sum, 127 + 211 + 4 = 342 is where messages begins.
    EXPECT_EQ(run.iOut,
              "   N    OFFSET      DATA  TYPE        NAME        LENGTH  START  CHECK       IMAGE\n"
              "   1         0        21  program     loader          36     10  ok          -\n"
              "   2        61        82  code        mcode           20  32768  ok          -\n"
              "   3       106       127  code        sum            211  32768  ok          zeb\n"
              "   4       342       363  code        messages       344  40000  ok          zeb\n");
    // As awk sees it: the images' numbers and names.
    const zeb::TRun awk = shell("'" KORVEL_TAPE_PROGRAM "' list '" + path("between.tzx") +
                                "' | awk '$9 == \"zeb\" { print $1, $5 }'");
    // Counting fields works only while no column is empty or holds a blank, and here a file
    // without an image shows - in its place. The heading has IMAGE as its ninth field, so the
    // filter drops it without a special case.
    EXPECT_EQ(awk.iOut, "1 sum\n2 messages\n");
}

// The example list of the manual page and of the README is the list of
// loader.tzx, whose source images are the examples.
TEST_F(TapeCli, DocumentedListIsTheProgramsOwn) {
    const std::string list = tape({"list", path("loader.tzx")}).iOut;
    ASSERT_FALSE(list.empty());

    // The example is cut out between fixed lines of the page's source. Rewording the sentence
    // before it or changing the macros around it breaks this search even if the list itself is
    // still right.
    const std::string page = zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "korvel-tape.1");
    const std::string start = "For example:\n.PP\n.nf\n";
    const std::size_t from = page.find(start);
    ASSERT_NE(from, std::string::npos);
    // Searched from the start found above, so an earlier .fi in the page can't be taken. If none
    // follows, substr runs to the end of the page and the comparison below fails.
    const std::size_t to = page.find(".fi\n", from);
    std::string example = page.substr(from + start.size(), to - from - start.size());
    // The page writes a minus as \- for roff, while the program prints a plain one. After a
    // replacement, at points to the new hyphen, which can't begin another \-, so the search moves
    // on and ends.
    for (std::size_t at = 0; (at = example.find("\\-", at)) != std::string::npos;) {
        example.replace(at, 2, "-");
    }
    EXPECT_EQ(example, list);

    const std::string readme = zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "README.md");
    // The fences are part of the search, so the README's code block must hold the list and nothing
    // else.
    EXPECT_NE(readme.find("```\n" + list + "```\n"), std::string::npos);
}

// These are faults of the tape's contents and exit with 1, unlike files that can't be opened or
// read, which exit with 2.
TEST_F(TapeCli, DamageIsNamedByItsOffset) {
    struct {
        const char* name;
        int lines; // files listed before the fault, or -1 for no list at all
        std::string message;
    } const rows[] = {
        // A .tap cut short is no tape: no list, and where its blocks break.
        {"cut.tap", -1,
         "offset 21: not a tape: no \"ZXTape!\", and its .tap blocks break here: block of 215 "
         "bytes runs past the end of the tape (107 left)"},
        {"cut.tzx", 1,
         "offset 252: block 0x11 (turbo speed data) is cut short: 11 of its first 19 bytes"},
        {"pastend.tzx", 1,
         "offset 252: block 0x32 (archive info) of 5003 bytes runs past the end of the tape "
         "(9 left)"},
        {"unknown.tzx", 1,
         "offset 252: unknown block id 0x29: the rest of the tape cannot be read"},
        {"revision.tzx", 0, "offset 8: .tzx revision 2.00, not 1.x"},
    };
    for (const auto& row : rows) {
        const zeb::TRun run = tape({"list", path(row.name)});
        EXPECT_EQ(run.iStatus, 1) << row.name;
        // The sizes in the .tap messages include the two length bytes: for cut.tap, 215 is 2 + 1
        // flag + 211 of data + 1 checksum.
        EXPECT_EQ(run.iErr, "korvel-tape: error: " + path(row.name) + ": " + row.message + "\n");
        std::size_t lines = 0;
        for (const char c : run.iOut) {
            lines += c == '\n' ? 1 : 0;
        }
        // The 1 is for the heading line. A count of 1 gives two lines, 0 gives the heading alone,
        // and -1 gives 1 - 1 = 0, which is empty output.
        EXPECT_EQ(lines, static_cast<std::size_t>(1 + row.lines)) << row.name;
    }
    // A fault before the file asked for is a fault of extract too.
    const zeb::TRun run = tape({"extract", path("unknown.tzx"), "messages"});
    // The answer has to be the fault, not that no file is named messages: what lies behind an
    // unreadable block can't be known.
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.iOut, "");
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + path("unknown.tzx") +
                            ": offset 252: unknown block id 0x29: the rest of the tape cannot "
                            "be read\n");
}

// Without a selector, extract takes the first file that passes the source image check. On this
// tape that is file 3, since the BASIC loader and the machine code before it don't pass. A number
// or a name reaches those two as well.
TEST_F(TapeCli, ExtractChoosesAFile) {
    const std::string t = path("loader.tzx");
    struct {
        // What follows the tape on the command line. 0004 has to be read as decimal 4, and -- ends
        // the options without counting as an operand.
        std::vector<std::string> which;
        Bytes data;
    } const rows[] = {
        {{}, iSum},
        {{"4"}, iMessages},
        {{"0004"}, iMessages},
        {{"messages"}, iMessages},
        {{"1"}, zeb::basicloader()},
        {{"mcode"}, zeb::sumcode()},
        {{"--", "3"}, iSum},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args{"extract", t};
        args.insert(args.end(), row.which.begin(), row.which.end());
        const zeb::TRun run = tape(args);
        EXPECT_EQ(run.iStatus, 0);
        EXPECT_EQ(run.iErr, "");
        // The output is the data alone: no flag, no checksum and no added newline, which would
        // spoil a binary image.
        EXPECT_EQ(run.iOut, textof(row.data));
    }
    // The first source image of a tape without headers, and of the pure data
    // of a .tzx.
    EXPECT_EQ(tape({"extract", path("headerless.tap")}).iOut, textof(iSum));
    EXPECT_EQ(tape({"extract", path("turbo.tzx"), "2"}).iOut, textof(iMessages));
}

// Here the command line is well formed but the tape can't satisfy it, so the exit status is 1 and
// the hint to try --help doesn't appear.
TEST_F(TapeCli, ExtractFindsNoSuchFile) {
    // The rows only build path strings, so lone.tap may be named here before it is written. It
    // must exist by the time the loop runs.
    struct {
        std::vector<std::string> args;
        std::string message;
    } const rows[] = {
        {{"extract", path("loader.tap"), "5"}, "no file 5 (it holds 4 files)"},
        {{"extract", path("loader.tap"), "99999999999"}, "no file 99999999999 (it holds 4 files)"},
        {{"extract", path("loader.tap"), "game"}, "no file named game with data"},
        {{"extract", path("cut.tap")},
         "offset 21: not a tape: no \"ZXTape!\", and its .tap blocks break here: block of 215 "
         "bytes runs past the end of the tape (107 left)"},
        {{"extract", path("lone.tap"), "1"},
         "offset 0: file 1: a header that no data block "
         "follows"},
    };
    (void)iScratch.file("lone.tap", zeb::tapblock(zeb::framed(0x00, zeb::codeheader("c", {1}, 1))));
    // 5 is just past the last of four files. 99999999999 doesn't fit in 32 bits and must come back
    // as typed, not wrapped round to some other number.
    for (const auto& row : rows) {
        const zeb::TRun run = tape(row.args);
        EXPECT_EQ(run.iStatus, 1) << row.message;
        EXPECT_EQ(run.iOut, "") << row.message;
        // Takes the tape's path from args[1], so a new row must keep the tape directly after the
        // command.
        EXPECT_EQ(run.iErr, "korvel-tape: error: " + row.args[1] + ": " + row.message + "\n");
    }
    // A sound header and data block around a single byte. The tape itself is in order and holds a
    // file, but that file is no source image, so extract without a selector has nothing to choose.
    const Bytes code = zeb::cat({zeb::tapblock(zeb::framed(0x00, zeb::codeheader("c", {1}, 1))),
                                 zeb::tapblock(zeb::framed(0xFF, {1}))});
    const zeb::TRun run = tape({"extract", iScratch.file("code.tap", code)});
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + path("code.tap") +
                            ": no file passes the source image check (it holds 1 file)\n");
}

TEST_F(TapeCli, BadChecksumsAreWarnings) {
    const std::string t = path("badsum.tap");
    // In this tape file 1 has a bad data checksum and file 2 a bad header checksum. Extracting one
    // doesn't warn about the other, as the exact comparisons of stderr show.
    const zeb::TRun data = tape({"extract", t, "1"});
    EXPECT_EQ(data.iStatus, 0);
    EXPECT_EQ(data.iOut, textof(iSum));
    // A tape block's checksum is the XOR of its flag and its data, so the sum starts from the data
    // flag 0xFF. The test works it out afresh because it depends on the example image.
    const unsigned computed = [this] {
        unsigned sum = 0xFF;
        for (const std::uint8_t b : iSum) {
            sum ^= b;
        }
        return sum;
    }();
    // The fixture's stored checksum is the right one XORed with 0x5A. If the bytes gave 0x3C, for
    // instance, the tape would hold 0x3C ^ 0x5A = 0x66 and the message would name both. XOR of
    // bytes stays below 256, so two digits are enough.
    char sums[64];
    (void)std::snprintf(sums, sizeof sums, "0x%02X, its bytes give 0x%02X", computed ^ 0x5AU,
                        computed);
    EXPECT_EQ(data.iErr, "korvel-tape: warning: " + t +
                             ": offset 21: file 1: the data block's checksum is " + sums + "\n");
    // A header with a wrong checksum is still used: the file is found by the name in it. Its
    // offset 236 is the 21 bytes of the first header plus the 215 of the first data block.
    const zeb::TRun header = tape({"extract", t, "messages"});
    EXPECT_EQ(header.iStatus, 0);
    EXPECT_EQ(header.iOut, textof(iMessages));
    EXPECT_EQ(header.iErr, "korvel-tape: warning: " + t +
                               ": offset 236: file 2: the header's checksum is wrong\n");
}

TEST_F(TapeCli, ExtractedImageListsInOnePipeline) {
    const std::string expected = zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "examples/sum.lst");
    // Without pipefail the pipeline's status would be that of the last program alone, and a
    // failing extract could go unnoticed behind it.
    const zeb::TRun run = shell("set -o pipefail; '" KORVEL_TAPE_PROGRAM "' extract '" +
                                path("between.tzx") + "' | '" KORVEL_PROGRAM "' /dev/stdin");
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iOut, expected);
    // A tape read from a pipe.
    const zeb::TRun piped = shell("cat '" + path("loader.tap") +
                                  "' | '" KORVEL_TAPE_PROGRAM "' extract /dev/stdin sum");
    // A pipe can't be rewound and doesn't tell its size, so the program has to manage with reading
    // it once from front to back.
    EXPECT_EQ(piped.iStatus, 0);
    EXPECT_EQ(piped.iOut, textof(iSum));
}

TEST_F(TapeCli, OutputFileIsWrittenWholeOrNotAtAll) {
    // Taken before the output file exists, so that the set built from it can hold exactly one name
    // more. A temporary file left behind would make the sets differ.
    const std::set<std::string> before = names();
    const std::string out = path("out.zeb");
    // Old contents are put there first, so the successful run has to replace a file and not just
    // create one.
    zeb::writefile(out, std::string("old"));
    zeb::TRun run = tape({"extract", path("loader.tap"), "-o", out});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iOut, "");
    EXPECT_EQ(zeb::readfile(out), textof(iSum));
    std::set<std::string> after = before;
    after.insert("out.zeb");
    EXPECT_EQ(names(), after);

    // Failures leave the old file and nothing beside it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"extract", path("loader.tap"), "game", "-o", out},
          {"extract", path("cut.tap"), "--output=" + out},
          {"wrap", path("sum.zeb"), "--like", path("headerless.tap"), "-o" + out},
          {"extract", path("no-such.tap"), "-o", out}}) {
        run = tape(args);
        // Only nonzero is asked for because the rows mix both kinds: a missing tape exits with 2,
        // an unsuitable one with 1. The rows also go through the spellings -o OUT, --output=OUT
        // and -oOUT.
        EXPECT_NE(run.iStatus, 0) << args[1];
        EXPECT_EQ(zeb::readfile(out), textof(iSum)) << args[1];
        EXPECT_EQ(names(), after) << args[1];
    }
    // No room for the new file, or no way to put it in place.
    fs::create_directory(iDir / "dir");
    // The directory is now expected too, so the later comparisons still catch any extra file.
    after.insert("dir");
    // The target is a directory, so the run fails only at the last step, after the new file has
    // been made beside it. That makes the check of names() below a test that this file is removed
    // again.
    run = tape({"extract", path("loader.tap"), "-o", path("dir")});
    EXPECT_EQ(run.iStatus, 2);
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + path("dir") +
                            ": cannot put the new file in its place: Is a directory\n");
    EXPECT_TRUE(fs::is_directory(iDir / "dir"));
    EXPECT_EQ(names(), after);
    // Here the directory none is missing, so it fails at the first step, before there is anything
    // to clean up.
    run = tape({"extract", path("loader.tap"), "-o", path("none/out.zeb")});
    EXPECT_EQ(run.iStatus, 2);
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + path("none/out.zeb") +
                            ": cannot make a new file beside it: No such file or directory\n");
    EXPECT_EQ(names(), after);
}

// A pipe or a device is written as it is, never replaced by a file; a link
// is followed to the file it names.
TEST_F(TapeCli, OutputThatIsNoPlainFile) {
    const fs::path fifo = iDir / "fifo";
    // Made before the shell starts, because the redirection and the -o below both need the FIFO to
    // be there already.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader, so cat is started first in the background.
    // The timeout ends it if the program never opens the FIFO. The exit status is saved before
    // wait, which would overwrite it, and wait makes sure that got is complete before it is read.
    const zeb::TRun run = shell("timeout 10 cat '" + fifo.string() + "' >'" + path("got") +
                                "' & '" + KORVEL_TAPE_PROGRAM + "' extract '" + path("loader.tap") +
                                "' -o '" + fifo.string() + "'; status=$?; wait; exit $status");
    EXPECT_EQ(run.iStatus, 0) << run.iErr;
    EXPECT_EQ(zeb::readfile(path("got")), textof(iSum));
    EXPECT_TRUE(fs::is_fifo(fifo));

    // The file a link names is replaced and keeps its mode; the link stays.
    zeb::writefile(path("real.zeb"), std::string("old"));
    // A mode that a newly made file would hardly get by default, so finding it afterwards shows
    // that it was carried over from the old file.
    ASSERT_EQ(chmod(path("real.zeb").c_str(), 0640), 0);
    fs::create_symlink("real.zeb", iDir / "link.zeb");
    // Taken with the link and its target in place, so the run may neither add nor remove a name.
    std::set<std::string> before = names();
    EXPECT_EQ(tape({"extract", path("loader.tap"), "messages", "-o", path("link.zeb")}).iStatus, 0);
    EXPECT_TRUE(fs::is_symlink(iDir / "link.zeb"));
    EXPECT_EQ(zeb::readfile(path("real.zeb")), textof(iMessages));
    struct stat status {};
    ASSERT_EQ(stat(path("real.zeb").c_str(), &status), 0);
    // The mask keeps the permission, set-ID and sticky bits and drops the file type, which st_mode
    // holds as well.
    EXPECT_EQ(status.st_mode & 07777U, 0640U);
    EXPECT_EQ(names(), before);

    // A dangling link, through a second one, gets the file it names made,
    // relative to the directory of the link that names it.
    fs::create_directory(iDir / "sub");
    // The chain is dangling to sub/hop to made.zeb. The last target is relative to sub, so the
    // file belongs at sub/made.zeb and not beside dangling.
    fs::create_symlink("sub/hop", iDir / "dangling");
    fs::create_symlink("made.zeb", iDir / "sub" / "hop");
    before = names();
    const zeb::TRun made = tape({"extract", path("loader.tap"), "-o", path("dangling")});
    EXPECT_EQ(made.iStatus, 0) << made.iErr;
    EXPECT_TRUE(fs::is_symlink(iDir / "dangling"));
    EXPECT_TRUE(fs::is_symlink(iDir / "sub" / "hop"));
    EXPECT_EQ(zeb::readfile(iDir / "sub" / "made.zeb"), textof(iSum));
    // names() doesn't look into sub, so an unchanged set means that no made.zeb appeared in the
    // upper directory.
    EXPECT_EQ(names(), before);

    // A loop of links names no file.
    fs::create_symlink("loop2", iDir / "loop1");
    // The two links name each other, so following them has no end. The program must give up with
    // an error instead of looping.
    fs::create_symlink("loop1", iDir / "loop2");
    const zeb::TRun loop = tape({"extract", path("loader.tap"), "-o", path("loop1")});
    EXPECT_EQ(loop.iStatus, 2);
    EXPECT_EQ(loop.iErr, "korvel-tape: error: " + path("loop1") +
                             ": cannot make a new file beside it: Too many levels of symbolic "
                             "links\n");
}

// A write that fails part way, here at the file size limit, leaves neither
// the new file nor the old one changed.
TEST_F(TapeCli, WriteErrorLeavesNothingBehind) {
    // Zeros don't pass the source image check, which is why a warning comes before the error
    // below. The size matters more: wrapped, these are 4000 + 25 bytes, well over the limit set
    // next.
    const std::string image = iScratch.file("big.bin", Bytes(4000, 0x00));
    const std::string out = zeb::writefile(iDir / "out.tap", std::string("old"));
    const std::set<std::string> before = names();
    // bash counts ulimit -f in units of 1024 bytes, so 2 allows 2048 of the 4025 bytes. The limit
    // belongs to this bash and its children only. Passing it raises SIGXFSZ, which by default
    // kills a process, so an ordinary error message and status 2 show that the program got past
    // the signal to the failed write.
    const zeb::TRun run = shell("ulimit -f 2; '" KORVEL_TAPE_PROGRAM "' wrap '" + image +
                                "' --name x --start 32768 -o '" + out + "'");
    EXPECT_EQ(run.iStatus, 2);
    EXPECT_EQ(run.iErr, "korvel-tape: warning: " + image +
                            ": does not pass the source image check; wrapped as it is\n"
                            "korvel-tape: error: " +
                            out + ": cannot write it: File too large\n");
    EXPECT_EQ(zeb::readfile(out), "old");
    EXPECT_EQ(names(), before);
}

TEST_F(TapeCli, StandardOutput) {
    // - is standard output.
    EXPECT_EQ(tape({"extract", path("loader.tap"), "-o", "-"}).iOut, textof(iSum));
    // A full device.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", path("loader.tap")},
          {"extract", path("loader.tap")},
          {"wrap", path("sum.zeb"), "--like", path("loader.tap")}}) {
        // Writing to /dev/full fails for lack of space. Short output can sit in a buffer until the
        // last flush, so an error there must be noticed too and not only one during the writing.
        const zeb::TRun run = tape(args, "/dev/full");
        EXPECT_EQ(run.iStatus, 2) << args[0];
        EXPECT_EQ(run.iErr,
                  "korvel-tape: error: standard output: cannot write it: No space left on device\n")
            << args[0];
    }
    // A terminal takes no binary data; list writes text to it.
    if (zeb::findprogram("script").empty()) {
        // GTEST_SKIP leaves the test at once, so checks that need no terminal have to come before
        // it.
        GTEST_SKIP() << "script (util-linux) not found: no terminal to test with";
    }
    // These are spliced into a command that script runs through a second shell, so the single
    // quotes are for that inner shell. Both would send binary data to standard output if nothing
    // stopped them.
    for (const std::string& command : {std::string("extract '") + path("loader.tap") + "'",
                                       "wrap '" + path("sum.zeb") + "' --name s --start 1"}) {
        // script runs the command on a pseudo-terminal: -e passes on its exit status, -q drops
        // script's own messages, and the transcript goes to /dev/null.
        const zeb::TRun run =
            shell("script -qec \"'" KORVEL_TAPE_PROGRAM "' " + command + "\" /dev/null");
        EXPECT_EQ(run.iStatus, 2) << command;
        // The terminal merges standard output and standard error and may change line ends, so the
        // message is searched for in iOut and not compared whole.
        EXPECT_NE(run.iOut.find("korvel-tape: error: standard output is a terminal: give -o "
                                "OUT, or redirect it"),
                  std::string::npos)
            << run.iOut;
    }
    const zeb::TRun listed = shell("script -qec \"'" KORVEL_TAPE_PROGRAM "' list '" +
                                   path("loader.tap") + "'\" /dev/null");
    EXPECT_EQ(listed.iStatus, 0);
    EXPECT_NE(listed.iOut.find("messages"), std::string::npos) << listed.iOut;
}

TEST_F(TapeCli, InputErrors) {
    struct {
        std::string path;
        std::string message;
    } const rows[] = {
        {path("no-such.tap"), "cannot open it: No such file or directory"},
        {path("sum.zeb") + "/x", "cannot open it: Not a directory"},
        {iDir.string(), "cannot read it: Is a directory"},
    };
    for (const auto& row : rows) {
        // The four ways a path is read here: as the tape of list and of extract, as the image of
        // wrap and as the tape of --like. Start 1 would earn a ROM warning, but the exact
        // comparison shows that an unreadable image is reported alone.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"list", row.path},
              {"extract", row.path, "1"},
              {"wrap", row.path, "--name", "x", "--start", "1"},
              {"wrap", path("sum.zeb"), "--like", row.path}}) {
            const zeb::TRun run = tape(args);
            EXPECT_EQ(run.iStatus, 2) << args[0];
            EXPECT_EQ(run.iOut, "");
            EXPECT_EQ(run.iErr, "korvel-tape: error: " + row.path + ": " + row.message + "\n");
        }
    }
}

TEST_F(TapeCli, WrapThenExtractIsTheIdentity) {
    // #8000 is hexadecimal for 32768. It reaches the program as it stands because no shell is in
    // between to take it for a comment.
    const zeb::TRun run = tape({"wrap", path("sum.zeb"), "--name", "sum", "--start", "#8000"});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iErr, "");
    // framed puts the flag in front and the checksum behind, and tapblock adds the length. For
    // this image the tape is 21 + 211 + 4 = 236 bytes.
    EXPECT_EQ(run.iOut, textof(zeb::cat(
                            {zeb::tapblock(zeb::framed(0x00, zeb::codeheader("sum", iSum, 0x8000))),
                             zeb::tapblock(zeb::framed(0xFF, iSum))})));
    const std::string wrapped = iScratch.file("wrapped.tap", bytesof(run.iOut));
    EXPECT_EQ(tape({"extract", wrapped}).iOut, textof(iSum));
    // Extracting by name needs the header that wrap wrote, while the line above needs only the
    // data.
    EXPECT_EQ(tape({"extract", wrapped, "sum"}).iOut, textof(iSum));
}

TEST_F(TapeCli, WrapTakesNameAndStart) {
    // --like takes name and start from the tape's first source image, here sum, and not from its
    // first file. A --name or --start given beside it overrides that one value and leaves the
    // other. An empty --name is accepted as a blank name, although an empty value is an error for
    // -o, --like and --start.
    struct {
        std::vector<std::string> options;
        std::string name;
        std::uint16_t start;
    } const rows[] = {
        {{"--name", "game", "--start", "32768"}, "game", 32768},
        {{"--name=a b", "--start=0x7fFF"}, "a b", 0x7FFF},
        {{"--name", "", "--start", "0"}, "", 0},
        {{"--like", path("loader.tap")}, "sum", 32768},
        {{"--like", path("loader.tap"), "--start", "0x9000"}, "sum", 0x9000},
        {{"--like=" + path("turbo.tzx"), "--name", "other"}, "other", 32768},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args{"wrap", path("sum.zeb")};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const zeb::TRun run = tape(args);
        EXPECT_EQ(run.iStatus, 0) << row.name;
        // Below 16384 is ROM: wrapped all the same, with a warning.
        EXPECT_EQ(run.iErr, row.start >= 16384 ? ""
                                               : "korvel-tape: warning: " + path("sum.zeb") +
                                                     ": start " + std::to_string(row.start) +
                                                     " is in ROM (below 16384): the image "
                                                     "cannot load there\n")
            << row.name;
        EXPECT_EQ(run.iOut,
                  textof(zeb::cat(
                      {zeb::tapblock(zeb::framed(0x00, zeb::codeheader(row.name, iSum, row.start))),
                       zeb::tapblock(zeb::framed(0xFF, iSum))})))
            << row.name;
    }
    // A name with a blank inside, taken from a tape as it stands there.
    const Bytes spaced =
        zeb::cat({zeb::tapblock(zeb::framed(0x00, zeb::codeheader("my sum", iSum, 40000))),
                  zeb::tapblock(zeb::framed(0xFF, iSum))});
    const zeb::TRun like =
        tape({"wrap", path("sum.zeb"), "--like", iScratch.file("spaced.tap", spaced)});
    EXPECT_EQ(like.iStatus, 0);
    // The new tape must equal the old one byte for byte, since image, name and start are the same.
    // A name cut at its blank or a lost start would show.
    EXPECT_EQ(like.iOut, textof(spaced));
}

TEST_F(TapeCli, WrapRefusals) {
    // A tape block's length is 16 bits and counts the flag and the checksum, so at most 65535 - 2
    // = 65533 bytes of data fit. This is one more. Starting at 0 it would still end within memory,
    // so the block size alone is the reason for refusal.
    const Bytes big(65534, 0x00);
    const std::string bigpath = iScratch.file("big.bin", big);
    zeb::TRun run = tape({"wrap", bigpath, "--name", "big", "--start", "0"});
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.iOut, "");
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + bigpath +
                            ": 65534 bytes, more than a tape block holds (65533)\n");

    // One byte too far: 65326 + 211 = 65537. The limit is the end of memory at 65536, the first
    // address that no longer exists.
    run = tape({"wrap", path("sum.zeb"), "--name", "top", "--start", "65326"});
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + path("sum.zeb") +
                            ": 211 bytes from 65326 run past the end of memory at 65536\n");
    // 65325 + 211 = 65536, so the image's last byte lies at 65535 and it just fits.
    EXPECT_EQ(tape({"wrap", path("sum.zeb"), "--name", "top", "--start", "65325"}).iStatus, 0);

    // --like needs a header to copy from. The first source image decides: a later one with a
    // header isn't used in its place.
    run = tape({"wrap", path("sum.zeb"), "--like", path("headerless.tap")});
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + path("headerless.tap") +
                            ": offset 0: file 1, the first source image, has no header\n");

    // Code that is no source image is wrapped all the same, with a warning.
    const std::string code = iScratch.file("code.bin", zeb::sumcode());
    run = tape({"wrap", code, "--name", "code", "--start", "32768"});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iErr, "korvel-tape: warning: " + code +
                            ": does not pass the source image check; wrapped as it is\n");
    // 25 is what wrapping adds: 21 bytes for the header block, then 2 of length, 1 flag and 1
    // checksum around the data.
    EXPECT_EQ(run.iOut.size(), zeb::sumcode().size() + 25);
}

TEST_F(TapeCli, ListsSeveralTapesEachUnderItsName) {
    const std::string junk = iScratch.file("junk.bin", bytesof("NOT A TAPE AT ALL"));
    // The lists of single tapes, which carry no name above them, serve as the parts from which the
    // combined output is put together.
    const std::string one = tape({"list", path("headerless.tap")}).iOut;
    const std::string two = tape({"list", path("turbo.tzx")}).iOut;
    zeb::TRun run = tape({"list", path("headerless.tap"), path("turbo.tzx")});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iOut,
              path("headerless.tap") + ":\n" + one + "\n" + path("turbo.tzx") + ":\n" + two);
    // A file that is no tape is told, and the others are listed all the same.
    run = tape({"list", junk, path("turbo.tzx")});
    EXPECT_EQ(run.iStatus, 1);
    // The unreadable tape keeps its name line with nothing under it, then the blank line that
    // parts it from the next one.
    EXPECT_EQ(run.iOut, junk + ":\n\n" + path("turbo.tzx") + ":\n" + two);
    // The first two characters, N and O, are read as a block length with the low byte first:
    // 0x4F4E is 20302, and with the two length bytes themselves that makes 20304.
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + junk +
                            ": offset 0: not a tape: no \"ZXTape!\", and its .tap blocks break "
                            "here: block of 20304 bytes runs past the end of the tape (17 left)\n");
}

// Files of other kinds are refused by what they are, with the way on, and
// nothing is listed or written.
TEST_F(TapeCli, OtherKindsAreRefusedByName) {
    const struct {
        const char* name;
        Bytes bytes;
        std::string message;
    } rows[] = {
        {"game.wav", zeb::cat({bytesof("RIFF"), {0x24, 0, 0, 0}, bytesof("WAVEfmt ")}),
         "not a tape (WAVE audio file): turn the recording into a .tzx with audio2tape first"},
        {"game.tap.gz",
         {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 3},
         "not a tape (gzip-compressed file): unpack it first, or search it with korvel-find"},
        {"empty.tap", {}, "not a tape: the file is empty"},
    };
    for (const auto& row : rows) {
        const std::string file = iScratch.file(row.name, row.bytes);
        // Both commands have to refuse with the same words, and list prints not even its heading.
        for (const char* command : {"list", "extract"}) {
            const zeb::TRun run = tape({command, file});
            EXPECT_EQ(run.iStatus, 1) << row.name << " " << command;
            EXPECT_EQ(run.iOut, "") << row.name << " " << command;
            EXPECT_EQ(run.iErr, "korvel-tape: error: " + file + ": " + row.message + "\n")
                << row.name << " " << command;
        }
    }
}

TEST_F(TapeCli, ExtractAllWritesEachImageOnce) {
    const fs::path dir = iDir / "out";
    fs::create_directory(dir);
    zeb::TRun run = tape({"extract", "--all", "-d", dir.string(), path("loader.tzx")});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iOut, "");
    EXPECT_EQ(run.iErr, "");
    EXPECT_EQ(zeb::readfile(dir / "3-sum.zeb"), textof(iSum));
    EXPECT_EQ(zeb::readfile(dir / "4-messages.zeb"), textof(iMessages));
    // Counts the entries, so the loader and the machine code, which are no source images, must not
    // have been written, nor any temporary file left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    // Never over a file that is there: each is named, the rest written.
    fs::remove(dir / "4-messages.zeb");
    zeb::writefile(dir / "3-sum.zeb", std::string("old"));
    run = tape({"extract", "--all", "--directory=" + dir.string(), path("loader.tzx")});
    // One file in the way makes the whole run exit with 2, although the other image is still
    // written.
    EXPECT_EQ(run.iStatus, 2);
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + dir.string() +
                            "/3-sum.zeb: is there already; not overwritten\n");
    EXPECT_EQ(zeb::readfile(dir / "3-sum.zeb"), "old");
    EXPECT_EQ(zeb::readfile(dir / "4-messages.zeb"), textof(iMessages));

    // Several tapes: each file's name begins with its tape's. Names from a
    // tape reach no other directory.
    const std::string odd = iScratch.file(
        "odd.tap",
        zeb::cat({zeb::tapblock(zeb::framed(0x00, zeb::codeheader("../a b\\", iSum, 0x8000))),
                  zeb::tapblock(zeb::framed(0xFF, iSum))}));
    // A fresh directory, so that the set read back below holds only what this run writes.
    const fs::path several = iDir / "several";
    fs::create_directory(several);
    run = tape({"extract", "--all", "-d", several.string(), odd, path("headerless.tap")});
    EXPECT_EQ(run.iStatus, 0) << run.iErr;
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(several)) {
        written.insert(entry.path().filename().string());
    }
    EXPECT_EQ(written, (std::set<std::string>{"odd-1-___a_b_.zeb", "headerless-1.zeb",
                                              "headerless-2-sum.zeb"}));
    // A tape without an image is an error of its own.
    run = tape({"extract", "--all", "-d", several.string(), path("sum.zeb")});
    EXPECT_EQ(run.iStatus, 1);
}

// A NAME of digits is a number; a file of that name is pointed to --name.
TEST_F(TapeCli, DigitsAreANumberAndNameIsAName) {
    // File 1 is named 2 and file 2 is named 1984, so a number and a name can point to different
    // files.
    const std::string t = iScratch.file(
        "digits.tap",
        zeb::cat({zeb::tapblock(zeb::framed(0x00, zeb::codeheader("2", iSum, 0x8000))),
                  zeb::tapblock(zeb::framed(0xFF, iSum)),
                  zeb::tapblock(zeb::framed(0x00, zeb::codeheader("1984", iMessages, 0x9000))),
                  zeb::tapblock(zeb::framed(0xFF, iMessages))}));
    zeb::TRun run = tape({"extract", t, "2"});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iOut, textof(iMessages));
    // The number wins and file 2 is written, but as another file bears that name the user is told
    // how to reach it.
    EXPECT_EQ(run.iErr, "korvel-tape: warning: " + t + ": file 1 is named 2: use --name 2\n");
    run = tape({"extract", t, "--name", "2"});
    EXPECT_EQ(run.iOut, textof(iSum));
    EXPECT_EQ(run.iErr, "");
    run = tape({"extract", t, "1984"});
    // A number that is too high doesn't fall back to the file of that name. It stays an error, and
    // the message shows the way.
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.iErr, "korvel-tape: error: " + t +
                            ": no file 1984 (it holds 2 files); file 2 is named 1984: use --name "
                            "1984\n");
    EXPECT_EQ(tape({"extract", t, "--name=1984"}).iOut, textof(iMessages));
}

TEST_F(TapeCli, ExtractWarnsOfAHeaderThatDoesNotFit) {
    // Two faults at once: the header promises 21 bytes where 211 follow, and the data block has
    // the flag 0x42. The checksum is made to fit that flag, so it adds no third warning.
    const std::string t = iScratch.file(
        "misfit.tap", zeb::cat({zeb::tapblock(zeb::framed(0x00, zeb::header(3, "sum", 21, 0x8000))),
                                zeb::tapblock(zeb::framed(0x42, iSum))}));
    const zeb::TRun run = tape({"extract", t});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iOut, textof(iSum));
    EXPECT_EQ(run.iErr, "korvel-tape: warning: " + t +
                            ": offset 21: file 1: the header gives 21 bytes, the data block holds "
                            "211\nkorvel-tape: warning: " +
                            t + ": offset 21: file 1: the data block's flag is 0x42, not 0xFF\n");
    // Both faults share the one CHECK column, joined by a comma without a blank, so the line still
    // splits into the same number of fields.
    EXPECT_NE(tape({"list", t}).iOut.find("  bad-length,bad-flag  zeb\n"), std::string::npos);
}

TEST_F(TapeCli, ReplacePutsAnImageInAFilesPlace) {
    const std::string out = path("new.tzx");
    zeb::TRun run = tape({"replace", path("loader.tzx"), "4", path("sum.zeb"), "--name", "again",
                          "--start=0x9000", "-o", out});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iErr, "");
    run = tape({"list", out});
    // 36864 is 0x9000. In a .tzx the header block takes 24 bytes, 3 more than in a .tap, so the
    // data begins at 370 + 24 = 394.
    EXPECT_NE(run.iOut.find("   4       370       394  code        again          211  36864  ok"),
              std::string::npos)
        << run.iOut;
    EXPECT_EQ(tape({"extract", out, "4"}).iOut, textof(iSum));
    // The files before it as they were.
    const std::string before = zeb::readfile(path("loader.tzx"));
    // File 4 starts at 370, so the bytes in front of it are the .tzx header and the first three
    // files, which must come through unchanged.
    EXPECT_EQ(zeb::readfile(out).substr(0, 370), before.substr(0, 370));

    // The message holds the path itself because the blame varies: some rows fault the tape, others
    // the image. None gives -o, so a failing run that had begun to write would show in standard
    // output.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } rows[] = {
        {{"replace", path("loader.tzx"), "9", path("sum.zeb")},
         1,
         path("loader.tzx") + ": no file 9 (it holds 4 files)"},
        {{"replace", path("headerless.tap"), "1", path("sum.zeb"), "--name", "x"},
         1,
         path("headerless.tap") + ": offset 0: file 1: a headerless file has no name or start "
                                  "to give"},
        {{"replace", path("loader.tzx"), "4", path("sum.zeb"), "--start", "65500"},
         1,
         path("sum.zeb") + ": 211 bytes from 65500 run past the end of memory at 65536"},
        {{"replace", path("cut.tap"), "1", path("sum.zeb")},
         1,
         path("cut.tap") + ": offset 21: not a tape: no \"ZXTape!\", and its .tap blocks break "
                           "here: block of 215 bytes runs past the end of the tape (107 left)"},
        {{"replace", path("loader.tzx"), "4", path("none.zeb")},
         2,
         path("none.zeb") + ": cannot open it: No such file or directory"},
    };
    for (const auto& row : rows) {
        run = tape(row.args);
        EXPECT_EQ(run.iStatus, row.status) << row.message;
        EXPECT_EQ(run.iOut, "") << row.message;
        // For the start 65500 the sum is 65500 + 211 = 65711, past 65536. Only the missing image
        // exits with 2, as a file that can't be opened does elsewhere.
        EXPECT_EQ(run.iErr, "korvel-tape: error: " + row.message + "\n");
    }
    // A start in ROM is put there all the same, with a warning.
    run = tape({"replace", path("loader.tzx"), "4", path("sum.zeb"), "--start", "0", "-o", out});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iErr, "korvel-tape: warning: " + path("sum.zeb") +
                            ": start 0 is in ROM (below 16384): the image cannot load there\n");
}

// The sample tape beside the examples is what wrap makes of sum.zeb today.
TEST_F(TapeCli, SampleTapeIsWhatWrapWrites) {
    // Any change to the bytes that wrap writes, or to the example image, fails here until the
    // sample tape is made again.
    const std::string committed = zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "examples/sum.tap");
    // Stops here if the sample has no contents, before an empty string is compared with the
    // program's output.
    ASSERT_FALSE(committed.empty());
    const zeb::TRun run = tape({"wrap", path("sum.zeb"), "--name", "sum", "--start", "32768"});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iOut, committed);
}

} // namespace
