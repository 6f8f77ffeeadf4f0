// Micro-benchmarks of the listing's hot path: records of one group at a time
// through the whole decoder into a sink in memory, the writer alone, and the
// walk over the records alone.
#include "benchmix.h"
#include "image.h"
#include "lineparser.h"
#include "listout.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t KSEED = 0x6D6963726FULL;
constexpr std::size_t KRECORDS = 20000;

struct TImage {
    zeb::Bytes iBytes;
    std::size_t iLines;
    std::size_t iOutput; // bytes of listing
};

TImage groupimage(const std::string& aGroup) {
    std::vector<zeb::Bytes> records = zebbench::mixrecords(aGroup, KRECORDS, KSEED);
    records.push_back(zeb::record(zeb::kend()));
    TImage image{zeb::buildimage(zebbench::KBENCH_ID_SIZE, zebbench::benchsymbols(), records),
                 records.size(), 0};
    std::string listing;
    outcapture(&listing);
    const int parsed =
        parsesource(image.iBytes.data(), static_cast<std::uint32_t>(image.iBytes.size()));
    (void)outflush();
    image.iOutput = parsed == 0 ? listing.size() : 0;
    return image;
}

// The decoder into the discarding sink: formatting and the buffer's copies.
void BM_Group(benchmark::State& state, const std::string& aGroup) {
    TImage image = groupimage(aGroup);
    if (image.iOutput == 0) {
        state.SkipWithError("the image does not list (placeholder decoder?)");
        return;
    }
    outcapture(nullptr);
    while (state.KeepRunning()) {
        // The symbol names are cleaned in place; cleaning them again changes nothing.
        const int parsed =
            parsesource(image.iBytes.data(), static_cast<std::uint32_t>(image.iBytes.size()));
        benchmark::DoNotOptimize(parsed);
    }
    (void)outflush();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(image.iLines));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.iOutput));
}

// The whole mix through fwrite to /dev/null: what the writer's drains add.
void BM_MixToDevNull(benchmark::State& state) {
    TImage image = groupimage("mix");
    std::FILE* null = std::fopen("/dev/null", "wb");
    if (image.iOutput == 0 || null == nullptr) {
        state.SkipWithError("no listing or no /dev/null");
        return;
    }
    (void)std::setvbuf(null, nullptr, _IONBF, 0);
    outopen(null);
    while (state.KeepRunning()) {
        const int parsed =
            parsesource(image.iBytes.data(), static_cast<std::uint32_t>(image.iBytes.size()));
        benchmark::DoNotOptimize(parsed);
    }
    (void)outflush();
    outcapture(nullptr);
    (void)std::fclose(null);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(image.iLines));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.iOutput));
}

// The walk over the records that finds their total size, alone: the part of
// the listing that cannot start before it, on an image well beyond the caches.
void BM_Walk(benchmark::State& state) {
    constexpr std::size_t KWALK_IMAGE = std::size_t{16} << 20;
    zebbench::TMix mix = zebbench::buildmix(KWALK_IMAGE, KSEED);
    std::uint8_t* const last = mix.iImage.data() + (mix.iImage.size() - 1);
    const auto size = static_cast<std::uint32_t>(mix.iImage.size());
    std::uint32_t total = 0;
    while (state.KeepRunning()) {
        TMem mBuffer;
        minit(&mBuffer, last, size, -1);
        (void)sourcesize(&mBuffer, &total);
        benchmark::DoNotOptimize(total);
    }
    if (total == 0) {
        state.SkipWithError("the walk found no records");
        return;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mix.iLines));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// The writer alone: lines the size of the listing's, each written in place in
// its room and committed.
void BM_OutLines(benchmark::State& state) {
    constexpr std::string_view line = "LOOP12\tld\ta,(ix+5)\t\t;get next byte\n";
    outcapture(nullptr);
    while (state.KeepRunning()) {
        for (int i = 0; i < 1000; ++i) {
            char* const p = outreserve(KLINE_ROOM);
            std::memcpy(p, line.data(), line.size());
            outcommit(p + line.size());
        }
    }
    (void)outflush();
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * 1000 * static_cast<std::int64_t>(line.size()));
}

} // namespace

BENCHMARK_CAPTURE(BM_Group, instr, std::string("instr"));
BENCHMARK_CAPTURE(BM_Group, operand, std::string("operand"));
BENCHMARK_CAPTURE(BM_Group, indexed, std::string("indexed"));
BENCHMARK_CAPTURE(BM_Group, list, std::string("list"));
BENCHMARK_CAPTURE(BM_Group, comment, std::string("comment"));
BENCHMARK_CAPTURE(BM_Group, mix, std::string("mix"));
BENCHMARK(BM_MixToDevNull);
BENCHMARK(BM_OutLines);
BENCHMARK(BM_Walk);

BENCHMARK_MAIN();
