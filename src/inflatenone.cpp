// The inflate of a build without zlib: every compressed stream is reported as
// one this build cannot read, so that a reader delivers what it can without it.
#include "inflate.h"

int inflateexact(std::span<const std::uint8_t> /*aIn*/, std::span<std::uint8_t> /*aOut*/) {
    return KINFLATE_NONE;
}
