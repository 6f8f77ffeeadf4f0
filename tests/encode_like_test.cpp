// --like: with the original image at hand an edited listing comes back as the
// original's bytes but where the edit is.
#include "encode_support.h"
#include "image.h"
#include "randomimage.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using zeb::Bytes;
using zebtest::encodetext;
using zebtest::listing;
using zebtest::records;

// The table of a well-formed image, entry 1 first.
std::vector<Bytes> entries(const Bytes& aImage) {
    TSourceLayout layout{};
    EXPECT_EQ(checksource(aImage.data(), static_cast<std::uint32_t>(aImage.size()), &layout), 0);
    std::vector<Bytes> out;
    for (std::uint32_t k = 1; k <= layout.iCount; ++k) {
        const auto at = 8 * static_cast<std::ptrdiff_t>(layout.iCount - k);
        out.emplace_back(aImage.begin() + at, aImage.begin() + at + 8);
    }
    return out;
}

struct TEdit {
    const char* iName;
    int iRemoved;              // records of the original taken out at the edit
    std::vector<Bytes> iAdded; // records put in their place, in reading order
    std::string iLines;        // the lines that stand for them
};

TEST(EncodeLike, AnEditChangesOnlyItsRecords) {
    const std::vector<TEdit> edits = {
        {"a line changed",
         1,
         {{0x0A, 0x00, 0x00, 'c', 'h', 'a', 'n', 'g', 'e', 'd'}},
         "\tnop\t\t\t;changed\n"},
        {"a line put in",
         0,
         {{0x0B, 0x00, 0xC9, 'i', 'n', 's', 'e', 'r', 't', 'e', 'd'}},
         "\tret\t\t\t;inserted\n"},
        {"a line taken out", 1, {}, ""},
    };
    std::mt19937 random(zeb::KRANDOM_IMAGE_SEED + 1);
    int edited = 0;
    while (edited < 2000) {
        const Bytes image = zeb::randomimage(random);
        const std::string text = listing(image);
        const std::vector<zebtest::TRecordView> original = records(image);
        if (text.empty() || original.size() < 2) {
            continue;
        }
        // An edit at a record that lists as one line.
        const std::size_t at =
            std::uniform_int_distribution<std::size_t>(0, original.size() - 1)(random);
        if (std::count(original[at].iText.begin(), original[at].iText.end(), '\n') != 1) {
            continue;
        }
        std::size_t offset = 0;
        for (std::size_t i = 0; i < at; ++i) {
            offset += original[i].iText.size();
        }
        const TEdit& edit = edits[static_cast<std::size_t>(edited) % edits.size()];
        ++edited;
        const std::string changed =
            text.substr(0, offset) + edit.iLines +
            text.substr(offset + (edit.iRemoved != 0 ? original[at].iText.size() : 0));
        const zebtest::TEncodeRun run = encodetext(changed, false, &image);
        ASSERT_EQ(run.iResult, KENCODE_OK) << edit.iName;
        ASSERT_EQ(listing(run.iImage), changed) << edit.iName;
        EXPECT_EQ(entries(run.iImage), entries(image)) << edit.iName;
        std::vector<Bytes> expected;
        for (std::size_t i = 0; i < original.size(); ++i) {
            if (i == at) {
                expected.insert(expected.end(), edit.iAdded.begin(), edit.iAdded.end());
                if (edit.iRemoved == 0) {
                    expected.push_back(original[i].iBytes);
                }
                continue;
            }
            expected.push_back(original[i].iBytes);
        }
        // A record may stand where another of the original's that lists alike
        // was: the listing cannot tell them apart.
        const std::vector<zebtest::TRecordView> got = records(run.iImage);
        ASSERT_EQ(got.size(), expected.size()) << edit.iName << " at record " << at;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i].iBytes == expected[i]) {
                continue;
            }
            const auto alike =
                std::find_if(original.begin(), original.end(),
                             [&](const auto& aRecord) { return aRecord.iBytes == got[i].iBytes; });
            EXPECT_TRUE(alike != original.end() && alike->iText == got[i].iText)
                << edit.iName << " at record " << at << ": record " << i << " differs";
        }
    }
}

