// Runs the fuzz target over files without libFuzzer, so that the seed corpus
// and the kept regressions replay as a plain test under any build's checks.
// Each argument is a file or a directory whose files are replayed in name
// order. No input at all is a failure: an empty run proves nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize);

namespace {

bool replay(const std::filesystem::path& aPath) {
    std::ifstream file(aPath, std::ios::binary);
    if (!file) {
        (void)std::fprintf(stderr, "korvel_replay: cannot read %s\n", aPath.c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    // Named before the run: when an input aborts, the last name shown is it.
    (void)std::printf("%s (%zu bytes)\n", aPath.c_str(), bytes.size());
    (void)std::fflush(stdout);
    (void)LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    inputs.push_back(entry.path());
                }
            }
        } else {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        (void)std::fprintf(stderr, "korvel_replay: no input files\n");
        return 1;
    }
    for (const auto& each : inputs) {
        if (!replay(each)) {
            return 1;
        }
    }
    (void)std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
