// Reads a 64 MiB .tzx of many blocks as korvel-tape does (the walk, every
// checksum and the container check of every file; then again with the list
// line of each file) and sets the time beside one pass over the same bytes at
// memory speed, an XOR of every byte, which is the least any reader of the
// tape does. Three tapes: files in every kind of data block, half of them
// source images of tens of KiB and half random data of up to 8 KiB; and
// blocks of 32 bytes of random data, or of the smallest image, where the cost
// of each block shows.
//
//   korvel_tapebench [--write FILE [KIB]]
//
// Prints one line for each tape and fails when the first tape's walk takes
// more than KMAX_SLOWDOWN passes, or a block of the others more than
// KMAX_BLOCK_NS or KMAX_IMAGE_BLOCK_NS. With --write it writes the first tape
// instead, of 64 MiB or of at least KIB KiB, to FILE, for timing the program.
#include "benchmix.h"
#include "scratch.h"
#include "tape.h"
#include "tapebuilder.h"
#include "tapetext.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t KTAPE_SIZE = std::size_t{64} << 20U;
constexpr std::size_t KMAX_WRITE_KIB = std::size_t{1} << 20U;
constexpr int KRUNS = 7;
// The walk reads every byte as the pass does, and a source image's records
// again; more than this many times the pass is no longer memory speed.
constexpr double KMAX_SLOWDOWN = 8.0;
// What the walk over one small block may cost at most: its bounds, checksum
// and container check. A block of data that is no image costs most of its time
// in the container check, which turns it down by an exception; a block of the
// smallest image shows the walk's own cost.
constexpr double KMAX_BLOCK_NS = 5000.0;
constexpr double KMAX_IMAGE_BLOCK_NS = 200.0;
constexpr std::uint64_t KSEED = 0x74617065ULL;

using zeb::Bytes;

void append(Bytes* aTape, const Bytes& aBlock) {
    aTape->insert(aTape->end(), aBlock.begin(), aBlock.end());
}

// Texts, archive info, groups and pauses between files with headers, whose
// data are source images of 28 to 60 KiB or random bytes of 64 bytes to 8 KiB,
// in standard, turbo and pure data blocks in turn.
Bytes mixedtape(std::size_t aSize) {
    // The mix's table of 3000 symbols alone takes 24000 bytes.
    std::vector<Bytes> images;
    for (std::size_t size = 28672; size <= 61440; size += 4096) {
        images.push_back(zebbench::buildmix(size, KSEED + size).iImage);
    }
    std::mt19937_64 random(KSEED);
    Bytes tape = zeb::tzxheader();
    append(&tape, zeb::tzxarchive({{0x00, "Benchmark"}, {0x02, "korvel"}}));
    for (std::size_t file = 0; tape.size() < aSize; ++file) {
        if (file % 16 == 0) {
            append(&tape, zeb::tzxgroup("part " + std::to_string(file / 16)));
        }
        Bytes data;
        if (file % 2 == 0) {
            data = images[file / 2 % images.size()];
        } else {
            data.resize(64 + random() % 8128);
            for (std::uint8_t& b : data) {
                b = static_cast<std::uint8_t>(random());
            }
        }
        append(&tape, zeb::tzxtext("file " + std::to_string(file)));
        append(&tape, zeb::tzxstandard(zeb::framed(
                          0x00, zeb::codeheader("f" + std::to_string(file % 100000), data,
                                                static_cast<std::uint16_t>(0x8000)))));
        append(&tape, zeb::tzxpause(100));
        const Bytes framed = zeb::framed(0xFF, data);
        append(&tape, file % 3 == 0   ? zeb::tzxstandard(framed)
                      : file % 3 == 1 ? zeb::tzxturbo(framed)
                                      : zeb::tzxpure(framed));
        if (file % 16 == 15) {
            append(&tape, zeb::tzxgroupend());
        }
    }
    return tape;
}

