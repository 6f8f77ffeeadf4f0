// korvel-find: every source image in a collection of tapes, disks, snapshots
// and archives, each named by a locator that --cat reads back.
//
// The driver parses the command line and turns what the search library gives
// (findfile, findpool, findreport) into output, messages and exit codes.
#include "cli.h"
#include "find.h"
#include "findextract.h"
#include "findfile.h"
#include "findpool.h"
#include "findreport.h"
#include "host.h"
#include "locator.h"
#include "outfile.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// KHELP states these values to users, so a change here has to be made there as well. KEXIT_USAGE
// is also returned when the final flush of standard output fails.
constexpr int KEXIT_FOUND = 0;
constexpr int KEXIT_NONE = 1;
constexpr int KEXIT_USAGE = 2;
// 128 plus 2, the shell's convention for a process ended by SIGINT. SIGTERM ends in the same code,
// since both signals set one flag.
constexpr int KEXIT_INTERRUPTED = 130;

constexpr char KHELP[] =
    "Usage: korvel-find [OPTION]... PATH...\n"
    "       korvel-find --cat LOCATOR\n"
    "Finds every ZEB source image in PATH: files, directories searched\n"
    "recursively, archives (.zip, .gz, .7z, .rar, .tar and archives inside them),\n"
    "tapes, and images carved from bytes no catalogue describes. One line for\n"
    "each image: LOCATOR, BYTES, LINES, SYMBOLS and how it was found (file,\n"
    "tape, disk, deleted or carved), separated by tabs.\n"
    "\n"
    "      --json           JSON Lines instead, with the container's details\n"
    "      --cat=LOCATOR    write the image that LOCATOR names to standard output\n"
    "      --extract=DIR    write every image found under DIR, with a manifest\n"
    "      --force          let --extract replace files that exist\n"
    "  -j, --jobs=N         search with N threads (default: one per core)\n"
    "  -q, --quiet          no progress line and no summary\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 an image was found (or written by --cat); 1 none; 2 a wrong\n"
    "command line, or --cat could not read its locator; 130 interrupted.\n";

constexpr std::string_view KPROGRAM = "korvel-find";

// Set by the signal handler and never cleared. The search threads poll it through TFindRun, and
// search() reads it again once they have ended.
std::atomic<bool> iInterrupted{false};

// Does no more than set the flag: stdio and allocation are not allowed inside a signal handler, so
// the message and the exit code wait for search().
extern "C" void oninterrupt(int /*aSignal*/) {
    iInterrupted.store(true);
}

void message(const std::string& aText) {
    (void)std::fprintf(stderr, "korvel-find: %s\n", aText.c_str());
}

int usage(const std::string& aText) {
    (void)std::fputs(cliusagetext(KPROGRAM, aText).c_str(), stderr);
    return KEXIT_USAGE;
}

bool stderristerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// Goes by length, not to a terminating zero, because --cat sends raw image bytes through here.
void writeout(std::string_view aText) {
    (void)std::fwrite(aText.data(), 1, aText.size(), stdout);
}

// The command line.
struct TOptions {
    bool iJson = false;
    bool iForce = false;
    bool iQuiet = false;
    // 0 leaves the number to findrun, one per core; a 0 typed by the user is refused before it
    // gets here.
    unsigned iJobs = 0;
    // Kept apart from iCat so that an empty value still counts as the option being given.
    bool iHasCat = false;
    std::string iCat;
    bool iHasExtract = false;
    std::string iExtract;
    std::vector<std::string> iPaths;
};

int catlocator(const std::string& aText) {
    TLocator locator;
    std::size_t column = 0;
    const int parsed = locparse(aText, &locator, &column);
    if (parsed != KLOC_OK) {
        message(aText + ":" + std::to_string(column) + ": error: " + locerrortext(parsed));
        return KEXIT_USAGE;
    }
    // Tested before findfetch, so that no container is opened for output that would only garble
    // the screen.
    if (outisterminal()) {
        message("error: standard output is a terminal; redirect it to a file or a pipe");
        return KEXIT_USAGE;
    }
    std::vector<std::uint8_t> image;
    std::string error;
    bool ofFile = false;
    if (!findfetch(locator, &image, &error, &ofFile)) {
        message((ofFile ? locator.iPath : aText) + ": error: " + error);
        return KEXIT_NONE;
    }
    writeout({reinterpret_cast<const char*>(image.data()), image.size()});
    // Flushed here because an error met while the buffer is emptied at exit would come too late to
    // change the exit code.
    return std::fflush(stdout) == 0 ? KEXIT_FOUND : KEXIT_USAGE;
}

