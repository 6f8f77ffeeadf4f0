// A realistic mix of source lines for the benchmarks: instructions with and
// without operands, indexed instructions, directive lists, labels, comments and
// comment lines, drawn from a fixed seed so that every run sees the same image.
#pragma once

#include "imagebuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zebbench {

// The image and, for a disassembler to compare with, the machine code of its
// instruction lines in source order.
struct TMix {
    zeb::Bytes iImage;
    zeb::Bytes iCode;
    std::size_t iLines;        // records in the image
    std::size_t iInstructions; // of them instruction lines (instructions in iCode)
};

inline constexpr int KBENCH_ID_SIZE = 2;
inline constexpr int KBENCH_SYMBOLS = 3000;

// The symbol names of every benchmark image.
std::vector<std::string> benchsymbols();

// Draws records of the mix until the image is exactly aImageSize bytes (at
// least 4 KiB) and ends it with an end line.
TMix buildmix(std::size_t aImageSize, std::uint64_t aSeed);

// Records of one line kind, for the micro-benchmarks; aKind names the group:
// "instr", "operand", "indexed", "list", "comment" or "mix".
std::vector<zeb::Bytes> mixrecords(const std::string& aKind, std::size_t aCount,
                                   std::uint64_t aSeed);

} // namespace zebbench
