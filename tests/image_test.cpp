// Container validation and the symbol table, through parsesource with the line
// decoder's output discarded.
#include "image.h"
#include "imagebuilder.h"
#include "lineparser.h"
#include "listout.h"
#include "symbol.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using zeb::Bytes;

// A record whose prefix combination 3 is refused: an image with it gets past
// every container check and fails at its first line.
Bytes refused() {
    return zeb::record({0x30, 0x00});
}

int parse(Bytes aImage) {
    outcapture(nullptr);
    return parsesource(aImage.data(), static_cast<std::uint32_t>(aImage.size()));
}

struct ContainerRow {
    const char* name;
    Bytes image;
    int result;
};

// Named by its row: gtest would otherwise print the row's bytes, padding included.
void PrintTo(const ContainerRow& aRow, std::ostream* aOut) {
    *aOut << aRow.name;
}

class Container : public testing::TestWithParam<ContainerRow> {};

TEST_P(Container, Result) {
    EXPECT_EQ(parse(GetParam().image), GetParam().result);
}

// The check alone gives the same verdict, and leaves the image as it was.
TEST_P(Container, CheckAlone) {
    const Bytes image = GetParam().image;
    TSourceLayout layout{};
    EXPECT_EQ(checksource(image.data(), static_cast<std::uint32_t>(image.size()), &layout),
              GetParam().result);
    EXPECT_EQ(image, GetParam().image);
}

// Results 1, 2, 3 and the walk failure come before any line is decoded.
INSTANTIATE_TEST_SUITE_P(
    Images, Container,
    testing::Values(
        ContainerRow{"SmallestWellFormed", {0x00, 0x00, 0xFE, 0x02}, KSOURCE_OK},
        ContainerRow{"WellFormedWideIds", {0x00, 0x00, 0x00, 0xFE, 0x02}, KSOURCE_OK},
        ContainerRow{"TerminatorWithBit7", {0x00, 0x80, 0xFE, 0x02}, KSOURCE_OK},
        ContainerRow{"Empty", {}, KSOURCE_NO_LINES},
        ContainerRow{"OnlyTerminator", {0x00}, KSOURCE_NO_LINES},
        ContainerRow{"LastByteIsTerminator", {0x00, 0x00, 0x02, 0x00}, KSOURCE_NO_LINES},
        ContainerRow{"LastByteIsTerminatorWithBit7", {0x00, 0x00, 0x80}, KSOURCE_NO_LINES},
        // Records down to the first byte, no terminator: the width wraps to 7.
        ContainerRow{"NoTerminator", {0xFE, 0x02}, KSOURCE_BAD_WIDTH},
        ContainerRow{"WidthThree", {0x00, 0x00, 0x00, 0x00, 0xFE, 0x02}, KSOURCE_BAD_WIDTH},
        ContainerRow{"WidthZero", {0x00, 0xFE, 0x02}, KSOURCE_BAD_WIDTH},
        ContainerRow{"CountThreeBeforeTwoEntries",
                     [] {
                         Bytes image = zeb::buildimage(1, {"A", "B"}, {zeb::record(zeb::kblank())});
                         image[16] = 3;
                         return image;
                     }(),
                     KSOURCE_BAD_COUNT},
        ContainerRow{"CountOneWithoutTable", {0x01, 0x00, 0xFE, 0x02}, KSOURCE_BAD_COUNT},
        // A header claiming more bytes than remain below it.
        ContainerRow{"RecordRunsPastStart", {0x00, 0xFE, 0x05}, KSOURCE_BAD_WALK},
        ContainerRow{
            "SecondRecordRunsPastStart", {0x00, 0x00, 0x7F, 0xFE, 0x02}, KSOURCE_BAD_WALK}),
    [](const testing::TestParamInfo<ContainerRow>& row) { return row.param.name; });

