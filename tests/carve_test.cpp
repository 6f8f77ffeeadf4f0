// The carver: planted images found with their exact bounds wherever they
// stand, and the rules that keep bytes which are no source out.
#include "carve.h"
#include "imagebuilder.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zeb::Bytes;

Bytes example(const std::string& aName) {
    const std::string text = zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "examples" / aName);
    return {text.begin(), text.end()};
}

// Draws from the caller's generator and moves it on, so the bytes depend on every call made
// before: adding or reordering calls in a test changes all its later noise.
Bytes noise(std::size_t aSize, std::mt19937* aRandom) {
    Bytes bytes(aSize);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>((*aRandom)());
    }
    return bytes;
}

std::vector<TCarveHit> carved(const Bytes& aBytes) {
    std::vector<TCarveHit> hits;
    carve(aBytes, &hits);
    return hits;
}

// The header positions of an image's records, from its last byte down.
std::vector<std::uint32_t> headers(const Bytes& aImage) {
    std::vector<std::uint32_t> out;
    // The low seven bits of a header are the distance down to the next one, and zero ends the
    // walk: a header at 99 with 12 in them leads to 87. The image must be whole and not empty, as
    // no bound is checked here.
    for (auto at = static_cast<std::uint32_t>(aImage.size() - 1); (aImage[at] & 0x7FU) != 0;
         at -= aImage[at] & 0x7FU) {
        out.push_back(at);
    }
    // The first line of the text stands highest, so out[0] is its header and the positions fall
    // from there.
    return out;
}

void expecthit(const TCarveHit& aHit, std::uint32_t aOffset, std::uint32_t aLength,
               std::uint32_t aLines, std::uint32_t aSymbols) {
    EXPECT_EQ(aHit.iOffset, aOffset);
    EXPECT_EQ(aHit.iLength, aLength);
    EXPECT_EQ(aHit.iLines, aLines);
    EXPECT_EQ(aHit.iSymbols, aSymbols);
}

// Each test gets a fresh fixture, so the generator starts again from the same seed and the noise
// does not depend on which tests ran before. The counts expected below are those of these examples
// and must follow when one changes.
class Carve : public testing::Test {
  protected:
    Bytes iSum = example("sum.zeb");           // 17 lines, 5 symbols
    Bytes iSprite = example("sprite.zeb");     // 31 lines, 10 symbols
    Bytes iMessages = example("messages.zeb"); // 21 lines, 8 symbols
    std::mt19937 iRandom{1985};
};

TEST_F(Carve, PlantedAtEveryAlignment) {
    for (std::uint32_t offset = 0; offset < 80; ++offset) {
        SCOPED_TRACE(offset);
        const Bytes bytes = zeb::cat({noise(offset, &iRandom), iSprite, noise(300, &iRandom)});
        const std::vector<TCarveHit> hits = carved(bytes);
        ASSERT_EQ(hits.size(), 1U);
        expecthit(hits[0], offset, static_cast<std::uint32_t>(iSprite.size()), 31, 10);
    }
}

TEST_F(Carve, ImagesSideBySide) {
    const auto sum = static_cast<std::uint32_t>(iSum.size());
    const auto messages = static_cast<std::uint32_t>(iMessages.size());
    // No byte separates the images, so each bound has to come from the image itself. The first and
    // last are equal bytes, and both must be reported: hits are told apart by place, and come in
    // rising offset.
    const Bytes bytes = zeb::cat({noise(50, &iRandom), iSum, iMessages, iSum, noise(20, &iRandom)});
    const std::vector<TCarveHit> hits = carved(bytes);
    ASSERT_EQ(hits.size(), 3U);
    expecthit(hits[0], 50, sum, 17, 5);
    expecthit(hits[1], 50 + sum, messages, 21, 8);
    expecthit(hits[2], 50 + sum + messages, sum, 17, 5);
}

TEST_F(Carve, CutByTheEndTheWholeRecordsBelowTheCutRemain) {
    const std::vector<std::uint32_t> tops = headers(iSprite);
    for (const std::uint32_t cut : {1U, 2U, 40U, 130U, 250U}) {
        SCOPED_TRACE(cut);
        const auto kept = static_cast<std::uint32_t>(iSprite.size() - cut);
        const Bytes bytes =
            zeb::cat({noise(33, &iRandom), Bytes(iSprite.begin(), iSprite.begin() + kept)});
        // The highest record that ends inside the bytes left.
        std::uint32_t lines = static_cast<std::uint32_t>(tops.size());
        std::uint32_t top = 0;
        // A header is its record's highest byte, so a record is whole when its header lies below
        // kept. With headers at 99, 87 and 75 and 90 bytes kept, top becomes 87, one line is lost
        // and the image is 88 bytes long.
        for (const std::uint32_t header : tops) {
            if (header < kept) {
                top = header;
                break;
            }
            --lines;
        }
        const std::vector<TCarveHit> hits = carved(bytes);
        ASSERT_EQ(hits.size(), 1U);
        expecthit(hits[0], 33, top + 1, lines, 10);
    }
}

