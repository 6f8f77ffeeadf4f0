// Archives for korvel-find, through libarchive where the build has it: the
// formats a collection comes in (.zip, .7z, .rar, .tar) and single compressed
// streams (.gz and the like), each entry read whole into memory.
//
// Failure route: every function returns whether it could read; a damaged
// entry or archive becomes a warning or an error text. Nothing here throws
// but std::bad_alloc.
#pragma once

#include "find.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The most one file or archive entry may hold: a larger one is skipped with a
// warning, so that a worker's memory stays bounded.
inline constexpr std::uint64_t KMAX_ENTRY_SIZE = std::uint64_t{256} << 20U;

// Where an archive's bytes come from: a file by name (iPath set), or a buffer.
struct TArchiveSource {
    const std::filesystem::path* iPath;
    std::span<const std::uint8_t> iBytes;
};

// Called for each regular entry of an archive: its locator and its bytes,
// which the visit may take (the walk reads the next entry into what is left).
using TArchiveVisit =
    std::function<void(const std::string& aLocator, std::vector<std::uint8_t>* aBytes)>;

// What a walk over an archive could not read: warnings, and whether the
// archive or one of its entries was damaged.
struct TArchiveFaults {
    std::vector<TFindWarning>* iWarnings;
    bool* iUnreadable;
};

// Walks the source as an archive named by aLocator, handing every regular
// entry to aVisit, and stops between entries once aStop is set. False when
// the source is no archive (always, in a build without libarchive).
bool archivewalk(const TArchiveSource& aSource, const std::string& aLocator,
                 const std::atomic<bool>& aStop, const TArchiveVisit& aVisit,
                 const TArchiveFaults& aFaults);

// Reads the entry aName of the source (a compressed stream's one entry,
// whatever its name) into aBytes; false with the reason in aError. Only a
// build with libarchive has it.
bool archiveentry(const TArchiveSource& aSource, std::string_view aName,
                  std::vector<std::uint8_t>* aBytes, std::string* aError);
