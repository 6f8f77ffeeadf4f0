#include "outfile.h"

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>

const char* outfailuretext(int aResult) {
    switch (aResult) {
    case KOUT_CREATE:
        return "cannot make a new file beside it";
    case KOUT_WRITE:
        return "cannot write it";
    case KOUT_OPEN:
        return "cannot open it for writing";
    case KOUT_RENAME:
        return "cannot put the new file in its place";
    default:
        return "no error";
    }
}

TOutFile::~TOutFile() {
    outabandon(this);
}

namespace {

// The host's parts, below.
bool writeall(int aFile, std::span<const std::uint8_t> aBytes);
int closefile(int aFile);
int puttemporary(const TOutFile* aOut);
void disarm(bool aRemove);

int failed(TOutFile* aOut, int aResult, int aErrno) {
    outabandon(aOut);
    aOut->iErrno = aErrno;
    return aResult;
}

} // namespace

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

// The new file, for the handler of Ctrl+C, which Windows runs on a thread of
// its own: the name is set before the handler is put in place.
constexpr std::size_t KMAX_TEMP_PATH = 32767 + 32;
wchar_t iTemporary[KMAX_TEMP_PATH];
volatile std::sig_atomic_t iArmed = 0;
constexpr int KCLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGBREAK};

extern "C" void onsignal(int aSignal) {
    if (iArmed != 0) {
        iArmed = 0;
        (void)_wunlink(iTemporary);
    }
    (void)std::signal(aSignal, SIG_DFL);
    (void)std::raise(aSignal);
}

void arm() {
    iArmed = 1;
    for (const int signal : KCLEANUP_SIGNALS) {
        (void)std::signal(signal, onsignal);
    }
}

void disarm(bool aRemove) {
    for (const int signal : KCLEANUP_SIGNALS) {
        (void)std::signal(signal, SIG_DFL);
    }
    if (iArmed != 0 && aRemove) {
        (void)_wunlink(iTemporary);
    }
    iArmed = 0;
}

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

// Puts the new file in the target's place: 0, or the error number.
int puttemporary(const TOutFile* aOut) {
    return MoveFileExW(iTemporary, aOut->iTarget.c_str(), MOVEFILE_REPLACE_EXISTING) != 0 ? 0
                                                                                          : EACCES;
}

int closefile(int aFile) {
    return _close(aFile);
}

} // namespace

