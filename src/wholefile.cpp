#include "wholefile.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#else

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#endif

namespace {

// Inputs are read in blocks of this size when they cannot be sized.
constexpr std::size_t KREAD_BLOCK = std::size_t{1} << 20;

// The reader's lengths are unsigned 32-bit, and so is an image; a listing is
// held to the same bound.
constexpr std::uint64_t KMAX_INPUT = 0xFFFFFFFFU;

} // namespace

namespace {

// Grows a block to aSize bytes, left as they come: the input overwrites them.
bool grow(TWhole* aWhole, std::size_t aSize, std::string* aError) {
    void* grown = std::realloc(aWhole->iData.get(), aSize != 0 ? aSize : 1);
    if (grown == nullptr) {
        *aError = "no memory";
        return false;
    }
    (void)aWhole->iData.release();
    aWhole->iData.reset(static_cast<char*>(grown));
    return true;
}

} // namespace

bool readwhole(std::FILE* aFile, TWhole* aWhole, std::string* aError) {
    aWhole->iSize = 0;
    std::uint64_t size = 0;
    const int sized = hostsize(aFile, &size);
    if (sized == KHOST_SIZED) {
        if (size > KMAX_INPUT) {
            // A directory reports a huge size but cannot be read at all.
            errno = 0;
            (void)std::fgetc(aFile);
            *aError = std::ferror(aFile) != 0 ? std::strerror(errno)
                                              : "file too large (over 4 GiB - 1 bytes)";
            return false;
        }
        if (!grow(aWhole, static_cast<std::size_t>(size), aError)) {
            return false;
        }
        aWhole->iSize = static_cast<std::size_t>(size);
        if (std::fread(aWhole->iData.get(), 1, aWhole->iSize, aFile) != aWhole->iSize) {
            *aError = std::ferror(aFile) != 0 ? std::strerror(errno) : "file shorter than its size";
            return false;
        }
        return true;
    }
    if (sized != KHOST_STREAM) {
        *aError = "cannot take the size of the file";
        return false;
    }
    std::size_t capacity = 0;
    for (;;) {
        if (aWhole->iSize > KMAX_INPUT) {
            *aError = "input too large (over 4 GiB - 1 bytes)";
            return false;
        }
        if (capacity - aWhole->iSize < KREAD_BLOCK) {
            capacity = capacity == 0 ? KREAD_BLOCK : capacity * 2;
            if (!grow(aWhole, capacity, aError)) {
                return false;
            }
        }
        const std::size_t got =
            hostread(reinterpret_cast<std::uint8_t*>(aWhole->iData.get()) + aWhole->iSize,
                     capacity - aWhole->iSize, aFile);
        aWhole->iSize += got;
        if (got == 0) {
            break;
        }
    }
    if (hostfailed(aFile)) {
        *aError = std::strerror(errno);
        return false;
    }
    return true;
}

#ifdef _WIN32

namespace {

std::string lasterror() {
    char text[256] = {};
    const DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, GetLastError(), 0, text, sizeof text, nullptr);
    std::string out(text, size);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
        out.pop_back();
    }
    return out.empty() ? "system error" : out;
}

// A few attempts at a name no file has yet.
constexpr int KTEMP_ATTEMPTS = 100;

} // namespace

void hostbinaryinput() {
    (void)_setmode(_fileno(stdin), _O_BINARY);
}

bool hostterminal(std::FILE* aFile) {
    // _isatty holds for any character device, NUL too: only a console counts.
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(aFile))), &mode) != 0;
}

namespace {

// Writes all of aBytes to the handle; false with the last error set.
bool writeall(HANDLE aFile, std::span<const std::uint8_t> aBytes) {
    std::size_t done = 0;
    while (done < aBytes.size()) {
        const std::size_t left = aBytes.size() - done;
        const DWORD chunk = left > 0x40000000U ? 0x40000000U : static_cast<DWORD>(left);
        DWORD wrote = 0;
        if (WriteFile(aFile, aBytes.data() + done, chunk, &wrote, nullptr) == 0 || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

} // namespace

bool writewhole(const THostChar* aPath, std::span<const std::uint8_t> aBytes, std::string* aError) {
    const std::wstring path = aPath;
    // A device (NUL, CON) or a pipe is written as it is: no file takes its
    // place.
    HANDLE device = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
        if (GetFileType(device) != FILE_TYPE_DISK) {
            bool good = writeall(device, aBytes);
            if (!good) {
                *aError = lasterror();
            }
            if (CloseHandle(device) == 0 && good) {
                *aError = lasterror();
                good = false;
            }
            return good;
        }
        (void)CloseHandle(device);
    }
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < KTEMP_ATTEMPTS && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(attempt) + L".tmp";
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        *aError = lasterror();
        return false;
    }
    bool good = writeall(file, aBytes);
    if (!good) {
        *aError = lasterror();
    }
    if (CloseHandle(file) == 0 && good) {
        *aError = lasterror();
        good = false;
    }
    if (good && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        *aError = lasterror();
        good = false;
    }
    if (!good) {
        (void)DeleteFileW(temp.c_str());
    }
    return good;
}

#else

void hostbinaryinput() {}

bool hostterminal(std::FILE* aFile) {
    return isatty(fileno(aFile)) != 0;
}

namespace {

// Writes all of aBytes to the descriptor; false with errno set.
bool writeall(int aFd, std::span<const std::uint8_t> aBytes) {
    std::size_t done = 0;
    while (done < aBytes.size()) {
        const ssize_t wrote = write(aFd, aBytes.data() + done, aBytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace

bool writewhole(const THostChar* aPath, std::span<const std::uint8_t> aBytes, std::string* aError) {
    // A device or a pipe (/dev/null, a FIFO) is written as it is: no file
    // takes its place.
    struct stat existing {};
    if (stat(aPath, &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        const int fd = open(aPath, O_WRONLY);
        bool good = fd >= 0 && writeall(fd, aBytes);
        if (!good) {
            *aError = std::strerror(errno);
        }
        if (fd >= 0 && close(fd) != 0 && good) {
            *aError = std::strerror(errno);
            good = false;
        }
        return good;
    }
    std::string temp = std::string(aPath) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *aError = std::strerror(errno);
        return false;
    }
    // The permissions of the file it replaces, or those a new file gets.
    mode_t mode = 0;
    if (stat(aPath, &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777U;
    } else {
        const mode_t mask = umask(0);
        (void)umask(mask);
        mode = 0666U & ~mask;
    }
    bool good = fchmod(fd, mode) == 0 && writeall(fd, aBytes);
    if (!good) {
        *aError = std::strerror(errno);
    }
    if (close(fd) != 0 && good) {
        *aError = std::strerror(errno);
        good = false;
    }
    if (good && std::rename(temp.c_str(), aPath) != 0) {
        *aError = std::strerror(errno);
        good = false;
    }
    if (!good) {
        (void)std::remove(temp.c_str());
    }
    return good;
}

#endif
