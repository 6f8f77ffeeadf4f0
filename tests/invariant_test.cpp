// Damaged images never hurt: random bytes and mutated seed images, thousands of
// them from a fixed seed, each held to what must be true of any input; a few
// hundred of them also through the program itself.
#include "imagebuilder.h"
#include "imagecheck.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t KSEED = 0x6B6F7276;
constexpr int KRANDOM_IMAGES = 3000;
constexpr int KMUTATED_IMAGES = 12000;
constexpr int KPROGRAM_RUNS = 300;
// Under a wrapper such as valgrind every run of the program costs a second or
// so: fewer runs keep the test within its time.
constexpr int KWRAPPED_PROGRAM_RUNS = 30;

using zeb::KBANNER;
using zeb::KPARSER_ERROR;

std::vector<Bytes> seedimages() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry :
         std::filesystem::directory_iterator(KORVEL_SOURCE_DIR "/fuzz/corpus")) {
        paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Bytes> out;
    for (const auto& each : paths) {
        const std::string bytes = zeb::readfile(each);
        out.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
}

std::size_t below(std::mt19937& aRandom, std::size_t aBound) {
    return std::uniform_int_distribution<std::size_t>(0, aBound - 1)(aRandom);
}

std::uint8_t anybyte(std::mt19937& aRandom) {
    return static_cast<std::uint8_t>(below(aRandom, 256));
}

Bytes randombytes(std::mt19937& aRandom) {
    Bytes out(below(aRandom, 65));
    std::generate(out.begin(), out.end(), [&aRandom] { return anybyte(aRandom); });
    return out;
}

// One to three edits of the kinds that damage a real file: a flipped bit, a
// byte set to a value that means something to the format, a byte put in or
// taken out, the start or the end cut off, a stretch repeated. Edits in place
// come first in the mix: they mostly keep the container and reach the records.
Bytes mutate(Bytes aImage, std::mt19937& aRandom) {
    constexpr std::array<std::uint8_t, 10> telling = {0x00, 0x01, 0x02, 0x0F, 0x20,
                                                      0x7F, 0x80, 0x81, 0xFE, 0xFF};
    const std::size_t edits = 1 + below(aRandom, 3);
    for (std::size_t n = 0; n < edits; ++n) {
        if (aImage.empty()) {
            aImage.push_back(anybyte(aRandom));
            continue;
        }
        const std::size_t at = below(aRandom, aImage.size());
        const auto where = aImage.begin() + static_cast<std::ptrdiff_t>(at);
        switch (below(aRandom, 10)) {
        case 0:
        case 1:
        case 2:
            aImage[at] = static_cast<std::uint8_t>(aImage[at] ^ (1U << below(aRandom, 8)));
            break;
        case 3:
        case 4:
            aImage[at] = telling[below(aRandom, telling.size())];
            break;
        case 5:
            aImage[at] = anybyte(aRandom);
            break;
        case 6:
            aImage.insert(where, anybyte(aRandom));
            break;
        case 7:
            aImage.erase(where);
            break;
        case 8:
            aImage.resize(at);
            break;
        default: {
            const std::size_t length =
                1 + below(aRandom, std::min<std::size_t>(aImage.size() - at, 16));
            const Bytes run(where, where + static_cast<std::ptrdiff_t>(length));
            const auto to =
                aImage.begin() + static_cast<std::ptrdiff_t>(below(aRandom, aImage.size()));
            aImage.insert(to, run.begin(), run.end());
            break;
        }
        }
    }
    return aImage;
}

std::string hex(const Bytes& aImage) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t each : aImage) {
        out += digits[each >> 4U];
        out += digits[each & 0xFU];
        out += ' ';
    }
    return out;
}

// The generated images, the same on every run.
std::vector<Bytes> generated() {
    const std::vector<Bytes> seeds = seedimages();
    std::mt19937 random(KSEED);
    std::vector<Bytes> out;
    out.reserve(KRANDOM_IMAGES + KMUTATED_IMAGES);
    for (int i = 0; i < KRANDOM_IMAGES; ++i) {
        out.push_back(randombytes(random));
    }
    for (int i = 0; i < KMUTATED_IMAGES; ++i) {
        out.push_back(mutate(seeds[below(random, seeds.size())], random));
    }
    return out;
}

