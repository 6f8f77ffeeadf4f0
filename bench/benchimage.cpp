// Writes a benchmark image of the line mix and, for a disassembler to compare
// with, the machine code of its instruction lines.
//
//   korvel_benchimage IMAGE SIZE [CODE]   SIZE in bytes, or with a K or M suffix
//   korvel_benchimage --example IMAGE     a six-line image, for start-up timing
//
// Prints the number of lines and instructions; the seed is fixed.
#include "benchmix.h"
#include "imagebuilder.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

constexpr std::uint64_t KSEED = 0x5A45420087ULL;

int writefile(const std::string& aPath, const zeb::Bytes& aBytes) {
    std::FILE* file = std::fopen(aPath.c_str(), "wb");
    if (file == nullptr) {
        (void)std::fprintf(stderr, "korvel_benchimage: cannot create %s\n", aPath.c_str());
        return 1;
    }
    const bool written = std::fwrite(aBytes.data(), 1, aBytes.size(), file) == aBytes.size();
    if (std::fclose(file) != 0 || !written) {
        (void)std::fprintf(stderr, "korvel_benchimage: cannot write %s\n", aPath.c_str());
        return 1;
    }
    return 0;
}

std::size_t parsesize(const std::string& aText) {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(aText, &used);
    const std::string suffix = aText.substr(used);
    if (suffix.empty()) {
        return value;
    }
    if (suffix == "K") {
        return value << 10U;
    }
    if (suffix == "M") {
        return value << 20U;
    }
    throw std::invalid_argument("size suffix is K or M");
}

// Six lines, with labels, an indexed load with a comment, a relative jump, a
// list with a string, and the end line.
zeb::Bytes example() {
    using namespace zeb;
    return buildimage(
        1, {"LOOP", "START"},
        {record(klist(9, {expr(odec(32768))}), 2),
         record(kindexed(8, 0x7E, expr(odec(5))), 1, "get"), record(kinstr(0, 0x10, expr(osym(1)))),
         record(klist(5, {estr("Hi"), expr(odec(13))})), record(kinstr(0, 0xC9)), record(kend())});
}

} // namespace

int main(int argc, char* argv[]) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--example") {
            return writefile(argv[2], example());
        }
        if (argc != 3 && argc != 4) {
            (void)std::fputs("usage: korvel_benchimage IMAGE SIZE [CODE]\n"
                             "       korvel_benchimage --example IMAGE\n",
                             stderr);
            return 2;
        }
        const zebbench::TMix mix = zebbench::buildmix(parsesize(argv[2]), KSEED);
        if (writefile(argv[1], mix.iImage) != 0 ||
            (argc == 4 && writefile(argv[3], mix.iCode) != 0)) {
            return 1;
        }
        std::printf("lines %zu instructions %zu code %zu\n", mix.iLines, mix.iInstructions,
                    mix.iCode.size());
        return 0;
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "korvel_benchimage: %s\n", error.what());
        return 1;
    }
}
