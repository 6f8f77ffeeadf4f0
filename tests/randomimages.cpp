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

constexpr std::uint32_t KSEED = 0x77696E65;
constexpr std::size_t KMAX_RECORD = 127;

std::mt19937 iRandom(KSEED);

unsigned below(unsigned aBound) {
    return std::uniform_int_distribution<unsigned>(0, aBound - 1)(iRandom);
}

std::uint8_t anybyte() {
    return static_cast<std::uint8_t>(below(256));
}

// Mostly printable text, with the bytes that text mode would alter in between.
std::string sometext(unsigned aMaxLength) {
    constexpr std::array<char, 6> altered = {'\n', '\r', '\x1a', '\0', '\t', '\xff'};
    std::string out(below(aMaxLength + 1), ' ');
    for (char& each : out) {
        const unsigned pick = below(8);
        each = pick < 2   ? altered[below(altered.size())]
               : pick < 3 ? static_cast<char>(anybyte())
                          : static_cast<char>(0x20 + below(95));
    }
    return out;
}

TOperand someoperand(unsigned aSymbols, int aIdSize, bool aSmall) {
    switch (below(4)) {
    case 0:
        return ochar(anybyte());
    case 1:
        return osym(static_cast<std::uint16_t>(below(aSymbols + 1)), aIdSize);
    case 2:
        return odec(static_cast<std::uint16_t>(aSmall ? below(256) : below(65536)));
    default:
        return ohex(static_cast<std::uint16_t>(aSmall ? below(256) : below(65536)));
    }
}

Bytes someexpr(unsigned aSymbols, int aIdSize, bool aSmall = false) {
    constexpr std::string_view unary = ">-<";
    constexpr std::string_view binary = "+-*/&!@";
    switch (below(6)) {
    case 0:
        return expr(unary[below(unary.size())], someoperand(aSymbols, aIdSize, aSmall));
    case 1:
        return expr(someoperand(aSymbols, aIdSize, aSmall), binary[below(binary.size())],
                    someoperand(aSymbols, aIdSize, aSmall));
    case 2:
        return below(2) == 0 ? estr(sometext(12)) : edqstr(sometext(12));
    default:
        return expr(someoperand(aSymbols, aIdSize, aSmall));
    }
}

std::vector<Bytes> someexprs(unsigned aSymbols, int aIdSize) {
    std::vector<Bytes> out(1 + below(4));
    for (Bytes& each : out) {
        each = someexpr(aSymbols, aIdSize);
    }
    return out;
}

Bytes somebody(unsigned aSymbols, int aIdSize) {
    constexpr std::array<unsigned, 5> prefixes = {0, 1, 2, 4, 8};
    constexpr std::array<unsigned, 4> indexed = {4, 8, 6, 10};
    constexpr std::array<int, 5> lists = {5, 7, 9, 11, 13};
    const auto opcode = anybyte();
    switch (below(10)) {
    case 0:
    case 1:
        return kinstr(prefixes[below(prefixes.size())], opcode);
    case 2:
    case 3:
        return kinstr(prefixes[below(prefixes.size())], opcode, someexpr(aSymbols, aIdSize));
    case 4:
        return below(2) == 0
                   ? kindexed(indexed[below(indexed.size())], opcode,
                              someexpr(aSymbols, aIdSize, true))
                   : kindexed(indexed[below(indexed.size())], opcode,
                              someexpr(aSymbols, aIdSize, true), someexpr(aSymbols, aIdSize, true));
    case 5:
        if (aSymbols != 0) {
            std::vector<std::uint16_t> ids(1 + below(4));
            for (std::uint16_t& each : ids) {
                each = static_cast<std::uint16_t>(1 + below(aSymbols));
            }
            return ksymbols(below(2) == 0 ? 1 : 3, ids, aIdSize);
        }
        return kblank();
    case 6:
    case 7:
        return klist(lists[below(lists.size())], someexprs(aSymbols, aIdSize));
    case 8:
        return ktext(sometext(40));
    default:
        return below(2) == 0 ? kblank() : kend();
    }
}

Bytes somerecord(unsigned aSymbols, int aIdSize) {
    const int label = below(2) == 0 ? KNO_LABEL : static_cast<int>(below(aSymbols + 1));
    const Bytes body = somebody(aSymbols, aIdSize);
    const std::size_t used = 1 + body.size() + (label == KNO_LABEL ? 0 : 2);
    std::string comment = below(2) == 0 ? std::string() : sometext(30);
    comment.resize(std::min(comment.size(), KMAX_RECORD - std::min(used, KMAX_RECORD)));
    return record(body, label, comment, aIdSize);
}

Bytes someimage() {
    const int idSize = below(8) == 0 ? 2 : 1;
    std::vector<std::string> symbols(below(12));
    for (std::string& each : symbols) {
        each = "S" + std::to_string(below(100000));
    }
    const auto count = static_cast<unsigned>(symbols.size());
    std::vector<Bytes> records(1 + below(40));
    for (Bytes& each : records) {
        each = somerecord(count, idSize);
    }
    if (below(3) == 0) {
        Bytes body(1 + below(8));
        std::generate(body.begin(), body.end(), anybyte);
        records[below(static_cast<unsigned>(records.size()))] = record(body);
    }
    return buildimage(idSize, symbols, records);
}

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
    for (long i = 0; i < count; ++i) {
        char name[32];
        (void)std::snprintf(name, sizeof name, "rand-%04ld.zeb", i);
        writefile(dir / name, someimage());
    }
    return 0;
}
