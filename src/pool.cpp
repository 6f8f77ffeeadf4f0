#include "pool.h"

#include <algorithm>
#include <vector>

#if KORVEL_THREADS
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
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

bool runpool(unsigned aWorkers, const TPoolWork& aWork, const std::function<void()>& aMain) {
#if !KORVEL_THREADS
    for (unsigned i = 0; i < aWorkers; ++i) {
        aWork(i);
    }
    aMain();
    return true;
#else
    // What a worker throws (memory running out) is thrown again here once
    // every worker has ended.
    std::mutex lock;
    std::exception_ptr thrown;
    // The workers wait at the gate until all of them are started, so that a
    // thread that cannot be started leaves nothing begun.
    enum class TGate { KWAIT, KGO, KOFF };
    TGate gate = TGate::KWAIT;
    std::condition_variable opened;
    const auto guarded = [&](unsigned aWorker) {
        {
            std::unique_lock<std::mutex> hold(lock);
            opened.wait(hold, [&] { return gate != TGate::KWAIT; });
            if (gate == TGate::KOFF) {
                return;
            }
        }
        try {
            aWork(aWorker);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            thrown = thrown != nullptr ? thrown : std::current_exception();
        }
    };
    bool started = true;
    {
        // The workers end before this block is left, whatever leaves it.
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
        } catch (const std::system_error&) {
            started = false;
        }
        {
            const std::lock_guard<std::mutex> hold(lock);
            gate = started ? TGate::KGO : TGate::KOFF;
        }
        opened.notify_all();
        if (started) {
            aMain();
        }
    }
    if (thrown != nullptr) {
        std::rethrow_exception(thrown);
    }
    return started;
#endif
}
