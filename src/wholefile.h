// Files and streams of korvel-encode: an input read whole, and an output
// written whole or not at all. Beside host, which korvel's own driver uses.
#pragma once

#include "host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

// Puts standard input in binary mode where the host has a text mode.
void hostbinaryinput();

// Whether a stream is a terminal (a console on Windows).
bool hostterminal(std::FILE* aFile);

// A whole input, in a block of its own.
struct TFreeChars {
    void operator()(char* aBlock) const { std::free(aBlock); }
};
struct TWhole {
    std::unique_ptr<char, TFreeChars> iData;
    std::size_t iSize;
};

// Reads an open stream to its end into aWhole; false with the reason in aError.
bool readwhole(std::FILE* aFile, TWhole* aWhole, std::string* aError);

// Writes aBytes to a new file beside aPath and renames it over aPath once it is
// written and closed, so that aPath is the whole image or what it was before.
// An existing aPath keeps its permissions. False with the reason in aError; no
// temporary file is left behind.
bool writewhole(const THostChar* aPath, std::span<const std::uint8_t> aBytes, std::string* aError);