TEST(EncodeLike, ASourceReadInEditModeTakesTheRecordsItListsAs) {
    // A listing read as a person's source: every line's record lists as the
    // original's, whose bytes it takes.
    for (const char* name : {"sum", "sprite", "messages"}) {
        const std::filesystem::path examples =
            std::filesystem::path(KORVEL_SOURCE_DIR) / "examples";
        const std::string text = zeb::readfile(examples / (std::string(name) + ".lst"));
        const std::string raw = zeb::readfile(examples / (std::string(name) + ".zeb"));
        const Bytes image(raw.begin(), raw.end());
        const zebtest::TEncodeRun run = encodetext(text, true, &image);
        ASSERT_EQ(run.iResult, KENCODE_OK) << name;
        EXPECT_EQ(run.iImage, image) << name;
        EXPECT_EQ(run.iEncoded.iReused, records(image).size()) << name;
    }
}

// A person's edits of sum's listing, without --edit: each changed line is read
// as korvel lays it out or as a person writes it; every other line keeps its
// record's bytes.
struct TChange {
    const char* iName;
    std::string iFrom; // a line of sum.lst
    std::string iTo;   // what the person made of it; empty to drop the line
    int iResult;
    std::uint32_t iReused; // of sum's 17 records
    std::string iMessages;
    std::string iNormal; // the line as the image lists it
};

const std::vector<TChange> KCHANGES = {
    {"a person's spelling", "\tld\tb,COUNT", "        LD   B,COUNT+1", KENCODE_OK, 16, "",
     "\tld\tb,COUNT+1"},
    {"korvel's layout", "\tld\tb,COUNT", "\tld\tb,4", KENCODE_OK, 16, "", "\tld\tb,4"},
    {"a label with a colon", "LOOP\tadd\ta,(hl)", "LOOP:   add a,(hl)", KENCODE_OK, 17, "",
     "LOOP\tadd\ta,(hl)"},
    {"a comment line", "\t\t\t\t;the data", "; the data, by hand", KENCODE_OK, 16, "",
     "; the data, by hand"},
    {"a register in korvel's layout", "\tinc\thl", "\tld\ta,(ix)", KENCODE_OK, 16, "",
     "\tld\ta,(ix+0)"},
    {"a line that neither reads", "\tinc\thl", "\tinc hl,de", KENCODE_ERRORS, 0,
     "10:13: error: no form of 'inc' takes 'hl,de'\n", ""},
    // Look-ahead: the records after a dropped line are found again.
    {"a line dropped", "\tinc\thl", "", KENCODE_OK, 16, "", ""},
};

TEST(EncodeLike, ChangedLinesReadAsThePageReadsThem) {
    const std::filesystem::path examples = std::filesystem::path(KORVEL_SOURCE_DIR) / "examples";
    const std::string text = zeb::readfile(examples / "sum.lst");
    const std::string raw = zeb::readfile(examples / "sum.zeb");
    const Bytes image(raw.begin(), raw.end());
    ASSERT_EQ(records(image).size(), 17U);
    for (const TChange& each : KCHANGES) {
        std::string edited = text;
        const std::size_t at = edited.find(each.iFrom + "\n");
        ASSERT_NE(at, std::string::npos) << each.iName;
        edited.replace(at, each.iFrom.size() + 1, each.iTo.empty() ? "" : each.iTo + "\n");
        const zebtest::TEncodeRun run = encodetext(edited, false, &image);
        EXPECT_EQ(run.iResult, each.iResult) << each.iName << zebtest::messages(run.iEncoded);
        EXPECT_EQ(zebtest::messages(run.iEncoded), each.iMessages) << each.iName;
        if (run.iResult != KENCODE_OK) {
            continue;
        }
        EXPECT_EQ(run.iEncoded.iReused, each.iReused) << each.iName;
        // The original's text line is reused, not kept anew.
        EXPECT_EQ(run.iEncoded.iKeptAsText, each.iName == std::string("a comment line") ? 1U : 0U)
            << each.iName;
        std::string expected = text;
        expected.replace(at, each.iFrom.size() + 1, each.iTo.empty() ? "" : each.iNormal + "\n");
        EXPECT_EQ(listing(run.iImage), expected) << each.iName;
        EXPECT_EQ(run.iEncoded.iNormal, expected) << each.iName;
    }
}

TEST(EncodeLike, ALineMovedFarIsFoundAnywhere) {
    // The thread's look-ahead is lost when a line moves to the end; any record
    // that lists as the line is taken all the same.
    const std::filesystem::path examples = std::filesystem::path(KORVEL_SOURCE_DIR) / "examples";
    std::string text = zeb::readfile(examples / "sum.lst");
    const std::string raw = zeb::readfile(examples / "sum.zeb");
    const Bytes image(raw.begin(), raw.end());
    const std::string moved = "\tent\tSTART\n";
    text.erase(text.find(moved), moved.size());
    text.insert(text.rfind("\tend\n"), moved);
    const zebtest::TEncodeRun run = encodetext(text, false, &image);
    ASSERT_EQ(run.iResult, KENCODE_OK) << zebtest::messages(run.iEncoded);
    EXPECT_EQ(run.iEncoded.iReused, 17U);
    EXPECT_EQ(listing(run.iImage), text);
}

