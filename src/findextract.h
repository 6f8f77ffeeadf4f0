// What korvel-find --extract writes: each image found under the extraction
// directory at a path made of its locator, and the manifest beside them.
// The workers write through one lock, as outfile keeps one new file at a
// time; a signal while a file is written removes it and ends the program.
//
// Failure route: a file that cannot be written is a warning (an image) or a
// KOUT_ result (the manifest). Nothing here throws but std::bad_alloc.
#pragma once

#include "find.h"
#include "locator.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The manifest that --extract writes beside the images.
inline constexpr std::string_view KMANIFEST = "manifest.tsv";

// Where the images go: iDir null when nothing is extracted.
struct TExtract {
    const std::filesystem::path* iDir = nullptr;
    bool iForce = false; // replace files that exist
};

// A locator as a relative path under the extraction directory: every part
// of the file's path and of each step's name kept as a directory, ".." and
// "." and the root dropped, characters that no file name may hold replaced.
std::string extractpath(const TLocator& aLocator);

// Writes the images aFound[aFirst...], found in aBytes, under the extraction
// directory; a file that exists is kept unless iForce, with a warning.
void extractfound(const TExtract& aExtract, std::span<const std::uint8_t> aBytes,
                  const std::vector<TFound>& aFound, std::size_t aFirst,
                  std::vector<TFindWarning>* aWarnings);

// Writes the manifest's text under aDir, making aDir where it is missing; a
// KOUT_ result.
int writemanifest(const std::filesystem::path& aDir, std::string_view aText);
