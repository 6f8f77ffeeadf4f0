// Inputs of korvel-encode: a file or standard input read whole. Beside host,
// which korvel's own driver uses; the image goes out through outfile.
#pragma once

#include "host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Puts standard input in binary mode where the host has a text mode.
void hostbinaryinput();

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
