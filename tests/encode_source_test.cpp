// Sources as people write them: each hand-written source of tests/encode_sources
// is assembled by pasmo and, through korvel-encode --edit, by the record
// assembler of encode_assembler.cpp; the machine code must be the same. Then
// the faults that once made the encoder write another program than the one
// typed, each at its line and column.
#include "encode_support.h"
#include "imagebuilder.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using zeb::Bytes;
using zebtest::encodetext;

// The loop below walks this directory without descending and hands each entry to pasmo as a
// source, so a note or a subdirectory put here would fail the test, while a new source is picked
// up without being listed anywhere.
const std::filesystem::path KSOURCES =
    std::filesystem::path(KORVEL_SOURCE_DIR) / "tests" / "encode_sources";

// The two iterators make a range, not a list of two bytes. Each char is converted modulo 256, so a
// byte such as #E8 that readfile returns as a negative char still compares equal to the 0xE8 of
// the record assembler.
Bytes bytesof(const std::string& aText) {
    return {aText.begin(), aText.end()};
}

// The machine code of an image, by the record assembler.
Bytes assembled(const Bytes& aImage) {
    // A function that returns a value cannot use gtest's ASSERT macros, so a failed assembly is
    // recorded by EXPECT_TRUE with the assembler's error, and whatever stands in the code is still
    // returned. The caller's comparison may then report a second failure for the same cause.
    Bytes code;
    std::string error;
    EXPECT_TRUE(zebtest::assembleimage(aImage, &code, &error)) << error;
    return code;
}

// Two independent routes to the same bytes: pasmo assembles the text itself, while the encoder
// turns the text into an image and the record assembler turns that into code. An operand misread
// by the encoder shows up as a byte that differs, even when its own listing looks plausible.
TEST(EncodeSource, HandWrittenSourcesAssembleAsPasmoAssemblesThem) {
    const std::string pasmo = zeb::findprogram("pasmo");
    // Without pasmo there is nothing to compare with, so the test fails here instead of passing
    // with no source checked.
    ASSERT_FALSE(pasmo.empty()) << "pasmo not found on PATH: install the Debian package pasmo";
    zeb::TScratchDir scratch("korvel-encode-source");
    int sources = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KSOURCES)) {
        const std::string source = entry.path().string();
        ++sources;
        // The output is named by the source's stem in the scratch directory, which keeps the
        // source tree unchanged. Sources that differ only in extension would share one name, which
        // does no harm because the file is read back before the next source is assembled.
        const std::string bin = (scratch.iPath / (entry.path().stem().string() + ".bin")).string();
        const zeb::TRun run = zeb::runprogram({pasmo, "--bin", source, bin});
        // An ASSERT here ends the whole test, so the sources not yet visited stay unchecked; the
        // EXPECT comparisons further down let the loop go on to the next source.
        ASSERT_EQ(run.iStatus, 0) << source << run.iOut << run.iErr;
        const std::string text = zeb::readfile(source);
        // Newlines are counted, so a last line without one does not add to the 40 that every
        // source must reach. The floor keeps a source from shrinking to a few lines that would
        // prove little.
        const std::size_t lines =
            static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        EXPECT_GE(lines, 40U) << source;

        // The true selects the --edit reading, which takes blanks where korvel's layout has tabs,
        // and spellings such as 0e8h. The second encoding below leaves it out, because a listing
        // is already in korvel's layout.
        const zebtest::TEncodeRun encoded = encodetext(text, true);
        ASSERT_EQ(encoded.iResult, KENCODE_OK) << source << zebtest::messages(encoded.iEncoded);
        EXPECT_EQ(encoded.iEncoded.iErrors, 0U);
        const Bytes expected = bytesof(zeb::readfile(bin));
        // An empty output must stop the test: an image that also assembled to nothing would
        // otherwise count as a match.
        ASSERT_FALSE(expected.empty()) << source;
        EXPECT_EQ(assembled(encoded.iImage), expected) << source << "\n"
                                                       << zebtest::listing(encoded.iImage);
        // The listing of the image, encoded in korvel's layout, is the same
        // program again.
        const zebtest::TEncodeRun again = encodetext(zebtest::listing(encoded.iImage));
        ASSERT_EQ(again.iResult, KENCODE_OK) << source;
        // This asks for more than the same machine code: the image must be equal byte for byte, so
        // its symbol table and its records have to survive the listing too.
        EXPECT_EQ(again.iImage, encoded.iImage) << source;
    }
    // An empty directory would run the loop zero times and pass; the floor of eight catches
    // sources that were moved or lost.
    EXPECT_GE(sources, 8);
}