TEST(Container, WalkStopsAtTheTerminatorAndSumsTheRecords) {
    // Two records of 2 and 3 bytes above a terminator with bit 7 set.
    Bytes bytes{0x55, 0x80, 0x11, 0x22, 0x03, 0xFE, 0x02};
    TMem mem;
    minit(&mem, &bytes.back(), static_cast<std::uint32_t>(bytes.size()), -1);
    std::uint32_t size = 0;
    EXPECT_EQ(sourcesize(&mem, &size), KSOURCE_OK);
    EXPECT_EQ(size, 5U);
    EXPECT_EQ(mem.iPtr, &bytes[0]);
    EXPECT_EQ(mget(&mem), 0x55);
}

TEST(Container, SkiplineReturnsSizeOrZero) {
    Bytes bytes{0x00, 0xAA, 0x82};
    TMem mem;
    minit(&mem, &bytes.back(), 3, -1);
    EXPECT_EQ(skipline(&mem), 2);
    EXPECT_EQ(skipline(&mem), 0);
    EXPECT_EQ(meof(&mem), 1);
}

// The readers over a built image, as parsesource builds them, its names
// cleaned.
struct Readers {
    Bytes image;
    TSourceLayout layout;
    TMem mSource;
    TMem mSymbol;
};

Readers readers(Bytes aImage) {
    Readers r{std::move(aImage), {}, {}, {}};
    const auto size = static_cast<std::uint32_t>(r.image.size());
    EXPECT_EQ(checksource(r.image.data(), size, &r.layout), KSOURCE_OK);
    EXPECT_EQ(opensource(r.image.data(), size, &r.mSource, &r.mSymbol), KSOURCE_OK);
    return r;
}

// The symbol table of a built image.
Readers table(int aIdSize, const std::vector<std::string>& aNames) {
    return readers(zeb::buildimage(aIdSize, aNames, {zeb::record(zeb::kblank())}));
}

// A malformed record stops the listing with the source reader on its header
// byte, whatever part of it failed; the lines before it are listed whole.
TEST(Container, ListingStopsOnTheHeaderOfTheFailingRecord) {
    using namespace zeb;
    struct Row {
        const char* name;
        Bytes bad;
    };
    const std::vector<Row> rows{
        {"refused prefix combination", refused()},
        {"operand past the record", record({0x04, 0x3E, 0x40})},
        {"symbol id beyond the table", record(kinstr(0, 0xC3, expr(osym(9))))},
        {"label beyond the table", record(kinstr(0, 0x00), 5)},
    };
    for (const Row& row : rows) {
        const Bytes first = record(kinstr(0, 0xC9), 1);
        const Bytes second = record(kend(), KNO_LABEL, "x");
        Readers r = readers(buildimage(1, {"L"}, {first, second, row.bad, record(kblank())}));
        std::string text;
        outcapture(&text);
        EXPECT_EQ(listsource(&r.mSource, &r.mSymbol), KSOURCE_BAD_RECORD) << row.name;
        outcapture(nullptr);
        const std::string listed = "L\tret\n\tend\t\t\t;x\n";
        EXPECT_EQ(text.substr(0, listed.size()), listed) << row.name;
        const std::size_t header = r.image.size() - 1 - first.size() - second.size();
        EXPECT_EQ(r.mSource.iPtr, r.image.data() + header) << row.name;
        EXPECT_EQ(r.mSource.iLength, r.layout.iLineSize - first.size() - second.size()) << row.name;
        EXPECT_EQ(r.mSource.iEnableSizeLimit, 0) << row.name;
        EXPECT_EQ(mget(&r.mSource), row.bad[0]) << row.name;
    }
}

