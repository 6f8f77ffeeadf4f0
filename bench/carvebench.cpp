// The carver's speed and its false hits: random bytes (a fixed seed) and any
// files named on the command line (a system's shared libraries, say), each
// carved whole in memory; reports bytes per second on one thread and every hit,
// since on such bytes each one is false.
//
//   korvel_carvebench [--random MIB] [FILE]...
#include "carve.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

struct TTotals {
    std::uint64_t iBytes = 0;
    std::uint64_t iHits = 0;
    double iSeconds = 0;
};

void carveone(const std::string& aName, const std::vector<std::uint8_t>& aBytes, TTotals* aTotals) {
    std::vector<TCarveHit> hits;
    const auto start = std::chrono::steady_clock::now();
    carve(aBytes, &hits);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    aTotals->iBytes += aBytes.size();
    aTotals->iHits += hits.size();
    aTotals->iSeconds += seconds;
    for (const TCarveHit& hit : hits) {
        std::printf("hit %s@0x%x+%u lines %u symbols %u\n", aName.c_str(), hit.iOffset, hit.iLength,
                    hit.iLines, hit.iSymbols);
    }
}

void report(const char* aWhat, const TTotals& aTotals) {
    const double gib = static_cast<double>(aTotals.iBytes) / (1024.0 * 1024.0 * 1024.0);
    std::printf("%s: %.3f GiB in %.3f s, %.2f GB/s, %llu hits, %.2f per GiB\n", aWhat, gib,
                aTotals.iSeconds, static_cast<double>(aTotals.iBytes) / aTotals.iSeconds / 1e9,
                static_cast<unsigned long long>(aTotals.iHits),
                gib > 0 ? static_cast<double>(aTotals.iHits) / gib : 0.0);
}

} // namespace

int main(int argc, char* argv[]) {
    std::uint64_t randomMiB = 1024;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--random" && i + 1 < argc) {
            randomMiB = std::strtoull(argv[++i], nullptr, 10);
        } else {
            files.push_back(arg);
        }
    }
    if (randomMiB != 0) {
        // Carved in pieces of 64 MiB, as archive entries and files come.
        constexpr std::size_t KPIECE = std::size_t{64} << 20U;
        std::mt19937_64 random(20261220);
        std::vector<std::uint8_t> bytes(KPIECE);
        TTotals totals;
        for (std::uint64_t done = 0; done < randomMiB; done += 64) {
            for (std::size_t i = 0; i < bytes.size(); i += 8) {
                const std::uint64_t word = random();
                for (std::size_t k = 0; k < 8; ++k) {
                    bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
                }
            }
            carveone("random", bytes, &totals);
        }
        report("random", totals);
    }
    if (!files.empty()) {
        TTotals totals;
        for (const std::string& name : files) {
            std::ifstream in(name, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            carveone(name, bytes, &totals);
        }
        report("files", totals);
    }
    return 0;
}
