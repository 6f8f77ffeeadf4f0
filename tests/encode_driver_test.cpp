// korvel-encode as a shell sees it: arguments, streams, results, messages,
// and an output file that is the whole image or what it was before.
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zeb::readfile;

// Second line of each message about the arguments themselves, such as an unknown option or a
// missing value. Errors on files, such as a listing that cannot be read, come without it, so the
// tests add KTRY only where it belongs.
const std::string KTRY = "Try 'korvel-encode --help' for more information.\n";
// The pairs here, such as sum.lst and sum.zeb, are the expected results: a listing and the exact
// bytes it must encode to. The line and byte counts in the tests are those of these files, so a
// change to an example needs the counts changed as well.
const fs::path KEXAMPLES = fs::path(KORVEL_SOURCE_DIR) / "examples";

// Runs the built program as a separate process, so a test sees its exit status in iStatus and its
// two streams in iOut and iErr. gtest makes a new fixture for each test, and with it a new
// iScratch, so the files one test writes do not show in the names() of another.
class EncodeDriver : public testing::Test {
  protected:
    // aArgs is a copy, so the program's path can go in front of it without changing the caller's
    // vector.
    static zeb::TRun encode(std::vector<std::string> aArgs) {
        aArgs.insert(aArgs.begin(), KORVEL_ENCODE_PROGRAM);
        return zeb::runprogram(aArgs);
    }

    // For what an argument list cannot say: redirection, pipes, limits. The callers put each path
    // between single quotes, so a path that holds such a quote would break the command.
    static zeb::TRun shell(const std::string& aCommand) {
        return zeb::runprogram({"/bin/bash", "-c", aCommand});
    }

    // A string, since the result serves both as an argument and as part of an expected message.
    std::string path(const std::string& aName) const { return (iDir / aName).string(); }

    // Returns the path of the file it wrote, which the tests pass on as an argument and look for
    // in the messages.
    std::string write(const std::string& aName, const std::string& aText) const {
        return zeb::writefile(iDir / aName, aText);
    }

    // The names in the scratch directory: a temporary file left behind shows.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(iDir)) {
            out.push_back(entry.path().filename().string());
        }
        // directory_iterator gives the entries in no set order; sorted, they compare with a plain
        // list.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Must stay above iDir: members are initialised in the order of their declaration, and iDir
    // refers to a field of this one.
    zeb::TScratchDir iScratch{"korvel-encode-driver"};
    const fs::path& iDir = iScratch.iPath;
};