int outbegin(const THostChar* aPath, TOutFile* aOut) {
    assert(aOut->iFile < 0 && iArmed == 0);
    aOut->iTarget = aPath;
    aOut->iErrno = 0;
    const DWORD attributes = GetFileAttributesW(aPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return failed(aOut, KOUT_RENAME, EISDIR);
    }
    // A device (NUL, CON, a port) or a pipe that opens is written as it is.
    const int existing = _wopen(aPath, _O_WRONLY | _O_BINARY);
    if (existing >= 0) {
        if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(existing))) != FILE_TYPE_DISK) {
            aOut->iFile = existing;
            aOut->iInPlace = true;
            return KOUT_OK;
        }
        (void)_close(existing);
    }
    // The name of the new file: the target's, a dot, the process and a count.
    for (unsigned i = 0; i < KMAX_TRIES && aOut->iFile < 0; ++i) {
        const std::wstring temporary = aOut->iTarget + L"." +
                                       std::to_wstring(GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(i) + L".tmp";
        if (temporary.size() >= KMAX_TEMP_PATH) {
            return failed(aOut, KOUT_CREATE, ENAMETOOLONG);
        }
        temporary.copy(iTemporary, temporary.size());
        iTemporary[temporary.size()] = L'\0';
        aOut->iFile =
            _wopen(iTemporary, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        aOut->iErrno = errno;
    }
    if (aOut->iFile < 0) {
        return failed(aOut, KOUT_CREATE, aOut->iErrno);
    }
    arm();
    return KOUT_OK;
}

bool outisterminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

#else

#include <fcntl.h>
#include <iterator>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A path that the system takes, and the room for the new file's name beside
// it, which the signal handler reads.
constexpr std::size_t KMAX_HOST_PATH = 4096;
constexpr char KTEMP_SUFFIX[] = ".XXXXXX";
constexpr std::size_t KMAX_TEMP_PATH = KMAX_HOST_PATH + sizeof KTEMP_SUFFIX;
char iTemporary[KMAX_TEMP_PATH];
volatile std::sig_atomic_t iArmed = 0;

// Links followed from the target before it is taken for a loop, as the
// system's own limit.
constexpr unsigned KMAX_LINKS = 40;

constexpr int KCLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction iSaved[std::size(KCLEANUP_SIGNALS)];
struct sigaction iSavedFileSize;

sigset_t cleanupset() {
    sigset_t set;
    (void)sigemptyset(&set);
    for (const int signal : KCLEANUP_SIGNALS) {
        (void)sigaddset(&set, signal);
    }
    return set;
}

// Only async-signal-safe calls: the new file goes, then the signal is
// raised again with its default action, which ends the program once the
// handler returns.
extern "C" void onsignal(int aSignal) {
    if (iArmed != 0) {
        iArmed = 0;
        (void)unlink(iTemporary);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    (void)sigemptyset(&fallback.sa_mask);
    (void)sigaction(aSignal, &fallback, nullptr);
    (void)raise(aSignal);
}

// Makes the new file from the name in iTemporary and puts the handlers in
// place, with the signals held so that none comes between the two. A signal
// that the program was started to ignore stays ignored.
int arm(mode_t aMode, int* aErrno) {
    const sigset_t set = cleanupset();
    sigset_t before;
    (void)sigprocmask(SIG_BLOCK, &set, &before);
    *aErrno = 0;
    const int file = mkstemp(iTemporary);
    if (file < 0) {
        *aErrno = errno;
    } else {
        iArmed = 1;
        struct sigaction handler {};
        handler.sa_handler = onsignal;
        (void)sigemptyset(&handler.sa_mask);
        std::size_t at = 0;
        for (const int signal : KCLEANUP_SIGNALS) {
            (void)sigaction(signal, nullptr, &iSaved[at]);
            if (iSaved[at].sa_handler != SIG_IGN) {
                (void)sigaction(signal, &handler, nullptr);
            }
            ++at;
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        (void)sigemptyset(&ignore.sa_mask);
        (void)sigaction(SIGXFSZ, &ignore, &iSavedFileSize);
        // mkstemp makes the file for its owner alone.
        if (fchmod(file, aMode) != 0) {
            *aErrno = errno;
        }
    }
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    return file;
}

// Takes the handlers away again, removing the new file first when aRemove.
void disarm(bool aRemove) {
    const sigset_t set = cleanupset();
    sigset_t before;
    (void)sigprocmask(SIG_BLOCK, &set, &before);
    if (iArmed != 0) {
        if (aRemove) {
            (void)unlink(iTemporary);
        }
        iArmed = 0;
        std::size_t at = 0;
        for (const int signal : KCLEANUP_SIGNALS) {
            (void)sigaction(signal, &iSaved[at], nullptr);
            ++at;
        }
        (void)sigaction(SIGXFSZ, &iSavedFileSize, nullptr);
    }
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Follows aPath through symbolic links to the name of the file they end at,
// which need not exist yet. Returns 0 or the error number.
int resolvetarget(const char* aPath, std::string* aTarget) {
    *aTarget = aPath;
    for (unsigned hop = 0;; ++hop) {
        struct stat status {};
        if (lstat(aTarget->c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return 0;
        }
        if (hop == KMAX_LINKS) {
            return ELOOP;
        }
        char link[KMAX_HOST_PATH];
        const ssize_t length = readlink(aTarget->c_str(), link, sizeof link);
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) == sizeof link) {
            return ENAMETOOLONG;
        }
        const std::string named(link, static_cast<std::size_t>(length));
        // A relative link is taken from the directory that holds it.
        const std::size_t slash = aTarget->rfind('/');
        *aTarget = named.starts_with('/') || slash == std::string::npos
                       ? named
                       : aTarget->substr(0, slash + 1) + named;
    }
}

bool writeall(int aFile, std::span<const std::uint8_t> aBytes) {
    while (!aBytes.empty()) {
        const ssize_t written = write(aFile, aBytes.data(), aBytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        aBytes = aBytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

int puttemporary(const TOutFile* aOut) {
    return std::rename(iTemporary, aOut->iTarget.c_str()) == 0 ? 0 : errno;
}

int closefile(int aFile) {
    return close(aFile);
}

} // namespace

int outbegin(const THostChar* aPath, TOutFile* aOut) {
    // One output at a time: the handler knows one new file.
    assert(aOut->iFile < 0 && iArmed == 0);
    aOut->iErrno = 0;
    const int unresolved = resolvetarget(aPath, &aOut->iTarget);
    if (unresolved != 0) {
        return failed(aOut, KOUT_CREATE, unresolved);
    }
    struct stat status {};
    const bool exists = stat(aOut->iTarget.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        return failed(aOut, KOUT_RENAME, EISDIR);
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A device or a pipe: renaming a file over it would put a plain file
        // in its place (for root, even over /dev/null).
        aOut->iFile = open(aOut->iTarget.c_str(), O_WRONLY | O_CLOEXEC);
        if (aOut->iFile < 0) {
            return failed(aOut, KOUT_OPEN, errno);
        }
        aOut->iInPlace = true;
        return KOUT_OK;
    }
    if (aOut->iTarget.size() + sizeof KTEMP_SUFFIX > KMAX_TEMP_PATH) {
        return failed(aOut, KOUT_CREATE, ENAMETOOLONG);
    }
    aOut->iTarget.copy(iTemporary, aOut->iTarget.size());
    std::char_traits<char>::copy(iTemporary + aOut->iTarget.size(), KTEMP_SUFFIX,
                                 sizeof KTEMP_SUFFIX);
    // The result gets the mode of the file it replaces, or the one that a
    // plain open would give a new file, as the umask allows.
    mode_t mode = 0;
    if (exists) {
        mode = status.st_mode & 07777U;
    } else {
        const mode_t mask = umask(0);
        (void)umask(mask);
        mode = 0666U & ~mask;
    }
    int error = 0;
    aOut->iFile = arm(mode, &error);
    if (aOut->iFile < 0) {
        return failed(aOut, KOUT_CREATE, error);
    }
    if (error != 0) {
        return failed(aOut, KOUT_WRITE, error);
    }
    return KOUT_OK;
}

bool outisterminal() {
    return isatty(STDOUT_FILENO) != 0;
}

#endif

int outwrite(TOutFile* aOut, std::span<const std::uint8_t> aBytes) {
    if (!writeall(aOut->iFile, aBytes)) {
        return failed(aOut, KOUT_WRITE, errno);
    }
    return KOUT_OK;
}

int outcommit(TOutFile* aOut) {
    const int file = aOut->iFile;
    aOut->iFile = -1;
    if (closefile(file) != 0) {
        return failed(aOut, KOUT_WRITE, errno);
    }
    if (aOut->iInPlace) {
        aOut->iInPlace = false;
        return KOUT_OK;
    }
    const int renamed = puttemporary(aOut);
    if (renamed != 0) {
        return failed(aOut, KOUT_RENAME, renamed);
    }
    disarm(false);
    return KOUT_OK;
}

void outabandon(TOutFile* aOut) {
    if (aOut->iFile >= 0) {
        (void)closefile(aOut->iFile);
        aOut->iFile = -1;
    }
    if (!aOut->iInPlace) {
        disarm(true);
    }
    aOut->iInPlace = false;
}
