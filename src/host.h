// What the programs need from the host system: streams that carry bytes as
// they are, the path as the user typed it, and an input read whole. On
// Windows the command line comes in UTF-16 and the streams would otherwise
// turn each LF into CR LF; elsewhere these are the plain C library calls.
//
// Failure route: every function here returns a result code; none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#ifdef _WIN32
using THostChar = wchar_t;
#else
using THostChar = char;
#endif

// Puts standard input, standard output and standard error in binary mode
// where the host has a text mode; call before anything is read or written.
void hoststreams();

// The path as typed, as bytes for a message: the argument itself, or on
// Windows its UTF-8 form in a buffer of the module's, valid until the next call.
const char* hostpathtext(const THostChar* aPath);

// A path as bytes, UTF-8 on Windows, and back: for messages, locators and
// file names found inside archives.
std::string hostpathbytes(const std::filesystem::path& aPath);
std::filesystem::path hostbytespath(std::string_view aText);

// The results of hostload. Each failure also leaves the system's error
// number in TInput::iErrno, which hostreason turns into text.
inline constexpr int KINPUT_OK = 0;
inline constexpr int KINPUT_NOT_FOUND = 1;  // no such file, or a path through a non-directory
inline constexpr int KINPUT_DIRECTORY = 2;  // a directory, which has no bytes to read
inline constexpr int KINPUT_PERMISSION = 3; // not allowed to open it
inline constexpr int KINPUT_OPEN = 4;       // it cannot be opened for another reason
inline constexpr int KINPUT_NO_MEMORY = 5;  // no block for its bytes could be had
inline constexpr int KINPUT_READ = 6;       // reading it failed part way
inline constexpr int KINPUT_TOO_LARGE = 7;  // more bytes than the caller's limit

struct TFreeBytes {
    void operator()(std::uint8_t* aBlock) const { std::free(aBlock); }
};

// An input read whole. iData holds a block of at least one byte on success,
// even for an empty input.
struct TInput {
    std::unique_ptr<std::uint8_t, TFreeBytes> iData;
    std::size_t iSize;
    int iErrno;
};

// Reads the file aPath, or standard input when aPath is null, to its end:
// the size a file reports only sizes the first block, so /proc files and
// devices that report 0 are read all the same. More than aLimit bytes make
// KINPUT_TOO_LARGE, found as soon as the file reports it or the bytes pass
// it. The Windows console ends at a line that begins with Ctrl+Z, as Windows
// programs take it. A large file on disk is read in pieces on up to aReaders
// threads at once (at most KMAX_READERS), so that its block's pages are had
// and cleared on several cores; 1 reads on the calling thread alone.
inline constexpr unsigned KMAX_READERS = 4;
int hostload(const THostChar* aPath, std::uint64_t aLimit, TInput* aInput, unsigned aReaders = 1);

// The text of a system error number, the same on every host for the
// reasons that messages commonly name.
const char* hostreason(int aErrno);
