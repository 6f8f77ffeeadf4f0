#include "host.h"

#include "pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The first block of an input that reports no size, and the step it grows by
// at the least.
constexpr std::size_t KREAD_BLOCK = std::size_t{1} << 16U;

// Opens aPath, or takes standard input when it is null. Returns KINPUT_OK, or
// the kind of the failure with its error number in *aErrno.
int openinput(const THostChar* aPath, std::FILE** aFile, int* aErrno);

// The size the input reports when it is a file on disk, else 0. A directory
// is found here where the host lets it open.
int sizeinput(std::FILE* aFile, std::uint64_t* aSize, int* aErrno);

// Reads the first aSize bytes of a file on disk, which the input reports,
// into aTo in pieces on several threads at once where it is large enough for
// that to pay: the pages of a new block are had and cleared on each
// thread's core, not all on one. True when every piece came whole, with the
// input just past them; false otherwise, nothing read yet as far as the
// input goes, for it to be read in turn.
bool readpieces(std::FILE* aFile, std::uint8_t* aTo, std::size_t aSize, unsigned aReaders);

// Reads the next bytes, at most aRoom; 0 at the end or after an error, which
// readfailed then tells.
std::size_t readinput(std::uint8_t* aTo, std::size_t aRoom, std::FILE* aFile);
bool readfailed(std::FILE* aFile);

int openfailure(int aErrno) {
    switch (aErrno) {
    case ENOENT:
    case ENOTDIR:
        return KINPUT_NOT_FOUND;
    case EISDIR:
        return KINPUT_DIRECTORY;
    case EACCES:
    case EPERM:
        return KINPUT_PERMISSION;
    default:
        return KINPUT_OPEN;
    }
}

int fail(TInput* aInput, int aResult, int aErrno) {
    aInput->iData.reset();
    aInput->iSize = 0;
    aInput->iErrno = aErrno;
    return aResult;
}

// Reads an open input to its end into aInput.
int readall(std::FILE* aFile, std::uint64_t aHint, std::uint64_t aLimit, unsigned aReaders,
            TInput* aInput) {
    // Room for the reported size and one byte more, so that the end shows
    // without a second block; at least one byte, for an empty input.
    const std::uint64_t most = aLimit + 1;
    std::uint64_t first = aHint != 0 ? aHint + 1 : KREAD_BLOCK;
    first = first < most ? first : most;
    std::size_t capacity = 0;
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            std::uint64_t grown = capacity == 0 ? first : std::uint64_t{capacity} * 2;
            grown = grown < most ? grown : most;
            if (grown > SIZE_MAX) {
                return fail(aInput, KINPUT_NO_MEMORY, ENOMEM);
            }
            void* block = std::realloc(aInput->iData.get(), static_cast<std::size_t>(grown));
            if (block == nullptr) {
                return fail(aInput, KINPUT_NO_MEMORY, ENOMEM);
            }
            (void)aInput->iData.release();
            aInput->iData.reset(static_cast<std::uint8_t*>(block));
            capacity = static_cast<std::size_t>(grown);
            // The first block holds what the input reports: a large file is
            // read into it in pieces.
            if (size == 0 && aHint != 0 && aHint < capacity &&
                readpieces(aFile, aInput->iData.get(), static_cast<std::size_t>(aHint), aReaders)) {
                size = static_cast<std::size_t>(aHint);
            }
        }
        errno = 0;
        const std::size_t got = readinput(aInput->iData.get() + size, capacity - size, aFile);
        if (got == 0) {
            break;
        }
        size += got;
        if (size > aLimit) {
            return fail(aInput, KINPUT_TOO_LARGE, EFBIG);
        }
    }
    if (readfailed(aFile)) {
        return fail(aInput, KINPUT_READ, errno != 0 ? errno : EIO);
    }
    aInput->iSize = size;
    return KINPUT_OK;
}

} // namespace

int hostload(const THostChar* aPath, std::uint64_t aLimit, TInput* aInput, unsigned aReaders) {
    aInput->iData.reset();
    aInput->iSize = 0;
    aInput->iErrno = 0;
    std::FILE* file = nullptr;
    int error = 0;
    int result = openinput(aPath, &file, &error);
    if (result != KINPUT_OK) {
        return fail(aInput, result, error);
    }
    std::uint64_t hint = 0;
    result = sizeinput(file, &hint, &error);
    if (result == KINPUT_OK && hint > aLimit) {
        result = KINPUT_TOO_LARGE;
        error = EFBIG;
    }
    if (result == KINPUT_OK) {
        result = readall(file, hint, aLimit, aReaders, aInput);
    } else {
        (void)fail(aInput, result, error);
    }
    if (aPath != nullptr) {
        (void)std::fclose(file);
    }
    return result;
}

const char* hostreason(int aErrno) {
    // The C libraries of the hosts word these differently; messages are
    // compared across hosts, so the common ones have one text.
    struct TReason {
        int iErrno;
        const char* iText;
    };
    static constexpr TReason KREASONS[] = {
        {ENOENT, "No such file or directory"},
        {ENOTDIR, "Not a directory"},
        {EISDIR, "Is a directory"},
        {EACCES, "Permission denied"},
        {EPERM, "Operation not permitted"},
        {ENOMEM, "Cannot allocate memory"},
        {EFBIG, "File too large"},
        {ENOSPC, "No space left on device"},
        {EIO, "Input/output error"},
        {EROFS, "Read-only file system"},
        {EEXIST, "File exists"},
        {ENAMETOOLONG, "File name too long"},
        {ELOOP, "Too many levels of symbolic links"},
    };
    for (const TReason& reason : KREASONS) {
        if (reason.iErrno == aErrno) {
            return reason.iText;
        }
    }
    return std::strerror(aErrno);
}