TEST(Symbols, NamesAreCleanedInPlace) {
    struct Row {
        std::string raw;
        std::string name;
    };
    const std::vector<Row> rows{
        {"AB", "AB"},
        {std::string("LOOP\xb1 \0\0", 8), "LOOP1"},
        {std::string("\xc1\xc2\xc3\xc4\xc5\xc6\xff\xff", 8), "ABCDEF"},
        {"A B", "A"},
        {"      ", "!!MissingSymbol!!"},
        {std::string("\xa0XYZ  \0\0", 8), "!!MissingSymbol!!"},
    };
    std::vector<std::string> raws;
    for (const Row& row : rows) {
        raws.push_back(row.raw);
    }
    Readers t = table(1, raws);
    // symbolwrite, the listing's word-wide copy, gives the same texts and
    // writes nothing past the room it is given.
    const auto written = [&t](std::uint16_t aId) {
        std::array<char, KMAX_SYMBOL_TEXT + 8> out{};
        out.fill('\x5A');
        TRecord record{};
        const std::size_t length =
            symbolwrite(&t.mSymbol, aId,
                        std::span<char, KMAX_SYMBOL_TEXT>{out.data(), KMAX_SYMBOL_TEXT}, &record);
        EXPECT_EQ(std::string(out.data() + KMAX_SYMBOL_TEXT, 8), std::string(8, '\x5A'));
        // An id beyond the table writes nothing and marks the record it came from.
        return rbad(&record) ? std::string("bad") : std::string(out.data(), length);
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto id = static_cast<std::uint16_t>(k + 1);
        EXPECT_EQ(symbolname(&t.mSymbol, id), rows[k].name) << k;
        EXPECT_EQ(written(id), rows[k].name) << k;
    }
    EXPECT_STREQ(symbolname(&t.mSymbol, 0), "$");
    EXPECT_EQ(written(0), "$");
    EXPECT_EQ(symbolname(&t.mSymbol, static_cast<std::uint16_t>(rows.size() + 1)), nullptr);
    EXPECT_EQ(symbolname(&t.mSymbol, 0xFFFF), nullptr);
    EXPECT_EQ(written(static_cast<std::uint16_t>(rows.size() + 1)), "bad");
    EXPECT_EQ(written(0xFFFF), "bad");
}

TEST(Symbols, EmptyTableHasOnlyDollar) {
    Readers t = table(1, {});
    EXPECT_STREQ(symbolname(&t.mSymbol, 0), "$");
    EXPECT_EQ(symbolname(&t.mSymbol, 1), nullptr);
}

TEST(Symbols, IdsAreOneOrTwoBytesLowFirst) {
    Bytes bytes{0x02, 0x01, 0x07};
    TMem mem;
    minit(&mem, &bytes.back(), 3, -1);
    setsymbolidsize(1);
    EXPECT_EQ(getsymbolid(&mem), 0x07);
    setsymbolidsize(2);
    EXPECT_EQ(getsymbolid(&mem), 0x0201);
    EXPECT_EQ(getsymbolid(&mem), 0);
}

TEST(Symbols, WideCountIsHighByteFirstInMemory) {
    // 0x0102 entries of 8 bytes, the count stored as 0x01 then 0x02.
    constexpr std::size_t count = 0x0102;
    std::vector<std::string> names(count, "N");
    Bytes image = zeb::buildimage(2, names, {refused()});
    ASSERT_EQ(image[8 * count], 0x01);
    ASSERT_EQ(image[8 * count + 1], 0x02);
    TSourceLayout layout{};
    ASSERT_EQ(checksource(image.data(), static_cast<std::uint32_t>(image.size()), &layout),
              KSOURCE_OK);
    EXPECT_EQ(layout.iWidth, 2U);
    EXPECT_EQ(layout.iCount, 0x0102U);
    EXPECT_EQ(layout.iTableSize, 8U * 0x0102U);
    EXPECT_EQ(layout.iLineSize, 3U);
    EXPECT_EQ(parse(image), KSOURCE_BAD_RECORD);
    EXPECT_EQ(iSymbolIdSize, 2);
    image[8 * count] = 0x02;
    EXPECT_EQ(parse(image), KSOURCE_BAD_COUNT);
}

TEST(Symbols, WidthFollowsFromTheLayout) {
    EXPECT_EQ(parse(zeb::buildimage(1, {"A"}, {refused()})), KSOURCE_BAD_RECORD);
    EXPECT_EQ(iSymbolIdSize, 1);
    EXPECT_EQ(parse(zeb::buildimage(2, {"A"}, {refused()})), KSOURCE_BAD_RECORD);
    EXPECT_EQ(iSymbolIdSize, 2);
}

} // namespace
