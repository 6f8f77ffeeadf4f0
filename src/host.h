// What the driver needs from the host system: streams that carry bytes as they
// are, the path as the user typed it, opening the image and taking its size.
// On Windows the command line comes in UTF-16 and the streams would otherwise
// turn each LF into CR LF; elsewhere these are the plain C library calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
using THostChar = wchar_t;
#else
using THostChar = char;
#endif

// Puts standard output and standard error in binary mode where the host has
// a text mode; call before anything is written.
void hoststreams();

inline constexpr int KHOST_OPENED = 0;
inline constexpr int KHOST_CANNOT_OPEN = 1;
// Windows refuses to open a directory for reading; elsewhere it opens and the
// first read fails, so the driver reports both alike.
inline constexpr int KHOST_DIRECTORY = 2;

// Opens aPath for reading in binary mode into *aFile.
int hostopen(const THostChar* aPath, std::FILE** aFile);

// The path as typed, as bytes for a message: the argument itself, or on
// Windows its UTF-8 form in a buffer of the module's, valid until the next call.
const char* hostpathtext(const THostChar* aPath);

inline constexpr int KHOST_SIZED = 0;
// Pipes and consoles: read to the end instead.
inline constexpr int KHOST_STREAM = 1;
inline constexpr int KHOST_NO_SIZE = 2;

// Takes the size of a file that can seek, leaving it at its start.
int hostsize(std::FILE* aFile, std::uint64_t* aSize);

// Reads the next bytes of a stream that cannot seek, at most aRoom; 0 at its
// end or after an error, which hostfailed then tells. The Windows console ends
// at a line that begins with Ctrl+Z, as Windows programs take it: in binary
// mode it hands that byte over like any other.
std::size_t hostread(std::uint8_t* aTo, std::size_t aRoom, std::FILE* aFile);
bool hostfailed(std::FILE* aFile);
