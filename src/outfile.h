// Output of a program that writes a file whole: a new file beside the target,
// renamed over it once everything is in it, so that a failure leaves the
// target as it was and nothing of the new file behind; and whether standard
// output is a terminal, which takes no binary data. A target that is a device
// or a pipe (/dev/null, NUL) is written as it is: no file may take its place.
// A symbolic link is followed, so that the file it names is replaced, and a
// file that is replaced keeps its permissions.
#pragma once

#include "host.h"

#include <cstdint>
#include <span>
#include <string_view>

inline constexpr int KOUT_OK = 0;
inline constexpr int KOUT_CREATE = 1; // no file could be made beside the target
inline constexpr int KOUT_WRITE = 2;  // writing or closing it failed
inline constexpr int KOUT_RENAME = 3; // it could not take the target's place
inline constexpr int KOUT_OPEN = 4;   // the device or pipe could not be opened

// Writes aBytes to aPath as above. On any failure the new file is removed.
int outwritefile(const THostChar* aPath, std::span<const std::uint8_t> aBytes);

// What went wrong, for a message that names the target first.
const char* outfailuretext(int aResult);

// True when standard output is a terminal (on Windows: a console).
bool outisterminal();
