// The texts korvel-find writes: a line for each image found (tab-separated,
// or JSON Lines), the manifest's line, a warning, the progress line and the
// summary.
//
// Failure route: none; nothing here throws but std::bad_alloc.
#pragma once

#include "find.h"
#include "findpool.h"

#include <cstddef>
#include <cstdint>
#include <string>

// LOCATOR, BYTES, LINES, SYMBOLS and HOW separated by tabs, or with aJson one
// JSON object that adds the container's details; each ends in a newline.
std::string findline(const TFound& aFound, bool aJson);

// The manifest's line of an extracted image: its path under the extraction
// directory, a tab and its tab-separated line.
std::string manifestline(const TFound& aFound);

// "LOCATOR: warning: at byte N: TEXT", without a newline.
std::string warningtext(const TFindWarning& aWarning);

// The progress line, drawn over itself: it begins with a carriage return and
// ends by clearing the rest of the terminal's line.
std::string progresstext(const TFindProgress& aProgress);

// "N files searched, N images found, N could not be read", without a newline.
std::string summarytext(std::size_t aFiles, std::uint64_t aImages, std::uint64_t aUnreadable);
