// Lines of korvel's layout read back into records: each shape, the choices
// between records that list alike, the cut at 67 characters, the lines that
// only a text record holds, and the symbol table and id width.
#include "encode_support.h"
#include "image.h"
#include "listout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using zeb::Bytes;
using zebtest::encodetext;
using zebtest::listing;

std::string hex(const Bytes& aBytes) {
    std::string out;
    for (const std::uint8_t byte : aBytes) {
        char digits[4];
        (void)std::snprintf(digits, sizeof digits, "%02X ", byte);
        out += digits;
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

struct TCase {
    const char* iName;
    std::string iLines;   // without the last newline
    const char* iRecord;  // the last line's record, in reading order
    const char* iWarning; // a part of the one warning, or "" for none
};

// Symbol 1 is S1 wherever a case's line names it first.
const TCase KCASES[] = {
    // Instructions: kind 0, and the operand-bearing kinds by what the text shows.
    {"no operand", "\tnop", "03 00 00", ""},
    {"no operand, comment after three tabs", "\tnop\t\t\t;c", "04 00 00 63", ""},
    {"an operand the text has no place for", "\tnop\t\t;c", "06 04 00 00 00 63", "does not show"},
    {"a placeholder kind 0 writes as it stands", "\tld\tbc,%s", "03 00 01", ""},
    {"both placeholders as they stand", "\tld\t(ix%s),%s", "03 80 36", ""},
    {"an 8-bit operand: kind 4", "\tld\tb,5", "06 04 06 40 05 00", ""},
    {"a 16-bit operand: kind 6", "\tld\thl,S1", "05 06 21 20 01", ""},
    {"an address: kind 6", "\tld\t(S1),a", "05 06 32 20 01", ""},
    {"a displacement: kind 8", "\tld\ta,(ix+5)", "06 88 7E 40 05 00", ""},
    {"a displacement with its own minus", "\tld\ta,(iy-5)", "06 48 7E 42 05 00", ""},
    {"a displacement without sign: kind 4", "\tld\ta,(ix5)", "06 84 7E 40 05 00", ""},
    {"a sign where no displacement stands: kind 8", "\tld\tb,+5", "06 08 06 40 05 00", ""},
    {"a minus where no displacement stands: kind 4", "\tld\tb,-5", "06 04 06 42 05 00", ""},
    {"displacement and value: kind 12", "\tld\t(iy+2),#ff", "09 4C 36 40 02 00 60 FF 00", ""},
    {"a register before a symbol of its name", "\tld\t(ix+1),b", "06 88 70 40 01 00", ""},
    {"the index register before a memory operand", "\tld\ta,(ix+S1)", "05 88 7E 20 01", ""},
    {"DD CB bit: register field 6", "\tbit\t0,(ix+1)", "06 A8 46 40 01 00", ""},
    {"ED's !nop: the lowest opcode", "\t!nop", "03 10 00", ""},
    {"ED's !neg: the lowest opcode", "\t!neg", "03 10 4C", ""},
    {"ED 6B lists as 2A: the unprefixed pair", "\tld\thl,(S1)", "05 06 2A 20 01", ""},
    {"an opcode DD leaves alone: unprefixed", "\thalt", "03 00 76", ""},
    {"a prefix marker", "\t*ix*cb*", "03 80 CB", ""},
    // Operands.
    {"a character", "\tld\ta,'A'", "05 04 3E 00 41", ""},
    {"#0d: a number, not a character", "\tld\ta,#0d", "06 04 3E 60 0D 00", ""},
    {"a two-byte string", "\tld\ta,'AB'", "06 04 3E 82 41 42", ""},
    {"a one-byte string in double quotes", "\tld\ta,\"A\"", "05 04 3E C1 41", ""},
    {"an empty string", "\tld\ta,''", "04 04 3E 80", ""},
    {"a word of four digits", "\tjp\t#0100", "06 06 C3 60 00 01", ""},
    {"$ and an operator", "\tjr\t$-2", "07 04 18 2A 00 02 00", ""},
    {"a binary id: two-byte ids", "\tld\ta,%00001111", "06 04 3E 20 0F FF", ""},
    {"the missing symbol", "\tjp\t!!MissingSymbol!!", "05 06 C3 20 01", ""},
    {"unary > and <", "\tdw\t>S1,<S1", "06 17 21 01 23 01", ""},
    // Lists: strings merged as far as 17 bytes go.
    {"pieces of one string", "\tdb\t'AB',#0d,'C'", "07 05 84 41 42 0D 43", ""},
    {"a double-quoted last run", "\tdb\t'A',#0d,\"C\"", "06 05 C3 41 0D 43", ""},
    {"two runs side by side: two strings", "\tdb\t'AB','CD'", "08 15 82 41 42 82 43 44", ""},
    {"a byte beyond 17: a number of its own", "\tdb\t'ABCDEFGHIJKLMNOP',#0d,#0a",
     "17 15 91 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 0D 60 0A 00", ""},
    {"a lone byte in hexadecimal", "\tdb\t#0d,13", "08 15 60 0D 00 40 0D 00", ""},
    {"a symbol list", "\text\tS1,$", "04 13 01 00", ""},
    // The cut at 67 characters: the last item completed.
    {"a list cut inside a string",
     "\tdb\t'ABCDEFGHIJKLMNOPQ','ABCDEFGHIJKLMNOPQ','ABCDEFGHIJKLMNOPQ','ABCDEF",
     "3F 35 91 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 91 41 42 43 44 45 46 47 48 49 4A "
     "4B 4C 4D 4E 4F 50 51 91 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 86 41 42 43 44 45 "
     "46",
     "cut at 67 characters: the last completed with '''"},
    {"a list cut after a comma",
     "\tdb\t11111,11111,11111,11111,11111,11111,11111,11111,11111,1111,1111,11,", nullptr,
     "cut at 67 characters"},
    {"a list that reaches the cut",
     "\tdw\t11111,22222,33333,44444,55555,11111,22222,33333,44444,55555,11111,2",
     "26 B7 40 67 2B 40 CE 56 40 35 82 40 9C AD 40 03 D9 40 67 2B 40 CE 56 40 35 82 40 9C AD 40 03 "
     "D9 40 67 2B 40 02 00",
     "reach their cut"},
    {"a displacement cut inside its last byte",
     "\tld\tc,+#01,#01,#01,#01,#01,#01,#01,#01,#01,#01,#01,#01,#01,#01,#01,#01,#0",
     "15 08 0E 91 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 00", "with '0'"},
    // Other shapes.
    {"a label alone", "S1", "83 01 FE", ""},
    {"an empty line", "", "02 FE", ""},
    {"a comment alone", "\t\t\t\t;x", "03 FE 78", ""},
    {"end", "\tend", "02 0F", ""},
    {"end with a comment", "\tend\t\t\t;x", "03 0F 78", ""},
    {"$ as a label", "$\tret", "84 00 00 C9", ""},
    {"the missing symbol as a label", "!!MissingSymbol!!\tret", "84 01 00 C9", ""},
    {"a dump", "????:02 01 02 ", "04 02 01 02", ""},
    {"a labelled dump", "S1?BLK:1e ", "83 01 1E", ""},
    {"a dump of kind 15", "?END:1f 0d ", "03 1F 0D", ""},
    {"a text line", "; a comment line", "12 FF 3B 20 61 20 63 6F 6D 6D 65 6E 74 20 6C 69 6E 65",
     ""},
};

// Lines in korvel's layout of an instruction or a directive that no record
// lists as: each is kept as a text line, with a warning at its mnemonic.
const TCase KTEXT_CASES[] = {
    {"no shape but a text line's", "\tld\ta,#00ff", "0D FF 09 6C 64 09 61 2C 23 30 30 66 66",
     "1:9: warning: no record lists as this 'ld' line"},
    {"a kind-0 tab without comment", "\tnop\t", "07 FF 09 6E 6F 70 09",
     "1:9: warning: no record lists as this 'nop' line"},
    {"an empty comment", "\tnop\t\t\t;", "0A FF 09 6E 6F 70 09 09 09 3B",
     "1:9: warning: no record lists as this 'nop' line"},
    {"a labelled directive without operands", "S1\tdb", "07 FF 53 31 09 64 62",
     "1:9: warning: no record lists as this 'db' line"},
    {"an operand no form takes", "\tld\tq,5", "09 FF 09 6C 64 09 71 2C 35",
     "1:9: warning: no record lists as this 'ld' line"},
    // Text that is no instruction's layout is a text line as it stands.
    {"an unknown word", "\tfoo\tbar", "0A FF 09 66 6F 6F 09 62 61 72", ""},
    {"a word not after a label", "; ld\ta", "08 FF 3B 20 6C 64 09 61", ""},
};

TEST(EncodeLines, EachShapeReadsBackAsItsRecord) {
    for (const TCase& each : KCASES) {
        const std::string text = each.iLines + "\n";
        const zebtest::TEncodeRun run = encodetext(text);
        ASSERT_EQ(run.iResult, KENCODE_OK) << each.iName << "\n" << zebtest::messages(run.iEncoded);
        EXPECT_EQ(listing(run.iImage), text) << each.iName;
        const std::vector<zebtest::TRecordView> records = zebtest::records(run.iImage);
        ASSERT_FALSE(records.empty()) << each.iName;
        if (each.iRecord != nullptr) {
            EXPECT_EQ(hex(records.back().iBytes), each.iRecord) << each.iName;
        }
        const std::string messages = zebtest::messages(run.iEncoded);
        if (each.iWarning[0] == 0) {
            EXPECT_EQ(messages, "") << each.iName;
        } else {
            EXPECT_NE(messages.find(each.iWarning), std::string::npos)
                << each.iName << ": " << messages;
            EXPECT_EQ(run.iEncoded.iWarnings, 1U) << each.iName;
            EXPECT_EQ(run.iEncoded.iLossy, 1U) << each.iName;
        }
    }
}

TEST(EncodeLines, InstructionsNoRecordListsAsAreWarnedTextLines) {
    for (const TCase& each : KTEXT_CASES) {
        const std::string text = each.iLines + "\n";
        const zebtest::TEncodeRun run = encodetext(text);
        ASSERT_EQ(run.iResult, KENCODE_OK) << each.iName << "\n" << zebtest::messages(run.iEncoded);
        EXPECT_EQ(listing(run.iImage), text) << each.iName;
        EXPECT_EQ(hex(zebtest::records(run.iImage).back().iBytes), each.iRecord) << each.iName;
        EXPECT_EQ(run.iEncoded.iKeptAsText, 1U) << each.iName;
        EXPECT_EQ(run.iEncoded.iLossy, 0U) << each.iName;
        const std::string messages = zebtest::messages(run.iEncoded);
        EXPECT_EQ(messages.rfind(each.iWarning, 0), 0U) << each.iName << ": " << messages;
        EXPECT_EQ(run.iEncoded.iWarnings, each.iWarning[0] == 0 ? 0U : 1U) << each.iName;
    }
}

TEST(EncodeLines, TextLinesTooLongForATextRecordTakeALabel) {
    // 125 bytes is all that a text record holds; a longer line keeps its
    // first name as the label.
    const std::string fits(125, 'x');
    EXPECT_EQ(encodetext(fits + "\n").iEncoded.iKeptAsText, 1U);
    const std::string labelled = "NAME" + std::string(124, ' ');
    const zebtest::TEncodeRun run = encodetext(labelled + "\n");
    ASSERT_EQ(run.iResult, KENCODE_OK);
    EXPECT_EQ(listing(run.iImage), labelled + "\n");
    EXPECT_EQ(zebtest::records(run.iImage).front().iBytes.size(), 127U);
    const zebtest::TEncodeRun toolong = encodetext(std::string(130, ' ') + "\n");
    EXPECT_EQ(toolong.iResult, KENCODE_ERRORS);
    EXPECT_EQ(zebtest::messages(toolong.iEncoded),
              "1:1: error: a line of 130 bytes that no record holds: a text record holds 125\n");
}

TSourceLayout layoutof(const Bytes& aImage) {
    TSourceLayout layout{};
    EXPECT_EQ(checksource(aImage.data(), static_cast<std::uint32_t>(aImage.size()), &layout), 0);
    return layout;
}

TEST(EncodeLines, SymbolsInTheOrderOfFirstUseAndTheWidthTheyNeed) {
    const zebtest::TEncodeRun run =
        encodetext("B\tld\ta,C\nC\tjp\tB+A\n\tent\tD,$,!!MissingSymbol!!\n");
    ASSERT_EQ(run.iResult, KENCODE_OK);
    // B, C, A, D and one entry of spaces; padded with spaces, bytes 6-7 zero;
    // entry S first. Count and terminator follow.
    const std::string head(reinterpret_cast<const char*>(run.iImage.data()), 5 * 8 + 2);
    EXPECT_EQ(head, std::string("      \0\0D     \0\0A     \0\0C     \0\0B     \0\0\x05\0", 42));

    // 255 names fit one-byte ids, the 256th asks for two.
    std::string many;
    for (int i = 0; i < 256; ++i) {
        many += "N" + std::to_string(i) + "\n";
    }
    const zebtest::TEncodeRun wide = encodetext(many);
    ASSERT_EQ(wide.iResult, KENCODE_OK);
    EXPECT_EQ(layoutof(wide.iImage).iWidth, 2U);
    EXPECT_EQ(listing(wide.iImage), many);
    many.erase(many.rfind("N255"));
    EXPECT_EQ(layoutof(encodetext(many).iImage).iWidth, 1U);
    // A binary number is an id from 0xFF00 up: two bytes.
    EXPECT_EQ(layoutof(encodetext("\tdb\t%10000000\n").iImage).iWidth, 2U);
}

TEST(EncodeLines, IdsWidenedOnTheWayAsIfTwoBytesFromTheStart) {
    // Every shape that holds an id, before the 256th name: their records,
    // widened when it comes, are those of a pass whose first line (a binary
    // id) asks for two-byte ids.
    const std::string early = "L1\tld\thl,L2\t\t;c\n"
                              "\tld\t(ix+L1),L2\n"
                              "\tdw\tL1+L2,\"ab\",#1234,L3,'a'\n"
                              "\tent\tL1,L3,$\n"
                              "L4\tequ\tL4-1\n"
                              "L5\n"
                              "L6\t\t\t\t;blank\n"
                              "L7????:02 41 \n"
                              "L8\tend\n";
    std::string names;
    for (int i = 0; i < 256; ++i) {
        names += "N" + std::to_string(i) + "\n";
    }
    const zebtest::TEncodeRun widened = encodetext(early + names);
    const zebtest::TEncodeRun wide = encodetext("\tdb\t%10000000\n" + early + names);
    ASSERT_EQ(widened.iResult, KENCODE_OK);
    ASSERT_EQ(wide.iResult, KENCODE_OK);
    EXPECT_EQ(widened.iEncoded.iKeptAsText, 0U);
    const std::vector<zebtest::TRecordView> got = zebtest::records(widened.iImage);
    const std::vector<zebtest::TRecordView> want = zebtest::records(wide.iImage);
    ASSERT_EQ(got.size() + 1, want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(hex(got[i].iBytes), hex(want[i + 1].iBytes)) << got[i].iText;
    }

    // A record that two-byte ids make too long: its line is a text line, as
    // in a pass started over with them.
    std::string list = "\tdw\tB";
    for (int i = 0; i < 15; ++i) {
        list += ",B";
    }
    list += "\t\t;" + std::string(80, 'c') + "\n";
    const zebtest::TEncodeRun outgrown = encodetext(list + names);
    ASSERT_EQ(outgrown.iResult, KENCODE_OK);
    EXPECT_EQ(listing(outgrown.iImage), list + names);
    EXPECT_EQ(zebtest::records(outgrown.iImage).front().iBytes.at(1), 0xFF);
    // Kept as text in the pass, not mended after it by the check.
    EXPECT_EQ(zebtest::messages(outgrown.iEncoded),
              "1:9: warning: no record lists as this 'dw' line: kept as a text line, which the "
              "assembler does not assemble\n");
}

TEST(EncodeLines, TheListingWriterKeepsItsTarget) {
    // The encoder lists through the writer: a caller's target and what it
    // had gathered stay its own.
    std::string captured;
    outcapture(&captured);
    char* at = outreserve(4);
    std::string_view("abc\n").copy(at, 4);
    outcommit(at + 4);
    ASSERT_EQ(encodetext("\tnop\n").iResult, KENCODE_OK);
    at = outreserve(4);
    std::string_view("def\n").copy(at, 4);
    outcommit(at + 4);
    outdrain();
    EXPECT_EQ(captured, "abc\ndef\n");
    outcapture(nullptr);
}

TEST(EncodeLines, LineEndsAndAnEmptyListing) {
    // Every byte but the newline stays in the line; a last line without a
    // newline lists with one.
    const std::string bytes = std::string("\tnop\t\t\t;\r\x1a\0\xff", 12) + "\n";
    const zebtest::TEncodeRun run = encodetext(bytes);
    EXPECT_EQ(listing(run.iImage), bytes);
    const zebtest::TEncodeRun unended = encodetext("\tret");
    EXPECT_EQ(listing(unended.iImage), "\tret\n");
    EXPECT_EQ(zebtest::messages(unended.iEncoded),
              "1:12: warning: no newline at the end of the listing: the image lists with one\n");
    const zebtest::TEncodeRun empty = encodetext("");
    EXPECT_EQ(empty.iResult, KENCODE_ERRORS);
    EXPECT_EQ(zebtest::messages(empty.iEncoded),
              "1:1: error: the listing is empty: an image holds one line at least\n");
}

} // namespace
