#include "host.h"

#ifdef _WIN32

#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// A Windows command line holds at most 32767 UTF-16 units, and no unit takes
// more than three bytes in UTF-8 (a surrogate pair takes four for two).
constexpr std::size_t KMAX_PATH_UNITS = 32767;
char iPathText[3 * KMAX_PATH_UNITS + 1];

// The console hands over one line per read; longer lines come in pieces.
constexpr std::size_t KMAX_CONSOLE_READ = 65536;
constexpr std::uint8_t KCONSOLE_END = 0x1A;
bool iConsoleLineStart = true;
bool iConsoleFailed = false;

} // namespace

void hoststreams() {
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
}

int hostopen(const THostChar* aPath, std::FILE** aFile) {
    *aFile = _wfopen(aPath, L"rb");
    if (*aFile != nullptr) {
        return KHOST_OPENED;
    }
    const DWORD attributes = GetFileAttributesW(aPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return KHOST_DIRECTORY;
    }
    return KHOST_CANNOT_OPEN;
}

const char* hostpathtext(const THostChar* aPath) {
    const std::size_t units = wcsnlen(aPath, KMAX_PATH_UNITS);
    // An unpaired surrogate becomes U+FFFD; the text always fits the buffer.
    const int written =
        units == 0 ? 0
                   : WideCharToMultiByte(CP_UTF8, 0, aPath, static_cast<int>(units), iPathText,
                                         static_cast<int>(sizeof iPathText - 1), nullptr, nullptr);
    iPathText[written > 0 ? written : 0] = '\0';
    return iPathText;
}

int hostsize(std::FILE* aFile, std::uint64_t* aSize) {
    // Windows leaves seeking a pipe or a character device undefined: it may
    // succeed at position 0 (wine's does so for some devices). Only a file on
    // disk is sized by seeking.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(aFile)));
    if (GetFileType(handle) != FILE_TYPE_DISK || _fseeki64(aFile, 0, SEEK_END) != 0) {
        return KHOST_STREAM;
    }
    // 64-bit positions: long is 32 bits wide here.
    const __int64 position = _ftelli64(aFile);
    if (position < 0 || _fseeki64(aFile, 0, SEEK_SET) != 0) {
        return KHOST_NO_SIZE;
    }
    *aSize = static_cast<std::uint64_t>(position);
    return KHOST_SIZED;
}

std::size_t hostread(std::uint8_t* aTo, std::size_t aRoom, std::FILE* aFile) {
    const int descriptor = _fileno(aFile);
    DWORD mode = 0;
    if (GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), &mode) == 0) {
        return std::fread(aTo, 1, aRoom, aFile);
    }
    // Nothing has gone through the stream's buffer yet: hostsize takes no size
    // of a console.
    const int got =
        _read(descriptor, aTo,
              static_cast<unsigned>(aRoom < KMAX_CONSOLE_READ ? aRoom : KMAX_CONSOLE_READ));
    if (got < 0) {
        iConsoleFailed = true;
        return 0;
    }
    if (got == 0 || (iConsoleLineStart && aTo[0] == KCONSOLE_END)) {
        return 0;
    }
    iConsoleLineStart = aTo[got - 1] == '\n';
    return static_cast<std::size_t>(got);
}

bool hostfailed(std::FILE* aFile) {
    return iConsoleFailed || std::ferror(aFile) != 0;
}

#else

void hoststreams() {}

int hostopen(const THostChar* aPath, std::FILE** aFile) {
    *aFile = std::fopen(aPath, "rb");
    return *aFile != nullptr ? KHOST_OPENED : KHOST_CANNOT_OPEN;
}

const char* hostpathtext(const THostChar* aPath) {
    return aPath;
}

int hostsize(std::FILE* aFile, std::uint64_t* aSize) {
    if (std::fseek(aFile, 0, SEEK_END) != 0) {
        return KHOST_STREAM;
    }
    const long position = std::ftell(aFile);
    if (position < 0 || std::fseek(aFile, 0, SEEK_SET) != 0) {
        return KHOST_NO_SIZE;
    }
    *aSize = static_cast<std::uint64_t>(position);
    return KHOST_SIZED;
}

std::size_t hostread(std::uint8_t* aTo, std::size_t aRoom, std::FILE* aFile) {
    return std::fread(aTo, 1, aRoom, aFile);
}

bool hostfailed(std::FILE* aFile) {
    return std::ferror(aFile) != 0;
}

#endif
