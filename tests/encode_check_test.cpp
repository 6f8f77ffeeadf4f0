// The encoder's check of its own image, walked in slices on several threads:
// it finds what one walk over every record finds, in the same order.
#include "encode_support.h"
#include "encodepass.h"
#include "imagebuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zeb::Bytes;

// Records of six slices and more, two of which list as two lines each: one
// in the first slice and one in the last.
constexpr std::uint32_t KRECORDS = 5 * encoding::KSLICE_RECORDS + 100;
constexpr std::uint32_t KFIRST_SPAN = 3;
constexpr std::uint32_t KLAST_SPAN = KRECORDS - 50;
constexpr std::uint32_t KNOP_SIZE = 3; // size byte, kind byte, opcode

Bytes slicedimage() {
    std::vector<Bytes> records;
    for (std::uint32_t i = 0; i < KRECORDS; ++i) {
        records.push_back(i == KFIRST_SPAN || i == KLAST_SPAN
                              ? zeb::record(zeb::ktext("two\nlines"))
                              : zeb::record(zeb::kinstr(0, 0x00)));
    }
    return zeb::buildimage(1, {}, records);
}

// The line (from 1) that record aRecord of slicedimage starts.
std::uint32_t lineof(std::uint32_t aRecord) {
    return aRecord + 1 + (aRecord > KFIRST_SPAN ? 1 : 0) + (aRecord > KLAST_SPAN ? 1 : 0);
}

// The offset of line aLine (from 1) in aText.
std::size_t lineat(const std::string& aText, std::uint32_t aLine) {
    std::size_t at = 0;
    for (std::uint32_t i = 1; i < aLine; ++i) {
        at = aText.find('\n', at) + 1;
    }
    return at;
}

// The check run on the image of a pass with --like over the listing of
// slicedimage, with the slices the pass noted and with none.
TEST(EncodeCheck, SlicesFindWhatOneWalkFinds) {
    using namespace encoding;
    const Bytes original = slicedimage();
    const std::string text = zebtest::listing(original);
    ASSERT_FALSE(text.empty());
    TLike like{};
    ASSERT_TRUE(loadlike(original, &like));
    const TEncodeOptions options{false, {original.data(), original.size()}, true};
    TEncoded out{};
    TPass pass{};
    zebtest::beginpass(text, options, &like, &out, &pass);
    ASSERT_EQ(runpass(&pass), KPASS_DONE);
    ASSERT_EQ(out.iReused, KRECORDS);
    ASSERT_EQ(pass.iSpans.size(), 2U);
    // Each slice starts at its record's bytes and at its first line.
    ASSERT_EQ(pass.iSlices.size(), (KRECORDS + KSLICE_RECORDS - 1) / KSLICE_RECORDS);
    const std::size_t spansize = zeb::record(zeb::ktext("two\nlines")).size();
    for (std::size_t k = 0; k < pass.iSlices.size(); ++k) {
        const TSliceStart& start = pass.iSlices[k];
        const auto record = static_cast<std::uint32_t>(k * KSLICE_RECORDS);
        const std::size_t spans = record > KFIRST_SPAN ? 1 : 0;
        EXPECT_EQ(start.iRecord, record);
        EXPECT_EQ(start.iAt, KNOP_SIZE * (record - spans) + spansize * spans) << k;
        EXPECT_EQ(start.iLine, lineof(record) - 1) << k;
        EXPECT_EQ(start.iText, lineat(text, lineof(record))) << k;
    }
    std::size_t size = 0;
    std::uint8_t* const image = assemble(&pass, like.iTerminator, &size);
    ASSERT_NE(image, nullptr);

    const std::vector<TSliceStart> slices = pass.iSlices;
    const auto check = [&](std::string_view aExpected) {
        std::vector<std::uint32_t> sliced;
        verify(&pass, image, size, aExpected, &sliced);
        pass.iSlices.clear();
        std::vector<std::uint32_t> whole;
        verify(&pass, image, size, aExpected, &whole);
        pass.iSlices = slices;
        EXPECT_EQ(sliced, whole);
        return sliced;
    };
    using TLines = std::vector<std::uint32_t>;
    EXPECT_EQ(check(text), TLines{});
    // The last line's newline is the listing's, not the text's.
    EXPECT_EQ(check(std::string_view{text}.substr(0, text.size() - 1)), TLines{});

    // A line in the last slice that its record does not list as: its number
    // counts the lines of both spans.
    const std::uint32_t changed = lineof(KRECORDS - 20);
    std::string edited = text;
    const std::size_t at = lineat(edited, changed);
    ASSERT_EQ(edited.substr(at, 5), "\tnop\n");
    edited[at + 3] = 'q';
    EXPECT_EQ(check(edited), TLines{changed});
    // And one in the first slice besides, before the first span.
    edited[lineat(edited, 2) + 1] = 'N';
    EXPECT_EQ(check(edited), (TLines{2, changed}));

    // A record that fails to list ends the walk in its slice: the slices
    // after it count for nothing, and the line after it is the one never
    // seen.
    const std::uint32_t failing = slices[3].iRecord + 10;
    std::uint8_t& header = image[size - 1 - (slices[3].iAt + std::size_t{KNOP_SIZE} * 10)];
    ASSERT_EQ(header, KNOP_SIZE);
    header = 0;
    EXPECT_EQ(check(edited), (TLines{2, lineof(failing), lineof(failing) + 1}));
    header = KNOP_SIZE;
    EXPECT_EQ(check(text), TLines{});
}

