/*
 * Searches files and the archives nested in them, and follows a locator back to its image.
 * findfile tries a path as an archive first and otherwise loads it whole; searchbuffer and
 * searcharchive then call each other, one level deeper for each entry, until a buffer is no
 * archive and goes to findin. An entry may be handed to another thread, which runs findentry on a
 * result of its own. findmerge must run after those threads are done, to splice their results into
 * the order of a search on one thread.
 */
#include "findfile.h"

#include "findarchive.h"
#include "host.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The search of one buffer: an archive's entries, or the buffer itself.
void searchbuffer(const TFindJob& aJob, std::span<const std::uint8_t> aBytes,
                  const std::string& aLocator, int aDepth, TFileResult* aResult);

// Searches the source as an archive; false when it is none. An entry goes to
// another thread when one is idle, with a piece of aResult for its own.
bool searcharchive(const TFindJob& aJob, const TArchiveSource& aSource, const std::string& aLocator,
                   int aDepth, TFileResult* aResult) {
    // Runs once for each entry that archivewalk could read. The bytes are counted here or in
    // findentry, depending on who searches them, because searchbuffer does not count them.
    const auto visit = [&](const std::string& aEntry, std::vector<std::uint8_t>* aBytes) {
        if (aJob.iHandoff != nullptr) {
            auto piece = std::make_unique<TFileResult>();
            TFindEntry entry{std::move(*aBytes), aEntry, aDepth + 1, piece.get(), aJob.iFile};
            // The entry points at the piece's result on the heap, whose address stays the same
            // when the unique_ptr moves into iPieces or that vector grows. A handoff that returns
            // false must leave the bytes in entry, as they are moved back and searched here.
            if ((*aJob.iHandoff)(&entry)) {
                // The current list sizes mark the place: with three images found so far, this
                // entry's images will go in before index 3.
                aResult->iPieces.push_back(TFilePiece{aResult->iFound.size(),
                                                      aResult->iWarnings.size(), std::move(piece)});
                return;
            }
            *aBytes = std::move(entry.iBytes);
        }
        aResult->iBytes += aBytes->size();
        searchbuffer(aJob, *aBytes, aEntry, aDepth + 1, aResult);
    };
    return archivewalk(aSource, aLocator, *aJob.iStop, visit,
                       TArchiveFaults{&aResult->iWarnings, &aResult->iUnreadable});
}

void searchbuffer(const TFindJob& aJob, std::span<const std::uint8_t> aBytes,
                  const std::string& aLocator, int aDepth, TFileResult* aResult) {
    // A file is depth 0 and its entries depth 1, so a buffer at depth 4 is no longer opened, even
    // if it is an archive, but searched as plain bytes.
    if (aDepth < KMAX_ARCHIVE_DEPTH &&
        searcharchive(aJob, TArchiveSource{nullptr, aBytes}, aLocator, aDepth, aResult)) {
        return;
    }
    std::vector<TFound>& found = aResult->iFound;
    // Marks where this buffer's images begin, so that the count and the extraction leave out those
    // of earlier entries in the same list.
    const std::size_t first = found.size();
    findin(aBytes, aLocator, &found, &aResult->iWarnings);
    aJob.iImages->fetch_add(found.size() - first);
    if (aJob.iExtract->iDir != nullptr) {
        extractfound(*aJob.iExtract, aBytes, found, first, &aResult->iWarnings);
    }
}

// Reads a file whole, at most KMAX_ENTRY_SIZE bytes.
bool readfile(const fs::path& aPath, TInput* aInput, std::string* aError) {
    const int loaded = hostload(aPath.c_str(), KMAX_ENTRY_SIZE, aInput);
    if (loaded == KINPUT_OK) {
        return true;
    }
    // These two results come after a successful open; other failures, apart from the size limit,
    // are reported as failures to open.
    const bool opened = loaded == KINPUT_NO_MEMORY || loaded == KINPUT_READ;
    *aError = loaded == KINPUT_TOO_LARGE
                  ? "larger than 256 MiB; skipped"
                  : std::string(opened ? "cannot be read: " : "cannot be opened: ") +
                        hostreason(aInput->iErrno);
    return false;
}

