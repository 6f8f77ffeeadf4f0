#include "findpool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The workers' shared state. A worker takes a handed-off entry first, else the
// next file; with neither, it waits idle while another worker may still hand
// one off. Entries are handed off only to idle workers, one each, so that no
// more entries are held at once than there are workers.
struct TPool {
    const TFindRun* iRun;
    std::vector<TFileResult> iResults;
    std::vector<char> iDone;
    // For each file: its walk and its entries still searched elsewhere.
    std::vector<std::size_t> iPending;
    std::deque<TFindEntry> iEntries;
    std::size_t iNext = 0; // the next file to take
    unsigned iBusy = 0;    // workers that hold a file or an entry
    unsigned iIdle = 0;    // workers waiting for one
    std::atomic<std::uint64_t> iImages{0};
    std::atomic<std::uint64_t> iBytes{0};
    std::mutex iLock;
    std::condition_variable iChanged; // a file is done
    std::condition_variable iWork;    // an entry is queued, or the work is over
};

bool handoff(TPool* aPool, TFindEntry* aEntry) {
    {
        const std::lock_guard<std::mutex> lock(aPool->iLock);
        if (aPool->iIdle <= aPool->iEntries.size() || aPool->iRun->iStop->load()) {
            return false;
        }
        ++aPool->iPending[aEntry->iFile];
        aPool->iEntries.push_back(std::move(*aEntry));
    }
    aPool->iWork.notify_one();
    return true;
}

// Ends one part of a file's search (under the lock); the file is done with
// its last part, its pieces put in place by the thread that ends it.
void endpart(TPool* aPool, std::size_t aFile, std::unique_lock<std::mutex>* aLock) {
    if (--aPool->iPending[aFile] != 0) {
        return;
    }
    aLock->unlock();
    TFileResult& result = aPool->iResults[aFile];
    findmerge(&result);
    aPool->iBytes.fetch_add(result.iBytes);
    aLock->lock();
    aPool->iDone[aFile] = 1;
    aPool->iChanged.notify_one();
}

void work(TPool* aPool) {
    const TFindRun& run = *aPool->iRun;
    const TFindHandoff hand = [aPool](TFindEntry* aEntry) { return handoff(aPool, aEntry); };
    std::unique_lock<std::mutex> lock(aPool->iLock);
    for (;;) {
        const bool stop = run.iStop->load();
        if (!aPool->iEntries.empty()) {
            TFindEntry entry = std::move(aPool->iEntries.front());
            aPool->iEntries.pop_front();
            ++aPool->iBusy;
            lock.unlock();
            if (!stop) {
                findentry(&entry,
                          TFindJob{run.iExtract, run.iStop, &aPool->iImages, &hand, entry.iFile});
            }
            entry.iBytes = {};
            lock.lock();
            --aPool->iBusy;
            endpart(aPool, entry.iFile, &lock);
        } else if (aPool->iNext < run.iPaths.size() && !stop) {
            const std::size_t index = aPool->iNext++;
            aPool->iPending[index] = 1;
            ++aPool->iBusy;
            lock.unlock();
            findfile(run.iPaths[index],
                     TFindJob{run.iExtract, run.iStop, &aPool->iImages, &hand, index},
                     &aPool->iResults[index]);
            lock.lock();
            --aPool->iBusy;
            endpart(aPool, index, &lock);
        } else if (aPool->iBusy != 0) {
            ++aPool->iIdle;
            aPool->iWork.wait(lock);
            --aPool->iIdle;
        } else {
            break;
        }
    }
    // Nothing is left to take, and no worker can hand on more.
    aPool->iWork.notify_all();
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
    pool.iPending.assign(total, 0);
    unsigned jobs = aRun.iJobs != 0 ? aRun.iJobs : std::thread::hardware_concurrency();
    jobs = std::clamp(jobs, 1U, KMAX_JOBS);
    std::vector<std::thread> threads;
    // Every worker is started even for fewer files: one archive's entries
    // keep them all busy.
    for (unsigned i = 0; i < jobs && total != 0; ++i) {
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
    {
        // A stop wakes the idle workers, which then find nothing to take.
        const std::lock_guard<std::mutex> lock(pool.iLock);
        pool.iWork.notify_all();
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