TEST(EncodeLike, ExplainSaysWhatWasReusedAndWhy) {
    const std::filesystem::path examples = std::filesystem::path(KORVEL_SOURCE_DIR) / "examples";
    const std::string raw = zeb::readfile(examples / "sum.zeb");
    const std::string text = "; sum: adds up the bytes of TABLE\n\tLD B,7\n\tld\tb,8\n";
    TEncodeOptions options{false, {reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}};
    options.iExplain = true;
    TEncoded encoded;
    ASSERT_EQ(encodelisting(text, options, &encoded), KENCODE_OK);
    EXPECT_EQ(zebtest::messages(encoded),
              "1:1: note: reused: record 1 of the image lists as this line\n"
              "2:1: note: encoded anew: no record of the image lists as this line, which reads "
              "as a person's source\n"
              "3:1: note: encoded anew: no record of the image lists as this line\n");
    EXPECT_EQ(encoded.iWarnings, 0U);

    // A person's source beside the image: the same notes, of the normal forms.
    options.iEdit = true;
    ASSERT_EQ(encodelisting(std::string("; sum: adds up the bytes of TABLE\n\tLD B,7\n"), options,
                            &encoded),
              KENCODE_OK)
        << zebtest::messages(encoded);
    EXPECT_EQ(zebtest::messages(encoded),
              "1:1: note: reused: record 1 of the image lists as this line\n"
              "2:1: note: encoded anew: no record of the image lists as this line's normal form\n");
}

TEST(EncodeLike, AnEmptyImageIsNoImage) {
    TEncodeOptions options{false, {}};
    options.iHasLike = true;
    TEncoded encoded;
    EXPECT_EQ(encodelisting("\tnop\n", options, &encoded), KENCODE_BAD_LIKE);
}

TEST(EncodeLike, NewNamesAreAppended) {
    // messages holds eight names, in an order of its own, with two-byte ids;
    // a new name goes after them.
    const std::string text =
        zeb::readfile(std::filesystem::path(KORVEL_SOURCE_DIR) / "examples" / "messages.lst");
    const std::string raw =
        zeb::readfile(std::filesystem::path(KORVEL_SOURCE_DIR) / "examples" / "messages.zeb");
    const Bytes image(raw.begin(), raw.end());
    const zebtest::TEncodeRun run = encodetext("NEW\tjp\tPRINT\n" + text, false, &image);
    ASSERT_EQ(run.iResult, KENCODE_OK);
    std::vector<Bytes> expected = entries(image);
    expected.push_back({'N', 'E', 'W', ' ', ' ', ' ', 0, 0});
    EXPECT_EQ(entries(run.iImage), expected);
    EXPECT_EQ(run.iEncoded.iReused, 21U);
    // PRINT keeps its id, 1, in two bytes.
    EXPECT_EQ(records(run.iImage).front().iBytes,
              (Bytes{0x88, 0x09, 0x00, 0x06, 0xC3, 0x20, 0x01, 0x00}));
}

TEST(EncodeLike, MoreNamesThanOneByteIdsHoldRewriteEveryRecord) {
    const std::string raw =
        zeb::readfile(std::filesystem::path(KORVEL_SOURCE_DIR) / "examples" / "sum.lst");
    const std::string sumimage =
        zeb::readfile(std::filesystem::path(KORVEL_SOURCE_DIR) / "examples" / "sum.zeb");
    const Bytes image(sumimage.begin(), sumimage.end());
    std::string text = raw;
    for (int i = 0; i < 300; ++i) {
        text += "N" + std::to_string(i) + "\n";
    }
    const zebtest::TEncodeRun run = encodetext(text, false, &image);
    ASSERT_EQ(run.iResult, KENCODE_OK);
    EXPECT_EQ(listing(run.iImage), text);
    EXPECT_EQ(run.iEncoded.iReused, 0U);
    EXPECT_EQ(zebtest::messages(run.iEncoded),
              "0:0: warning: the symbol table outgrows one-byte ids: no record of the image is "
              "reused\n");
    // The original's names keep their ids.
    const std::vector<Bytes> original = entries(image);
    const std::vector<Bytes> now = entries(run.iImage);
    ASSERT_EQ(now.size(), original.size() + 300);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), now.begin()));
}

} // namespace