TEST_F(EncodeDriver, HelpAndVersionGoToStandardOutput) {
    const zeb::TRun help = encode({"--help"});
    EXPECT_EQ(help.iStatus, 0);
    EXPECT_EQ(help.iErr, "");
    // rfind with position 0 can match at the start only, so this asks whether the text begins so.
    // The rest of the help may change freely.
    EXPECT_EQ(help.iOut.rfind("Usage: korvel-encode [OPTION]... LISTING\n", 0), 0U);
    for (const char* option :
         {"--output=OUT", "--like=IMAGE", "--edit", "--strict", "Exit status"}) {
        EXPECT_NE(help.iOut.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(encode({"-h"}).iOut, help.iOut);
    for (const char* spelling : {"--version", "-V"}) {
        const zeb::TRun version = encode({spelling});
        EXPECT_EQ(version.iStatus, 0);
        // The version number is spelled out here and has to follow the program's.
        EXPECT_EQ(version.iOut, "korvel-encode (korvel) 0.87\n");
    }
}

TEST_F(EncodeDriver, UsageErrorsAreResultTwo) {
    // A valid listing that exists, so in the cases below only the arguments can be at fault.
    const std::string listing = write("a.lst", "\tnop\n");
    struct TUsage {
        std::vector<std::string> iArgs;
        std::string iError;
    };
    const std::vector<TUsage> cases = {
        {{}, "no listing given"},
        {{"--frobnicate", listing}, "unknown option '--frobnicate'"},
        {{listing, listing}, "more than one listing: '" + listing + "' and '" + listing + "'"},
        {{"-o"}, "option '-o' needs a value"},
        {{listing, "--like"}, "option '--like' needs a value"},
        // An empty value is none, in every spelling: the listing after it
        // is not taken for the output.
        {{"--output=", listing, listing}, "option '--output' has an empty value"},
        {{"-o", "", listing}, "option '-o' has an empty value"},
        {{"--like=", listing, listing}, "option '--like' has an empty value"},
        {{"--edit=1", listing}, "option '--edit' takes no value"},
    };
    // Each case must give result 2, an empty standard output and exactly two lines of error: the
    // message and KTRY.
    for (const TUsage& each : cases) {
        const zeb::TRun run = encode(each.iArgs);
        EXPECT_EQ(run.iStatus, 2) << each.iError;
        EXPECT_EQ(run.iOut, "");
        EXPECT_EQ(run.iErr, "korvel-encode: error: " + each.iError + "\n" + KTRY);
    }
    // The cases with an empty output value name the listing twice. Had the first been taken for
    // the output, its text would now be gone.
    EXPECT_EQ(readfile(listing), "\tnop\n");
    // From here on the arguments are well formed and a file is at fault: still result 2, but the
    // expected text ends after the message, without KTRY.
    const zeb::TRun missing = encode({"-o", path("x.zeb"), path("no-such.lst")});
    EXPECT_EQ(missing.iStatus, 2);
    EXPECT_EQ(missing.iErr, "korvel-encode: error: cannot read " + path("no-such.lst") +
                                ": No such file or directory\n");
    // The name exists, so this is another failure than the missing file, with the system's own
    // text for it.
    const zeb::TRun directory = encode({"-o", path("x.zeb"), iDir.string()});
    EXPECT_EQ(directory.iStatus, 2);
    EXPECT_EQ(directory.iErr,
              "korvel-encode: error: cannot read " + iDir.string() + ": Is a directory\n");
    // The listing serves as the image for --like too. Its text is no image, and the message names
    // that file, not the output.
    const zeb::TRun badlike = encode({"--like", listing, "-o", path("x.zeb"), listing});
    EXPECT_EQ(badlike.iStatus, 2);
    EXPECT_EQ(badlike.iErr,
              "korvel-encode: error: " + listing + ": not a well-formed ZEB source image\n");
    // Checked once for the three runs above, which all name x.zeb as their output.
    EXPECT_FALSE(fs::exists(path("x.zeb")));
}

TEST_F(EncodeDriver, WritesTheImageToAFileOrStandardOutput) {
    const std::string listing = (KEXAMPLES / "sum.lst").string();
    const std::string image = readfile(KEXAMPLES / "sum.zeb");
    // Stops before the byte count, because the end differs: a named output is given after "written
    // to", standard output is not.
    const std::string summary =
        "korvel-encode: " + listing + ": 17 lines, 0 lossy, 1 kept as text; 0 errors, 0 warnings; ";
    // Four spellings of one option. Only the first list names its type: the loop takes the element
    // type from it, as bare braces have none.
    for (const std::vector<std::string>& output : {std::vector<std::string>{"-o", path("sum.zeb")},
                                                   {"-o" + path("sum.zeb")},
                                                   {"--output=" + path("sum.zeb")},
                                                   {"--output", path("sum.zeb")}}) {
        std::vector<std::string> args = output;
        args.push_back(listing);
        const zeb::TRun run = encode(args);
        EXPECT_EQ(run.iStatus, 0);
        EXPECT_EQ(run.iOut, "");
        EXPECT_EQ(run.iErr, summary + "211 bytes written to " + path("sum.zeb") + "\n");
        EXPECT_EQ(readfile(iDir / "sum.zeb"), image);
        // Without this the next spelling could pass on the file that the one before it left.
        fs::remove(iDir / "sum.zeb");
    }
    // No -o, a "-" as its value, and "--" before the listing all mean standard output. The image
    // must be alone there, so the summary is expected on the error stream.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{listing}, {"-o", "-", listing}, {"--", listing}}) {
        const zeb::TRun run = encode(args);
        EXPECT_EQ(run.iStatus, 0);
        EXPECT_EQ(run.iOut, image);
        EXPECT_EQ(run.iErr, summary + "211 bytes written\n");
    }
    // Standard input as the listing, named so in the messages.
    const zeb::TRun piped =
        shell("'" + std::string(KORVEL_ENCODE_PROGRAM) + "' - <'" + listing + "'");
    EXPECT_EQ(piped.iStatus, 0);
    EXPECT_EQ(piped.iOut, image);
    EXPECT_EQ(piped.iErr.rfind("korvel-encode: <stdin>: 17 lines", 0), 0U);
}

TEST_F(EncodeDriver, RefusesATerminalWithoutOutput) {
    // script gives the program a terminal as its standard output.
    const std::string listing = (KEXAMPLES / "sum.lst").string();
    // Under -c script runs the command on a terminal of its own, and /dev/null takes its record of
    // the session. The dollar sign is escaped for the outer bash, so $? is expanded by the inner
    // shell, after the program has ended.
    const zeb::TRun run = shell("script -qec \"'" + std::string(KORVEL_ENCODE_PROGRAM) + "' '" +
                                listing + "'; echo status \\$?\" /dev/null");
    // On a terminal both streams arrive mixed in iOut, and with its line ends, so the test
    // searches for the text instead of comparing the whole.
    EXPECT_NE(run.iOut.find("korvel-encode: error: the image would go to a terminal: give -o OUT "
                            "or redirect standard output"),
              std::string::npos)
        << run.iOut;
    EXPECT_NE(run.iOut.find("status 2"), std::string::npos) << run.iOut;
}

TEST_F(EncodeDriver, MessagesNameTheLineAndColumn) {
    const std::string listing = write("w.lst", "\tnop\n\tnop\t\t;c\n");
    const zeb::TRun run = encode({"-o", path("w.zeb"), listing});
    EXPECT_EQ(run.iStatus, 0);
    // Columns count a tab up to the next multiple of eight: in the second line the tab fills
    // columns 1 to 8 and nop stands at 9 to 11, so 12 is the place right after it, where the
    // operand would be.
    EXPECT_EQ(run.iErr, listing +
                            ":2:12: warning: the record holds an operand that the text does not "
                            "show: 0 stored\nkorvel-encode: " +
                            listing +
                            ": 2 lines, 1 lossy, 0 kept as text; 0 errors, 1 warning; 11 bytes "
                            "written to " +
                            path("w.zeb") + "\n");
    // Under --strict a warning fails the run, and nothing is written.
    const zeb::TRun strict = encode({"--strict", "-o", path("s.zeb"), listing});
    // Result 1 is for a listing that fails, 2 for bad arguments and files. The same listing gave 0
    // above.
    EXPECT_EQ(strict.iStatus, 1);
    EXPECT_NE(strict.iErr.find("; --strict: nothing written\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("s.zeb")));
}

TEST_F(EncodeDriver, NothingPartialIsLeftBehind) {
    // An image that exists stays as it was when the listing has errors, and
    // no temporary file stays beside it.
    const std::string out = write("keep.zeb", "old bytes");
    const std::string bad = write("bad.lst", "\tld a,1000000\n\tjunk x\n");
    const zeb::TRun run = encode({"--edit", "-o", out, bad});
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.iOut, "");
    EXPECT_EQ(run.iErr,
              bad + ":1:14: error: number '1000000' is out of range: at most 65535 (#ffff)\n" +
                  bad + ":2:9: error: unknown instruction 'junk'\nkorvel-encode: " + bad +
                  ": 2 lines, 0 lossy, 0 kept as text; 2 errors, 0 warnings; nothing "
                  "written\n");
    EXPECT_EQ(readfile(out), "old bytes");
    EXPECT_EQ(names(), (std::vector<std::string>{"bad.lst", "keep.zeb"}));

    // A good run replaces the image and keeps its permissions.
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const std::string good = write("good.lst", "\tret\n");
    EXPECT_EQ(encode({"-o", out, good}).iStatus, 0);
    // The length is given because the image begins with a zero byte: built from the literal alone,
    // the string would be empty.
    EXPECT_EQ(readfile(out), std::string("\0\0\xC9\0\x03", 5));
    struct stat status {};
    ASSERT_EQ(stat(out.c_str(), &status), 0);
    // The mask drops the file type bits. 0640 is not what a new file gets under the common umask
    // 022, which is 0644, so a replacement that took default permissions would show.
    EXPECT_EQ(status.st_mode & 0777U, 0640U);

    // An output that cannot be written: an I/O error, nothing left behind.
    fs::create_directory(iDir / "dir");
    // good.lst encodes without error, so the failure comes from the output alone, and it is result
    // 2 and not 1.
    const zeb::TRun intodir = encode({"-o", path("dir"), good});
    EXPECT_EQ(intodir.iStatus, 2);
    EXPECT_EQ(intodir.iErr,
              "korvel-encode: error: cannot write " + path("dir") + ": Is a directory\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"bad.lst", "dir", "good.lst", "keep.zeb"}));
    // A write that fails part way, at the file size limit: the old image
    // stays, nothing beside it.
    std::string many;
    // The image of these lines has to be larger than the limit set below, or the write would
    // succeed.
    for (int i = 0; i < 1000; ++i) {
        many += "\tnop\n";
    }
    const std::string large = write("large.lst", many);
    // bash counts ulimit -f in blocks of 1024 bytes, so a file may grow to 2048. The limit holds
    // for that shell and its children only. Going past it raises SIGXFSZ, which ends a process by
    // default, so the message and result 2 appear only if the program does not die of the signal.
    const zeb::TRun limited = shell("ulimit -f 2; '" + std::string(KORVEL_ENCODE_PROGRAM) +
                                    "' -o '" + out + "' '" + large + "'");
    EXPECT_EQ(limited.iStatus, 2);
    EXPECT_EQ(limited.iErr, "korvel-encode: error: cannot write " + out + ": File too large\n");
    EXPECT_EQ(readfile(out), std::string("\0\0\xC9\0\x03", 5));
    EXPECT_EQ(names(),
              (std::vector<std::string>{"bad.lst", "dir", "good.lst", "keep.zeb", "large.lst"}));
    // A pipe by its path is written as it is, and stays a pipe.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, so cat starts first, in the background. The
    // status is saved before wait, which sets $? anew, and wait lets cat finish the file that is
    // read next.
    const zeb::TRun piped = shell("cat '" + path("pipe") + "' >'" + path("got") + "' & '" +
                                  std::string(KORVEL_ENCODE_PROGRAM) + "' -o '" + path("pipe") +
                                  "' '" + good + "'; status=$?; wait; exit $status");
    EXPECT_EQ(piped.iStatus, 0) << piped.iErr;
    EXPECT_EQ(readfile(iDir / "got"), std::string("\0\0\xC9\0\x03", 5));
    // Replacing the output by renaming another file over it would leave a regular file here.
    EXPECT_TRUE(fs::is_fifo(iDir / "pipe"));
    // Each write to /dev/full fails as if the disk were full, so this is a failing standard output
    // without a full disk.
    const zeb::TRun full =
        shell("'" + std::string(KORVEL_ENCODE_PROGRAM) + "' '" + good + "' >/dev/full");
    EXPECT_EQ(full.iStatus, 2);
    EXPECT_EQ(full.iErr.rfind("korvel-encode: error: cannot write standard output: ", 0), 0U);
}

TEST_F(EncodeDriver, LikeTakesTheOriginalsBytes) {
    const std::string listing = (KEXAMPLES / "messages.lst").string();
    const std::string original = (KEXAMPLES / "messages.zeb").string();
    const zeb::TRun run = encode({"--like", original, listing});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.iOut, readfile(original));
    // All 21 lines are matched by records of the image, which is the reason why the output equals
    // it byte for byte.
    EXPECT_NE(run.iErr.find("21 lines, 0 lossy, 0 kept as text, 21 records reused"),
              std::string::npos)
        << run.iErr;
    const zeb::TRun equals = encode({"--like=" + original, listing});
    EXPECT_EQ(equals.iOut, readfile(original));
}

TEST_F(EncodeDriver, LikeOfAnEmptyFileOrStandardInput) {
    const std::string listing = (KEXAMPLES / "sum.lst").string();
    const std::string original = (KEXAMPLES / "sum.zeb").string();
    // A file without bytes is not taken for an image without records: it is refused like any other
    // text.
    const zeb::TRun empty = encode({"--like", write("empty.zeb", ""), listing});
    EXPECT_EQ(empty.iStatus, 2);
    EXPECT_EQ(empty.iOut, "");
    EXPECT_EQ(empty.iErr, "korvel-encode: error: " + path("empty.zeb") +
                              ": not a well-formed ZEB source image\n");
    // Here "-" stands for the image and not the listing, which comes from its file.
    const zeb::TRun piped = shell("'" + std::string(KORVEL_ENCODE_PROGRAM) + "' --like - '" +
                                  listing + "' <'" + original + "'");
    EXPECT_EQ(piped.iStatus, 0) << piped.iErr;
    EXPECT_EQ(piped.iOut, readfile(original));
}

TEST_F(EncodeDriver, ErrorsStopAtTheLimit) {
    const std::string listing = write("junk.asm", "\tjunk\n\tjunk\n\tjunk\n");
    const zeb::TRun run = encode({"--edit", "--max-errors=2", "-o", path("j.zeb"), listing});
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.iErr,
              listing + ":1:9: error: unknown instruction 'junk'\n" + listing +
                  ":2:9: error: unknown instruction 'junk'\n" + listing +
                  ":2:9: error: too many errors: stopped after 2\nkorvel-encode: " + listing +
                  ": 2 lines, 0 lossy, 0 kept as text; 2 errors, 0 warnings; "
                  "nothing written\n");
    // A value that is no number is a fault of the arguments: result 2 with KTRY, before anything
    // is said of the listing.
    const zeb::TRun bad = encode({"--max-errors=x", listing});
    EXPECT_EQ(bad.iStatus, 2);
    EXPECT_EQ(bad.iErr, "korvel-encode: error: option '--max-errors' takes a whole number, not "
                        "'x'\n" +
                            KTRY);
}

TEST_F(EncodeDriver, APersonsSourceWithoutEditIsWarnedWithAHint) {
    // The manual's own prog.asm, without --edit.
    const std::string listing = write("prog.asm", "; clears the screen\n"
                                                  "        ORG  8000h\n"
                                                  "START:  LD   HL,4000h\n"
                                                  "        RET\n"
                                                  "        END\n");
    const zeb::TRun run = encode({"-o", path("p.zeb"), listing});
    EXPECT_EQ(run.iStatus, 0);
    // All five lines are kept as text but only four warn: the first is a comment, for which --edit
    // would change nothing. The hint comes once, after the summary, and the result stays 0 because
    // --strict is not given.
    EXPECT_EQ(run.iErr,
              listing +
                  ":2:1: warning: kept as a text line; with --edit it reads as 'org #8000'\n" +
                  listing +
                  ":3:1: warning: kept as a text line; with --edit it reads as 'START ld "
                  "hl,#4000'\n" +
                  listing + ":4:1: warning: kept as a text line; with --edit it reads as 'ret'\n" +
                  listing + ":5:1: warning: kept as a text line; with --edit it reads as 'end'\n" +
                  "korvel-encode: " + listing +
                  ": 5 lines, 0 lossy, 5 kept as text; 0 errors, 4 warnings; 92 bytes written to " +
                  path("p.zeb") +
                  "\nkorvel-encode: hint: the listing is written as a person writes a source, not "
                  "as korvel lists it: --edit reads it so\n");
}

TEST_F(EncodeDriver, ExplainNotesEachLine) {
    const std::string listing = (KEXAMPLES / "sum.lst").string();
    const std::string original = (KEXAMPLES / "sum.zeb").string();
    const zeb::TRun run = encode({"--like", original, "--explain", listing});
    EXPECT_EQ(run.iStatus, 0);
    // The notes go to the error stream, so the image on standard output stays whole. Only the note
    // for the first line is compared.
    EXPECT_NE(run.iErr.find(listing + ":1:1: note: reused: record 1 of the image lists as this "
                                      "line\n"),
              std::string::npos)
        << run.iErr;
    EXPECT_EQ(run.iOut, readfile(original));
    const zeb::TRun verbose = encode({"--like", original, "--verbose", listing});
    // --verbose must give the same notes and summary, letter for letter, as --explain.
    EXPECT_EQ(verbose.iErr, run.iErr);
}

} // namespace