// What the files gave so far, as they are handed on in order.
struct TTally {
    // Gathered in memory while the search runs and written once, after the last result.
    std::string iManifest;
    std::uint64_t iImages = 0;
    std::uint64_t iUnreadable = 0;
    std::size_t iSearched = 0;
    bool iWrote = false; // standard output has lines to flush
    bool iDrawn = false; // the progress line stands on the terminal
};

// Must come before any other message on standard error, which would otherwise run on from the
// progress text. Where no progress was drawn it writes nothing, which keeps the escape sequence
// out of a redirected stream.
void clearprogress(TTally* aTally) {
    if (aTally->iDrawn) {
        (void)std::fputs("\r\033[K", stderr);
        aTally->iDrawn = false;
    }
}

// Writes what one file gave, in its turn.
void report(const TOptions& aOptions, TFileResult* aResult, TTally* aTally) {
    if (!aResult->iWarnings.empty()) {
        clearprogress(aTally);
    }
    for (const TFindWarning& warning : aResult->iWarnings) {
        message(warningtext(warning));
    }
    for (const TFound& found : aResult->iFound) {
        writeout(findline(found, aOptions.iJson));
        if (aOptions.iHasExtract) {
            aTally->iManifest += manifestline(found);
        }
    }
    aTally->iImages += aResult->iFound.size();
    aTally->iUnreadable += aResult->iUnreadable ? 1 : 0;
    ++aTally->iSearched;
    // Set even for a file that gave no line; that costs at most one needless flush.
    aTally->iWrote = true;
    *aResult = TFileResult{};
}

int search(const TOptions& aOptions) {
    std::vector<fs::path> paths;
    std::vector<std::string> problems;
    findpaths(aOptions.iPaths, &paths, &problems);
    for (const std::string& problem : problems) {
        message("warning: " + problem);
    }
    const fs::path extractDir = hostbytespath(aOptions.iExtract);
    TExtract extract;
    if (aOptions.iHasExtract) {
        std::error_code failure;
        // Asked before the search, so that a long run does not end in a refusal. The error code
        // argument keeps a failing lookup from throwing a filesystem error.
        if (!aOptions.iForce && fs::exists(extractDir / KMANIFEST, failure)) {
            return usage(hostpathbytes(extractDir / KMANIFEST) + " exists; --force replaces it");
        }
        // Holds a pointer to extractDir, which therefore has to outlive findrun.
        extract = TExtract{&extractDir, aOptions.iForce};
    }
    const bool progress = !aOptions.iQuiet && stderristerminal();
    TTally tally;
    // Paths that findpaths could not use count as unreadable from the start, though they are not
    // among the files in paths.
    tally.iUnreadable = problems.size();
    // Runs after each round of results, so lines are flushed once per round rather than once per
    // file, and a reader on a pipe still sees them during the search.
    const auto tick = [&](const TFindProgress& aProgress) {
        if (tally.iWrote) {
            (void)std::fflush(stdout);
            tally.iWrote = false;
        }
        if (progress && aProgress.iDue) {
            (void)std::fputs(progresstext(aProgress).c_str(), stderr);
            tally.iDrawn = true;
        }
    };
    // Both callbacks run on this thread, so tally needs no lock. The workers have ended when this
    // returns, and the counts read below are final.
    findrun(
        TFindRun{paths, &extract, aOptions.iJobs, &iInterrupted},
        [&](TFileResult* aResult) { report(aOptions, aResult, &tally); }, tick);
    clearprogress(&tally);
    // Comes before the test for an interrupt: images extracted before the stop are on disk already
    // and need their manifest lines.
    if (aOptions.iHasExtract) {
        const int written = writemanifest(extractDir, tally.iManifest);
        if (written != KOUT_OK) {
            message(hostpathbytes(extractDir / KMANIFEST) + ": error: " + outfailuretext(written));
        }
    }
    // Takes precedence over what was found: a run stopped after 3 of 10 files returns 130 even if
    // those gave images.
    if (iInterrupted.load()) {
        message("interrupted after " + std::to_string(tally.iSearched) + " of " +
                std::to_string(paths.size()) + " files");
        return KEXIT_INTERRUPTED;
    }
    // Unreadable input brings the summary back even under --quiet.
    if (!aOptions.iQuiet || tally.iUnreadable != 0) {
        message(summarytext(paths.size(), tally.iImages, tally.iUnreadable));
    }
    // Unreadable files do not change the code: 3 images and 2 unreadable files give 0, no image
    // and no fault gives 1.
    return tally.iImages != 0 ? KEXIT_FOUND : KEXIT_NONE;
}