std::string hostpathbytes(const std::filesystem::path& aPath) {
    const std::u8string text = aPath.generic_u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::filesystem::path hostbytespath(std::string_view aText) {
    return {std::u8string(reinterpret_cast<const char8_t*>(aText.data()), aText.size())};
}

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

int openinput(const THostChar* aPath, std::FILE** aFile, int* aErrno) {
    if (aPath == nullptr) {
        *aFile = stdin;
        return KINPUT_OK;
    }
    *aFile = _wfopen(aPath, L"rb");
    if (*aFile != nullptr) {
        return KINPUT_OK;
    }
    // Windows refuses to open a directory, and says only "access denied".
    const DWORD attributes = GetFileAttributesW(aPath);
    *aErrno = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                  ? EISDIR
                  : errno;
    return openfailure(*aErrno);
}

int sizeinput(std::FILE* aFile, std::uint64_t* aSize, int* /*aErrno*/) {
    // Windows leaves seeking a pipe or a character device undefined: it may
    // succeed at position 0 (wine's does so for some devices). Only a file on
    // disk is sized by seeking; anything else is read to its end.
    *aSize = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(aFile)));
    if (GetFileType(handle) != FILE_TYPE_DISK || _fseeki64(aFile, 0, SEEK_END) != 0) {
        return KINPUT_OK;
    }
    // 64-bit positions: long is 32 bits wide here.
    const __int64 position = _ftelli64(aFile);
    if (_fseeki64(aFile, 0, SEEK_SET) == 0 && position > 0) {
        *aSize = static_cast<std::uint64_t>(position);
    }
    return KINPUT_OK;
}

bool readpieces(std::FILE* /*aFile*/, std::uint8_t* /*aTo*/, std::size_t /*aSize*/,
                unsigned /*aReaders*/) {
    return false; // a file is read in turn
}

std::size_t readinput(std::uint8_t* aTo, std::size_t aRoom, std::FILE* aFile) {
    const int descriptor = _fileno(aFile);
    DWORD mode = 0;
    if (GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), &mode) == 0) {
        return std::fread(aTo, 1, aRoom, aFile);
    }
    // Nothing has gone through the stream's buffer yet: a console is never
    // sized by seeking.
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

bool readfailed(std::FILE* aFile) {
    return iConsoleFailed || std::ferror(aFile) != 0;
}

} // namespace

void hoststreams() {
    (void)_setmode(_fileno(stdin), _O_BINARY);
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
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

#else

#include <sys/stat.h>
#include <unistd.h>

namespace {

int openinput(const THostChar* aPath, std::FILE** aFile, int* aErrno) {
    if (aPath == nullptr) {
        *aFile = stdin;
        return KINPUT_OK;
    }
    *aFile = std::fopen(aPath, "rb");
    if (*aFile != nullptr) {
        return KINPUT_OK;
    }
    *aErrno = errno;
    return openfailure(*aErrno);
}

int sizeinput(std::FILE* aFile, std::uint64_t* aSize, int* aErrno) {
    *aSize = 0;
    struct stat status {};
    if (fstat(fileno(aFile), &status) != 0) {
        return KINPUT_OK;
    }
    if (S_ISDIR(status.st_mode)) {
        *aErrno = EISDIR;
        return KINPUT_DIRECTORY;
    }
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        *aSize = static_cast<std::uint64_t>(status.st_size);
    }
    return KINPUT_OK;
}

// The least bytes of a piece.
constexpr std::size_t KMIN_PIECE = std::size_t{4} << 20U;

bool readpieces(std::FILE* aFile, std::uint8_t* aTo, std::size_t aSize, unsigned aReaders) {
    // A small file asks nothing of the system: the cores are counted only
    // where there are pieces to share.
    if (aReaders < 2 || aSize < 2 * KMIN_PIECE) {
        return false;
    }
    const int descriptor = fileno(aFile);
    const auto pieces = static_cast<unsigned>(
        std::min<std::size_t>({aSize / KMIN_PIECE, aReaders, KMAX_READERS, jobcount(0)}));
    // Standard input may stand past the file's start; it is read from there.
    if (pieces < 2 || lseek(descriptor, 0, SEEK_CUR) != 0) {
        return false;
    }
    std::atomic<bool> whole{true};
    const auto piece = [&](unsigned aPiece) {
        const std::size_t to = aPiece + 1 == pieces ? aSize : aSize / pieces * (aPiece + 1);
        std::size_t at = aSize / pieces * aPiece;
        while (at < to) {
            const ssize_t got = pread(descriptor, aTo + at, to - at, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            at += static_cast<std::size_t>(got);
        }
        if (at < to) {
            whole = false; // the file shrank, or a read failed: read in turn, it says which
        }
    };
    // Where no thread can be had, or no memory for one, nothing is read.
    bool read = false;
    try {
        read = runpool(pieces - 1, piece, [&] { piece(pieces - 1); });
    } catch (const std::bad_alloc&) {
        read = false;
    }
    return read && whole && fseeko(aFile, static_cast<off_t>(aSize), SEEK_SET) == 0;
}

std::size_t readinput(std::uint8_t* aTo, std::size_t aRoom, std::FILE* aFile) {
    return std::fread(aTo, 1, aRoom, aFile);
}

bool readfailed(std::FILE* aFile) {
    return std::ferror(aFile) != 0;
}

} // namespace

void hoststreams() {}

const char* hostpathtext(const THostChar* aPath) {
    return aPath;
}

#endif