// Moves aFrom[aBegin, aEnd) to the end of aTo.
template <typename T>
void moverange(std::vector<T>* aFrom, std::size_t aBegin, std::size_t aEnd, std::vector<T>* aTo) {
    // The moved elements stay in aFrom as empty shells, so positions recorded in it remain valid
    // for later calls.
    std::move(aFrom->begin() + static_cast<std::ptrdiff_t>(aBegin),
              aFrom->begin() + static_cast<std::ptrdiff_t>(aEnd), std::back_inserter(*aTo));
}

#ifndef KORVEL_HAVE_ARCHIVE
// True when the bytes begin as an archive that this build cannot open.
bool archivemagic(std::span<const std::uint8_t> aBytes) {
    constexpr std::string_view KARCHIVE_MAGIC[] = {"PK\x03\x04", "\x1f\x8b", "7z\xbc\xaf", "Rar!"};
    return std::any_of(std::begin(KARCHIVE_MAGIC), std::end(KARCHIVE_MAGIC),
                       [aBytes](std::string_view aMagic) {
                           // The size is checked first, since std::equal would read past the end
                           // of a buffer shorter than the magic.
                           return aBytes.size() >= aMagic.size() &&
                                  std::equal(aMagic.begin(), aMagic.end(), aBytes.begin(),
                                             [](char a, std::uint8_t b) {
                                                 // Where char is signed, \x8b is negative and would
                                                 // never equal the byte 139 without the cast.
                                                 return static_cast<std::uint8_t>(a) == b;
                                             });
                       });
}
#endif

} // namespace

void findpaths(const std::vector<std::string>& aArgs, std::vector<fs::path>* aPaths,
               std::vector<std::string>* aProblems) {
    for (const std::string& arg : aArgs) {
        const fs::path root = hostbytespath(arg);
        std::error_code failure;
        // A path that does not exist also lands here and is kept as a file, so that findfile
        // reports it.
        if (!fs::is_directory(root, failure)) {
            aPaths->push_back(root);
            continue;
        }
        fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied,
                                              failure);
        // A failed increment sets failure and ends the walk; the files found up to then stay in
        // aPaths.
        for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
            // Kept apart from failure, so that one file whose type cannot be read is passed over
            // without ending the walk.
            std::error_code kind;
            if (walk->is_regular_file(kind)) {
                aPaths->push_back(walk->path());
            }
        }
        if (failure) {
            aProblems->push_back(arg + ": " + failure.message());
        }
    }
    // Directory order varies between systems; sorting makes the order of the search repeatable.
    // Duplicates stay, so a path given twice is searched twice.
    std::sort(aPaths->begin(), aPaths->end(), [](const fs::path& a, const fs::path& b) {
        return hostpathbytes(a) < hostpathbytes(b);
    });
}

namespace {

// A search that ran out of memory: what it found so far stays, with a warning.
void nomemory(const std::string& aLocator, TFileResult* aResult) {
    aResult->iWarnings.push_back(
        TFindWarning{aLocator, 0, std::string("cannot be searched: ") + hostreason(ENOMEM)});
    aResult->iUnreadable = true;
}

void searchfile(const fs::path& aPath, const std::string& locator, const TFindJob& aJob,
                TFileResult* aResult) {
    // Opening by name comes first, so an archive is not loaded whole and KMAX_ENTRY_SIZE limits
    // its entries, not the archive itself.
    if (searcharchive(aJob, TArchiveSource{&aPath, {}}, locator, 0, aResult)) {
        return;
    }
    TInput whole{};
    std::string error;
    if (!readfile(aPath, &whole, &error)) {
        aResult->iWarnings.push_back(TFindWarning{locator, 0, error});
        aResult->iUnreadable = true;
        return;
    }
    aResult->iBytes += whole.iSize;
    const std::span<const std::uint8_t> bytes{whole.iData.get(), whole.iSize};
#ifndef KORVEL_HAVE_ARCHIVE
    // Such a file is reported as unreadable, not searched as plain bytes, which would miss what is
    // compressed inside.
    if (archivemagic(bytes)) {
        aResult->iWarnings.push_back(
            TFindWarning{locator, 0, "an archive, which this build of korvel-find cannot open"});
        aResult->iUnreadable = true;
        return;
    }
#endif
    searchbuffer(aJob, bytes, locator, 0, aResult);
}

} // namespace

