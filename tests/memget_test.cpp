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
    // Refused at the end: 0, and the reader stays on the last byte.
    EXPECT_EQ(mget(&mem), 0);
    EXPECT_EQ(mem.iPtr, &bytes[0]);
    EXPECT_EQ(mem.iLength, 0U);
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
    EXPECT_EQ(mgetw(&mem), 0);
    // Nothing of the word was read: its one byte is still there.
    EXPECT_EQ(mget(&mem), 0x34);
}

TEST(Memget, SizeLimitEndsBeforeTheStretch) {
    std::array<std::uint8_t, 5> bytes{1, 2, 3, 4, 5};
    TMem mem;
    minit(&mem, &bytes[4], 5, -1);
    msetsizelimit(&mem, 2);
    EXPECT_EQ(mget(&mem), 5);
    EXPECT_EQ(mget(&mem), 4);
    EXPECT_EQ(meof(&mem), 2);
    EXPECT_EQ(mget(&mem), 0);
    EXPECT_EQ(mem.iLength, 3U);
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
    EXPECT_FALSE(msetsizelimit(&mem, 4));
    EXPECT_EQ(mem.iEnableSizeLimit, 0);
    EXPECT_TRUE(msetsizelimit(&mem, 3));
    EXPECT_EQ(mleft(&mem), 3U);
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
    EXPECT_EQ(mgetptr(&mem, 3), nullptr);
}

TEST(Memget, IndexAddressingRespectsTheLimit) {
    std::array<std::uint8_t, 8> bytes{};
    TMem mem;
    minit(&mem, bytes.data(), 8, 1);
    msetsizelimit(&mem, 3);
    EXPECT_EQ(meofindex(&mem, 2), 0);
    EXPECT_EQ(meofindex(&mem, 3), 2);
    EXPECT_EQ(meofindex(&mem, 8), 1);
    EXPECT_EQ(mgetptr(&mem, 3), nullptr);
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

// A skip leaves the reader exactly as the same number of mget calls do, for
// each step, with and without a limit, up to the end of the stretch.
TEST(Memget, SkipMatchesSingleReads) {
    std::array<std::uint8_t, 12> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const std::int32_t step : {-1, 1, -2, 3}) {
        for (const std::uint32_t limit : {0U, 2U, 4U}) {
            for (std::uint32_t count = 0; count <= 5; ++count) {
                SCOPED_TRACE(testing::Message()
                             << "step " << step << " limit " << limit << " count " << count);
                std::uint8_t* start = step < 0 ? &bytes[11] : &bytes[0];
                const std::uint32_t length = 12 / static_cast<std::uint32_t>(std::abs(step));
                TMem single;
                TMem skipped;
                minit(&single, start, length, step);
                minit(&skipped, start, length, step);
                if (limit != 0) {
                    msetsizelimit(&single, limit);
                    msetsizelimit(&skipped, limit);
                }
                if (count > mleft(&single)) {
                    // Refused, and the reader stays.
                    EXPECT_FALSE(mskip(&skipped, count));
                    EXPECT_EQ(skipped.iPtr, single.iPtr);
                    EXPECT_EQ(skipped.iLength, single.iLength);
                    continue;
                }
                for (std::uint32_t i = 0; i < count; ++i) {
                    (void)mget(&single);
                }
                EXPECT_TRUE(mskip(&skipped, count));
                EXPECT_EQ(skipped.iPtr, single.iPtr);
                EXPECT_EQ(skipped.iLength, single.iLength);
                EXPECT_EQ(skipped.iSizeLimit, single.iSizeLimit);
                EXPECT_EQ(meof(&skipped), meof(&single));
            }
        }
    }
}

// Words read one after another up to the end of a stretch of every short
// length, each step's direction, with and without a limit: each reads what two
// mget calls would, the last one that fits leaves the position on the
// stretch's last byte, and one more is refused, 0, without moving.
TEST(Memget, WordsNeverLeaveTheStretch) {
    std::array<std::uint8_t, 6> bytes{1, 2, 3, 4, 5, 6};
    for (const std::int32_t step : {-1, 1}) {
        for (std::uint32_t length = 1; length <= 6; ++length) {
            for (const std::uint32_t limit : {0U, 3U}) {
                SCOPED_TRACE(testing::Message()
                             << "step " << step << " length " << length << " limit " << limit);
                std::uint8_t* const start = step < 0 ? &bytes[length - 1] : &bytes[0];
                TMem single;
                TMem words;
                minit(&single, start, length, step);
                minit(&words, start, length, step);
                if (limit != 0 && limit <= length) {
                    msetsizelimit(&single, limit);
                    msetsizelimit(&words, limit);
                }
                while (mleft(&single) >= 2) {
                    const std::uint8_t low = mget(&single);
                    const std::uint8_t high = mget(&single);
                    EXPECT_EQ(mgetw(&words), high * 256 + low);
                    EXPECT_EQ(words.iPtr, single.iPtr);
                    EXPECT_EQ(words.iLength, single.iLength);
                }
                const TMem before = words;
                EXPECT_EQ(mgetw(&words), 0);
                EXPECT_EQ(words.iPtr, before.iPtr);
                EXPECT_EQ(words.iLength, before.iLength);
                EXPECT_GE(words.iPtr, &bytes[0]);
                EXPECT_LE(words.iPtr, &bytes[length - 1]);
            }
        }
    }
}

