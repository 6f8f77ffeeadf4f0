// The one inflate that the readers call: a zlib stream (RFC 1950) into a
// buffer of the exact size it must fill. The native build has zlib behind it;
// a build without zlib (the page) puts its own in place of inflate.cpp.
#pragma once

#include <cstdint>
#include <span>

inline constexpr int KINFLATE_OK = 0;
inline constexpr int KINFLATE_BAD = 1;  // not a whole zlib stream, or not of aOut's size
inline constexpr int KINFLATE_NONE = 2; // this build has no inflate

// Fills aOut from aIn: KINFLATE_OK when the stream ends at aOut's last byte.
int inflateexact(std::span<const std::uint8_t> aIn, std::span<std::uint8_t> aOut);
