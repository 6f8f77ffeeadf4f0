#include "findpool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The workers' shared state. A worker takes a handed-off entry first, else the
// next file; with neither, it waits idle while another worker may still hand
// one off. Entries are handed off only to idle workers, one each, so that no
// more entries are held at once than there are workers. While files are
// left, a worker goes from one to the next without the lock: it is taken to
// hand off an entry, to go idle, and for the file that the calling thread
// waits for.
struct TPool {
    const TFindRun* iRun;
    std::vector<TFileResult> iResults;
    // For each file: whether it is done, and its walk and its entries still
    // searched elsewhere.
    std::unique_ptr<std::atomic<bool>[]> iDone;
    std::unique_ptr<std::atomic<std::size_t>[]> iPending;
    std::atomic<std::size_t> iNext{0};   // the next file to take
    std::atomic<std::size_t> iWaited{0}; // the file that the calling thread waits for
    std::atomic<unsigned> iIdle{0};      // workers waiting for an entry
    std::atomic<std::uint64_t> iImages{0};
    std::atomic<std::uint64_t> iBytes{0};
    std::mutex iLock;
    // Under iLock: the entries handed off, and the workers that hold a file
    // or an entry.
    std::deque<TFindEntry> iEntries;
    unsigned iBusy = 0;
    std::condition_variable iChanged; // the file waited for is done
    std::condition_variable iWork;    // an entry is queued, or the work is over
};

bool handoff(TPool* aPool, TFindEntry* aEntry) {
    if (aPool->iIdle.load() == 0) {
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(aPool->iLock);
        if (aPool->iIdle.load() <= aPool->iEntries.size() || aPool->iRun->iStop->load()) {
            return false;
        }
        aPool->iPending[aEntry->iFile].fetch_add(1);
        aPool->iEntries.push_back(std::move(*aEntry));
    }
    aPool->iWork.notify_one();
    return true;
}

// Ends one part of a file's search; the file is done with its last part, its
// pieces put in place by the thread that ends it.
void endpart(TPool* aPool, std::size_t aFile) {
    if (aPool->iPending[aFile].fetch_sub(1) != 1) {
        return;
    }
    TFileResult& result = aPool->iResults[aFile];
    findmerge(&result);
    aPool->iBytes.fetch_add(result.iBytes);
    aPool->iDone[aFile].store(true);
    // The calling thread sets the file it waits for before it tests that
    // file, and this thread the file done before it tests which one is waited
    // for: one of the two sees the other.
    if (aPool->iWaited.load() == aFile) {
        const std::lock_guard<std::mutex> lock(aPool->iLock);
        aPool->iChanged.notify_one();
    }
}

// Searches files until none is left to take.
void takefiles(TPool* aPool, const TFindHandoff& aHandoff) {
    const TFindRun& run = *aPool->iRun;
    for (;;) {
        const std::size_t index = aPool->iNext.fetch_add(1);
        if (index >= run.iPaths.size() || run.iStop->load()) {
            return;
        }
        aPool->iPending[index].store(1);
        findfile(run.iPaths[index],
                 TFindJob{run.iExtract, run.iStop, &aPool->iImages, &aHandoff, index},
                 &aPool->iResults[index]);
        endpart(aPool, index);
    }
}

void work(TPool* aPool) {
    const TFindRun& run = *aPool->iRun;
    const TFindHandoff hand = [aPool](TFindEntry* aEntry) { return handoff(aPool, aEntry); };
    takefiles(aPool, hand);
    std::unique_lock<std::mutex> lock(aPool->iLock);
    --aPool->iBusy;
    for (;;) {
        if (!aPool->iEntries.empty()) {
            TFindEntry entry = std::move(aPool->iEntries.front());
            aPool->iEntries.pop_front();
            ++aPool->iBusy;
            lock.unlock();
            if (!run.iStop->load()) {
                findentry(&entry,
                          TFindJob{run.iExtract, run.iStop, &aPool->iImages, &hand, entry.iFile});
            }
            entry.iBytes = {};
            endpart(aPool, entry.iFile);
            lock.lock();
            --aPool->iBusy;
        } else if (aPool->iBusy != 0) {
            aPool->iIdle.fetch_add(1);
            aPool->iWork.wait(lock);
            aPool->iIdle.fetch_sub(1);
        } else {
            break;
        }
    }
    // Nothing is left to take, and no worker can hand on more.
    aPool->iWork.notify_all();
}

// Hands on the files finished from aNext on, up to the first one that is not.
std::size_t handon(TPool* aPool, std::size_t aNext, const TFindReport& aReport) {
    const std::size_t total = aPool->iRun->iPaths.size();
    for (; aNext < total && aPool->iDone[aNext].load(); ++aNext) {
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
    pool.iDone = std::make_unique<std::atomic<bool>[]>(total);
    pool.iPending = std::make_unique<std::atomic<std::size_t>[]>(total);
    const unsigned jobs = jobcount(aRun.iJobs);
    // Every worker is started even for fewer files: one archive's entries
    // keep them all busy. Each is busy until it finds no file left.
    const unsigned started = total != 0 ? jobs : 0;
    pool.iBusy = started;
    std::size_t next = 0;
    // The calling thread hands on each file's results in order as the
    // workers finish them.
    const auto handonall = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto ticked = start - KPROGRESS_PERIOD;
        while (next < total && !aRun.iStop->load()) {
            {
                std::unique_lock<std::mutex> lock(pool.iLock);
                pool.iWaited.store(next);
                pool.iChanged.wait_for(lock, KPROGRESS_PERIOD,
                                       [&] { return pool.iDone[next].load(); });
            }
            next = handon(&pool, next, aReport);
            const auto now = std::chrono::steady_clock::now();
            const bool due = now - ticked >= KPROGRESS_PERIOD;
            ticked = due ? now : ticked;
            aTick(TFindProgress{next, total, pool.iBytes.load(), pool.iImages.load(),
                                std::chrono::duration<double>(now - start).count(), due});
        }
        // A stop wakes the idle workers, which then find nothing to take.
        const std::lock_guard<std::mutex> lock(pool.iLock);
        pool.iWork.notify_all();
    };
    // A worker that throws would leave the others waiting for it: it ends the
    // program instead.
    if (!runpool(
            started, [&pool](unsigned /*aWorker*/) noexcept { work(&pool); }, handonall)) {
        // No thread could be started: the calling thread is the one worker.
        pool.iBusy = 1;
        work(&pool);
        handonall();
    }
    // After a stop, the files the threads finished still count: their images
    // may have been extracted already.
    for (std::size_t i = next; i < total; ++i) {
        if (pool.iDone[i].load()) {
            aReport(&pool.iResults[i]);
        }
    }
}
