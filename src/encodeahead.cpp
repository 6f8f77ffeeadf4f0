#include "encodepass.h"

#include "pool.h"

#include <cassert>
#include <vector>

#if KORVEL_THREADS
#include <atomic>
#include <condition_variable>
#include <mutex>
#endif

namespace encoding {
namespace {

// Splits the lines from *aAt on into aLines, KAHEAD_LINES at most, as runpass
// does. Returns how many; *aAt is past them.
std::uint32_t splitblock(std::span<const char> aListing, std::size_t* aAt, TAheadLine* aLines) {
    std::uint32_t count = 0;
    std::size_t at = *aAt;
    while (count < KAHEAD_LINES && at < aListing.size()) {
        const std::size_t end = lineend(aListing, at);
        aLines[count].iText = {aListing.data() + at, end - at};
        aLines[count].iNewline = end < aListing.size();
        ++count;
        at = end + 1;
    }
    *aAt = at;
    return count;
}

void readblock(TAheadLine* aLines, std::uint32_t aCount) {
    for (std::uint32_t i = 0; i < aCount; ++i) {
        aLines[i].iRead = readlistingline(aLines[i].iText, &aLines[i].iLine);
    }
}

#if KORVEL_THREADS
inline constexpr std::uint64_t KNO_BLOCK = ~std::uint64_t{0};

// The blocks between the workers and the pass: block n is read into slot
// n % iBlocks, which a worker takes only once the pass is done with block
// n - iBlocks. The workers split the blocks in turn under iSplit; the pass
// sees a block read through iDone alone, and sleeps or wakes a worker under
// iLock only where one has to wait for the other.
struct TAheadRing {
    std::span<const char> iListing;
    unsigned iBlocks;
    std::vector<TAheadLine> iLines;                // KAHEAD_LINES a slot
    std::vector<std::uint32_t> iCount;             // each slot's lines
    std::vector<std::atomic<std::uint64_t>> iDone; // each slot's block read, plus 1
    std::mutex iSplit;                             // a worker taking the next block
    std::size_t iAt;                               // where the next block starts
    std::uint64_t iClaimed;                        // blocks that workers have taken
    std::atomic<std::uint64_t> iLast{KNO_BLOCK};   // the blocks there are, once split
    std::atomic<std::uint64_t> iTaken{0};          // blocks that the pass is done with
    std::atomic<std::uint64_t> iWakeAt{KNO_BLOCK}; // iTaken that the worker asleep waits for
    std::atomic<bool> iPassWaits{false};           // the pass sleeps until a block is read
    std::atomic<bool> iEnd{false};                 // the pass takes no more, or a worker failed
    std::mutex iLock;
    std::condition_variable iRead; // a block is read, or the reading ends
    std::condition_variable iFree; // slots are free, or the reading ends
};

void endreading(TAheadRing* aRing) {
    aRing->iEnd = true;
    { const std::lock_guard<std::mutex> hold(aRing->iLock); }
    aRing->iRead.notify_all();
    aRing->iFree.notify_all();
}

// With every slot taken, sleeps until the pass is done with half of them
// (so that a worker woken reads several blocks before it sleeps again), or
// the reading ends.
void waitfree(TAheadRing* aRing, std::uint64_t aBlock) {
    if (aBlock - aRing->iTaken < aRing->iBlocks) {
        return;
    }
    const std::uint64_t wake = aBlock - (aRing->iBlocks - aRing->iBlocks / 2);
    std::unique_lock<std::mutex> hold(aRing->iLock);
    aRing->iWakeAt = wake;
    aRing->iFree.wait(hold, [&] { return aRing->iEnd || aRing->iTaken >= wake; });
    aRing->iWakeAt = KNO_BLOCK;
}

// A worker: takes the next block where a slot is free, splits it (the split
// is what orders the blocks), and reads its lines while the next worker
// takes its own.
void aheadwork(TAheadRing* aRing) {
    try {
        for (;;) {
            std::uint64_t block = 0;
            TAheadLine* lines = nullptr;
            std::uint32_t count = 0;
            {
                const std::lock_guard<std::mutex> hold(aRing->iSplit);
                if (aRing->iAt >= aRing->iListing.size()) {
                    return;
                }
                block = aRing->iClaimed;
                waitfree(aRing, block);
                if (aRing->iEnd) {
                    return;
                }
                ++aRing->iClaimed;
                const std::size_t slot = block % aRing->iBlocks;
                lines = &aRing->iLines[slot * KAHEAD_LINES];
                count = splitblock(aRing->iListing, &aRing->iAt, lines);
                aRing->iCount[slot] = count;
                if (aRing->iAt >= aRing->iListing.size()) {
                    aRing->iLast = block + 1;
                }
            }
            readblock(lines, count);
            aRing->iDone[block % aRing->iBlocks] = block + 1;
            if (aRing->iPassWaits) {
                { const std::lock_guard<std::mutex> hold(aRing->iLock); }
                aRing->iRead.notify_one();
            }
        }
    } catch (...) {
        // The pass waits for no block of this worker's more; the pool throws
        // this again.
        endreading(aRing);
        throw;
    }
}

// Whether block aBlock is read, sleeping until it is; false where the
// listing has no such block or the reading ended.
bool waitread(TAheadRing* aRing, std::uint64_t aBlock) {
    std::atomic<std::uint64_t>& done = aRing->iDone[aBlock % aRing->iBlocks];
    const auto ready = [&] { return done == aBlock + 1 || aRing->iEnd || aBlock >= aRing->iLast; };
    if (!ready()) {
        std::unique_lock<std::mutex> hold(aRing->iLock);
        aRing->iPassWaits = true;
        aRing->iRead.wait(hold, ready);
        aRing->iPassWaits = false;
    }
    return done == aBlock + 1;
}

// The pass's part: each block in order as it is read. The workers are told
// to end however this is left.
void aheadtake(TAheadRing* aRing, const TAheadTake& aTake) {
    struct TEnd {
        TAheadRing* iRing;
        ~TEnd() { endreading(iRing); }
    } end{aRing};
    for (std::uint64_t block = 0; waitread(aRing, block); ++block) {
        const std::size_t slot = block % aRing->iBlocks;
        if (!aTake({&aRing->iLines[slot * KAHEAD_LINES], aRing->iCount[slot]})) {
            return;
        }
        if (++aRing->iTaken >= aRing->iWakeAt) {
            { const std::lock_guard<std::mutex> hold(aRing->iLock); }
            aRing->iFree.notify_one();
        }
    }
}
#endif

} // namespace

void readahead(std::span<const char> aListing, [[maybe_unused]] unsigned aWorkers,
               const TAheadTake& aTake) {
    // A build without threads is never asked for workers.
    assert(KHAVE_THREADS || aWorkers == 0);
#if KORVEL_THREADS
    if (aWorkers != 0) {
        TAheadRing ring{};
        ring.iListing = aListing;
        ring.iBlocks = aWorkers * KAHEAD_BLOCKS_EACH;
        ring.iLines.resize(std::size_t{ring.iBlocks} * KAHEAD_LINES);
        ring.iCount.resize(ring.iBlocks);
        ring.iDone = std::vector<std::atomic<std::uint64_t>>(ring.iBlocks);
        ring.iLast = aListing.empty() ? 0 : KNO_BLOCK;
        if (runpool(
                aWorkers, [&](unsigned) { aheadwork(&ring); }, [&] { aheadtake(&ring, aTake); })) {
            return;
        }
    }
#endif
    // No worker, or none could be started: each block read on the calling
    // thread as it is taken.
    std::vector<TAheadLine> lines(KAHEAD_LINES);
    for (std::size_t at = 0; at < aListing.size();) {
        const std::uint32_t count = splitblock(aListing, &at, lines.data());
        readblock(lines.data(), count);
        if (!aTake({lines.data(), count})) {
            return;
        }
    }
}

} // namespace encoding
