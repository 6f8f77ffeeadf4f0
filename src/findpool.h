// korvel-find's pool of threads: each worker takes the next file and searches
// it, and an archive's entries go to the workers that are idle, so that one
// large archive keeps them all busy; the calling thread hands every file's
// result on in the order of the paths, each as one thread would have found
// it, whatever the number of threads, and ticks the progress between. A
// worker holds one file or entry at a time (and the archives around it).
//
// Failure route: none of its own; a file's faults are in its result. Nothing
// here throws but std::bad_alloc and std::system_error (no thread to start).
#pragma once

#include "findextract.h"
#include "findfile.h"
#include "pool.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

// The progress is due at most this often.
inline constexpr auto KPROGRESS_PERIOD = std::chrono::milliseconds(100);

struct TFindProgress {
    std::size_t iFiles; // handed on so far
    std::size_t iTotal;
    std::uint64_t iBytes; // searched so far, by every thread
    std::uint64_t iImages;
    double iSeconds; // since the search began
    bool iDue;       // KPROGRESS_PERIOD has passed since it was last due
};

// Takes one file's result, which it may empty.
using TFindReport = std::function<void(TFileResult* aResult)>;
using TFindTick = std::function<void(const TFindProgress& aProgress)>;

struct TFindRun {
    std::span<const std::filesystem::path> iPaths;
    const TExtract* iExtract;
    unsigned iJobs; // 0: one for each core; at most KMAX_JOBS
    const std::atomic<bool>* iStop;
};

// Searches every path, handing each file's result to aReport on the calling
// thread in the order of the paths. After each round of them, at least every
// KPROGRESS_PERIOD, aTick takes the progress. Once iStop is set the workers finish the files they
// hold and take no more; then aReport takes every finished file, in order, past the first one
// missing. Returns when every worker has ended.
void findrun(const TFindRun& aRun, const TFindReport& aReport, const TFindTick& aTick);