// The reversed copy that comments, text lines and literals go through: every
// length a record allows, a different byte at each place, nothing written
// past the copy.
TEST(Memget, ReversedCopyOfEveryLength) {
    std::array<std::uint8_t, KMAX_RECORD_BODY> from{};
    for (std::size_t i = 0; i < from.size(); ++i) {
        from[i] = static_cast<std::uint8_t>(i + 1);
    }
    for (std::uint32_t count = 0; count <= KMAX_RECORD_BODY; ++count) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        std::array<std::uint8_t, KMAX_RECORD_BODY + 16> to{};
        to.fill(0xEE);
        const std::uint8_t* const first = &from[from.size() - 1];
        copyreversed(to.data(), first, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(to[i], *(first - i)) << "byte " << i;
        }
        for (std::size_t i = count; i < to.size(); ++i) {
            ASSERT_EQ(to[i], 0xEE) << "written past the copy at " << i;
        }
    }
}

// The in-place reversal that turns the encoder's records into the image's
// order: every length up to a few blocks, so that each split into blocks from
// both ends and a middle is met, and nothing outside the stretch changes.
TEST(Memget, ReversalInPlaceOfEveryLength) {
    for (std::size_t count = 0; count <= 50; ++count) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        std::array<std::uint8_t, 52> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i + 1);
        }
        reverseinplace(bytes.data() + 1, count);
        ASSERT_EQ(bytes[0], 1);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(bytes[1 + i], count - i + 1) << "byte " << i;
        }
        for (std::size_t i = count + 1; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], i + 1) << "changed past the stretch at " << i;
        }
    }
}

// A record reads what mget would have read under its size limit, whether it is
// read in place (step -1) or from a copy (any other step); the reader does not
// move until the limit is skipped.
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
            std::array<std::uint8_t, KMAX_RECORD_BODY> copy{};
            TRecord record{};
            EXPECT_TRUE(mrecord(&mem, mleft(&mem), copy.data(), &record));
            EXPECT_EQ(mem.iPtr, start);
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
            EXPECT_FALSE(rbad(&record));
            // Each read past the end gives zeros, marks the record and moves
            // nothing.
            EXPECT_EQ(rget(&record), 0);
            EXPECT_TRUE(rbad(&record));
            EXPECT_EQ(record.iFault, KRECORD_CUT);
            EXPECT_EQ(rgetw(&record), 0);
            std::uint8_t one = 0xEE;
            rgetbytes(&record, &one, 1);
            EXPECT_EQ(one, 0);
            EXPECT_EQ(rleft(&record), 0U);
            mskipsizelimit(&mem);
            EXPECT_EQ(mem.iPtr, single.iPtr);
            EXPECT_EQ(mem.iLength, single.iLength);
        }
    }
}

TEST(Memget, RecordRefusesMoreThanTheReaderHolds) {
    std::array<std::uint8_t, 4> bytes{1, 2, 3, 4};
    TMem mem;
    minit(&mem, &bytes[3], 4, -1);
    msetsizelimit(&mem, 1);
    std::array<std::uint8_t, KMAX_RECORD_BODY> copy{};
    TRecord record{};
    EXPECT_FALSE(mrecord(&mem, 2, copy.data(), &record));
    EXPECT_TRUE(rbad(&record));
    EXPECT_TRUE(reof(&record));
    EXPECT_FALSE(mgetrecord(&mem, 2, copy.data(), &record));
    EXPECT_EQ(mleft(&mem), 1U);
    EXPECT_TRUE(mrecord(&mem, 1, copy.data(), &record));
    EXPECT_FALSE(rbad(&record));
    // A word that does not fit is refused whole: its one byte is still there,
    // and the mark stays after a good read.
    EXPECT_EQ(rgetw(&record), 0);
    EXPECT_TRUE(rbad(&record));
    EXPECT_EQ(rget(&record), 4);
    EXPECT_TRUE(rbad(&record));
}

// A decoder's own fault marks the record as a read does; the first reason is
// the one kept.
TEST(Memget, FirstFaultOfARecordStays) {
    std::array<std::uint8_t, 1> bytes{9};
    TMem mem;
    minit(&mem, bytes.data(), 1, -1);
    std::array<std::uint8_t, 1> copy{};
    TRecord record{};
    ASSERT_TRUE(mrecord(&mem, 1, copy.data(), &record));
    rfail(&record, KRECORD_BAD_FORM);
    EXPECT_EQ(rget(&record), 9);
    EXPECT_EQ(rget(&record), 0);
    EXPECT_EQ(record.iFault, KRECORD_BAD_FORM);
}

} // namespace
