// Threads for work that splits: a number of workers, each started with its
// index, and the calling thread's own part beside them. A build without
// threads (the page's) runs every worker's part and then the calling
// thread's, in turn, on the calling thread: work that takes its pieces from
// a shared counter gives the same results either way.
//
// Failure route: what a worker or the calling thread's part throws
// (std::bad_alloc) is thrown on the calling thread once every worker has
// ended. Threads that cannot be started (a limit on memory or processes) are
// a result, not a throw: nothing is run, and the caller does the work itself.
#pragma once

#include <functional>

// Whether this build can start threads at all.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define KORVEL_THREADS 0
#else
#define KORVEL_THREADS 1
#endif
inline constexpr bool KHAVE_THREADS = KORVEL_THREADS != 0;

// The most threads a pool takes.
inline constexpr unsigned KMAX_JOBS = 256;

// The threads to take: aWanted, or one per core for 0, between 1 and
// KMAX_JOBS; 1 on a build without threads.
unsigned jobcount(unsigned aWanted);

// Runs aWork(0) to aWork(aWorkers - 1) on threads of their own and aMain on
// the calling thread meanwhile; returns true once every one of them has
// ended. Returns false, having run none of them, where not every thread
// could be started.
using TPoolWork = std::function<void(unsigned aWorker)>;
[[nodiscard]] bool runpool(unsigned aWorkers, const TPoolWork& aWork,
                           const std::function<void()>& aMain);
