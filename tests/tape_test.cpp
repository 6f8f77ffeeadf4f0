// The tape module: the walk over .tap and .tzx tapes, header and data pairing,
// checksums, the container check of each file, the list lines, finding a file
// and the writer of a .tap.
#include "tape.h"
#include "tapetext.h"
#include "tapewrite.h"

#include "imagebuilder.h"
#include "tapebuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using zeb::Bytes;
using zeb::cat;

// Two small source images: no symbols and one empty line; one symbol and a
// labelled ret.
const Bytes KFIRST{0x00, 0x00, 0xFE, 0x02};
// The record is built with one symbol, LOOP, and the image comes to 14 bytes, the length that the
// expected list lines below rely on.
const Bytes KSECOND = zeb::buildimage(1, {"LOOP"}, {zeb::record(zeb::kinstr(0, 0xC9), 1)});

Bytes ascii(std::string_view aText) {
    return {aText.begin(), aText.end()};
}

// The tape calls take a 32-bit size; the tapes built here are far below 4 GiB, so the cast loses
// nothing.
std::uint32_t size32(const Bytes& aBytes) {
    return static_cast<std::uint32_t>(aBytes.size());
}

// The list of a tape as the module describes it, with the walk's notes, then
// how the walk ended: "end", or the fault's offset and text.
std::string walk(const Bytes& aTape) {
    // The title goes into the result first, even for a tape that tapeopen refuses, which is why
    // expectations begin with KTITLE whatever the outcome.
    TTape tape{};
    char line[KMAX_LIST_LINE];
    tapelisttitle(line, sizeof line);
    std::string out = line;
    int result = tapeopen(&tape, aTape.data(), size32(aTape));
    // The notes of the walk, in their place among the files.
    tape.iNote = [](void* aContext, const TTapeFault* aNote) {
        // The lambda captures nothing, so that it can be stored as a plain function pointer; it
        // reaches the text through aContext. Notes are appended at once, which puts a note before
        // the line of a file that is returned later by the same tapenext call.
        char text[KMAX_FAULT_TEXT];
        tapefaulttext(aNote, text, sizeof text);
        *static_cast<std::string*>(aContext) +=
            "note at " + std::to_string(aNote->iOffset) + ": " + text + "\n";
    };
    tape.iNoteContext = &out;
    TTapeFile file{};
    // The first test skips the loop when tapeopen has failed, so result still holds that failure
    // below. Inside the loop, result takes the code of the last tapenext call, and only a file
    // lets it go on.
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        tapelistline(&file, line, sizeof line);
        out += line;
    }
    if (result == KTAPE_END) {
        return out + "end\n";
    }
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. The call repeated below must also leave iFault as it was, because the text returned
    // is made from it afterwards.
    EXPECT_EQ(result, KTAPE_FAULT);
    // Every later call gives the same result.
    EXPECT_EQ(tapenext(&tape, &file), KTAPE_FAULT);
    char text[KMAX_FAULT_TEXT];
    tapefaulttext(&tape.iFault, text, sizeof text);
    return out + "fault at " + std::to_string(tape.iFault.iOffset) + ": " + text + "\n";
}

// The files of a tape, for the tests that look at their fields.
std::vector<TTapeFile> files(const Bytes& aTape, int* aResult = nullptr) {
    TTape tape{};
    std::vector<TTapeFile> out;
    int result = tapeopen(&tape, aTape.data(), size32(aTape));
    TTapeFile file{};
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        out.push_back(file);
    }
    // A caller that passes no aResult gets the files before a fault and no sign that there was
    // one; those that care pass a pointer and compare it with KTAPE_END.
    if (aResult != nullptr) {
        *aResult = result;
    }
    return out;
}

// Opens the tape afresh, as tapedata needs an open tape beside the file. aFile must come from a
// walk over the same bytes, since its positions are looked up in them; the result is a copy and
// does not depend on aTape afterwards.
Bytes data(const Bytes& aTape, const TTapeFile& aFile) {
    TTape tape{};
    (void)tapeopen(&tape, aTape.data(), size32(aTape));
    const std::span<const std::uint8_t> bytes = tapedata(&tape, &aFile);
    return {bytes.begin(), bytes.end()};
}

const std::string KTITLE =
    "   N    OFFSET      DATA  TYPE        NAME        LENGTH  START  CHECK       IMAGE\n";

// Names a tape of tapefixtures and gives the text that walk must return for it: notes and list
// lines in tape order, then "end" or the fault.
struct FixtureRow {
    const char* name;
    std::string walk; // after the title line
};

// GoogleTest finds this by its name and the argument's type, and prints a parameter with it.
// Without it a row would be shown as a dump of its bytes.
void PrintTo(const FixtureRow& aRow, std::ostream* aOut) {
    *aOut << aRow.name;
}

class Fixtures : public testing::TestWithParam<FixtureRow> {};

TEST_P(Fixtures, Walk) {
    // Builds the whole set for each row and picks one tape by name. A name that matches nothing
    // reaches FAIL below, so a renamed fixture cannot pass unnoticed. A fixture that has no row is
    // not walked here, though.
    for (const zeb::TTapeFixture& fixture : zeb::tapefixtures(KFIRST, KSECOND)) {
        if (fixture.iName == GetParam().name) {
            // The offsets follow from the block sizes. In loader.tap the program's header takes 21
            // bytes and its data 36 + 4 = 40, so the second file is at 61 and its data block at
            // 82; 24 bytes later the third begins at 106. In loader.tzx the same blocks start
            // after the 10-byte tape header and are two to three bytes longer, by their id and
            // pause word.
            EXPECT_EQ(walk(fixture.iTape), KTITLE + GetParam().walk);
            return;
        }
    }
    FAIL() << "no fixture " << GetParam().name;
}

