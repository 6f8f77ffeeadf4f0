#include "memget.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

TEST(Memget, StepMinusOneReadsFromTheHighestAddressDown) {
    std::array<std::uint8_t, 3> bytes{1, 2, 3};
    TMem mem;
    minit(&mem, &bytes[2], 3, -1);
    EXPECT_EQ(mget(&mem), 3);
    EXPECT_EQ(mget(&mem), 2);
    EXPECT_EQ(meof(&mem), 0);
    EXPECT_EQ(mget(&mem), 1);
    EXPECT_EQ(meof(&mem), 1);
    EXPECT_THROW(mget(&mem), TMemError);
}

TEST(Memget, WordIsLowByteFirstInReadingOrder) {
    // 0x12 at the higher address is read first, so it is the low byte.
    std::array<std::uint8_t, 2> bytes{0x34, 0x12};
    TMem mem;
    minit(&mem, &bytes[1], 2, -1);
    EXPECT_EQ(mgetw(&mem), 0x3412);
    EXPECT_EQ(meof(&mem), 1);
}

TEST(Memget, WordRunningPastTheStretchIsRefused) {
    std::array<std::uint8_t, 1> bytes{0x34};
    TMem mem;
    minit(&mem, bytes.data(), 1, 1);
    EXPECT_THROW(mgetw(&mem), TMemError);
}

TEST(Memget, SizeLimitEndsBeforeTheStretch) {
    std::array<std::uint8_t, 5> bytes{1, 2, 3, 4, 5};
    TMem mem;
    minit(&mem, &bytes[4], 5, -1);
    msetsizelimit(&mem, 2);
    EXPECT_EQ(mget(&mem), 5);
    EXPECT_EQ(mget(&mem), 4);
    EXPECT_EQ(meof(&mem), 2);
    EXPECT_THROW(mget(&mem), TMemError);
    mskipsizelimit(&mem);
    EXPECT_EQ(meof(&mem), 0);
    EXPECT_EQ(mem.iEnableSizeLimit, 0);
    EXPECT_EQ(mget(&mem), 3);
}

TEST(Memget, LimitOfZeroEndsAtOnceAndSkipsNothing) {
    std::array<std::uint8_t, 2> bytes{1, 2};
    TMem mem;
    minit(&mem, &bytes[1], 2, -1);
    msetsizelimit(&mem, 0);
    EXPECT_EQ(meof(&mem), 2);
    mskipsizelimit(&mem);
    EXPECT_EQ(meof(&mem), 0);
    EXPECT_EQ(mget(&mem), 2);
}

TEST(Memget, SkipMovesOverWhatTheLimitLeaves) {
    std::array<std::uint8_t, 5> bytes{1, 2, 3, 4, 5};
    TMem mem;
    minit(&mem, &bytes[4], 5, -1);
    msetsizelimit(&mem, 3);
    EXPECT_EQ(mget(&mem), 5);
    mskipsizelimit(&mem);
    EXPECT_EQ(mem.iLength, 2U);
    EXPECT_EQ(mget(&mem), 2);
}

TEST(Memget, EndOfStretchWinsOverEndOfLimit) {
    std::array<std::uint8_t, 1> bytes{7};
    TMem mem;
    minit(&mem, bytes.data(), 1, -1);
    msetsizelimit(&mem, 1);
    EXPECT_EQ(mget(&mem), 7);
    EXPECT_EQ(meof(&mem), 1);
    mskipsizelimit(&mem);
    EXPECT_EQ(meof(&mem), 1);
}

TEST(Memget, LimitBeyondTheStretchIsRefused) {
    std::array<std::uint8_t, 3> bytes{};
    TMem mem;
    minit(&mem, &bytes[2], 3, -1);
    EXPECT_THROW(msetsizelimit(&mem, 4), TMemError);
    EXPECT_EQ(mem.iEnableSizeLimit, 0);
    EXPECT_NO_THROW(msetsizelimit(&mem, 3));
}

TEST(Memget, IndexAddressingCountsTheStepsSize) {
    std::array<std::uint8_t, 24> bytes{};
    TMem mem;
    minit(&mem, &bytes[16], 24, -8);
    struct Row {
        std::uint32_t index;
        int eof;
    };
    for (const Row row : {Row{0, 0}, Row{1, 0}, Row{2, 0}, Row{3, 1}, Row{0x80000000U, 1}}) {
        EXPECT_EQ(meofindex(&mem, row.index), row.eof) << row.index;
    }
    EXPECT_EQ(mgetptr(&mem, 2), &bytes[0]);
    EXPECT_EQ(mgetptr(&mem, 1), &bytes[8]);
    EXPECT_THROW(mgetptr(&mem, 3), TMemError);
}

TEST(Memget, IndexAddressingRespectsTheLimit) {
    std::array<std::uint8_t, 8> bytes{};
    TMem mem;
    minit(&mem, bytes.data(), 8, 1);
    msetsizelimit(&mem, 3);
    EXPECT_EQ(meofindex(&mem, 2), 0);
    EXPECT_EQ(meofindex(&mem, 3), 2);
    EXPECT_EQ(meofindex(&mem, 8), 1);
    EXPECT_THROW(mgetptr(&mem, 3), TMemError);
    mclearsizelimit(&mem);
    EXPECT_EQ(mem.iSizeLimit, 3U);
    EXPECT_EQ(mgetptr(&mem, 3), &bytes[3]);
}