TEST(Invariant, DamagedImagesKeepEveryInvariant) {
    const std::vector<Bytes> images = generated();
    std::map<int, int> results;
    for (const Bytes& each : images) {
        const std::string broken = checkimage(each);
        ASSERT_EQ(broken, "") << "image: " << hex(each);
        ++results[listimage(each).iResult];
    }
    // The mix reaches the listing often and every way of rejecting a container:
    // a generator that lost its reach would prove nothing.
    EXPECT_GT(results[0] + results[-1], KMUTATED_IMAGES / 3);
    EXPECT_GT(results[0], 0);
    EXPECT_GT(results[-1], 0);
    for (const int rejected : {1, 2, 3, 4}) {
        EXPECT_GT(results[rejected], 0) << "no image rejected with " << rejected;
    }
}

TEST(Invariant, ProgramListsDamagedImagesAsTheLibraryDoes) {
    const std::vector<Bytes> images = generated();
    const bool wrapped = std::getenv("KORVEL_WRAPPER") != nullptr;
    const std::size_t runs = wrapped ? KWRAPPED_PROGRAM_RUNS : KPROGRAM_RUNS;
    const zeb::TScratchDir scratch("korvel-invariant");
    const std::filesystem::path path = scratch.iPath / "image.zeb";
    // Spread over the random and the mutated images alike.
    const std::size_t stride = images.size() / runs;
    for (std::size_t i = 0; i < runs; ++i) {
        const Bytes& image = images[i * stride];
        zeb::writefile(path, image);
        const TListing expected = listimage(image);
        const zeb::TRun run = zeb::runprogram({KORVEL_PROGRAM, path.string()});
        // The listing that the library wrote, whole lines up to the one that
        // failed, part of which stays; the exit status of -4 is 252.
        EXPECT_EQ(run.iOut, expected.iText) << "image: " << hex(image);
        if (expected.iResult == 0) {
            EXPECT_EQ(run.iStatus, 0) << "image: " << hex(image);
            EXPECT_EQ(run.iErr, KBANNER) << "image: " << hex(image);
        } else {
            EXPECT_EQ(run.iStatus, 252) << "image: " << hex(image);
            EXPECT_EQ(run.iErr, KBANNER + KPARSER_ERROR) << "image: " << hex(image);
        }
    }
}

// The widest table there is: 65535 entries of two-byte ids, so that ids from
// 0xFF00 up name entries as labels and in symbol lists while an operand reads
// them as binary numbers, and the last id reaches the image's first byte.
TEST(Invariant, WidestTableReachesItsFirstEntry) {
    std::vector<std::string> names;
    for (int i = 1; i <= 0xFFFF; ++i) {
        names.push_back("S" + std::to_string(i));
    }
    using zeb::expr;
    using zeb::osym;
    using zeb::record;
    const Bytes records[] = {
        record(zeb::kinstr(0, 0xC9), 0xFFFF, "", 2),
        record(zeb::ksymbols(1, {0xFF00, 0xFFFF, 1}, 2), 0xFF05, "", 2),
        record(zeb::kinstr(0, 0xC3, expr(osym(0xFFFF, 2))), 0xFEFF, "", 2),
        record(zeb::kinstr(0, 0x00), 0, "x", 2),
    };
    Bytes image = zeb::buildimage(2, names, {std::begin(records), std::end(records)});
    ASSERT_EQ(checkimage(image), "");
    const TListing listing = listimage(image);
    EXPECT_EQ(listing.iResult, 0);
    EXPECT_EQ(listing.iText, "S65535\tret\n"
                             "S65285\tent\tS65280,S65535,S1\n"
                             "S65279\tjp\t%11111111\n"
                             "$\tnop\t\t\t;x\n");

    // One entry fewer than the count says: the count no longer fits the table.
    image.erase(image.begin(), image.begin() + 8);
    EXPECT_EQ(checkimage(image), "");
    EXPECT_EQ(listimage(image).iResult, 3);
}

} // namespace