// The images are 4 and 14 bytes; a .tap header block is 21 bytes, a data
// block 4 more than its data, and a 0x10 block two more than either.
INSTANTIATE_TEST_SUITE_P(
    Tapes, Fixtures,
    testing::Values(
        FixtureRow{
            "loader.tap",
            "   1         0        21  program     loader          36     10  ok          -\n"
            "   2        61        82  code        mcode           20  32768  ok          -\n"
            "   3       106       127  code        sum              4  32768  ok          zeb\n"
            "   4       135       156  code        messages        14  40000  ok          zeb\n"
            "end\n"},
        FixtureRow{
            "loader.tzx",
            "   1        10        34  program     loader          36     10  ok          -\n"
            "   2        77       101  code        mcode           20  32768  ok          -\n"
            "   3       128       152  code        sum              4  32768  ok          zeb\n"
            "   4       163       187  code        messages        14  40000  ok          zeb\n"
            "end\n"},
        FixtureRow{
            "headerless.tap",
            "   1         0         0  headerless  -                4      -  ok          zeb\n"
            "   2         8        29  code        sum              4  32768  ok          zeb\n"
            "end\n"},
        FixtureRow{
            "turbo.tzx",
            "   1        10        34  code        sum              4  32768  ok          zeb\n"
            "   2        59        59  headerless  -               14      -  ok          zeb\n"
            "end\n"},
        FixtureRow{
            "between.tzx",
            "   1        61        88  code        sum              4  32768  ok          zeb\n"
            "   2       112       136  code        messages        14  40000  ok          zeb\n"
            "end\n"},
        FixtureRow{
            "badsum.tap",
            "   1         0        21  code        sum              4  32768  bad-data    zeb\n"
            "   2        29        50  code        messages        14  40000  bad-header  zeb\n"
            "end\n"},
        // A .tap cut short is no chain of blocks: it is refused whole.
        FixtureRow{"cut.tap", "fault at 21: not a tape: no \"ZXTape!\", and its .tap blocks break "
                              "here: block of 8 bytes runs past the end of the tape (4 left)\n"},
        FixtureRow{
            "cut.tzx",
            "   1        10        34  code        sum              4  32768  ok          zeb\n"
            "fault at 45: block 0x11 (turbo speed data) is cut short: 11 of its first "
            "19 bytes\n"},
        FixtureRow{
            "pastend.tzx",
            "   1        10        34  code        sum              4  32768  ok          zeb\n"
            "fault at 45: block 0x32 (archive info) of 5003 bytes runs past the end of "
            "the tape (9 left)\n"},
        FixtureRow{
            "unknown.tzx",
            "   1        10        34  code        sum              4  32768  ok          zeb\n"
            "fault at 45: unknown block id 0x29: the rest of the tape cannot be read\n"},
        FixtureRow{"revision.tzx", "fault at 8: .tzx revision 2.00, not 1.x\n"},
        FixtureRow{
            "select.tzx",
            "note at 34: block 0x28 (select block): its length word says 21 bytes, its "
            "entries take 18; read as its entries, which end where a block begins\n"
            "   1        10        55  code        sum              4  32768  ok          zeb\n"
            "   2        77        77  headerless  -               14      -  ok          zeb\n"
            "end\n"},
        FixtureRow{
            "kinds.tzx",
            "   1        10        10  headerless  -                1      -  ok          -\n"
            "   2        18        18  headerless  -                1      -  ok          -\n"
            "   3        53        53  headerless  -                1      -  ok          -\n"
            "   4      1009      1009  headerless  -                4      -  ok          zeb\n"
            "end\n"}),
    [](const testing::TestParamInfo<FixtureRow>& aInfo) {
        std::string name = aInfo.param.name;
        // GoogleTest allows only letters, digits and underscores in a parameter's name, so
        // "loader.tap" becomes "loader_tap".
        for (char& c : name) {
            c = c == '.' ? '_' : c;
        }
        return name;
    });

TEST(Tape, FilesHoldTheBytesBetweenFlagAndChecksum) {
    // Picked by position, so the order of the list in tapefixtures matters; a different tape here
    // would fail the count or the comparisons below.
    const Bytes tape = zeb::tapefixtures(KFIRST, KSECOND)[1].iTape; // loader.tzx
    const std::vector<TTapeFile> found = files(tape);
    ASSERT_EQ(found.size(), 4U);
    // In tape order. Each must come back without the flag before it and the checksum after it.
    const Bytes expected[] = {zeb::basicloader(), zeb::sumcode(), KFIRST, KSECOND};
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(data(tape, found[i]), expected[i]) << "file " << i + 1;
        EXPECT_EQ(found[i].iFlag, KFLAG_DATA);
        EXPECT_EQ(found[i].iSumStored, found[i].iSumComputed);
        // The data block of a 0x10 block: id, pause, length word, flag.
        EXPECT_EQ(found[i].iData, found[i].iBlock + 6);
        // iOffset is where the header's block starts and iBlock where the data's block starts.
        // Between them lies one 0x10 block: id 1, pause and length words 4, the 17 header bytes,
        // flag and checksum 2, together 24. For the first file that is 10 and 34.
        EXPECT_EQ(found[i].iBlock, found[i].iOffset + 1 + 4 + KHEADER_SIZE + 2);
    }
    EXPECT_EQ(found[0].iHeader.iType, KHEADER_PROGRAM);
    // The loader's second parameter is the program's length again, 36 bytes.
    EXPECT_EQ(found[0].iHeader.iParam2, zeb::basicloader().size());
    EXPECT_EQ(found[3].iHeader.iLength, 14);
    EXPECT_EQ(found[3].iHeader.iParam1, 40000);
    // codeheader passes no second parameter, so this is header's default of 32768, and the
    // constant must have that value.
    EXPECT_EQ(found[3].iHeader.iParam2, KHEADER_NO_LINE);
}

TEST(Tape, BadChecksumsKeepTheirDataAndBothSums) {
    const Bytes tape = zeb::tapefixtures(KFIRST, KSECOND)[5].iTape; // badsum.tap
    const std::vector<TTapeFile> found = files(tape);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(data(tape, found[0]), KFIRST);
    // framed XORs 0x5A into the checksum it stores, while the data stays whole, so the two sums
    // must differ by exactly those bits.
    EXPECT_EQ(found[0].iSumStored, found[0].iSumComputed ^ 0x5A);
    // Here the header's checksum is the spoiled one. The header must still be paired with its data
    // block, or the count of two above would not hold.
    EXPECT_EQ(data(tape, found[1]), KSECOND);
}