// The judge itself, on a hand-made image: it must see what the records
// hold, not what the encoder meant.
TEST(EncodeSource, TheRecordAssemblerReadsTheImageFormat) {
    // org #8000, LOOP: ld a,(ix+5), djnz LOOP, db 'Hi',13, ret, end: the
    // image of the line decoder's example, with a label on the org line.
    const Bytes image = {0x53, 0x54, 0x41, 0x52, 0x54, 0x20, 0x00, 0x00, 0x4C, 0x4F, 0x4F,
                         0x50, 0x20, 0x20, 0x00, 0x00, 0x02, 0x00, 0x0F, 0x02, 0xC9, 0x00,
                         0x03, 0x00, 0x0D, 0x40, 0x69, 0x48, 0x82, 0x15, 0x08, 0x01, 0x20,
                         0x10, 0x04, 0x05, 0x74, 0x65, 0x67, 0x00, 0x05, 0x40, 0x7E, 0x88,
                         0x01, 0x8A, 0x80, 0x00, 0x40, 0x09, 0x02, 0x86};
    // Records lie backwards from the end of the image: 86 02 09 40 00 80, read from the last byte,
    // is the labelled org #8000. It emits nothing, so LOOP is #8000, and the ld there takes three
    // bytes. The djnz stands at #8003 and counts from #8005, so its displacement is -5, the byte
    // FB. The bytes 74 65 67 are the comment "get" read backwards, and a comment adds no code.
    EXPECT_EQ(assembled(image), (Bytes{0xDD, 0x7E, 0x05, 0x10, 0xFB, 0x48, 0x69, 0x0D, 0xC9}));
}

// --- What once wrote another program --------------------------------------------

struct TFault {
    // More than a caption for failures: the test below compares this name to decide how many lines
    // must be kept as text. Renaming an entry, or leaving "korvel's layout" out of the name of a
    // new one, can change what is expected of it.
    const char* iName;
    std::string iText;
    // True reads the text as --edit does, false as an exact listing. The same line can differ
    // between the two: ld hl,#100 is kept as a text line in korvel's layout, but assembles to 21
    // 00 01 in a source.
    bool iEdit;
    // Warnings alone leave this at KENCODE_OK, so an entry may expect both a message and machine
    // code.
    int iResult;
    std::string iMessages; // as messages() writes them, in order; "*" for any
    // Empty also for an image that holds only text lines, labels or directives without output,
    // since none of these emits a byte.
    Bytes iCode;           // the machine code, when iResult is KENCODE_OK
};

