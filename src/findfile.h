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
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Archives inside archives, at most this deep.
inline constexpr int KMAX_ARCHIVE_DEPTH = 4;

struct TFilePiece;

// What one file gave: its images, its warnings, whether it could be read and
// how many bytes were searched. Archive entries searched on other threads
// fill pieces of their own, which findmerge puts in place once all are done.
struct TFileResult {
    std::vector<TFound> iFound;
    std::vector<TFindWarning> iWarnings;
    bool iUnreadable = false;
    std::uint64_t iBytes = 0;
    std::vector<TFilePiece> iPieces;
};

// An entry's result, and where in its parent's lists it belongs: before the
// images and warnings from iFoundAt and iWarningsAt on, as a search on one
// thread would have put it.
struct TFilePiece {
    std::size_t iFoundAt;
    std::size_t iWarningsAt;
    std::unique_ptr<TFileResult> iResult;
};

// An archive entry for another thread to search: its bytes, which it owns,
// its locator and depth, the piece it fills, and the file it belongs to (the
// pool's index of it, which the search passes on untouched).
struct TFindEntry {
    std::vector<std::uint8_t> iBytes;
    std::string iLocator;
    int iDepth;
    TFileResult* iResult;
    std::size_t iFile;
};

// Hands an entry to another thread, taking its bytes, when one is idle; false
// when none is, and the caller searches the entry itself. It runs on the
// thread that walks the archive.
using TFindHandoff = std::function<bool(TFindEntry* aEntry)>;

// What every file's search shares: where its images go, the flag that stops
// it between archive entries, the count of images found so far, and the
// handoff of entries (null: every entry is searched where it is read).
struct TFindJob {
    const TExtract* iExtract;
    const std::atomic<bool>* iStop;
    std::atomic<std::uint64_t>* iImages;
    const TFindHandoff* iHandoff;
    std::size_t iFile;
};

// The files to search: files as given, directories walked, all sorted by
// their bytes; a directory that cannot be walked to its end is a problem.
void findpaths(const std::vector<std::string>& aArgs, std::vector<std::filesystem::path>* aPaths,
               std::vector<std::string>* aProblems);

// Searches the file aPath into aResult.
void findfile(const std::filesystem::path& aPath, const TFindJob& aJob, TFileResult* aResult);

// Searches an entry that findfile handed off into its piece.
void findentry(TFindEntry* aEntry, const TFindJob& aJob);

// Puts every piece of aResult, and theirs, in its place: the result is then
// what a search on one thread gives.
void findmerge(TFileResult* aResult);

// Follows aLocator from its file through archive entries to the image's
// bytes; false with the reason in aError, and *aOfFile when the reason is the
// file's (the locator's path cannot be read).
bool findfetch(const TLocator& aLocator, std::vector<std::uint8_t>* aImage, std::string* aError,
               bool* aOfFile);
