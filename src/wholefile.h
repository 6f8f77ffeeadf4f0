// Files and streams of korvel-encode: an input read whole, and an output
// written whole or not at all. Beside host, which korvel's own driver uses.
#pragma once

#include "host.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

// Puts standard input in binary mode where the host has a text mode.
void hostbinaryinput();

// Whether a stream is a terminal (a console on Windows).
bool hostterminal(std::FILE* aFile);

// Reads an open stream to its end into aBytes; false with the reason in aError.
bool readwhole(std::FILE* aFile, std::vector<char>* aBytes, std::string* aError);

// Writes aBytes to a new file beside aPath and renames it over aPath once it is
// written and closed, so that aPath is the whole image or what it was before.
// An existing aPath keeps its permissions. False with the reason in aError; no
// temporary file is left behind.
bool writewhole(const THostChar* aPath, std::span<const std::uint8_t> aBytes, std::string* aError);
