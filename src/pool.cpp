#include "pool.h"

#include <algorithm>
#include <vector>

#if KORVEL_THREADS
#include <exception>
#include <mutex>
#include <thread>
#endif

unsigned jobcount(unsigned aWanted) {
#if KORVEL_THREADS
    const unsigned jobs = aWanted != 0 ? aWanted : std::thread::hardware_concurrency();
    return std::clamp(jobs, 1U, KMAX_JOBS);
#else
    (void)aWanted;
    return 1;
#endif
}

void runpool(unsigned aWorkers, const TPoolWork& aWork, const std::function<void()>& aMain,
             const std::function<void()>& aAbandon) {
#if !KORVEL_THREADS
    (void)aAbandon;
    for (unsigned i = 0; i < aWorkers; ++i) {
        aWork(i);
    }
    aMain();
#else
    // What a worker throws (memory running out) is thrown again here once
    // every worker has ended.
    std::mutex lock;
    std::exception_ptr thrown;
    const auto guarded = [&](unsigned aWorker) {
        try {
            aWork(aWorker);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            thrown = thrown != nullptr ? thrown : std::current_exception();
        }
    };
    {
        // The workers end before this block is left, whatever leaves it: a
        // thread that cannot be started, or aMain throwing.
        struct TJoin {
            std::vector<std::thread> iThreads;
            ~TJoin() {
                for (std::thread& thread : iThreads) {
                    thread.join();
                }
            }
        } workers;
        workers.iThreads.reserve(aWorkers);
        try {
            for (unsigned i = 0; i < aWorkers; ++i) {
                workers.iThreads.emplace_back(guarded, i);
            }
        } catch (...) {
            if (aAbandon) {
                aAbandon();
            }
            throw;
        }
        aMain();
    }
    if (thrown != nullptr) {
        std::rethrow_exception(thrown);
    }
#endif
}
