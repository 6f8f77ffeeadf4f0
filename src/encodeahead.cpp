#include "encodepass.h"

#include "pool.h"

#include <cassert>
#include <memory>
#include <vector>

#if KORVEL_THREADS
#include <atomic>
#include <condition_variable>
#include <mutex>
#endif

namespace encoding {
namespace {

// A block's room: its lines and their records' drafts.
struct TAheadBlock {
    TAheadLine* iLines;    // KAHEAD_LINES
    std::uint8_t* iDrafts; // KAHEAD_LINES * KMAX_DRAFT bytes
};

// The rooms of a number of blocks. The drafts' room is left as the system
// gives it: only what the drafts take is ever touched.
struct TAheadRooms {
    std::vector<TAheadLine> iLines;
    std::unique_ptr<std::uint8_t[]> iDrafts;
};

void makerooms(TAheadRooms* aRooms, std::size_t aBlocks) {
    aRooms->iLines.resize(aBlocks * KAHEAD_LINES);
    // Not made with make_unique, which would clear every byte.
    aRooms->iDrafts.reset(new std::uint8_t[aBlocks * KAHEAD_LINES * KMAX_DRAFT]);
}

TAheadBlock roomof(TAheadRooms* aRooms, std::size_t aBlock) {
    return {&aRooms->iLines[aBlock * KAHEAD_LINES],
            aRooms->iDrafts.get() + aBlock * KAHEAD_LINES * KMAX_DRAFT};
}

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

// Reads each line of a block into aRecord and drafts its record, one draft
// after the other.
void readblock(const TAheadBlock& aBlock, std::uint32_t aCount, TLineRecord* aRecord) {
    std::uint8_t* draft = aBlock.iDrafts;
    for (std::uint32_t i = 0; i < aCount; ++i) {
        TAheadLine& line = aBlock.iLines[i];
        line.iLine = nullptr;
        line.iRead = readlistingline(line.iText, aRecord);
        if (line.iRead) {
            line.iDraft = draft;
            line.iTextShape = aRecord->iShape == TShape::text;
            line.iLoss = aRecord->iLoss;
            draft += draftrecord(*aRecord, draft);
        } else {
            line.iDraft = nullptr;
            line.iTextShape = false;
            line.iLoss = KLOSS_NONE;
        }
    }
}

#if KORVEL_THREADS
inline constexpr std::uint64_t KNO_BLOCK = ~std::uint64_t{0};

// How often the pass looks for a block that is not read yet before it sleeps
// until it is, pausing a little each time.
inline constexpr unsigned KAHEAD_SPINS = 1000;

void spinpause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The blocks between the workers and the pass: block n is read into slot
// n % iBlocks, which a worker takes only once the pass is done with block
// n - iBlocks. The workers split the blocks in turn under iSplit; the pass
// sees a block read through iDone alone, and sleeps or wakes a worker under
// iLock only where one has to wait for the other.
struct TAheadRing {
    std::span<const char> iListing;
    unsigned iBlocks;
    TAheadRooms iRooms;                            // each slot's lines and drafts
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

// With every slot taken, waits a little for the pass to be done with one,
// else sleeps until the pass is done with half of them
// (so that a worker woken reads several blocks before it sleeps again), or
// the reading ends.
void waitfree(TAheadRing* aRing, std::uint64_t aBlock) {
    // The pass is mostly done with a block a few microseconds later.
    for (unsigned spin = 0; spin < KAHEAD_SPINS && aBlock - aRing->iTaken >= aRing->iBlocks;
         ++spin) {
        spinpause();
    }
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
    TLineRecord record;
    try {
        for (;;) {
            std::uint64_t block = 0;
            TAheadBlock room{};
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
                room = roomof(&aRing->iRooms, slot);
                count = splitblock(aRing->iListing, &aRing->iAt, room.iLines);
                aRing->iCount[slot] = count;
                if (aRing->iAt >= aRing->iListing.size()) {
                    aRing->iLast = block + 1;
                }
            }
            readblock(room, count, &record);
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
    // A block is mostly read a few microseconds later: waiting for it awake
    // costs less than sleeping and being woken.
    for (unsigned spin = 0; spin < KAHEAD_SPINS && !ready(); ++spin) {
        spinpause();
    }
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
        if (!aTake({roomof(&aRing->iRooms, slot).iLines, aRing->iCount[slot]})) {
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
        makerooms(&ring.iRooms, ring.iBlocks);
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
    TAheadRooms rooms;
    makerooms(&rooms, 1);
    const TAheadBlock room = roomof(&rooms, 0);
    TLineRecord record;
    for (std::size_t at = 0; at < aListing.size();) {
        const std::uint32_t count = splitblock(aListing, &at, room.iLines);
        readblock(room, count, &record);
        if (!aTake({room.iLines, count})) {
            return;
        }
    }
}

} // namespace encoding