// Each entry is encoded by itself, so no symbol carries over to the next. Columns in the messages
// count a tab as a move to the next stop of eight: in "\tld hl,de" the ld stands at column 9 and
// its operands at 12, which gives 1:12. A column expected for a new entry must be worked out the
// same way, not by counting characters.
const std::vector<TFault> KFAULTS = {
    // Only db merges items into strings; #e8 is a number everywhere else.
    {"dw of small hexadecimal items",
     "\tdw\t#e8,#90\n",
     false,
     KENCODE_OK,
     "",
     {0xE8, 0x00, 0x90, 0x00}},
    {"dw of them in a source",
     "\tdw 0e8h,90h,1fh\n",
     true,
     KENCODE_OK,
     "",
     {0xE8, 0x00, 0x90, 0x00, 0x1F, 0x00}},
    {"ds count and fill", "\tds 4,0FFh\n", true, KENCODE_OK, "", {0xFF, 0xFF, 0xFF, 0xFF}},
    {"org and equ of a byte in hexadecimal",
     "\torg\t#0d\nN\tequ\t#0a\n\tld\ta,N\n",
     false,
     KENCODE_OK,
     "",
     {0x3E, 0x0A}},
    {"db still merges", "\tdb\t#0d,#0a\n", false, KENCODE_OK, "", {0x0D, 0x0A}},
    // A register or condition is never a symbol.
    {"(ix) is (ix+0)",
     "\tld a,(ix)\n\tld (iy),a\n\tinc (ix)\n",
     true,
     KENCODE_OK,
     "",
     {0xDD, 0x7E, 0x00, 0xFD, 0x77, 0x00, 0xDD, 0x34, 0x00}},
    {"jp (ix) stays", "\tjp (ix)\n", true, KENCODE_OK, "", {0xDD, 0xE9}},
    {"ld hl,de",
     "\tld hl,de\n",
     true,
     KENCODE_ERRORS,
     "1:12: error: no form of 'ld' takes 'hl,de'\n",
     {}},
    {"ld hl,sp",
     "\tld hl,sp\n",
     true,
     KENCODE_ERRORS,
     "1:12: error: no form of 'ld' takes 'hl,sp'\n",
     {}},
    {"ld bc,hl",
     "\tLD BC,HL\n",
     true,
     KENCODE_ERRORS,
     "1:12: error: no form of 'ld' takes 'bc,hl'\n",
     {}},
    {"jp hl", "\tjp hl\n", true, KENCODE_ERRORS, "1:12: error: no form of 'jp' takes 'hl'\n", {}},
    {"ld b,i",
     "\tld b,i\n",
     true,
     KENCODE_ERRORS,
     "1:12: error: no form of 'ld' takes 'b,i'\n",
     {}},
    {"ld a,(hl+1)",
     "\tld a,(hl+1)\n",
     true,
     KENCODE_ERRORS,
     "1:12: error: no form of 'ld' takes 'a,(hl+1)'\n",
     {}},
    {"ld a,b+1",
     "\tld a,b+1\n",
     true,
     KENCODE_ERRORS,
     "1:12: error: no form of 'ld' takes 'a,b+1'\n",
     {}},
    {"a register in db",
     "\tdb 1,a\n",
     true,
     KENCODE_ERRORS,
     "1:14: error: register 'a' where a value stands: a register is never a symbol\n",
     {}},
    {"text that is no name",
     "\tld a,[5]\n",
     true,
     KENCODE_ERRORS,
     "1:14: error: cannot read '[5]' as an operand\n",
     {}},
    {"a tilde",
     "\tld a,~5\n",
     true,
     KENCODE_ERRORS,
     "1:14: error: cannot read '~5' as an operand\n",
     {}},
    // Blanks inside an operand.
    {"ld a,1 2",
     "\tld a,1 2\n",
     true,
     KENCODE_ERRORS,
     "1:14: error: a blank inside the operand '1 2': operands are parted by commas, and a name "
     "or a number holds no blank\n",
     {}},
    {"ld hl,ab cd",
     "\tld hl,ab cd\n",
     true,
     KENCODE_ERRORS,
     "1:15: error: a blank inside the operand 'ab cd': operands are parted by commas, and a "
     "name or a number holds no blank\n",
     {}},
    {"ld a,low start",
     "start\tld a,low start\n",
     true,
     KENCODE_ERRORS,
     "1:14: error: a blank inside the operand 'low start': operands are parted by commas, and a "
     "name or a number holds no blank\n",
     {}},
    {"blanks around operators", "\tld a , 1 + 2\n", true, KENCODE_OK, "", {0x3E, 0x03}},
    // A mnemonic in the label column stays a label, with a warning.
    {"ret at column 1",
     "ret\n",
     true,
     KENCODE_OK,
     "1:1: warning: label 'ret' is spelt as a mnemonic: it stays a label; indent the line for "
     "an instruction, or write 'ret:' for a label\n",
     {}},
    {"NOP at column 1",
     "\tnop\nNOP\n",
     true,
     KENCODE_OK,
     "2:1: warning: label 'NOP' is spelt as a mnemonic: it stays a label; indent the line for "
     "an instruction, or write 'NOP:' for a label\n",
     {0x00}},
    {"ei: with a colon", "ei:\n", true, KENCODE_OK, "", {}},
    // A long list is split into lines of the same directive.
    {"a dw past 67 characters",
     "T:\tdw 1000,2000,3000,4000,5000,6000,7000,8000,9000,10000,11000,12000,13000\n\tdw T\n",
     true,
     KENCODE_OK,
     "1:1: warning: the list is split into 2 'dw' lines: a line of the image holds 16 items in "
     "67 characters\n",
     {0xE8, 0x03, 0xD0, 0x07, 0xB8, 0x0B, 0xA0, 0x0F, 0x88, 0x13, 0x70, 0x17, 0x58, 0x1B,
      0x40, 0x1F, 0x28, 0x23, 0x10, 0x27, 0xF8, 0x2A, 0xE0, 0x2E, 0xC8, 0x32, 0x00, 0x00}},
    {"an equ of 17 items",
     "X\tequ 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\n",
     true,
     KENCODE_ERRORS,
     "1:52: error: 'equ' holds at most 16 items in 67 characters, and a second line would "
     "change what it means: give each value a line of its own, from '17'\n",
     {}},
    // The column of "more than 16 items" in a list of many.
    {"ds of 300 items",
     "\tds " +
         [] {
             // Every item is a single digit, so each takes two columns with its comma. The first
             // stands at column 12, and item 17, the first one too many, at 12 + 2 * 16 = 44. Its
             // text is 17 % 10 = 7, which is the '7' named in the message.
             std::string items = "1";
             for (int i = 2; i <= 300; ++i) {
                 items += "," + std::to_string(i % 10);
             }
             return items;
         }() +
         "\n",
     true,
     KENCODE_ERRORS,
     "1:44: error: 'ds' holds at most 16 items in 67 characters, and a second line would change "
     "what it means: give each value a line of its own, from '7'\n",
     {}},
    // Holes a wrong program once slipped through.
    {"17 names in ext, in korvel's layout",
     "\text\tN1,N2,N3,N4,N5,N6,N7,N8,N9,N10,N11,N12,N13,N14,N15,N16,N17\n",
     false,
     KENCODE_OK,
     "1:9: warning: no record lists as this 'ext' line: kept as a text line, which the "
     "assembler does not assemble\n",
     {}},
    {"17 names in ext, in a source",
     "\text N1,N2,N3,N4,N5,N6,N7,N8,N9,N10,N11,N12,N13,N14,N15,N16,N17\n",
     true,
     KENCODE_OK,
     "1:1: warning: the list is split into 2 'ext' lines: a line of the image holds 16 items in "
     "67 characters\n",
     {}},
    {"a ruled comment line", ";-----\n\tnop\n", false, KENCODE_OK, "", {0x00}},
    {"ld hl,#100 in korvel's layout",
     "\tld\thl,#100\n",
     false,
     KENCODE_OK,
     "1:9: warning: no record lists as this 'ld' line: kept as a text line, which the assembler "
     "does not assemble\n",
     {}},
    {"ld hl,#100 in a source", "\tld hl,#100\n", true, KENCODE_OK, "", {0x21, 0x00, 0x01}},
    // The spellings people share.
    {"def* and dm",
     "\tdefb 1\n\tdefw 2\n\tdefm 'ab'\n\tdm 'c'\n\tdefs 2\n",
     true,
     KENCODE_OK,
     "",
     {0x01, 0x02, 0x00, 'a', 'b', 'c', 0x00, 0x00}},
    {"rst in every number form",
     "\trst 16\n\trst 10h\n\trst 0x10\n\trst #10\n\trst 0\n\trst 56\nPR\tequ 8\n\trst PR\n",
     true,
     KENCODE_OK,
     "",
     {0xD7, 0xD7, 0xD7, 0xD7, 0xC7, 0xFF, 0xCF}},
    {"rst of no restart",
     "\trst 5\n",
     true,
     KENCODE_ERRORS,
     "1:13: error: no form of 'rst' takes '5': a restart is 0, 8, 16, 24, 32, 40, 48 or 56 (#00 "
     "to #38), as a number or a name that an equ before it gave\n",
     {}},
    {"bit 07h,a and a named bit",
     "BIT3\tequ 3\n\tbit 07h,a\n\tset BIT3,(ix+1)\n",
     true,
     KENCODE_OK,
     "",
     {0xCB, 0x7F, 0xDD, 0xCB, 0x01, 0xDE}},
    {"end LABEL",
     "S\tnop\n\tend S\n",
     true,
     KENCODE_OK,
     "2:1: warning: the entry point of 'end' is kept as an 'ent' line before it, as the image "
     "holds one\n",
     {0x00}},
    // Ranges.
    {"ld a,300",
     "\tld a,300\n",
     true,
     KENCODE_ERRORS,
     "1:14: error: number '300' is out of range for a byte: -128 to 255\n",
     {}},
    {"ld (ix+200),a",
     "\tld (ix+200),a\n",
     true,
     KENCODE_ERRORS,
     "1:15: error: displacement '+200' is out of range: -128 to 127\n",
     {}},
    {"ld (iy-129),5",
     "\tld (iy-129),5\n",
     true,
     KENCODE_ERRORS,
     "1:15: error: displacement '-129' is out of range: -128 to 127\n",
     {}},
    {"a byte at its ends",
     "\tld a,255\n\tld a,-128\n\tld (ix+127),-1\n",
     true,
     KENCODE_OK,
     "",
     {0x3E, 0xFF, 0x3E, 0x80, 0xDD, 0x36, 0x7F, 0xFF}},
    // Source checks.
    {"a label twice, a name never defined, a line after end",
     "L1\tnop\nL1\tjp L2\n\tend\n\tnop\n",
     true,
     KENCODE_OK,
     "2:1: warning: label 'L1' is defined twice: first on line 1\n"
     "2:12: warning: name 'L2' is used but never defined\n"
     "4:1: warning: a line after 'end', which an assembler does not read\n",
     {}},
    {"a label named as a register",
     "A\tnop\n",
     true,
     KENCODE_ERRORS,
     "1:1: error: label 'A' is the name of a register: a register is never a symbol\n",
     {}},
    {"a symbol named T keeps its case",
     "T\tnop\n\tjp T\n",
     true,
     KENCODE_OK,
     "",
     {0x00, 0xC3, 0x00, 0x00}},
    // Messages that named the wrong thing.
    {"two characters around an operator",
     "\tadd a,'A'-10-'0'\n",
     true,
     KENCODE_ERRORS,
     "1:21: error: a second operator '-': an operand holds one at most\n",
     {}},
    {"a label and an instruction without a blank",
     "loop:nop\n\tjr loop\n",
     true,
     KENCODE_OK,
     "",
     {0x00, 0x18, 0xFD}},
    // Exact mode keeps a typed line as text, and says what --edit reads.
    {"a typed line in exact mode",
     "\tLD A,B\nLOOP:\tdjnz LOOP\n",
     false,
     KENCODE_OK,
     "1:1: warning: kept as a text line; with --edit it reads as 'ld a,b'\n"
     "2:1: warning: kept as a text line; with --edit it reads as 'LOOP djnz LOOP'\n",
     {}},
    // A listing of CR LF lines reads without its CRs, never as text lines and
    // a label named with a CR.
    {"a listing of CR LF lines",
     "LOOP\tnop\r\n\tjr\tLOOP\r\n",
     false,
     KENCODE_OK,
     "1:1: warning: every line ends in CR LF, which no line of korvel's does: read without the "
     "CRs\n",
     {0x00, 0x18, 0xFD}},
};

