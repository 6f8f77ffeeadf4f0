// The search of korvel-find's paths, one file at a time: directories walked,
// each file read whole or opened as an archive (archives inside archives,
// KMAX_ARCHIVE_DEPTH deep), every buffer handed to findin and its images
// extracted; and the way back, a locator followed to its image.
//
// Failure route: what cannot be read becomes a warning in the file's result,
// or false with the reason. Nothing here throws but std::bad_alloc.
#pragma once

#include "find.h"
#include "findextract.h"
#include "locator.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Archives inside archives, at most this deep.
inline constexpr int KMAX_ARCHIVE_DEPTH = 4;

// What one file gave: its images, its warnings, whether it could be read and
// how many bytes were searched.
struct TFileResult {
    std::vector<TFound> iFound;
    std::vector<TFindWarning> iWarnings;
    bool iUnreadable = false;
    std::uint64_t iBytes = 0;
};

// What every file's search shares: where its images go, the flag that stops
// it between archive entries, and the count of images found so far.
struct TFindJob {
    const TExtract* iExtract;
    const std::atomic<bool>* iStop;
    std::atomic<std::uint64_t>* iImages;
};

// The files to search: files as given, directories walked, all sorted by
// their bytes; a directory that cannot be walked to its end is a problem.
void findpaths(const std::vector<std::string>& aArgs, std::vector<std::filesystem::path>* aPaths,
               std::vector<std::string>* aProblems);

// Searches the file aPath into aResult.
void findfile(const std::filesystem::path& aPath, const TFindJob& aJob, TFileResult* aResult);

// Follows aLocator from its file through archive entries to the image's
// bytes; false with the reason in aError, and *aOfFile when the reason is the
// file's (the locator's path cannot be read).
bool findfetch(const TLocator& aLocator, std::vector<std::uint8_t>* aImage, std::string* aError,
               bool* aOfFile);