// The options, in the order of their indexes.
constexpr TCliOption KOPTIONS[] = {
    {"json", KCLI_FLAG, 0},  {"cat", KCLI_VALUE, 0},    {"extract", KCLI_VALUE, 0},
    {"force", KCLI_FLAG, 0}, {"jobs", KCLI_VALUE, 'j'}, {"quiet", KCLI_FLAG, 'q'},
};
// Each constant is a position in KOPTIONS, with nothing but care to keep the two in step: "quiet"
// is the sixth entry, hence 5. An entry added in the middle shifts all those after it.
constexpr std::size_t KOPTION_JSON = 0;
constexpr std::size_t KOPTION_CAT = 1;
constexpr std::size_t KOPTION_EXTRACT = 2;
constexpr std::size_t KOPTION_FORCE = 3;
constexpr std::size_t KOPTION_JOBS = 4;
constexpr std::size_t KOPTION_QUIET = 5;

int korvelfindmain(int argc, const THostChar* const* argv) {
    // Has to precede any output: on Windows it puts the streams in binary mode, without which each
    // newline byte of an image would gain a carriage return.
    hoststreams();
    const TCliCommand parsed = cliparse(KOPTIONS, argc, argv);
    if (parsed.iAction == KCLI_HELP || parsed.iAction == KCLI_VERSION) {
        (void)std::fputs(parsed.iAction == KCLI_HELP ? KHELP : cliversion(KPROGRAM).c_str(),
                         stdout);
        return std::fflush(stdout) == 0 ? KEXIT_FOUND : KEXIT_USAGE;
    }
    if (parsed.iAction == KCLI_USAGE) {
        return usage(parsed.iError);
    }
    TOptions options;
    options.iJson = cliflag(parsed, KOPTION_JSON);
    options.iForce = cliflag(parsed, KOPTION_FORCE);
    options.iQuiet = cliflag(parsed, KOPTION_QUIET);
    if (const TCliArg* jobs = clivalue(parsed, KOPTION_JOBS)) {
        unsigned count = 0;
        // A bad character or too large a number sets count to KMAX_JOBS + 1, and the test on count
        // then holds it there: in "4x2" the x sets it and the 2 cannot bring it back. Testing
        // before multiplying also keeps a long row of digits from overflowing.
        for (const char c : jobs->iText) {
            count = c >= '0' && c <= '9' && count <= KMAX_JOBS
                        ? count * 10 + static_cast<unsigned>(c - '0')
                        : KMAX_JOBS + 1;
        }
        // An empty value leaves count at 0, so this one test refuses it along with "0", non-digits
        // and numbers out of range.
        if (count == 0 || count > KMAX_JOBS) {
            return usage("-j takes a number of threads, 1 to " + std::to_string(KMAX_JOBS));
        }
        options.iJobs = count;
    }
    if (const TCliArg* cat = clivalue(parsed, KOPTION_CAT)) {
        options.iHasCat = true;
        options.iCat = cat->iText;
    }
    if (const TCliArg* extract = clivalue(parsed, KOPTION_EXTRACT)) {
        options.iHasExtract = true;
        options.iExtract = extract->iText;
    }
    for (const TCliArg& operand : parsed.iOperands) {
        options.iPaths.push_back(operand.iText);
    }
    (void)std::signal(SIGINT, oninterrupt);
    (void)std::signal(SIGTERM, oninterrupt);
    if (options.iHasCat) {
        // Only paths and --extract are refused; --json, --force, --jobs and --quiet are accepted
        // beside --cat and have no effect.
        if (!options.iPaths.empty() || options.iHasExtract) {
            return usage("--cat takes one locator and no paths");
        }
        return catlocator(options.iCat);
    }
    if (options.iPaths.empty()) {
        return usage("no path to search");
    }
    return search(options);
}

} // namespace

#ifdef _WIN32
// Windows passes the arguments as UTF-16 only through wmain; main would get them in the active
// code page, which can lose characters.
int wmain(int argc, wchar_t* argv[]) {
    return korvelfindmain(argc, argv);
}
#else
int main(int argc, char* argv[]) {
    return korvelfindmain(argc, argv);
}
#endif
