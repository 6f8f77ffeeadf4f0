// Open addressing with linear probing: the one hash table probe that the
// mnemonic matcher's tables (built at compile time in std::arrays) and the
// encoder's symbol table (grown at run time in a std::vector) share. The
// slots are a power of two in number and never all taken, so that a probe
// always meets a free slot.
#pragma once

#include <cassert>
#include <cstddef>

// The first slot from aHash on (wrapping round) for which aStop holds: the
// slot of the entry sought, or the free one that ends its probe sequence.
template <typename TSlots, typename TStop>
constexpr std::size_t probe(const TSlots& aSlots, std::size_t aHash, TStop aStop) {
    const std::size_t mask = aSlots.size() - 1;
    assert(aSlots.size() != 0 && (aSlots.size() & mask) == 0);
    std::size_t slot = aHash & mask;
    while (!aStop(aSlots[slot])) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

// How many of the slots aTaken holds of: a table's count, for the checks of
// the tables built at compile time.
template <typename TSlots, typename TTaken>
constexpr std::size_t takenslots(const TSlots& aSlots, TTaken aTaken) {
    std::size_t count = 0;
    for (const auto& slot : aSlots) {
        count += aTaken(slot) ? 1U : 0U;
    }
    return count;
}
