// Output of a program that writes a file whole: a new file beside the target,
// renamed over it once everything is in it, so that a failure leaves the
// target as it was and nothing of the new file behind; and whether standard
// output is a terminal, which takes no binary data. A target that is a device
// or a pipe (/dev/null, NUL) is written as it is: no file may take its place.
// A symbolic link is followed, so that the file it names is replaced, or made
// when the link dangles; a file that is replaced keeps its permissions.
//
// While the new file exists, Ctrl+C, SIGTERM, SIGHUP and SIGQUIT remove it
// before the program ends by the signal as it would have; only SIGKILL can
// leave it. A write past the file size limit fails as a write error instead
// of ending the program.
//
// Failure route: each call returns KOUT_OK or the kind of its failure, with
// the system's error number in TOutFile::iErrno for hostreason.
#pragma once

#include "host.h"

#include <cstdint>
#include <span>
#include <string>

inline constexpr int KOUT_OK = 0;
inline constexpr int KOUT_CREATE = 1; // no file could be made beside the target
inline constexpr int KOUT_WRITE = 2;  // writing or closing it failed
inline constexpr int KOUT_RENAME = 3; // it could not take the target's place
inline constexpr int KOUT_OPEN = 4;   // the device or pipe could not be opened

#ifdef _WIN32
using THostPath = std::wstring;
#else
using THostPath = std::string;
#endif

// One output on its way. The new file goes when the record ends without
// outcommit, so every early return of a caller cleans up.
struct TOutFile {
    int iFile = -1;
    bool iInPlace = false; // a device or a pipe, written as it is
    THostPath iTarget;
    int iErrno = 0;

    TOutFile() = default;
    TOutFile(const TOutFile&) = delete;
    TOutFile& operator=(const TOutFile&) = delete;
    ~TOutFile();
};

// Makes the new file beside aPath (or opens the device or pipe).
int outbegin(const THostChar* aPath, TOutFile* aOut);

// Appends aBytes.
int outwrite(TOutFile* aOut, std::span<const std::uint8_t> aBytes);

// Puts the new file in the target's place. On failure it is removed.
int outcommit(TOutFile* aOut);

// Removes the new file, if any; the target stays as it was.
void outabandon(TOutFile* aOut);

// What went wrong, for a message that names the target first.
const char* outfailuretext(int aResult);

// True when standard output is a terminal (on Windows: a console).
bool outisterminal();