TEST_F(Carve, OnlyTheLargestOfHitsOneInsideAnother) {
    // Every image without its first records is an image too.
    const std::vector<std::uint32_t> tops = headers(iSum);
    // tops[3] is the fourth line's header, so ending there drops three lines of 17 and leaves 14.
    // This shorter image must pass alone, or the single hit below would not show that the larger
    // one was preferred.
    const Bytes inner(iSum.begin(), iSum.begin() + tops[3] + 1);
    TCarveHit hit{};
    ASSERT_TRUE(checkimage(inner, true, &hit));
    EXPECT_EQ(hit.iLines, 14U);
    const std::vector<TCarveHit> hits = carved(zeb::cat({noise(7, &iRandom), iSum}));
    ASSERT_EQ(hits.size(), 1U);
    expecthit(hits[0], 7, static_cast<std::uint32_t>(iSum.size()), 17, 5);
}

TEST_F(Carve, ARecordAboveTheImageThatNoOneTypedStaysOut) {
    // Bytes above an image that form one more record, of a kind the assembler
    // never writes for a typed line: the image ends where it did.
    struct TTail {
        const char* iWhat;
        zeb::Bytes iRecord; // in reading order, header first
    };
    const std::vector<TTail> tails = {
        {"a prefix byte as an instruction", zeb::record(zeb::kinstr(0, 0xED))},
        {"an operand that the text has no place for",
         zeb::record(zeb::kinstr(0, 0x00, zeb::expr(zeb::odec(1))))},
        {"a displacement outside an index register",
         zeb::record(zeb::kindexed(0, 0x3E, zeb::expr(zeb::odec(5))))},
        {"an index register without a displacement",
         zeb::record(zeb::kinstr(8, 0x7E, zeb::expr(zeb::odec(5))))},
        {"ds with three operands",
         zeb::record(zeb::klist(
             11, {zeb::expr(zeb::odec(8)), zeb::expr(zeb::odec(0)), zeb::expr(zeb::odec(1))}))},
    };
    for (const TTail& tail : tails) {
        SCOPED_TRACE(tail.iWhat);
        // An image is read from its end down, so the record is turned round to put its header at
        // the highest byte, where a walk from above meets it first.
        const Bytes above(tail.iRecord.rbegin(), tail.iRecord.rend());
        const Bytes bytes = zeb::cat({noise(40, &iRandom), iSum, above, Bytes(30, 0)});
        const std::vector<TCarveHit> hits = carved(bytes);
        ASSERT_EQ(hits.size(), 1U);
        expecthit(hits[0], 40, static_cast<std::uint32_t>(iSum.size()), 17, 5);
    }
}