// One block of each .tzx kind, its body built by the length rule of the
// format (tapebuilder.h); then a data block, which the walk must find right
// after it. Cut one byte short, the block is a fault at its own offset.
TEST(Tape, EveryKindIsSkippedByItsLength) {
    // A source image in a standard block. Its being found at the right offset shows that the block
    // before it was skipped by its exact length, since a wrong length would land inside filler or
    // past the id.
    const Bytes after = zeb::tzxstandard(zeb::framed(0xFF, KFIRST));
    for (const auto& [id, body] : zeb::tzxkinds()) {
        SCOPED_TRACE(testing::Message() << "block 0x" << std::hex << unsigned{id});
        const Bytes block = cat({{id}, body});
        int result = 0;
        const std::vector<TTapeFile> found = files(cat({zeb::tzxheader(), block, after}), &result);
        EXPECT_EQ(result, KTAPE_END);
        // These kinds hold a framed block with one data byte and so yield a headerless file of
        // their own before the one in after; the other kinds are only skipped.
        const bool carries = id == 0x10 || id == 0x11 || id == 0x14;
        ASSERT_EQ(found.size(), carries ? 2U : 1U);
        if (carries) {
            // The block ends with its data byte and its checksum, so the data lies two bytes
            // before the end. For 0x10 the block has 1 + 4 + 3 = 8 bytes and the data byte is at
            // 16.
            EXPECT_EQ(found[0].iData, 10 + block.size() - 2);
            EXPECT_EQ(found[0].iLength, 1U);
        }
        EXPECT_EQ(found.back().iOffset, 10 + block.size());
        EXPECT_TRUE(found.back().iSource);

        // Removes the last byte, and the data block that followed is left off too, so the tape
        // ends inside the block under test.
        const Bytes cut(block.begin(), block.end() - 1);
        TTape tape{};
        const Bytes cuttape = cat({zeb::tzxheader(), cut});
        ASSERT_EQ(tapeopen(&tape, cuttape.data(), size32(cuttape)), KTAPE_FILE);
        TTapeFile file{};
        // Kinds 0x22, 0x25 and 0x27 have an empty body; cutting their single byte leaves just the
        // tape header, which is a valid tape without blocks.
        if (block.size() == 1) {
            // A block of its id alone cannot be cut short: the tape just ends.
            EXPECT_EQ(tapenext(&tape, &file), KTAPE_END);
            continue;
        }
        EXPECT_EQ(tapenext(&tape, &file), KTAPE_FAULT);
        EXPECT_EQ(tape.iFault.iOffset, 10U);
        // Which of the two it is depends on the kind: the missing byte may belong to the fixed
        // fields or to the part whose length they give.
        EXPECT_TRUE(tape.iFault.iKind == KFAULT_HEAD_CUT || tape.iFault.iKind == KFAULT_BODY_CUT);
        // Both numbers count from the block's id, so iLeft is the size of the cut block with its
        // id.
        EXPECT_EQ(tape.iFault.iLeft, cut.size());
        EXPECT_GT(tape.iFault.iNeed, tape.iFault.iLeft);
    }
}

TEST(Tape, EveryOtherIdIsAFaultAtItsOffset) {
    std::set<std::uint8_t> known;
    for (const auto& [id, body] : zeb::tzxkinds()) {
        known.insert(id);
    }
    // Guards the loop below: if a kind were dropped from tzxkinds, its id would be expected to
    // fault. A kind added to the list needs this number raised.
    ASSERT_EQ(known.size(), 29U);
    // An unsigned counter, because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (unsigned id = 0; id < 256; ++id) {
        if (known.count(static_cast<std::uint8_t>(id)) != 0) {
            continue;
        }
        // A pause block of three bytes goes first, so the fault must be at 10 + 3 = 13 and not
        // simply at the first block. The 40 bytes behind the id keep the tape from ending there,
        // so the id itself has to be the cause.
        const Bytes tape = cat(
            {zeb::tzxheader(), zeb::tzxpause(0), {static_cast<std::uint8_t>(id)}, Bytes(40, 0x55)});
        TTape walk{};
        ASSERT_EQ(tapeopen(&walk, tape.data(), size32(tape)), KTAPE_FILE);
        TTapeFile file{};
        EXPECT_EQ(tapenext(&walk, &file), KTAPE_FAULT) << id;
        EXPECT_EQ(walk.iFault.iKind, KFAULT_UNKNOWN_ID) << id;
        EXPECT_EQ(walk.iFault.iOffset, 13U) << id;
    }
}

