// Writes images for comparing two builds of the program byte for byte:
//   korvel_randomimages DIR COUNT
// DIR receives COUNT random images rand-NNNN.zeb, the same on every run: records
// of every kind, and in a third of the images one record of random bytes, which
// often stops the listing part way. Their comments, text lines and strings are
// full of the bytes that a text-mode stream alters (LF, CR, the end-of-file mark
// 0x1A, NUL). Beside them: controlbytes.zeb, whose comments and text lines hold
// LF, CR and 0x1A; big.zeb, large enough to be read in many blocks from a pipe;
// cut.zeb, two lines and then a refused record.
#include "imagebuilder.h"
#include "randomimage.h"
#include "scratch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zeb;

Bytes controlbytes() {
    return buildimage(1, {"CR", "LF"},
                      {
                          record(ktext("; LF\nCR\rCRLF\r\nEOF\x1a"
                                       "after")),
                          record(kinstr(0, 0x00), 1, "\r\n"),
                          record(kinstr(0, 0x00), 2, "a\nb\rc\x1a"),
                          record(klist(5, {estr("\n\r\x1a"), expr(odec(13))}), KNO_LABEL, "\x1a"),
                          record(kblank(), KNO_LABEL, "\n\n\r\r\x1a\x1a"),
                          record(kend(), KNO_LABEL, "last\r"),
                      });
}

Bytes big() {
    std::vector<Bytes> records;
    for (int i = 0; i < 40000; ++i) {
        records.push_back(record(kinstr(0, static_cast<std::uint8_t>(i)), KNO_LABEL, "\r\n"));
    }
    return buildimage(1, {}, records);
}

Bytes cut() {
    // The prefix combination 3 is refused.
    return buildimage(
        1, {"LOOP"},
        {record(kinstr(0, 0x00)), record(kinstr(0, 0xC9), 1), record(kinstr(3, 0x00))});
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        (void)std::fputs("usage: korvel_randomimages DIR COUNT\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    writefile(dir / "controlbytes.zeb", controlbytes());
    writefile(dir / "big.zeb", big());
    writefile(dir / "cut.zeb", cut());
    const long count = std::strtol(argv[2], nullptr, 10);
    std::mt19937 random(KRANDOM_IMAGE_SEED);
    for (long i = 0; i < count; ++i) {
        char name[32];
        (void)std::snprintf(name, sizeof name, "rand-%04ld.zeb", i);
        writefile(dir / name, randomimage(random));
    }
    return 0;
}
