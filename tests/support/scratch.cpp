/*
 * Gives tests a directory of their own, whole-file reads and writes in binary mode, and a lookup
 * along PATH. Making the directory and writing a file throw std::runtime_error on failure, while
 * reading and the lookup answer with an empty string. The Bytes overload of the writer passes its
 * bytes as a view to the text overload, which does the work.
 */
#include "scratch.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <system_error>
#include <unistd.h>

namespace zeb {

TScratchDir::TScratchDir(const std::string& aTag) {
    std::string pattern = (std::filesystem::temp_directory_path() / (aTag + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so the buffer must be writable; afterwards pattern
    // holds the name of the directory made.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory from " + pattern);
    }
    iPath = pattern;
}

TScratchDir::~TScratchDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument instead of throwing
    // out of the destructor.
    std::filesystem::remove_all(iPath, ignored);
}

std::string TScratchDir::file(const std::string& aName, const Bytes& aBytes) const {
    return writefile(iPath / aName, aBytes);
}

std::string writefile(const std::filesystem::path& aPath, std::string_view aBytes) {
    std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
    out.write(aBytes.data(), static_cast<std::streamsize>(aBytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + aPath.string());
    }
    return aPath.string();
}

std::string writefile(const std::filesystem::path& aPath, const Bytes& aBytes) {
    return writefile(aPath,
                     std::string_view(reinterpret_cast<const char*>(aBytes.data()), aBytes.size()));
}

std::string readfile(const std::filesystem::path& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string findprogram(std::string_view aName) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate =
            std::filesystem::path(dir.empty() ? "." : dir) / aName;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

} // namespace zeb