// Counts whose body would not fit 32 bits, or only just: the sum is taken
// wide and the block runs past the end.
TEST(Tape, HugeCountsRunPastTheEnd) {
    // The last row shows why the sum must be wide: 20 + 0xFFFFFFFC is 16 in 32 bits, which would
    // seem to fit in the row's 21 bytes. The first row would wrap to 3 in the same way. The others
    // stay small enough for 32 bits but are still far longer than the tape.
    const Bytes rows[] = {
        {0x19, 0xFF, 0xFF, 0xFF, 0xFF},          // 4 + 0xFFFFFFFF
        {0x13, 0xFF},                            // 1 + 2 * 255
        {0x15, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, // 8 + 0xFFFFFF
        {0x26, 0xFF, 0xFF},                      // 2 + 2 * 65535
        {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}, // 20 + ...
    };
    for (const Bytes& row : rows) {
        const Bytes tape = cat({zeb::tzxheader(), row});
        TTape walk{};
        ASSERT_EQ(tapeopen(&walk, tape.data(), size32(tape)), KTAPE_FILE);
        TTapeFile file{};
        EXPECT_EQ(tapenext(&walk, &file), KTAPE_FAULT);
        // The fixed part with the count is complete in each row, so the fault must be about the
        // body and not about the head.
        EXPECT_EQ(walk.iFault.iKind, KFAULT_BODY_CUT);
        EXPECT_EQ(walk.iFault.iLeft, row.size());
    }
    // The first row once more, now for the exact size reported.
    const Bytes tape = cat({zeb::tzxheader(), rows[0]});
    TTape walk{};
    (void)tapeopen(&walk, tape.data(), size32(tape));
    TTapeFile file{};
    (void)tapenext(&walk, &file);
    // The id, the four-byte count and the count's value make 4294967300, which needs more than 32
    // bits; the ULL suffix keeps the expected value from wrapping as well.
    EXPECT_EQ(walk.iFault.iNeed, 1 + 4 + 0xFFFFFFFFULL);
}

// One start of a tape and what tapeopen must make of it. For a row that opens, kind is KFAULT_NONE
// and offset 0, the state of a tape without a fault.
struct HeaderRow {
    const char* name;
    Bytes tape;
    int result; // of tapeopen
    int kind;   // of the fault
    std::uint32_t offset;
};

TEST(Tape, TzxHeaders) {
    const Bytes signature{'Z', 'X', 'T', 'a', 'p', 'e', '!'};
    // The offset names the place of the trouble: 7 and 9 are where the short tapes end, 7 is also
    // the place of the wrong mark, and 8 that of the major revision. In the last row the letters Z
    // and X read as a .tap length give 0x585A, or 22618, with four bytes left.
    const HeaderRow rows[] = {
        {"signature alone", signature, KTAPE_FAULT, KFAULT_TZX_CUT, 7},
        {"no minor revision", cat({signature, {0x1A, 0x01}}), KTAPE_FAULT, KFAULT_TZX_CUT, 9},
        {"no end-of-text mark", cat({signature, {0x1B, 0x01, 0x14}}), KTAPE_FAULT, KFAULT_TZX_MARK,
         7},
        {"revision 0", zeb::tzxheader(0, 20), KTAPE_FAULT, KFAULT_TZX_REVISION, 8},
        {"revision 1.13", zeb::tzxheader(1, 13), KTAPE_FILE, KFAULT_NONE, 0},
        {"revision 1.99", zeb::tzxheader(1, 99), KTAPE_FILE, KFAULT_NONE, 0},
        // Not "ZXTape!", nor a .tap: its first length runs past the end.
        {"ZXTape without the !", {'Z', 'X', 'T', 'a', 'p', 'e'}, KTAPE_FAULT, KFAULT_NOT_TAPE, 0},
    };
    for (const HeaderRow& row : rows) {
        TTape tape{};
        EXPECT_EQ(tapeopen(&tape, row.tape.data(), size32(row.tape)), row.result) << row.name;
        EXPECT_EQ(tape.iFault.iKind, row.kind) << row.name;
        EXPECT_EQ(tape.iFault.iOffset, row.offset) << row.name;
        // The format must be set even when opening fails. It depends on the seven signature bytes
        // alone, so a .tzx that is cut or of a wrong revision still counts as .tzx, and the six
        // letters without the "!" as .tap.
        EXPECT_EQ(tape.iFormat, row.tape.size() >= 7 && row.tape[6] == '!' ? KTAPE_TZX : KTAPE_TAP)
            << row.name;
        TTapeFile file{};
        const int next = tapenext(&tape, &file);
        // After a failed open, tapenext must repeat the fault instead of reading on. A bare
        // ten-byte header of a revision that is read is an empty tape and ends at once.
        if (row.result == KTAPE_FAULT) {
            EXPECT_EQ(next, KTAPE_FAULT) << row.name;
        } else if (row.tape.size() == 10) {
            EXPECT_EQ(next, KTAPE_END) << row.name;
        }
    }
}

TEST(Tape, TapEdges) {
    // A whole framed header of 19 bytes, or 21 as a .tap block. It promises a code file of four
    // bytes, the size of the image below.
    const Bytes header = zeb::framed(0x00, zeb::codeheader("sum", KFIRST, 0x8000));
    const Bytes image = zeb::framed(0xFF, KFIRST);
    // In the row "empty blocks" the header takes 21 bytes, a block of length 0 takes two and one
    // of length 1 takes three, so the data block starts at 26 and still belongs to the header. In
    // "other flags" flag 0x42 passes as ok on the headerless file, while flag 0x00 is marked
    // bad-flag on the file that has a header.
    struct {
        const char* name;
        Bytes tape;
        std::string walk;
    } const rows[] = {
        // Not a tape, but the block that the chain breaks at is named.
        {"empty", {}, "fault at 0: not a tape: the file is empty\n"},
        {"length cut short",
         {0x05},
         "fault at 0: not a tape: no \"ZXTape!\", and its .tap blocks break here: block is cut "
         "short: 1 of its first 2 bytes\n"},
        // Blocks without room for a flag and a checksum are no files, and do
        // not part a header from its data.
        {"empty blocks",
         cat({zeb::tapblock(header), {0x00, 0x00, 0x01, 0x00, 0xFF}, zeb::tapblock(image)}),
         "   1         0        26  code        sum              4  32768  ok          zeb\nend\n"},
        // A header after a header: the first is a file without data.
        {"two headers", cat({zeb::tapblock(header), zeb::tapblock(header), zeb::tapblock(image)}),
         "   1         0         -  code        sum              -  32768  ok          -\n"
         "   2        21        42  code        sum              4  32768  ok          zeb\nend\n"},
        {"header at the end", cat({zeb::tapblock(image), zeb::tapblock(header)}),
         "   1         0         0  headerless  -                4      -  ok          zeb\n"
         "   2         8         -  code        sum              -  32768  ok          -\nend\n"},
        // A flag of 0x00 on a block of another length is data; so is a flag
        // other than 0xFF, which a header's data must not have.
        {"other flags",
         cat({zeb::tapblock(header), zeb::tapblock(zeb::framed(0x00, KFIRST)),
              zeb::tapblock(zeb::framed(0x42, KSECOND))}),
         "   1         0        21  code        sum              4  32768  bad-flag    zeb\n"
         "   2        29        29  headerless  -               14      -  ok          zeb\nend\n"},
        {"flag and checksum alone", zeb::tapblock(zeb::framed(0xFF, {})),
         "   1         0         0  headerless  -                0      -  ok          -\nend\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(walk(row.tape), KTITLE + row.walk) << row.name;
    }
}

TEST(Tape, ListLines) {
    // Only the header varies from row to row; a data block of four bytes follows, so the length is
    // right and the checks read ok. START shows the autostart line of a program and the address of
    // a code file. It is "-" for a first parameter of 32768 in a program, for arrays and for an
    // unknown type, where code at 0 must show a real 0.
    struct {
        const char* name;
        Bytes header;
        std::string line;
    } const rows[] = {
        {"program without autostart", zeb::header(0, "run", 4, 32768, 4),
         "   1         0        21  program     run              4      -  ok          zeb\n"},
        {"program with autostart", zeb::header(0, "run", 4, 9999, 4),
         "   1         0        21  program     run              4   9999  ok          zeb\n"},
        {"numbers", zeb::header(1, "table", 4, 0xC100, 0),
         "   1         0        21  numbers     table            4      -  ok          zeb\n"},
        {"chars", zeb::header(2, "text", 4, 0xC200, 0),
         "   1         0        21  chars       text             4      -  ok          zeb\n"},
        {"other type", zeb::header(200, "odd", 4, 1, 2),
         "   1         0        21  type-200    odd              4      -  ok          zeb\n"},
        {"code at 0", zeb::header(3, "low", 4, 0),
         "   1         0        21  code        low              4      0  ok          zeb\n"},
        {"escaped name", zeb::header(3, "a b\\\x7F\x80\x01", 4, 65535),
         "   1         0        21  code        a\\x20b\\\\\\x7f\\x80\\x01       4  65535  ok      "
         "    "
         "zeb\n"},
        {"name of spaces", zeb::header(3, "", 4, 1),
         "   1         0        21  code        \"\"               4      1  ok          zeb\n"},
        {"ten characters", zeb::header(3, "ABCDEFGHIJ", 4, 1),
         "   1         0        21  code        ABCDEFGHIJ       4      1  ok          zeb\n"},
    };
    for (const auto& row : rows) {
        // The names are escaped in the list: the seven bytes of "escaped name" turn into 20
        // characters. That is wider than the column, so the rest of the line moves right and
        // nothing is cut off.
        const Bytes tape = cat({zeb::tapblock(zeb::framed(0x00, row.header)),
                                zeb::tapblock(zeb::framed(0xFF, KFIRST))});
        EXPECT_EQ(walk(tape), KTITLE + row.line + "end\n") << row.name;
    }
}

TEST(Tape, NamesAsText) {
    // Trailing spaces are padding and disappear, but leading ones belong to the name and show as
    // \x20. A name of spaces alone shows as two quotation marks, so that it stays visible. The row
    // that starts with a zero byte gives its length, as the string would otherwise end there.
    struct {
        std::string name; // the ten bytes, padded with spaces here
        std::string text;
    } const rows[] = {
        {"sum", "sum"},
        {"", "\"\""},
        {"  lead", "\\x20\\x20lead"},
        {"a\\b", "a\\\\b"},
        {std::string("\0\x1F\x7F\xFF", 4), "\\x00\\x1f\\x7f\\xff"},
        {std::string(10, '\x80'),
         std::string("\\x80\\x80\\x80\\x80\\x80\\x80\\x80\\x80\\x80\\x80")},
    };
    for (const auto& row : rows) {
        // header does the padding to ten bytes; length and start are of no interest here.
        const Bytes bytes = zeb::header(3, row.name, 0, 0);
        TTapeHeader header{};
        // Byte 0 of a header is its type, so the name is bytes 1 to 10.
        std::copy(bytes.begin() + 1, bytes.begin() + 11, header.iName);
        char text[KMAX_NAME_TEXT];
        tapenametext(&header, text, sizeof text);
        EXPECT_EQ(text, row.text);
        // A name can be asked for in the escaped form in which the list shows it, as well as by
        // its raw bytes, which the next check uses.
        EXPECT_TRUE(tapenamematches(&header, row.text));
        std::string trimmed = row.name;
        EXPECT_TRUE(tapenamematches(&header, trimmed)) << row.text;
        // One character too many must not match. For the row of ten 0x80 bytes this makes eleven,
        // more than the field can hold.
        EXPECT_FALSE(tapenamematches(&header, trimmed + "x")) << row.text;
    }
    // The name padded is not the name.
    const Bytes bytes = zeb::header(3, "sum", 0, 0);
    TTapeHeader header{};
    std::copy(bytes.begin() + 1, bytes.begin() + 11, header.iName);
    // A name given with its padding is refused, and below so is a mere beginning of the name: the
    // comparison takes the whole name without its trailing spaces.
    EXPECT_FALSE(tapenamematches(&header, "sum "));
    EXPECT_FALSE(tapenamematches(&header, "su"));
}

TEST(Tape, Find) {
    // A headerless block and a BASIC program that both fail the container
    // check, a header without data named sum, then sum and its data.
    const Bytes tape = cat({
        zeb::tapblock(zeb::framed(0xFF, {0x01, 0x02})),
        zeb::tapblock(zeb::framed(0x00, zeb::header(0, "loader", 36, 10, 36))),
        zeb::tapblock(zeb::framed(0xFF, zeb::basicloader())),
        zeb::tapblock(zeb::framed(0x00, zeb::codeheader("sum", KFIRST, 1))),
        zeb::tapblock(zeb::framed(0x00, zeb::codeheader("sum", KSECOND, 0x8000))),
        zeb::tapblock(zeb::framed(0xFF, KSECOND)),
    });
    // The files are numbered from 1: the headerless block, the loader, the header named sum that
    // has no data, and sum with KSECOND. A search by name passes over number 3 for number 4, but a
    // search by number returns 3 although it has no data. An index of 0 stands in the rows that
    // find nothing.
    struct {
        const char* name;
        TTapeWhich which;
        int result;
        std::uint32_t index;
    } const rows[] = {
        {"first source image", {KFIND_SOURCE, 0, {}}, KTAPE_FILE, 4},
        {"by number", {KFIND_INDEX, 2, {}}, KTAPE_FILE, 2},
        {"by number, without data", {KFIND_INDEX, 3, {}}, KTAPE_FILE, 3},
        {"by number past the last", {KFIND_INDEX, 5, {}}, KTAPE_NONE, 0},
        {"by name: the first with data", {KFIND_NAME, 0, "sum"}, KTAPE_FILE, 4},
        {"by another name", {KFIND_NAME, 0, "loader"}, KTAPE_FILE, 2},
        {"by a name not there", {KFIND_NAME, 0, "messages"}, KTAPE_NONE, 0},
    };
    for (const auto& row : rows) {
        // Each search gets a newly opened tape, so that it starts at the first block whatever the
        // search before it has read.
        TTape walk{};
        ASSERT_EQ(tapeopen(&walk, tape.data(), size32(tape)), KTAPE_FILE);
        TTapeFile file{};
        EXPECT_EQ(tapefind(&walk, &row.which, &file), row.result) << row.name;
        // When nothing is found only the result is checked; what file then holds is left open.
        if (row.result == KTAPE_FILE) {
            EXPECT_EQ(file.iIndex, row.index) << row.name;
        }
    }
    // A fault before the file asked for is the result.
    const Bytes damaged =
        cat({zeb::tzxheader(), zeb::tzxstandard(zeb::framed(0xFF, {0x01, 0x02})), {0x29}});
    TTape walk{};
    ASSERT_EQ(tapeopen(&walk, damaged.data(), size32(damaged)), KTAPE_FILE);
    const TTapeWhich which{KFIND_SOURCE, 0, {}};
    TTapeFile file{};
    EXPECT_EQ(tapefind(&walk, &which, &file), KTAPE_FAULT);
    // The only file before the fault holds two bytes that are no source image, so the search must
    // go on past it. Its block takes 1 + 4 + 4 = 9 bytes after the ten of the header, which puts
    // the id 0x29 at 19.
    EXPECT_EQ(walk.iFault.iOffset, 19U);
}

// Compares tapexor with a plain loop over the same bytes, from no bytes up to 40. The span grows
// at its end by one byte a round, so short, odd and longer sizes are all met.
TEST(Tape, XorOfEveryLengthAndPosition) {
    Bytes bytes;
    for (std::size_t size = 0; size <= 40; ++size) {
        std::uint8_t expected = 0;
        for (const std::uint8_t b : bytes) {
            expected ^= b;
        }
        EXPECT_EQ(tapexor(bytes), expected) << size;
        // The shift sets one bit in the low byte of each value, so no byte is zero and one left
        // out of the sum would change it. Sizes 0, 1 and 2 add 0x01, 0x12 and 0x24.
        bytes.push_back(static_cast<std::uint8_t>(1U << (size % 8) | (size * 16)));
    }
}

Bytes wrap(const Bytes& aImage, std::string_view aName, std::uint16_t aStart, int* aResult) {
    // Exactly the room that the two blocks take beyond the image: 21 bytes for the header's block
    // and 4 around the data. The fill of 0xEE lets a caller see whether a refused call wrote
    // anything.
    Bytes out(aImage.size() + KWRAP_EXTRA, 0xEE);
    *aResult = tapewrap(aImage, aName, aStart, out);
    return out;
}

TEST(Tape, WrapIsAHeaderAndTheDataBlock) {
    int result = -1;
    const Bytes tape = wrap(KSECOND, "messages", 40000, &result);
    ASSERT_EQ(result, KWRAP_OK);
    // The expected bytes come from the builder and not from the module, so that a mistake in the
    // writer is not repeated in the expectation. The walk below then reads the same tape back.
    EXPECT_EQ(tape,
              cat({zeb::tapblock(zeb::framed(0x00, zeb::codeheader("messages", KSECOND, 40000))),
                   zeb::tapblock(zeb::framed(0xFF, KSECOND))}));
    const std::vector<TTapeFile> found = files(tape);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(data(tape, found[0]), KSECOND);
    EXPECT_TRUE(found[0].iSource);
    EXPECT_EQ(found[0].iBadSums, 0U);
}

TEST(Tape, WrapLimits) {
    // Memory ends at 65536, and an image may reach it but not pass it: 65436 + 100 is allowed and
    // 65437 + 100 is not. The rows for the largest size start at 0, so that only the size can
    // refuse them.
    struct {
        const char* name;
        std::size_t size;
        std::string_view name10;
        std::uint16_t start;
        int result;
    } const rows[] = {
        {"largest", KMAX_WRAP_SIZE, "big", 0, KWRAP_OK},
        {"one byte more", KMAX_WRAP_SIZE + 1, "big", 0, KWRAP_TOO_LARGE},
        {"up to the top of memory", 100, "top", 65436, KWRAP_OK},
        {"one byte past it", 100, "top", 65437, KWRAP_PAST_MEMORY},
        {"empty", 0, "", 65535, KWRAP_OK},
        {"ten characters", 1, "ABCDEFGHIJ", 1, KWRAP_OK},
        {"eleven", 1, "ABCDEFGHIJK", 1, KWRAP_NAME_TOO_LONG},
    };
    for (const auto& row : rows) {
        const Bytes image(row.size, 0x3C);
        // A value set before the call, so that a result left unwritten does not look like a
        // verdict by chance.
        int result = -1;
        const Bytes tape = wrap(image, row.name10, row.start, &result);
        EXPECT_EQ(result, row.result) << row.name;
        if (result != KWRAP_OK) {
            // A refusal must leave the buffer alone, with the fill still in every byte; there is
            // no tape to walk then.
            EXPECT_EQ(tape, Bytes(image.size() + KWRAP_EXTRA, 0xEE)) << row.name;
            continue;
        }
        const std::vector<TTapeFile> found = files(tape);
        ASSERT_EQ(found.size(), 1U) << row.name;
        EXPECT_EQ(data(tape, found[0]), image) << row.name;
        EXPECT_EQ(found[0].iHeader.iParam1, row.start) << row.name;
        EXPECT_EQ(found[0].iHeader.iLength, row.size) << row.name;
        EXPECT_TRUE(tapenamematches(&found[0].iHeader, row.name10)) << row.name;
        EXPECT_EQ(found[0].iBadSums, 0U) << row.name;
    }
}

// Select blocks whose length word is 3 too large, as libspectrum writes them
// (8 for one entry of a one-byte text, 38 for two whose entries take 35), are
// read by their entries where those end at a known block or at the end of the
// tape; a header before the select block keeps its data.
TEST(Tape, SelectBlocksReadByTheirEntries) {
    const Bytes header =
        zeb::tzxstandard(zeb::framed(0x00, zeb::codeheader("sum", KFIRST, 0x8000)));
    const Bytes image = zeb::tzxstandard(zeb::framed(0xFF, KFIRST));
    // The entry takes 5 bytes: the count, the offset word, the text's length and one letter. The
    // word says 8, and the whole block with id and word is 8 bytes long.
    const Bytes one = zeb::tzxselect({{1, "A"}}, 3);
    const Bytes two = zeb::tzxselect({{1, "Load the game"}, {2, "Load the editor"}}, 3);
    // Byte 1 is the low byte of the length word, after the id. The two checks make sure that the
    // tapes below really carry the wrong lengths that the test is about.
    ASSERT_EQ(one[1], 8);
    ASSERT_EQ(two[1], 38);
    // In the last row the entries end at 18, on a 0x00 that is no block id, so the length word
    // counts: 10 + 3 + 8 = 21, where a pause block stands. The image follows it at 24 and there is
    // no note. In the second row the entries end at 42, on the id 0x10 of the image, and so they
    // win over the word.
    const struct {
        const char* name;
        Bytes tape;
        std::string walk;
    } rows[] = {
        {"a select block that holds its length",
         cat({zeb::tzxheader(), zeb::tzxselect({{1, "A"}}), image}),
         "   1        18        18  headerless  -                4      -  ok          zeb\nend\n"},
        {"one entry, 3 too many", cat({zeb::tzxheader(), header, one, image}),
         "note at 34: block 0x28 (select block): its length word says 8 bytes, its entries take "
         "5; read as its entries, which end where a block begins\n"
         "   1        10        42  code        sum              4  32768  ok          zeb\nend\n"},
        {"two entries, 3 too many", cat({zeb::tzxheader(), two, header, image}),
         "note at 10: block 0x28 (select block): its length word says 38 bytes, its entries "
         "take 35; read as its entries, which end where a block begins\n"
         "   1        48        72  code        sum              4  32768  ok          zeb\nend\n"},
        {"3 too many at the end of the tape", cat({zeb::tzxheader(), header, image, one}),
         "   1        10        34  code        sum              4  32768  ok          zeb\n"
         "note at 45: block 0x28 (select block): its length word says 8 bytes, its entries take "
         "5; read as its entries, which end where a block begins\nend\n"},
        // Entries that end where no known block begins: the word is followed.
        {"entries before an unknown id",
         cat({zeb::tzxheader(), one, {0x00, 0x00, 0x00, 0x20, 0x00, 0x00}, image}),
         "   1        24        24  headerless  -                4      -  ok          zeb\nend\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(walk(row.tape), KTITLE + row.walk) << row.name;
    }
}

// A header whose length is not its data's, or data of a flag other than 0xFF,
// is a misfit beside any checksum verdict; a block of 20 bytes with flag 0x00
// is data, not a header.
TEST(Tape, HeadersThatDoNotFitTheirData) {
    // Framed, this is 20 bytes, one more than a header's 19, so its length tells it from a header
    // even under flag 0x00.
    const Bytes data18(18, 0x11);
    // The header is passed bare and framed here; the data comes framed already, since the rows
    // choose its flag and checksum themselves.
    const auto pair = [](const Bytes& aHeader, const Bytes& aData) {
        return cat({zeb::tapblock(zeb::framed(0x00, aHeader)), zeb::tapblock(aData)});
    };
    // LENGTH shows what the data block holds and not what the header says: 304 and not 21 in the
    // first row. Several faults are joined by commas, and the image check still runs on the data,
    // so the short file with a bad checksum is listed as zeb. Without a header there is nothing to
    // misfit, which makes the lone block ok.
    const struct {
        const char* name;
        Bytes tape;
        std::string line;
    } rows[] = {
        {"21 bytes said, 304 held",
         pair(zeb::header(3, "big", 21, 0x8000), zeb::framed(0xFF, Bytes(304, 0))),
         "   1         0        21  code        big            304  32768  bad-length  -\n"},
        {"a 20-byte flag-0 block",
         pair(zeb::header(3, "flag", 18, 0x8000), zeb::framed(0x00, data18)),
         "   1         0        21  code        flag            18  32768  bad-flag    -\n"},
        {"both", pair(zeb::header(3, "both", 4, 0x8000), zeb::framed(0x00, data18)),
         "   1         0        21  code        both            18  32768  bad-length,bad-flag  "
         "-\n"},
        {"beside a bad checksum",
         pair(zeb::header(3, "sum", 5, 0x8000), zeb::framed(0xFF, KFIRST, 1)),
         "   1         0        21  code        sum              4  32768  bad-data,bad-length  "
         "zeb\n"},
        {"a 20-byte flag-0 block alone", zeb::tapblock(zeb::framed(0x00, data18)),
         "   1         0         0  headerless  -               18      -  ok          -\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(walk(row.tape), KTITLE + row.line + "end\n") << row.name;
    }
}

// Files of other kinds are refused at once, by their kind and the way on.
TEST(Tape, OtherKindsAreNoTapes) {
    // The size of a 48K .sna: a 27-byte header and 49152 bytes of memory.
    Bytes sna(49179, 0x3C);
    // Offset 25 of that header is the interrupt mode, for which the filler 0x3C would be no valid
    // value.
    sna[25] = 1;
    // Each fault names the kind it recognised. The last row is no foreign format: its words are
    // lengths of 0, so the chain of .tap blocks holds to the end but contains no file.
    const struct {
        const char* name;
        Bytes bytes;
        std::string fault;
    } rows[] = {
        {"WAVE", cat({ascii("RIFF"), {0x24, 0, 0, 0}, ascii("WAVEfmt ")}),
         "not a tape (WAVE audio file): turn the recording into a .tzx with audio2tape first"},
        {"ZIP", cat({ascii("PK"), {3, 4}, Bytes(26, 0)}),
         "not a tape (ZIP archive): unpack it first, or search it with korvel-find"},
        {"snapshot", sna,
         "not a tape (.sna snapshot): search it for source images with korvel-find"},
        {"PZX", cat({ascii("PZXT"), {2, 0, 0, 0, 1, 0}}),
         "not a tape that korvel-tape reads (PZX tape): convert it to a .tzx with tapeconv first, "
         "or search it with korvel-find"},
        {"zero words", Bytes(8, 0), "not a tape: no \"ZXTape!\", and no .tap block holds a file"},
    };
    for (const auto& row : rows) {
        TTape tape{};
        EXPECT_EQ(tapeopen(&tape, row.bytes.data(), size32(row.bytes)), KTAPE_FAULT) << row.name;
        EXPECT_EQ(tape.iFault.iKind, KFAULT_NOT_TAPE) << row.name;
        // The file is refused as a whole, so there is no place in it to point at, unlike a .tap
        // whose chain breaks at a certain block.
        EXPECT_FALSE(tapefaulthasoffset(&tape.iFault)) << row.name;
        char text[KMAX_FAULT_TEXT];
        tapefaulttext(&tape.iFault, text, sizeof text);
        EXPECT_EQ(text, row.fault) << row.name;
    }
}

// One call of tapereplace: the tape, the number of the file to change, and the change, which gives
// the new data, then a flag with a new name and a flag with a new start. The flags are needed
// because an empty name and a start of 0 are valid values.
struct ReplaceRow {
    const char* name;
    Bytes tape;
    std::uint32_t index;
    int result;
    TTapeChange change;
    Bytes expected; // when KREPLACE_OK
};

// A tape of each data-carrying kind between other blocks: a header in a 0x10
// block, a pause, its data in a turbo block; a text; a headerless pure data
// block.
Bytes mixed(const Bytes& aFirst, const Bytes& aSecond, std::string_view aName = "sum",
            std::uint16_t aStart = 0x8000) {
    // File 1 is the header with the turbo block, although a pause lies between them, and file 2 is
    // the pure data block. The two texts must come through a replacement unchanged.
    return cat({zeb::tzxheader(), zeb::tzxtext("before"),
                zeb::tzxstandard(zeb::framed(0x00, zeb::codeheader(aName, aFirst, aStart))),
                zeb::tzxpause(500), zeb::tzxturbo(zeb::framed(0xFF, aFirst)), zeb::tzxtext("after"),
                zeb::tzxpure(zeb::framed(0xFF, aSecond))});
}

Bytes tap(const Bytes& aFirst, std::string_view aName = "sum", std::uint16_t aStart = 0x8000) {
    // File 1 is a headerless block of six bytes, file 2 a header with its data, and file 3 a
    // header at the end that has no data.
    return cat({zeb::tapblock(zeb::framed(0xFF, {1, 2})),
                zeb::tapblock(zeb::framed(0x00, zeb::codeheader(aName, aFirst, aStart))),
                zeb::tapblock(zeb::framed(0xFF, aFirst)),
                zeb::tapblock(zeb::framed(0x00, zeb::header(0, "lone", 1, 0)))});
}

// The rows' data live beside them: a change holds a span.
TEST(Tape, ReplaceOneFile) {
    // The length word of a .tap block reaches 65535, and flag and checksum take two of that. One
    // byte more, as in big, cannot be stored.
    const Bytes largest(65533, 0x3C);
    const Bytes big(65534, 0x3C);
    // A turbo block's three-byte length could hold this, but the length word in the file's header
    // cannot, so the header sets the limit there.
    const Bytes word(65536, 0);
    // Used to expect the replaced headerless block: the new block, then this tape without the six
    // bytes of its old first block.
    const Bytes first = tap(KFIRST);
    // The rows for very large data also set the start to 0, because at 32768 they would run past
    // the end of memory and be refused for that instead. In the row that tests memory, 65533 + 4
    // is 65537, one more than there is. Data without a header takes neither a name nor a start.
    const ReplaceRow rows[] = {
        {"a .tap's code file",
         tap(KFIRST),
         2,
         KREPLACE_OK,
         {KSECOND, false, {}, false, 0},
         tap(KSECOND)},
        {"its name and start",
         tap(KFIRST),
         2,
         KREPLACE_OK,
         {KSECOND, true, "messages", true, 40000},
         tap(KSECOND, "messages", 40000)},
        {"a name of spaces",
         tap(KFIRST),
         2,
         KREPLACE_OK,
         {KFIRST, true, "", false, 0},
         tap(KFIRST, "")},
        {"a headerless block",
         tap(KFIRST),
         1,
         KREPLACE_OK,
         {KFIRST, false, {}, false, 0},
         cat({zeb::tapblock(zeb::framed(0xFF, KFIRST)), Bytes(first.begin() + 6, first.end())})},
        {"the largest block",
         tap(KFIRST),
         2,
         KREPLACE_OK,
         {largest, false, {}, true, 0},
         tap(largest, "sum", 0)},
        {"a turbo block after a header",
         mixed(KFIRST, KSECOND),
         1,
         KREPLACE_OK,
         {KSECOND, false, {}, false, 0},
         mixed(KSECOND, KSECOND)},
        {"a pure data block",
         mixed(KFIRST, KSECOND),
         2,
         KREPLACE_OK,
         {KFIRST, false, {}, false, 0},
         mixed(KFIRST, KFIRST)},
        {"no such file", tap(KFIRST), 4, KREPLACE_NO_FILE, {KFIRST, false, {}, false, 0}, {}},
        {"a header without data",
         tap(KFIRST),
         3,
         KREPLACE_NO_DATA,
         {KFIRST, false, {}, false, 0},
         {}},
        {"a name for a headerless file",
         tap(KFIRST),
         1,
         KREPLACE_NO_HEADER,
         {KFIRST, true, "x", false, 0},
         {}},
        {"a start for a headerless file",
         tap(KFIRST),
         1,
         KREPLACE_NO_HEADER,
         {KFIRST, false, {}, true, 1},
         {}},
        {"one byte past the block",
         tap(KFIRST),
         2,
         KREPLACE_TOO_LARGE,
         {big, false, {}, true, 0},
         {}},
        {"past a header's word",
         mixed(KFIRST, KSECOND),
         1,
         KREPLACE_TOO_LARGE,
         {word, false, {}, true, 0},
         {}},
        {"eleven bytes of name",
         tap(KFIRST),
         2,
         KREPLACE_NAME_TOO_LONG,
         {KFIRST, true, "ABCDEFGHIJK", false, 0},
         {}},
        {"past the end of memory",
         tap(KFIRST),
         2,
         KREPLACE_PAST_MEMORY,
         {KFIRST, false, {}, true, 65533},
         {}},
        {"no tape", Bytes(8, 0), 1, KREPLACE_FAULT, {KFIRST, false, {}, false, 0}, {}},
    };
    for (const ReplaceRow& row : rows) {
        TTape walk{};
        TTapeFile file{};
        // The vector starts with a byte of its own: success must replace the contents and not
        // append to them, and a refusal must leave them as they were.
        std::vector<std::uint8_t> out{0xEE};
        EXPECT_EQ(tapereplace(row.tape, row.index, &row.change, &walk, &file, &out), row.result)
            << row.name;
        EXPECT_EQ(out, row.result == KREPLACE_OK ? row.expected : Bytes{0xEE}) << row.name;
    }
    // A larger block pushes a pure data block's 3-byte count past a word.
    const Bytes large(70000, 0x11);
    // File 2 of the mixed tape has no header, so no 16-bit length limits it. With flag and
    // checksum the count is 70002 (0x011172), stored as 72 11 01.
    const TTapeChange change{large, false, {}, false, 0};
    const Bytes tape = mixed(KFIRST, KSECOND);
    TTape walk{};
    TTapeFile file{};
    std::vector<std::uint8_t> out;
    ASSERT_EQ(tapereplace(tape, 2, &change, &walk, &file, &out), KREPLACE_OK);
    EXPECT_EQ(out, mixed(KFIRST, large));
}

// Every file with data of the fixtures, replaced by its own data, gives the
// tape back byte for byte where its checksums held and its header fitted.
TEST(Tape, ReplaceByItselfIsTheSameTape) {
    for (const zeb::TTapeFixture& fixture : zeb::tapefixtures(KFIRST, KSECOND)) {
        // A tape with a fault further on still brings the files before it, as cut.tzx and
        // unknown.tzx do. Replacing one of those must succeed and keep the faulty rest byte for
        // byte.
        for (const TTapeFile& each : files(fixture.iTape)) {
            // A replacement writes fresh checksums and a header length that fits, so a file with a
            // bad sum or a misfit would come out repaired and not identical. A header without data
            // has nothing to replace.
            if (!each.iHasData || each.iBadSums != 0 || each.iMisfits != 0) {
                continue;
            }
            // Kept in a variable of its own because the change only refers to the data, which must
            // live until tapereplace has returned.
            const Bytes own = data(fixture.iTape, each);
            const TTapeChange change{own, false, {}, false, 0};
            TTape walk{};
            TTapeFile file{};
            std::vector<std::uint8_t> out;
            ASSERT_EQ(tapereplace(fixture.iTape, each.iIndex, &change, &walk, &file, &out),
                      KREPLACE_OK)
                << fixture.iName << " file " << each.iIndex;
            EXPECT_EQ(out, fixture.iTape) << fixture.iName << " file " << each.iIndex;
        }
    }
}

} // namespace