// Searches on several threads at once find what one finds alone: the decoder
// they share keeps no state of theirs.
TEST_F(Carve, ThreadsAtOnceFindWhatOneFinds) {
    const Bytes bytes = zeb::cat({noise(999, &iRandom), iSum, noise(77, &iRandom), iSprite,
                                  noise(5000, &iRandom), iMessages, noise(64, &iRandom)});
    const std::vector<TCarveHit> alone = carved(bytes);
    // Without three hits here the threads could agree on an empty result and prove nothing.
    ASSERT_EQ(alone.size(), 3U);
    constexpr int KTHREADS = 4;
    constexpr int KROUNDS = 50;
    // One slot for each thread, so they write without a lock. The slots are int because a vector
    // of bool packs several into one word, and writes to neighbours would race.
    std::vector<int> differ(KTHREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < KTHREADS; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < KROUNDS; ++round) {
                const std::vector<TCarveHit> hits = carved(bytes);
                TCarveHit whole{};
                const bool sum = checkimage(iSum, true, &whole) && whole.iLines == 17;
                // This form of std::equal takes both ends, so a different number of hits counts as
                // a difference too.
                const bool same =
                    std::equal(hits.begin(), hits.end(), alone.begin(), alone.end(),
                               [](const TCarveHit& a, const TCarveHit& b) {
                                   return a.iOffset == b.iOffset && a.iLength == b.iLength &&
                                          a.iLines == b.iLines && a.iSymbols == b.iSymbols;
                               });
                differ[static_cast<std::size_t>(t)] += same && sum ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Read only after every join. A slot holds how many of its thread's 50 rounds differed, so a
    // failure shows which thread and how often.
    EXPECT_EQ(differ, std::vector<int>(KTHREADS, 0));
}

TEST_F(Carve, RandomBytesHoldNone) {
    // These are 4 MiB from a fixed seed, so the result is the same in each run and a chance hit
    // cannot come and go.
    EXPECT_TRUE(carved(noise(std::size_t{4} << 20U, &iRandom)).empty());
    EXPECT_TRUE(carved(Bytes(100000, 0)).empty());
    EXPECT_TRUE(carved(Bytes{}).empty());
}

TEST(CarveRules, WhatAPersonCouldHaveWritten) {
    using namespace zeb;
    const Bytes ret = record(kinstr(0, 0xC9));
    const Bytes nop = record(kinstr(0, 0x00), KNO_LABEL, "wait");
    const Bytes four = cat({record(kinstr(0, 0x00), 1), nop, ret, record(kend())});
    // An image of symbol LOOP whose first record is aRecord, then nop, ret, end.
    const auto lead = [&](const Bytes& aRecord) {
        // Only three records follow aRecord, and that number matters: three are too few for a hit.
        // With one more, the carve call below could find the image without aRecord as a hit of its
        // own, and the rows that expect none would fail.
        return buildimage(1, {"LOOP"}, {cat({aRecord, nop, ret, record(kend())})});
    };
    struct TRule {
        const char* iWhat;
        Bytes iImage;
        // True here with iTyped false is what the strict rules are for: a well-formed image that
        // nobody typed. With both false the looser check refuses it already.
        bool iLists; // passes the container check and every record lists
        bool iTyped; // and is a hit
    };
    // Some rows differ from a neighbour in one point, to show where the line runs: ds passes with
    // two operands and fails with three, and equ fails with two but passes with one string that
    // has a comma inside.
    const std::vector<TRule> rows = {
        {"four typed records", buildimage(1, {"LOOP"}, {four}), true, true},
        {"two-byte ids",
         buildimage(2, {"LOOP"},
                    {cat({record(kinstr(0, 0x00), 1, {}, 2), nop, ret, record(kend())})}),
         true, true},
        {"three records are too few", buildimage(1, {"LOOP"}, {cat({nop, ret, record(kend())})}),
         true, false},
        {"no symbol at all", buildimage(1, {}, {cat({nop, nop, ret, record(kend())})}), true,
         false},
        {"a table of spaces alone",
         buildimage(1, {"      "}, {cat({nop, nop, ret, record(kend())})}), true, false},
        {"a space inside a name", buildimage(1, {"AB CD", "LOOP"}, {four}), true, false},
        {"a name that starts with a digit", buildimage(1, {"1LOOP"}, {four}), true, false},
        {"a byte dump of an unknown kind", lead(record({0x02, 0x01})), true, false},
        {"a control byte in a comment", lead(record(kinstr(0, 0), KNO_LABEL, "a\x01")), true,
         false},
        {"equ with two operands", lead(record(klist(13, {expr(odec(1)), expr(odec(2))}), 1)), true,
         false},
        {"ds with a size and a fill byte", lead(record(klist(11, {expr(odec(8)), estr(",")}), 1)),
         true, true},
        {"ds with three operands",
         lead(record(klist(11, {expr(odec(8)), expr(odec(0)), expr(odec(1))}), 1)), true, false},
        {"equ with one, and a comma in a string", lead(record(klist(13, {estr("a,b")}), 1)), true,
         true},
        {"ext of $", lead(record(ksymbols(3, {1, 0}))), true, false},
        {"a line labelled $", lead(record(kinstr(0, 0), 0)), true, false},
        {"an indexed load and store",
         buildimage(1, {"LOOP"},
                    {cat({record(kindexed(8, 0x7E, expr(odec(5))), 1),
                          record(kindexed(4, 0x36, expr(odec(2)), expr(ohex(0xFF)))), ret,
                          record(kend())})}),
         true, true},
        {"a prefix byte listed as an instruction", lead(record(kinstr(0, 0xCB), 1)), true, false},
        {"an operand that the text has no place for",
         lead(record(kinstr(0, 0xC9, expr(odec(1))), 1)), true, false},
        {"a displacement outside an index register",
         lead(record(kindexed(0, 0x3E, expr(odec(5))), 1)), true, false},
        {"an index register without a displacement",
         lead(record(kinstr(8, 0x7E, expr(odec(5))), 1)), true, false},
        {"an operand's %s left in the text", lead(record(kinstr(0, 0x01), 1)), true, false},
        {"a refused prefix", lead(record({0x30, 0x00})), false, false},
        {"an id past the table", lead(record(kinstr(0, 0), 2)), false, false},
    };
    for (const TRule& row : rows) {
        SCOPED_TRACE(row.iWhat);
        TCarveHit hit{};
        // false asks for the container check and the listing of each record; true adds the rules
        // for typed text.
        EXPECT_EQ(checkimage(row.iImage, false, &hit), row.iLists);
        EXPECT_EQ(checkimage(row.iImage, true, &hit), row.iTyped);
        if (row.iTyped) {
            EXPECT_EQ(hit.iLength, row.iImage.size());
        }
        std::vector<TCarveHit> hits;
        carve(row.iImage, &hits);
        // carve has to agree with the strict check, and a refused image must not yield a smaller
        // hit from inside it either.
        EXPECT_EQ(hits.size(), row.iTyped ? 1U : 0U);
    }
}

} // namespace
