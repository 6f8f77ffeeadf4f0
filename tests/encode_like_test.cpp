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