void findfile(const fs::path& aPath, const TFindJob& aJob, TFileResult* aResult) {
    std::string locator;
    locescape(hostpathbytes(aPath), &locator);
    try {
        // Caught here, a lack of memory costs this file the rest of its search but leaves the
        // images already in aResult.
        searchfile(aPath, locator, aJob, aResult);
    } catch (const std::bad_alloc&) {
        nomemory(locator, aResult);
    }
}

// Writes only to the entry's own result, so it needs no lock against the thread still walking the
// archive. If the entry is an archive, its entries may be handed off in turn and become pieces of
// this piece.
void findentry(TFindEntry* aEntry, const TFindJob& aJob) {
    aEntry->iResult->iBytes += aEntry->iBytes.size();
    try {
        searchbuffer(aJob, aEntry->iBytes, aEntry->iLocator, aEntry->iDepth, aEntry->iResult);
    } catch (const std::bad_alloc&) {
        nomemory(aEntry->iLocator, aEntry->iResult);
    }
}

// Rebuilds both lists by alternating stretches of the parent's with whole pieces. With images A to
// E and pieces placed at 2, 2 and 4, the order becomes A B, first piece, second piece, C D, third
// piece, E.
void findmerge(TFileResult* aResult) {
    if (aResult->iPieces.empty()) {
        return;
    }
    std::vector<TFound> found;
    std::vector<TFindWarning> warnings;
    std::size_t foundAt = 0;
    std::size_t warningsAt = 0;
    for (TFilePiece& piece : aResult->iPieces) {
        TFileResult& part = *piece.iResult;
        // The part's own pieces go in first, so that its lists and byte count are complete before
        // they are taken.
        findmerge(&part);
        moverange(&aResult->iFound, foundAt, piece.iFoundAt, &found);
        moverange(&aResult->iWarnings, warningsAt, piece.iWarningsAt, &warnings);
        // Pieces were appended in the order of the walk, so these positions never go backwards and
        // each range is valid, if perhaps empty.
        foundAt = piece.iFoundAt;
        warningsAt = piece.iWarningsAt;
        moverange(&part.iFound, 0, part.iFound.size(), &found);
        moverange(&part.iWarnings, 0, part.iWarnings.size(), &warnings);
        aResult->iUnreadable = aResult->iUnreadable || part.iUnreadable;
        aResult->iBytes += part.iBytes;
    }
    moverange(&aResult->iFound, foundAt, aResult->iFound.size(), &found);
    moverange(&aResult->iWarnings, warningsAt, aResult->iWarnings.size(), &warnings);
    aResult->iFound = std::move(found);
    aResult->iWarnings = std::move(warnings);
    // With the pieces gone, a second call returns at once and adds no bytes twice.
    aResult->iPieces.clear();
}

bool findfetch(const TLocator& aLocator, std::vector<std::uint8_t>* aImage, std::string* aError,
               bool* aOfFile) {
    *aOfFile = false;
    const fs::path path = hostbytespath(aLocator.iPath);
    std::vector<std::uint8_t> entryBytes;
    std::size_t step = 0;
#ifdef KORVEL_HAVE_ARCHIVE
    // Archive entries, each opened by name inside the one before it.
    for (; step < aLocator.iSteps.size() && aLocator.iSteps[step].iKind == KSTEP_ENTRY; ++step) {
        // Keeps the enclosing archive's bytes alive while source views them and the next entry is
        // read into entryBytes. On the first step it is empty and the file is opened by path.
        const std::vector<std::uint8_t> outer = std::move(entryBytes);
        const TArchiveSource source{step == 0 ? &path : nullptr, outer};
        if (!archiveentry(source, aLocator.iSteps[step].iName, &entryBytes, aError)) {
            return false;
        }
    }
#endif
    TInput whole{};
    std::span<const std::uint8_t> bytes = entryBytes;
    // No entry was opened, so the image lies in the file itself. After two entry steps, step is 2
    // and findresolve gets the steps from the third on, with the inner entry's bytes.
    if (step == 0) {
        if (!readfile(path, &whole, aError)) {
            *aOfFile = true;
            return false;
        }
        bytes = {whole.iData.get(), whole.iSize};
    }
    return findresolve(bytes, std::span{aLocator.iSteps}.subspan(step), aImage, aError);
}