// Only EXPECT is used, so one failing entry does not hide the others. Each entry is judged by its
// result, its messages and, where encoding succeeds, its machine code and the number of lines kept
// as text.
TEST(EncodeSource, TheFaultsThatWroteAnotherProgram) {
    for (const TFault& each : KFAULTS) {
        const zebtest::TEncodeRun run = encodetext(each.iText, each.iEdit);
        EXPECT_EQ(run.iResult, each.iResult) << each.iName << "\n"
                                             << zebtest::messages(run.iEncoded);
        // The messages are compared as one whole string, so an additional warning, another order
        // or a shifted column fails the entry, and an empty string demands that there be no
        // message at all.
        EXPECT_EQ(zebtest::messages(run.iEncoded), each.iMessages) << each.iName;
        if (run.iResult == KENCODE_OK) {
            // A name never defined has no machine code to compare.
            if (each.iMessages.find("never defined") == std::string::npos) {
                // The record assembler reads the image and not the text, so a wrong record is
                // caught here even when the encoder gave no message about it.
                EXPECT_EQ(assembled(run.iImage), each.iCode) << each.iName << "\n"
                                                             << zebtest::listing(run.iImage);
            }
            // Exact mode keeps what it warns of as text; a comment line is one.
            const std::string name = each.iName;
            // Exact mode keeps both typed lines of the first case, and one line in each of the
            // others named here; every other entry must keep none. The name is copied into a
            // std::string because == on two char pointers would compare addresses.
            const std::uint32_t text = name == "a typed line in exact mode" ? 2
                                       : name.find("korvel's layout") != std::string::npos ||
                                               name == "a ruled comment line"
                                           ? 1
                                           : 0;
            EXPECT_EQ(run.iEncoded.iKeptAsText, text) << each.iName;
        }
    }
}

