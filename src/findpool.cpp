#include "findpool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The workers' shared state.
struct TPool {
    const TFindRun* iRun;
    std::vector<TFileResult> iResults;
    std::vector<char> iDone;
    std::atomic<std::size_t> iNext{0};
    std::atomic<std::uint64_t> iImages{0};
    std::atomic<std::uint64_t> iBytes{0};
    std::mutex iLock;
    std::condition_variable iChanged;
};

void work(TPool* aPool) {
    const TFindRun& run = *aPool->iRun;
    const TFindJob job{run.iExtract, run.iStop, &aPool->iImages};
    for (;;) {
        const std::size_t index = aPool->iNext.fetch_add(1);
        if (index >= run.iPaths.size() || run.iStop->load()) {
            return;
        }
        TFileResult& result = aPool->iResults[index];
        findfile(run.iPaths[index], job, &result);
        aPool->iBytes.fetch_add(result.iBytes);
        {
            const std::lock_guard<std::mutex> lock(aPool->iLock);
            aPool->iDone[index] = 1;
        }
        aPool->iChanged.notify_one();
    }
}

bool isdone(TPool* aPool, std::size_t aIndex) {
    const std::lock_guard<std::mutex> lock(aPool->iLock);
    return aPool->iDone[aIndex] != 0;
}

// Hands on the files finished from aNext on, up to the first one that is not.
std::size_t handon(TPool* aPool, std::size_t aNext, const TFindReport& aReport) {
    const std::size_t total = aPool->iRun->iPaths.size();
    for (; aNext < total && isdone(aPool, aNext); ++aNext) {
        aReport(&aPool->iResults[aNext]);
    }
    return aNext;
}

} // namespace

void findrun(const TFindRun& aRun, const TFindReport& aReport, const TFindTick& aTick) {
    const std::size_t total = aRun.iPaths.size();
    TPool pool;
    pool.iRun = &aRun;
    pool.iResults.resize(total);
    pool.iDone.assign(total, 0);
    unsigned jobs = aRun.iJobs != 0 ? aRun.iJobs : std::thread::hardware_concurrency();
    jobs = std::clamp(jobs, 1U, KMAX_JOBS);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < jobs && i < total; ++i) {
        threads.emplace_back(work, &pool);
    }
    const auto start = std::chrono::steady_clock::now();
    auto ticked = start - KPROGRESS_PERIOD;
    std::size_t next = 0;
    while (next < total && !aRun.iStop->load()) {
        {
            std::unique_lock<std::mutex> lock(pool.iLock);
            pool.iChanged.wait_for(lock, KPROGRESS_PERIOD, [&] { return pool.iDone[next] != 0; });
        }
        next = handon(&pool, next, aReport);
        const auto now = std::chrono::steady_clock::now();
        const bool due = now - ticked >= KPROGRESS_PERIOD;
        ticked = due ? now : ticked;
        aTick(TFindProgress{next, total, pool.iBytes.load(), pool.iImages.load(),
                            std::chrono::duration<double>(now - start).count(), due});
    }
    if (aRun.iStop->load()) {
        pool.iNext.store(total);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // After a stop, the files the threads finished still count: their images
    // may have been extracted already.
    for (std::size_t i = next; i < total; ++i) {
        if (pool.iDone[i] != 0) {
            aReport(&pool.iResults[i]);
        }
    }
}
