// The project's random image writer: images with records of every kind, and in
// a third of them one record of random bytes, which often stops the listing
// part way. Comments, text lines and strings are full of the bytes that a
// text-mode stream alters (LF, CR, the end-of-file mark 0x1A, NUL). The same
// engine state gives the same image on every run and every host.
#pragma once

#include "imagebuilder.h"

#include <cstdint>
#include <random>

namespace zeb {

// The seed that korvel_randomimages starts from.
inline constexpr std::uint32_t KRANDOM_IMAGE_SEED = 0x77696E65;

Bytes randomimage(std::mt19937& aRandom);

} // namespace zeb