// Headerless standard blocks of 32 bytes of random data each, or of the
// smallest source image (no symbols, one empty line) each.
Bytes smalltape(bool aImages) {
    std::mt19937_64 random(KSEED);
    Bytes tape = zeb::tzxheader();
    Bytes data(32);
    if (aImages) {
        data = {0x00, 0x00, 0xFE, 0x02};
    }
    while (tape.size() < KTAPE_SIZE) {
        for (std::uint8_t& b : data) {
            b = aImages ? b : static_cast<std::uint8_t>(random());
        }
        append(&tape, zeb::tzxstandard(zeb::framed(0xFF, data)));
    }
    return tape;
}

struct TWalk {
    std::uint64_t iFiles;
    std::uint64_t iImages;
    std::uint64_t iData;
    std::uint64_t iLines; // bytes of list lines
};

// The walk as extract does it, or with the list line of each file as list
// does it.
TWalk walk(const Bytes& aTape, bool aLines) {
    TWalk result{};
    TTape tape{};
    int found = tapeopen(&tape, aTape.data(), static_cast<std::uint32_t>(aTape.size()));
    TTapeFile file{};
    char line[KMAX_LIST_LINE];
    while (found == KTAPE_FILE && (found = tapenext(&tape, &file)) == KTAPE_FILE) {
        if (aLines) {
            tapelistline(&file, line, sizeof line);
            result.iLines += std::char_traits<char>::length(line);
        }
        ++result.iFiles;
        result.iImages += file.iSource ? 1 : 0;
        result.iData += file.iLength;
    }
    if (found != KTAPE_END) {
        (void)std::fprintf(stderr, "korvel_tapebench: the tape does not walk to its end\n");
        std::exit(1);
    }
    return result;
}

// The fastest of KRUNS runs, in seconds.
template <typename TFunction> double fastest(TFunction aRun) {
    double best = 1e9;
    for (int i = 0; i < KRUNS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        aRun();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Prints the figures of one tape; false when its walk is too slow for one of
// the two limits given.
bool measure(const char* aName, const Bytes& aTape, double aMaxSlowdown, double aMaxFileNs) {
    TWalk result{};
    const double walked = fastest([&] { result = walk(aTape, false); });
    const double listed = fastest([&] { result = walk(aTape, true); });
    volatile std::uint8_t sink = 0;
    const double passed = fastest([&] { sink = tapexor(aTape); });
    (void)sink;
    const double mib = static_cast<double>(aTape.size()) / (1 << 20);
    const double slowdown = walked / passed;
    const auto files = static_cast<double>(result.iFiles);
    const double filens = walked * 1e9 / files;
    std::printf("%-5s %4.1f MiB %7llu files (%llu images): pass %4.2f ms = %5.0f MiB/s; "
                "walk %7.2f ms = %5.0f MiB/s = %.2f passes, %4.0f ns a file; "
                "with list lines %7.2f ms, %4.0f ns a file\n",
                aName, mib, static_cast<unsigned long long>(result.iFiles),
                static_cast<unsigned long long>(result.iImages), passed * 1e3, mib / passed,
                walked * 1e3, mib / walked, slowdown, filens, listed * 1e3, listed * 1e9 / files);
    if (slowdown > aMaxSlowdown || filens > aMaxFileNs) {
        (void)std::fprintf(stderr,
                           "korvel_tapebench: %s: the walk is too slow (at most %.1f passes and "
                           "%.0f ns a file)\n",
                           aName, aMaxSlowdown, aMaxFileNs);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--write") {
        const std::size_t kib = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 0;
        if (argc == 4 && (kib == 0 || kib > KMAX_WRITE_KIB)) {
            (void)std::fputs("korvel_tapebench: KIB is a size from 1 to 1048576\n", stderr);
            return 2;
        }
        zeb::writefile(argv[2], mixedtape(argc == 4 ? kib << 10U : KTAPE_SIZE));
        return 0;
    }
    if (argc != 1) {
        (void)std::fputs("usage: korvel_tapebench [--write FILE [KIB]]\n", stderr);
        return 2;
    }
    const bool mixed = measure("mixed", mixedtape(KTAPE_SIZE), KMAX_SLOWDOWN, 1e9);
    const bool small = measure("small", smalltape(false), 1e9, KMAX_BLOCK_NS);
    const bool tiny = measure("tiny", smalltape(true), 1e9, KMAX_IMAGE_BLOCK_NS);
    return mixed && small && tiny ? 0 : 1;
}
