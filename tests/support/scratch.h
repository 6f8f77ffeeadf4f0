// Files for tests that run programs: a scratch directory and whole-file I/O.
#pragma once

#include "imagebuilder.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zeb {

// A fresh directory of its own under the system's temporary directory, removed
// with everything in it when the object ends.
struct TScratchDir {
    std::filesystem::path iPath;

    explicit TScratchDir(const std::string& aTag);
    ~TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    // Writes aBytes to the file aName inside the directory; returns its path.
    std::string file(const std::string& aName, const Bytes& aBytes) const;
};

// Writes the whole file; returns its path as text.
std::string writefile(const std::filesystem::path& aPath, std::string_view aBytes);
std::string writefile(const std::filesystem::path& aPath, const Bytes& aBytes);

// The whole file, or the empty text when it cannot be read.
std::string readfile(const std::filesystem::path& aPath);

// The path of an executable found on PATH, or the empty text.
std::string findprogram(std::string_view aName);

} // namespace zeb
