// The listing's tab stops: a tab moves to the next multiple of eight columns.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t KTAB_WIDTH = 8;

// The column that a tab at aColumn moves to, columns counted from 0.
constexpr std::uint32_t tabstop(std::uint32_t aColumn) {
    return (aColumn / KTAB_WIDTH + 1) * KTAB_WIDTH;
}
static_assert(tabstop(0) == 8 && tabstop(7) == 8 && tabstop(8) == 16);
