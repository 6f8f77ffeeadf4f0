#include "hugeblock.h"

#include <cstdlib>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

namespace {

// The huge page of the x86-64 and AArch64 hosts, and the size from which a
// block is laid out on them: below it the slack of rounding up would be a
// large part of the block.
constexpr std::size_t KHUGE_PAGE = std::size_t{1} << 21U;
constexpr std::size_t KHUGE_FROM = 4 * KHUGE_PAGE;

} // namespace

std::uint8_t* hugeblock(std::size_t aSize) {
#ifdef MADV_HUGEPAGE
    if (aSize >= KHUGE_FROM && aSize <= SIZE_MAX - KHUGE_PAGE) {
        const std::size_t room = (aSize + KHUGE_PAGE - 1) & ~(KHUGE_PAGE - 1);
        void* block = std::aligned_alloc(KHUGE_PAGE, room);
        if (block != nullptr) {
            // Only advice: a host with no huge page to give lays the block
            // out on pages as any other.
            (void)madvise(block, room, MADV_HUGEPAGE);
            return static_cast<std::uint8_t*>(block);
        }
        // Where the slack of the rounding is more than the memory left
        // allows, the block of pages may still be had.
    }
#else
    (void)KHUGE_FROM;
#endif
    return static_cast<std::uint8_t*>(std::malloc(aSize != 0 ? aSize : 1));
}