// A pass that gives its records two-byte ids on the way moves every record
// after the first id: each slice still starts at its record's bytes.
TEST(EncodeCheck, SlicesMoveWithTheRecordsWidened) {
    using namespace encoding;
    std::string text;
    const auto labels = [&](int aFrom, int aTo) {
        for (int i = aFrom; i < aTo; ++i) {
            text += "L" + std::to_string(i) + "\tnop\n";
        }
    };
    labels(0, 200);
    for (std::uint32_t i = 0; i < 3 * KSLICE_RECORDS; ++i) {
        text += "\tnop\n";
    }
    labels(200, 300); // the 256th name widens the ids
    for (std::uint32_t i = 0; i < KSLICE_RECORDS; ++i) {
        text += "\tnop\n";
    }
    const TEncodeOptions options{false, {}};
    TEncoded out{};
    TPass pass{};
    zebtest::beginpass(text, options, nullptr, &out, &pass);
    ASSERT_EQ(runpass(&pass), KPASS_DONE);
    ASSERT_EQ(pass.iSymbols.iWidth, 2);
    ASSERT_EQ(pass.iSlices.size(), (pass.iRecordCount + KSLICE_RECORDS - 1) / KSLICE_RECORDS);
    std::size_t at = 0;
    for (std::uint32_t record = 0; record < pass.iRecordCount; ++record) {
        if (record % KSLICE_RECORDS == 0) {
            EXPECT_EQ(pass.iSlices[record / KSLICE_RECORDS].iAt, at) << record;
        }
        at += pass.iRecords.iData.get()[KMAX_HEAD + at] & 0x7FU;
    }

    const zebtest::TEncodeRun run = zebtest::encodetext(text);
    ASSERT_EQ(run.iResult, KENCODE_OK);
    EXPECT_EQ(zebtest::listing(run.iImage), text);
}

// Whole runs over listings of many slices: a slice that starts where its
// record's lines do not would make lines fail the check and be kept as text.
TEST(EncodeCheck, ManySlicesListAsTheirLines) {
    const Bytes original = slicedimage();
    const std::string text = zebtest::listing(original);
    const zebtest::TEncodeRun like = zebtest::encodetext(text, false, &original);
    ASSERT_EQ(like.iResult, KENCODE_OK);
    EXPECT_EQ(like.iEncoded.iReused, KRECORDS);
    EXPECT_EQ(zebtest::messages(like.iEncoded), "");
    EXPECT_EQ(like.iImage, original);

    // A person's source whose long lists are split into several records a
    // line, the check comparing with the normal form.
    std::string source;
    for (std::uint32_t i = 0; i < KRECORDS; ++i) {
        source +=
            i % 1000 == 7 ? "\tdb 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n" : "\tnop\n";
    }
    const zebtest::TEncodeRun edit = zebtest::encodetext(source, true);
    ASSERT_EQ(edit.iResult, KENCODE_OK);
    EXPECT_EQ(edit.iEncoded.iKeptAsText, 0U);
    EXPECT_EQ(zebtest::listing(edit.iImage), edit.iEncoded.iNormal);
    EXPECT_EQ(zebtest::messages(edit.iEncoded).find("does not list as itself"), std::string::npos);
}

} // namespace
