// Large blocks of memory laid out on whole huge pages where the host has
// them: filling such a block takes a fault a huge page rather than one a
// page, and freeing it is as quick. The inputs read whole and the encoder's
// records are such blocks.
//
// Failure route: null when memory runs out, as std::malloc.
#pragma once

#include <cstddef>
#include <cstdint>

// A block of aSize bytes (at least one) for std::free and std::realloc.
std::uint8_t* hugeblock(std::size_t aSize);
