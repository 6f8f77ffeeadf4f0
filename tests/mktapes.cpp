// Writes the named test tapes (tapebuilder.h), made of the example images
// sum.zeb and messages.zeb, into a directory: the tapes that the tapeconv and
// tzxlist tests and windows.sh use, and the seed corpus of the tape fuzz
// target. With --check it instead compares a directory's tapes with what it
// would write, so that the committed seeds stay current.
//
// Usage: korvel_mktapes DIR | korvel_mktapes --check DIR
#include "scratch.h"
#include "tapebuilder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

zeb::Bytes example(const char* aName) {
    const std::string bytes = zeb::readfile(fs::path(KORVEL_SOURCE_DIR) / "examples" / aName);
    if (bytes.empty()) {
        (void)std::fprintf(stderr, "korvel_mktapes: cannot read examples/%s\n", aName);
        std::exit(1);
    }
    return {bytes.begin(), bytes.end()};
}

} // namespace

int main(int argc, char* argv[]) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        (void)std::fputs("usage: korvel_mktapes DIR | korvel_mktapes --check DIR\n", stderr);
        return 2;
    }
    const fs::path dir = argv[argc - 1];
    const auto fixtures = zeb::tapefixtures(example("sum.zeb"), example("messages.zeb"));
    if (!check) {
        fs::create_directories(dir);
        for (const zeb::TTapeFixture& fixture : fixtures) {
            zeb::writefile(dir / fixture.iName, fixture.iTape);
        }
        return 0;
    }
    int failed = 0;
    std::set<std::string> wanted;
    for (const zeb::TTapeFixture& fixture : fixtures) {
        wanted.insert(fixture.iName);
        const std::string have = zeb::readfile(dir / fixture.iName);
        if (have != std::string(fixture.iTape.begin(), fixture.iTape.end())) {
            (void)std::fprintf(stderr, "korvel_mktapes: %s is not current\n",
                               fixture.iName.c_str());
            failed = 1;
        }
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (wanted.count(entry.path().filename().string()) == 0) {
            (void)std::fprintf(stderr, "korvel_mktapes: %s is no tape of the set\n",
                               entry.path().filename().c_str());
            failed = 1;
        }
    }
    if (failed != 0) {
        (void)std::fprintf(stderr, "korvel_mktapes: run korvel_mktapes %s to write them again\n",
                           dir.c_str());
    }
    return failed;
}