// Each of the 150 lines gives exactly one error, which the unlimited run at the end confirms, so
// an error count is also the number of the line where the run stopped.
TEST(EncodeSource, TooManyErrorsStopTheRun) {
    std::string text;
    for (int i = 0; i < 150; ++i) {
        text += "\tjunk\n";
    }
    const zebtest::TEncodeRun run = encodetext(text, true);
    EXPECT_EQ(run.iEncoded.iErrors, 100U);
    ASSERT_FALSE(run.iEncoded.iDiagnostics.empty());
    EXPECT_EQ(run.iEncoded.iDiagnostics.back().iText, "too many errors: stopped after 100");
    EXPECT_EQ(run.iEncoded.iDiagnostics.back().iLine, 100U);

    // encodelisting is called directly because the calls through encodetext pass no limit on
    // errors.
    TEncodeOptions options{true, {}};
    options.iMaxErrors = 3;
    TEncoded encoded;
    EXPECT_EQ(encodelisting(text, options, &encoded), KENCODE_ERRORS);
    EXPECT_EQ(encoded.iErrors, 3U);
    // Zero means no limit, not a stop at the first error. The same TEncoded serves both runs, and
    // 150 instead of 153 shows that the second starts its count afresh.
    options.iMaxErrors = 0;
    EXPECT_EQ(encodelisting(text, options, &encoded), KENCODE_ERRORS);
    EXPECT_EQ(encoded.iErrors, 150U);
}

// The counters are filled by hand, so the wording is tested without encoding anything. The braces
// set the other counters to zero, which the expected strings rely on.
TEST(EncodeSource, TheSummaryCountsInTheSingular) {
    TEncoded one{};
    one.iLines = 1;
    one.iErrors = 1;
    one.iWarnings = 1;
    one.iReused = 1;
    // Only a count of exactly 1 takes the singular; zero takes the plural, as "0 warnings" shows
    // below. The second argument decides whether the part about reused records appears: with false
    // it is left out altogether.
    EXPECT_EQ(encodesummary(one, true),
              "1 line, 0 lossy, 0 kept as text, 1 record reused; 1 error, 1 warning");
    TEncoded two{};
    two.iLines = 2;
    two.iErrors = 2;
    two.iWarnings = 0;
    EXPECT_EQ(encodesummary(two, false), "2 lines, 0 lossy, 0 kept as text; 2 errors, 0 warnings");
    EXPECT_EQ(encodehint(two), "");
    two.iSourceLike = 1;
    // Only the option's name is looked for, so the hint can be reworded freely as long as it still
    // mentions --edit. With no source-like line counted, the hint must be empty.
    EXPECT_NE(encodehint(two).find("--edit"), std::string::npos);
}

} // namespace
