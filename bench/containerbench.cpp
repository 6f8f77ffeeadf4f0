// The container readers over media of a usual size, built by the media
// builder: a full 180K +3 disk, a full 640K TR-DOS disk, an .scl, a PZX tape,
// 128K snapshots as .sna (read in place), as a version 1 .z80 (expanded) and
// as an .szx of zlib-compressed pages (inflated). Each reports the input's
// bytes a second; the read includes gathering sectors, files and pages into
// the store.
#include "dsk.h"
#include "mediabuilder.h"
#include "pzx.h"
#include "snapshot.h"
#include "tapebuilder.h"
#include "trdos.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zeb::Bytes;

Bytes pattern(std::size_t aSize, unsigned aSeed) {
    Bytes out(aSize);
    for (std::size_t i = 0; i < aSize; ++i) {
        out[i] = static_cast<std::uint8_t>((i * 31 + aSeed) ^ (i >> 8U));
    }
    return out;
}

// Memory of mostly zeros with some text-like stretches, as a snapshot holds.
Bytes memory(std::size_t aSize, unsigned aSeed) {
    Bytes out(aSize, 0);
    for (std::size_t i = 0; i < aSize; i += 4096) {
        const Bytes run = pattern(1024, aSeed + static_cast<unsigned>(i));
        std::copy(run.begin(), run.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return out;
}

std::vector<zeb::TTrdosFile> trdosfiles() {
    std::vector<zeb::TTrdosFile> files;
    for (unsigned i = 0; i < 40; ++i) {
        files.push_back({"FILE" + std::to_string(i), 'C', 0x8000, pattern(15000, i)});
    }
    return files;
}

Bytes plus3() {
    std::vector<zeb::TPlus3File> files;
    for (unsigned i = 0; i < 10; ++i) {
        files.push_back(
            {"FILE" + std::to_string(i), "BIN", zeb::plus3file(3, 0x8000, pattern(15000, i))});
    }
    return zeb::builddsk(false, 9, 2, zeb::plus3disk(40, 9, 2, files));
}

Bytes pzx() {
    Bytes out = zeb::pzxheader();
    for (unsigned i = 0; i < 20; ++i) {
        const Bytes data = pattern(30000, i);
        const std::string name = std::to_string(i);
        out = zeb::cat({out, zeb::pzxpulses(),
                        zeb::pzxdata(zeb::framed(0x00, zeb::codeheader(name, data, 0x8000))),
                        zeb::pzxpulses(), zeb::pzxdata(zeb::framed(0xFF, data))});
    }
    return out;
}

std::vector<Bytes> banks() {
    std::vector<Bytes> out;
    for (unsigned i = 0; i < 8; ++i) {
        out.push_back(memory(16384, i));
    }
    return out;
}

// An .szx of a 128K machine with its eight banks compressed.
Bytes szx() {
    Bytes out{'Z', 'X', 'S', 'T', 1, 4, 2, 0};
    const std::vector<Bytes> all = banks();
    for (unsigned bank = 0; bank < 8; ++bank) {
        uLongf size = compressBound(16384);
        Bytes packed(size);
        (void)compress(packed.data(), &size, all[bank].data(), 16384);
        packed.resize(size);
        const auto length = static_cast<std::uint32_t>(size + 3);
        out.insert(out.end(), {'R', 'A', 'M', 'P', static_cast<std::uint8_t>(length),
                               static_cast<std::uint8_t>(length >> 8U), 0, 0, 1, 0,
                               static_cast<std::uint8_t>(bank)});
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

void read(benchmark::State& aState, int (*aRead)(std::span<const std::uint8_t>, TContainer*),
          const Bytes& aIn) {
    TContainer out;
    while (aState.KeepRunning()) {
        benchmark::DoNotOptimize(aRead(aIn, &out));
        if (out.iResult != KCONTAINER_OK) {
            aState.SkipWithError(out.iDamage.iWhat);
            break;
        }
    }
    aState.SetBytesProcessed(aState.iterations() * static_cast<std::int64_t>(aIn.size()));
}

void BM_Dsk(benchmark::State& aState) {
    static const Bytes disk = plus3();
    read(aState, dskread, disk);
}
void BM_Trd(benchmark::State& aState) {
    Bytes disk = zeb::buildtrd(trdosfiles());
    disk.resize(655360, 0);
    read(aState, trdread, disk);
}
void BM_Scl(benchmark::State& aState) {
    read(aState, sclread, zeb::buildscl(trdosfiles()));
}
void BM_Pzx(benchmark::State& aState) {
    read(aState, pzxread, pzx());
}
void BM_Sna128(benchmark::State& aState) {
    read(aState, snaread, zeb::buildsna128(banks(), 3));
}
void BM_Z80v1(benchmark::State& aState) {
    read(aState, z80read, zeb::buildz80v1(memory(49152, 9), true));
}
void BM_Szx(benchmark::State& aState) {
    read(aState, szxread, szx());
}

} // namespace

BENCHMARK(BM_Dsk);
BENCHMARK(BM_Trd);
BENCHMARK(BM_Scl);
BENCHMARK(BM_Pzx);
BENCHMARK(BM_Sna128);
BENCHMARK(BM_Z80v1);
BENCHMARK(BM_Szx);

BENCHMARK_MAIN();
