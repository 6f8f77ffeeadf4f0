#include "inflate.h"

#include <zlib.h>

#include <limits>

int inflateexact(std::span<const std::uint8_t> aIn, std::span<std::uint8_t> aOut) {
    if (aIn.size() > std::numeric_limits<uLong>::max() ||
        aOut.size() > std::numeric_limits<uLongf>::max()) {
        return KINFLATE_BAD;
    }
    uLongf produced = static_cast<uLongf>(aOut.size());
    uLong consumed = static_cast<uLong>(aIn.size());
    // uncompress2 never writes past produced's bytes and stops at the
    // stream's end; a stream that wants more room fails with Z_BUF_ERROR.
    const int result = uncompress2(aOut.data(), &produced, aIn.data(), &consumed);
    return result == Z_OK && produced == aOut.size() ? KINFLATE_OK : KINFLATE_BAD;
}
