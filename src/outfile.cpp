#include "outfile.h"

const char* outfailuretext(int aResult) {
    switch (aResult) {
    case KOUT_CREATE:
        return "cannot make a new file beside it";
    case KOUT_WRITE:
        return "write error";
    case KOUT_OPEN:
        return "cannot open it for writing";
    case KOUT_RENAME:
        return "cannot put the new file in its place";
    default:
        return "no error";
    }
}

#include <cstddef>
#include <string>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// How many names beside the target are tried before giving up.
constexpr unsigned KMAX_TRIES = 100;

// Writes the bytes in pieces that _write's unsigned count can take.
constexpr std::size_t KMAX_PIECE = 1U << 30U;

bool writeall(int aFile, std::span<const std::uint8_t> aBytes) {
    while (!aBytes.empty()) {
        const std::size_t piece = aBytes.size() < KMAX_PIECE ? aBytes.size() : KMAX_PIECE;
        const int written = _write(aFile, aBytes.data(), static_cast<unsigned>(piece));
        if (written <= 0) {
            return false;
        }
        aBytes = aBytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

int outwritefile(const THostChar* aPath, std::span<const std::uint8_t> aBytes) {
    // A device (NUL, CON, a port) or a pipe that opens is written as it is.
    const int existing = _wopen(aPath, _O_WRONLY | _O_BINARY);
    if (existing >= 0) {
        if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(existing))) != FILE_TYPE_DISK) {
            const bool written = writeall(existing, aBytes);
            return _close(existing) == 0 && written ? KOUT_OK : KOUT_WRITE;
        }
        (void)_close(existing);
    }
    // The name of the new file: the target's, a dot, the process and a count.
    std::wstring temporary;
    int file = -1;
    for (unsigned i = 0; i < KMAX_TRIES && file < 0; ++i) {
        temporary = std::wstring(aPath) + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(i) + L".tmp";
        file = _wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                      _S_IREAD | _S_IWRITE);
    }
    if (file < 0) {
        return KOUT_CREATE;
    }
    const bool written = writeall(file, aBytes);
    if (_close(file) != 0 || !written) {
        (void)_wunlink(temporary.c_str());
        return KOUT_WRITE;
    }
    if (MoveFileExW(temporary.c_str(), aPath, MOVEFILE_REPLACE_EXISTING) == 0) {
        (void)_wunlink(temporary.c_str());
        return KOUT_RENAME;
    }
    return KOUT_OK;
}

bool outisterminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

#else

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeall(int aFile, std::span<const std::uint8_t> aBytes) {
    while (!aBytes.empty()) {
        const ssize_t written = write(aFile, aBytes.data(), aBytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        aBytes = aBytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

int outwritefile(const THostChar* aPath, std::span<const std::uint8_t> aBytes) {
    std::string target = aPath;
    struct stat status {};
    if (lstat(aPath, &status) == 0 && S_ISLNK(status.st_mode)) {
        char* const resolved = realpath(aPath, nullptr);
        if (resolved != nullptr) {
            target = resolved;
            std::free(resolved);
        }
    }
    if (stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISDIR(status.st_mode)) {
        // A device or a pipe: renaming a file over it would put a plain file
        // in its place (for root, even over /dev/null).
        const int device = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (device < 0) {
            return KOUT_OPEN;
        }
        const bool written = writeall(device, aBytes);
        return close(device) == 0 && written ? KOUT_OK : KOUT_WRITE;
    }
    std::string temporary = target + ".XXXXXX";
    const int file = mkstemp(temporary.data());
    if (file < 0) {
        return KOUT_CREATE;
    }
    // mkstemp makes the file for its owner alone; the result gets the mode of
    // the file it replaces, or the one that a plain open would give a new
    // file, as the umask allows.
    mode_t mode = 0;
    if (stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        mode = status.st_mode & 07777U;
    } else {
        const mode_t mask = umask(0);
        (void)umask(mask);
        mode = 0666U & ~mask;
    }
    const bool written = fchmod(file, mode) == 0 && writeall(file, aBytes);
    if (close(file) != 0 || !written) {
        (void)unlink(temporary.c_str());
        return KOUT_WRITE;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        (void)unlink(temporary.c_str());
        return KOUT_RENAME;
    }
    return KOUT_OK;
}

bool outisterminal() {
    return isatty(STDOUT_FILENO) != 0;
}

#endif
