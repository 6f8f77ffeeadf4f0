#include "encodepass.h"

#include "pool.h"

#include <vector>

#if KORVEL_THREADS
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
// The blocks between the workers and the pass: block n is read into slot
// n % iBlocks, which a worker takes only once the pass is done with block
// n - iBlocks.
struct TAheadRing {
    std::span<const char> iListing;
    unsigned iBlocks;
    std::vector<TAheadLine> iLines;    // KAHEAD_LINES a slot
    std::vector<std::uint32_t> iCount; // each slot's lines
    std::vector<std::uint64_t> iDone;  // each slot's block read, plus 1; 0 for none
    std::mutex iLock;
    std::condition_variable iRead; // a block is read, or the reading ends
    std::condition_variable iFree; // a slot is free, or the reading ends
    std::size_t iAt;               // where the next block starts
    std::uint64_t iClaimed;        // blocks that workers have taken
    std::uint64_t iTaken;          // blocks that the pass is done with
    bool iEnd;                     // the pass takes no more, or a worker failed
};

void endreading(TAheadRing* aRing) {
    {
        const std::lock_guard<std::mutex> hold(aRing->iLock);
        aRing->iEnd = true;
    }
    aRing->iRead.notify_all();
    aRing->iFree.notify_all();
}

// A worker: takes the next block where a slot is free, splits it under the
// lock (the split is what orders the blocks), and reads its lines outside it.
void aheadwork(TAheadRing* aRing) {
    try {
        for (;;) {
            std::uint64_t block = 0;
            TAheadLine* lines = nullptr;
            std::uint32_t count = 0;
            {
                std::unique_lock<std::mutex> hold(aRing->iLock);
                aRing->iFree.wait(hold, [&] {
                    return aRing->iEnd || aRing->iAt >= aRing->iListing.size() ||
                           aRing->iClaimed - aRing->iTaken < aRing->iBlocks;
                });
                if (aRing->iEnd || aRing->iAt >= aRing->iListing.size()) {
                    return;
                }
                block = aRing->iClaimed++;
                const std::size_t slot = block % aRing->iBlocks;
                lines = &aRing->iLines[slot * KAHEAD_LINES];
                count = splitblock(aRing->iListing, &aRing->iAt, lines);
                aRing->iCount[slot] = count;
            }
            readblock(lines, count);
            {
                const std::lock_guard<std::mutex> hold(aRing->iLock);
                aRing->iDone[block % aRing->iBlocks] = block + 1;
            }
            aRing->iRead.notify_one();
        }
    } catch (...) {
        // The pass waits for no block of this worker's more; the pool throws
        // this again.
        endreading(aRing);
        throw;
    }
}

// The pass's part: each block in order as it is read. The workers are told
// to end however this is left.
void aheadtake(TAheadRing* aRing, const TAheadTake& aTake) {
    struct TEnd {
        TAheadRing* iRing;
        ~TEnd() { endreading(iRing); }
    } end{aRing};
    for (std::uint64_t block = 0;; ++block) {
        const std::size_t slot = block % aRing->iBlocks;
        {
            std::unique_lock<std::mutex> hold(aRing->iLock);
            aRing->iRead.wait(hold, [&] {
                return aRing->iDone[slot] == block + 1 || aRing->iEnd ||
                       (aRing->iAt >= aRing->iListing.size() && aRing->iClaimed == block);
            });
            if (aRing->iDone[slot] != block + 1) {
                return;
            }
        }
        if (!aTake({&aRing->iLines[slot * KAHEAD_LINES], aRing->iCount[slot]})) {
            return;
        }
        {
            const std::lock_guard<std::mutex> hold(aRing->iLock);
            ++aRing->iTaken;
        }
        aRing->iFree.notify_one();
    }
}
#endif

} // namespace

void readahead(std::span<const char> aListing, unsigned aWorkers, const TAheadTake& aTake) {
#if KORVEL_THREADS
    if (aWorkers != 0) {
        TAheadRing ring{};
        ring.iListing = aListing;
        ring.iBlocks = aWorkers * KAHEAD_BLOCKS_EACH;
        ring.iLines.resize(std::size_t{ring.iBlocks} * KAHEAD_LINES);
        ring.iCount.resize(ring.iBlocks);
        ring.iDone.resize(ring.iBlocks);
        runpool(
            aWorkers, [&](unsigned) { aheadwork(&ring); }, [&] { aheadtake(&ring, aTake); },
            [&] { endreading(&ring); });
        return;
    }
#endif
    // No worker: each block read on the calling thread as it is taken.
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
