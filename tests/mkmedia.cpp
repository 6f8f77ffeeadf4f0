// Writes the seed corpora of the container fuzz targets, small media made by
// the media builder with a source image planted in each, into
// DIR/corpus-pzx, DIR/corpus-trdos, DIR/corpus-dsk and DIR/corpus-snapshot;
// and the 48K and 128K .sna that tests/mkmediacorpus.sh converts with
// snapconv for the snapshot corpus, into DIR/sna. Every seed is at most the
// 4096 bytes that tools/fuzz.sh lets an input grow to, except the .sna files.
//
// Usage: korvel_mkmedia DIR
#include "mediabuilder.h"
#include "scratch.h"
#include "tapebuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using zeb::Bytes;
using zeb::cat;

void put(const fs::path& aDir, const std::string& aName, const Bytes& aBytes) {
    fs::create_directories(aDir);
    (void)zeb::writefile(aDir / aName, aBytes);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: korvel_mkmedia DIR\n");
        return 2;
    }
    const fs::path dir(argv[1]);
    const Bytes image = zeb::buildimage(1, {"LOOP", "END"},
                                        {zeb::record(zeb::kinstr(0, 0x00), 1, "wait"),
                                         zeb::record(zeb::kinstr(0, 0xC9), 2, "back")});

    const fs::path pzx = dir / "corpus-pzx";
    put(pzx, "code-and-headerless.pzx",
        cat({zeb::pzxheader(), zeb::pzxpulses(),
             zeb::pzxdata(zeb::framed(0x00, zeb::codeheader("SOURCE", image, 0x8000))),
             zeb::pzxpause(3500000), zeb::pzxdata(zeb::framed(0xFF, image)),
             zeb::pzxblock("BRWS", {'x'}), zeb::pzxdata(zeb::framed(0xFF, {1, 2, 3})),
             zeb::pzxblock("STOP", {0, 0})}));
    put(pzx, "bad-checksum.pzx",
        cat({zeb::pzxheader(), zeb::pzxdata(zeb::framed(0xFF, image, 1))}));

    const fs::path trdos = dir / "corpus-trdos";
    const std::vector<zeb::TTrdosFile> files{{"SOURCE", 'C', 0x8000, image},
                                             {"boot", 'B', 10, {0x00, 0x0A, 0x01, 0x00, 0x0D}}};
    put(trdos, "two-files.scl", zeb::buildscl(files));
    put(trdos, "source.hobeta", zeb::buildhobeta(files[0]));
    Bytes trd = zeb::buildtrd(files);
    // A disk's files start at 4096, past what the fuzzer keeps of an input:
    // the empty disk is one it reads whole.
    put(trdos, "empty.trd", zeb::buildtrd({}));
    put(trdos, "two-files.trd", trd);
    trd[16] = 0x01;
    put(trdos, "one-deleted.trd", trd);

    // Three tracks of four 256-byte sectors: the reserved track, the
    // directory and one block of data.
    const fs::path dsk = dir / "corpus-dsk";
    const Bytes logical =
        zeb::plus3disk(3, 4, 1, {{"SOURCE", "ZEB", zeb::plus3file(3, 0x8000, image)}});
    put(dsk, "plus3.dsk", zeb::builddsk(false, 4, 1, logical));
    put(dsk, "plus3-extended.dsk", zeb::builddsk(true, 4, 1, logical));

    const fs::path snapshot = dir / "corpus-snapshot";
    Bytes memory(49152, 0);
    std::copy(image.begin(), image.end(), memory.begin() + 0x5000);
    put(snapshot, "version1.z80", zeb::buildz80v1(memory, true));
    put(dir / "sna", "48k.sna", zeb::buildsna48(memory));
    std::vector<Bytes> banks(8, Bytes(16384, 0));
    std::copy(image.begin(), image.end(), banks[4].begin() + 0x100);
    put(dir / "sna", "128k.sna", zeb::buildsna128(banks, 4));
    return 0;
}