TEST(Memget, PositionNeverLeavesTheBuffer) {
    // After the last byte the reader stays on it instead of pointing before
    // the buffer's start.
    std::array<std::uint8_t, 3> bytes{1, 2, 3};
    TMem mem;
    minit(&mem, &bytes[2], 3, -1);
    msetsizelimit(&mem, 3);
    mskipsizelimit(&mem);
    EXPECT_EQ(mem.iPtr, &bytes[0]);
    EXPECT_EQ(meof(&mem), 1);
}

// A block read leaves the reader exactly as the same number of mget calls do,
// for each step, with and without a limit, up to the end of the stretch.
TEST(Memget, BlockReadMatchesSingleReads) {
    std::array<std::uint8_t, 12> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const std::int32_t step : {-1, 1, -2, 3}) {
        for (const std::uint32_t limit : {0U, 2U, 4U}) {
            for (std::uint32_t count = 0; count <= 4; ++count) {
                SCOPED_TRACE(testing::Message()
                             << "step " << step << " limit " << limit << " count " << count);
                std::uint8_t* start = step < 0 ? &bytes[11] : &bytes[0];
                const std::uint32_t length = 12 / static_cast<std::uint32_t>(std::abs(step));
                TMem single;
                TMem block;
                minit(&single, start, length, step);
                minit(&block, start, length, step);
                if (limit != 0) {
                    msetsizelimit(&single, limit);
                    msetsizelimit(&block, limit);
                }
                std::array<std::uint8_t, 4> expected{};
                std::array<std::uint8_t, 4> got{};
                if (count > mleft(&single)) {
                    EXPECT_THROW(mgetbytes(&block, got.data(), count), TMemError);
                    continue;
                }
                for (std::uint32_t i = 0; i < count; ++i) {
                    expected[i] = mget(&single);
                }
                mgetbytes(&block, got.data(), count);
                EXPECT_EQ(got, expected);
                EXPECT_EQ(block.iPtr, single.iPtr);
                EXPECT_EQ(block.iLength, single.iLength);
                EXPECT_EQ(block.iSizeLimit, single.iSizeLimit);
                EXPECT_EQ(meof(&block), meof(&single));
                EXPECT_EQ(mleft(&block), mleft(&single));
            }
        }
    }
}

TEST(Memget, BlockReadToTheLastByteStaysOnIt) {
    std::array<std::uint8_t, 3> bytes{1, 2, 3};
    TMem mem;
    minit(&mem, &bytes[2], 3, -1);
    std::array<std::uint8_t, 3> got{};
    mgetbytes(&mem, got.data(), 3);
    EXPECT_EQ(got, (std::array<std::uint8_t, 3>{3, 2, 1}));
    EXPECT_EQ(mem.iPtr, &bytes[0]);
    EXPECT_EQ(meof(&mem), 1);
    EXPECT_THROW(mgetbytes(&mem, got.data(), 1), TMemError);
}

// A record reads what mget would have read under its size limit, whether it is
// read in place (step -1) or from a copy (any other step), and leaves the
// reader where skipping the limit would.
TEST(Memget, RecordReadsAsTheStretchWould) {
    std::array<std::uint8_t, 24> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(0x40 + i);
    }
    for (const std::int32_t step : {-1, 1, -2}) {
        for (std::uint32_t limit = 0; limit <= 11; ++limit) {
            SCOPED_TRACE(testing::Message() << "step " << step << " limit " << limit);
            std::uint8_t* const start = step < 0 ? &bytes[23] : &bytes[0];
            TMem single;
            TMem mem;
            minit(&single, start, 24, step);
            minit(&mem, start, 24, step);
            msetsizelimit(&single, limit);
            msetsizelimit(&mem, limit);
            std::array<std::uint8_t, KMAX_RECORD_BODY> body{};
            TMemRecord record{};
            mgetrecord(&mem, body.data(), &record);
            EXPECT_EQ(rleft(&record), limit);
            // A word, single bytes, then the rest in one copy.
            if (limit >= 2) {
                const std::uint8_t low = mget(&single);
                const std::uint8_t high = mget(&single);
                EXPECT_EQ(rgetw(&record), high * 256 + low);
            }
            if (limit >= 3) {
                EXPECT_EQ(rget(&record), mget(&single));
            }
            std::array<std::uint8_t, 16> rest{};
            std::array<std::uint8_t, 16> expected{};
            const std::uint32_t left = rleft(&record);
            for (std::uint32_t i = 0; i < left; ++i) {
                expected[i] = mget(&single);
            }
            EXPECT_EQ(rgetrest(&record, rest.data()), left);
            EXPECT_EQ(rest, expected);
            EXPECT_TRUE(reof(&record));
            EXPECT_THROW(rget(&record), TMemError);
            EXPECT_THROW(rgetw(&record), TMemError);
            EXPECT_EQ(mem.iPtr, single.iPtr);
            EXPECT_EQ(mem.iLength, single.iLength);
            EXPECT_EQ(mem.iEnableSizeLimit, 0);
        }
    }
}

TEST(Memget, RecordWordCutShortIsRefused) {
    std::array<std::uint8_t, 4> bytes{1, 2, 3, 4};
    TMem mem;
    minit(&mem, &bytes[3], 4, -1);
    msetsizelimit(&mem, 1);
    std::array<std::uint8_t, KMAX_RECORD_BODY> body{};
    TMemRecord record{};
    mgetrecord(&mem, body.data(), &record);
    EXPECT_THROW(rgetw(&record), TMemError);
    EXPECT_EQ(rget(&record), 4);
}

} // namespace
