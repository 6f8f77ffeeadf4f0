// The search of one buffer through its containers, shared by korvel-find and
// the page: a tape's files, an image that is the whole buffer, and what the
// carver finds in the rest. Archives are the program's: it hands each entry
// here as a buffer of its own.
#pragma once

#include "container.h"
#include "locator.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// How an image was found: a container's KHOW_ (a whole file or archive entry
// is KHOW_FILE), or carved from bytes no catalogue describes.
inline constexpr int KHOW_CARVED = KHOW_DELETED + 1;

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
    // The name's own bytes, its padding of blanks dropped: empty for none.
    std::string iNameBytes;
};

struct TFindWarning {
    std::string iLocator;
    std::uint64_t iOffset; // where in that buffer the damage begins
    std::string iText;
};

// The bytes of a name that blanks pad (a tape header's, a container
// entry's), the padding dropped.
std::string namebytes(std::span<const std::uint8_t> aName);

// Searches aBytes, named by aLocator (the locator's text up to this buffer),
// appending what it finds and what it could not read.
void findin(std::span<const std::uint8_t> aBytes, const std::string& aLocator,
            std::vector<TFound>* aFound, std::vector<TFindWarning>* aWarnings);

// Follows the steps of a locator that stand inside aBytes (files of tapes,
// disks and file sets by number or name, a snapshot's banks by name, carved
// stretches in memory, sectors or plain bytes) to a copy of the image's bytes;
// false with the reason in aError.
bool findresolve(std::span<const std::uint8_t> aBytes, std::span<const TLocStep> aSteps,
                 std::vector<std::uint8_t>* aImage, std::string* aError);
