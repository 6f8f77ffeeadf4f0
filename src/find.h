// The search of one buffer through its containers, shared by korvel-find and
// the page: a tape's files, an image that is the whole buffer, and what the
// carver finds in the rest. Archives are the program's: it hands each entry
// here as a buffer of its own.
#pragma once

#include "locator.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// How an image was found.
inline constexpr int KHOW_FILE = 0;    // the whole file or archive entry is the image
inline constexpr int KHOW_TAPE = 1;    // a file on a tape
inline constexpr int KHOW_DISK = 2;    // a file in a disk's catalogue
inline constexpr int KHOW_DELETED = 3; // a deleted file whose sectors still hold it
inline constexpr int KHOW_CARVED = 4;  // carved from bytes no catalogue describes

const char* findhowtext(int aHow);

struct TFound {
    std::string iLocator;
    std::uint32_t iBytes;
    std::uint32_t iLines;
    std::uint32_t iSymbols;
    int iHow;
    // What the container says of the file, where it says anything: its name as
    // text (empty: none), its type, its start address (-1: none) and the
    // verdict of its checksums (empty: it has none).
    std::string iName;
    std::string iType;
    std::int32_t iStart;
    std::string iCheck;
};

struct TFindWarning {
    std::string iLocator;
    std::uint64_t iOffset; // where in that buffer the damage begins
    std::string iText;
};

// Searches aBytes, named by aLocator (the locator's text up to this buffer),
// appending what it finds and what it could not read.
void findin(std::span<const std::uint8_t> aBytes, const std::string& aLocator,
            std::vector<TFound>* aFound, std::vector<TFindWarning>* aWarnings);

// Follows the steps of a locator that stand inside aBytes (tape files by
// number or name, carved stretches) to the image's bytes; false with the
// reason in aError.
bool findresolve(std::span<const std::uint8_t> aBytes, std::span<const TLocStep> aSteps,
                 std::span<const std::uint8_t>* aImage, std::string* aError);
