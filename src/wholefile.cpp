#include "wholefile.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>

#else

#include <cstdlib>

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

void hostbinaryinput() {
    (void)_setmode(_fileno(stdin), _O_BINARY);
}

#else

void hostbinaryinput() {}

#endif
