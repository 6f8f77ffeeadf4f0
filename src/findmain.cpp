// korvel-find: every source image in a collection of tapes, disks, snapshots
// and archives, each named by a locator that --cat reads back.
//
// The driver parses the command line, walks the paths, opens archives through
// libarchive and hands every file and archive entry to the search of one
// buffer (find), on a pool of threads; output comes in the order of the paths,
// whatever the number of threads.
#include "cli.h"
#include "find.h"
#include "hexdigits.h"
#include "host.h"
#include "locator.h"
#include "outfile.h"

#ifdef KORVEL_HAVE_ARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int KEXIT_FOUND = 0;
constexpr int KEXIT_NONE = 1;
constexpr int KEXIT_USAGE = 2;
constexpr int KEXIT_INTERRUPTED = 130;

// The most one file or archive entry may hold: a larger one is skipped with a
// warning, so that a worker's memory stays bounded.
constexpr std::uint64_t KMAX_ENTRY_SIZE = std::uint64_t{256} << 20U;
// Archives inside archives, at most this deep.
constexpr int KMAX_ARCHIVE_DEPTH = 4;
// The most threads -j takes.
constexpr unsigned KMAX_JOBS = 256;
// The progress line is redrawn at most this often.
constexpr auto KPROGRESS_PERIOD = std::chrono::milliseconds(100);
// The manifest that --extract writes beside the images.
constexpr std::string_view KMANIFEST = "manifest.tsv";
constexpr std::string_view KIMAGE_SUFFIX = ".zeb";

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

std::atomic<bool> iInterrupted{false};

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

// A path as bytes: UTF-8 on Windows.
std::string pathtext(const fs::path& aPath) {
    const std::u8string text = aPath.generic_u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

fs::path textpath(std::string_view aText) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(aText.data()), aText.size()));
}

// The command line.
struct TOptions {
    bool iJson = false;
    bool iForce = false;
    bool iQuiet = false;
    unsigned iJobs = 0;
    bool iHasCat = false;
    std::string iCat;
    bool iHasExtract = false;
    std::string iExtract;
    std::vector<std::string> iPaths;
};

// What one file gave: its images, its warnings, whether it could be read.
struct TFileResult {
    std::vector<TFound> iFound;
    std::vector<TFindWarning> iWarnings;
    bool iUnreadable = false;
    std::uint64_t iBytes = 0;
};

// What --extract needs while the search runs.
struct TExtract {
    const fs::path* iDir = nullptr;
    bool iForce = false;
};

// A locator as a relative path under the extraction directory: every part
// of the file's path and of each step's name kept as a directory, ".." and
// "." and the root dropped, characters that no file name may hold replaced.
void safepart(std::string_view aPart, std::string* aOut) {
    if (aPart.empty() || aPart == "." || aPart == "..") {
        return;
    }
    if (!aOut->empty()) {
        aOut->push_back('/');
    }
    for (const char c : aPart) {
        const auto byte = static_cast<unsigned char>(c);
        const bool bad = byte < 0x20 || byte == 0x7F ||
                         std::string_view{"\\:*?\"<>|"}.find(c) != std::string_view::npos;
        aOut->push_back(bad ? '_' : c);
    }
}

void safeparts(std::string_view aText, std::string* aOut) {
    std::size_t from = 0;
    while (from <= aText.size()) {
        const std::size_t slash = std::min(aText.find_first_of("/\\", from), aText.size());
        safepart(aText.substr(from, slash - from), aOut);
        from = slash + 1;
    }
}

std::string extractpath(const TLocator& aLocator) {
    std::string path;
    safeparts(aLocator.iPath, &path);
    for (const TLocStep& step : aLocator.iSteps) {
        switch (step.iKind) {
        case KSTEP_ENTRY:
            safeparts(step.iName, &path);
            break;
        case KSTEP_NAME:
            safepart(step.iName, &path);
            break;
        case KSTEP_INDEX:
            safepart(std::to_string(step.iIndex), &path);
            break;
        default: {
            std::string text;
            locstep(step, &text);
            safepart("at-" + text.substr(1), &path);
            break;
        }
        }
    }
    if (path.empty()) {
        path = "image";
    }
    return path + std::string(KIMAGE_SUFFIX);
}

// Writes a file whole through outfile, which keeps one new file at a time:
// the workers take turns. A signal while it is written removes the new file
// and ends the program; at any other time it stops the search cleanly.
std::mutex iWriteLock;

int writewhole(const fs::path& aPath, std::span<const std::uint8_t> aBytes) {
    const std::lock_guard<std::mutex> lock(iWriteLock);
    TOutFile out;
    int result = outbegin(aPath.c_str(), &out);
    if (result == KOUT_OK) {
        result = outwrite(&out, aBytes);
    }
    if (result == KOUT_OK) {
        result = outcommit(&out);
    }
    return result;
}

// Writes the images found in aBytes since aFirst under the extraction
// directory; a file that exists is kept unless --force, with a warning.
void extractfound(const TExtract& aExtract, std::span<const std::uint8_t> aBytes,
                  const std::vector<TFound>& aFound, std::size_t aFirst, TFileResult* aResult) {
    for (std::size_t i = aFirst; i < aFound.size(); ++i) {
        TLocator locator;
        std::size_t column = 0;
        (void)locparse(aFound[i].iLocator, &locator, &column);
        // The steps below this buffer: the last archive entry's, or the file's.
        std::size_t inside = locator.iSteps.size();
        while (inside > 0 && locator.iSteps[inside - 1].iKind != KSTEP_ENTRY) {
            --inside;
        }
        std::vector<std::uint8_t> image;
        std::string error;
        if (!findresolve(aBytes, std::span{locator.iSteps}.subspan(inside), &image, &error)) {
            aResult->iWarnings.push_back(TFindWarning{aFound[i].iLocator, 0, error});
            continue;
        }
        const fs::path target = *aExtract.iDir / textpath(extractpath(locator));
        std::error_code failure;
        if (!aExtract.iForce && fs::exists(target, failure)) {
            aResult->iWarnings.push_back(
                TFindWarning{aFound[i].iLocator, 0, pathtext(target) + " exists; not replaced"});
            continue;
        }
        fs::create_directories(target.parent_path(), failure);
        const int written = writewhole(target, image);
        if (written != KOUT_OK) {
            aResult->iWarnings.push_back(TFindWarning{
                aFound[i].iLocator, 0, pathtext(target) + ": " + outfailuretext(written)});
        }
    }
}

// The search of one buffer: an archive's entries, or the buffer itself.
struct TSearch {
    const TExtract* iExtract;
    TFileResult* iResult;
    std::atomic<std::uint64_t>* iImages;
};

void searchbuffer(const TSearch& aSearch, std::span<const std::uint8_t> aBytes,
                  const std::string& aLocator, int aDepth);

#ifdef KORVEL_HAVE_ARCHIVE

struct TArchiveCloser {
    void operator()(archive* aArchive) const { (void)archive_read_free(aArchive); }
};
using TArchive = std::unique_ptr<archive, TArchiveCloser>;

// Where an archive's bytes come from: a file by name, or a buffer.
struct TArchiveSource {
    const fs::path* iPath;
    std::span<const std::uint8_t> iBytes;
};

constexpr std::size_t KARCHIVE_BLOCK = std::size_t{1} << 16U;

// Opens the source as an archive of the formats a collection comes in, or with
// aRaw as one compressed stream (.gz and the like); null when it is neither.
TArchive openarchive(const TArchiveSource& aSource, bool aRaw) {
    TArchive reader{archive_read_new()};
    if (!reader) {
        return nullptr;
    }
    archive* const a = reader.get();
    (void)archive_read_support_filter_all(a);
    if (aRaw) {
        (void)archive_read_support_format_raw(a);
    } else {
        (void)archive_read_support_format_zip(a);
        (void)archive_read_support_format_7zip(a);
        (void)archive_read_support_format_rar(a);
        (void)archive_read_support_format_rar5(a);
        (void)archive_read_support_format_tar(a);
    }
    int opened = ARCHIVE_FATAL;
    if (aSource.iPath != nullptr) {
#ifdef _WIN32
        opened = archive_read_open_filename_w(a, aSource.iPath->c_str(), KARCHIVE_BLOCK);
#else
        opened = archive_read_open_filename(a, aSource.iPath->c_str(), KARCHIVE_BLOCK);
#endif
    } else {
        opened = archive_read_open_memory(a, aSource.iBytes.data(), aSource.iBytes.size());
    }
    if (opened != ARCHIVE_OK) {
        return nullptr;
    }
    return reader;
}

std::string archiveerror(archive* aArchive) {
    const char* const text = archive_error_string(aArchive);
    return text != nullptr ? text : "the archive cannot be read";
}

std::uint64_t archiveoffset(archive* aArchive) {
    const la_int64_t bytes = archive_filter_bytes(aArchive, -1);
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

// Reads the current entry whole, at most KMAX_ENTRY_SIZE bytes; false with a
// warning when it is larger or damaged.
bool readentry(archive* aArchive, archive_entry* aEntry, const std::string& aLocator,
               std::vector<std::uint8_t>* aBytes, TFileResult* aResult) {
    aBytes->clear();
    if (archive_entry_size_is_set(aEntry) != 0 &&
        static_cast<std::uint64_t>(archive_entry_size(aEntry)) > KMAX_ENTRY_SIZE) {
        aResult->iWarnings.push_back(
            TFindWarning{aLocator, archiveoffset(aArchive), "larger than 256 MiB; skipped"});
        return false;
    }
    std::uint8_t block[KARCHIVE_BLOCK];
    for (;;) {
        const la_ssize_t got = archive_read_data(aArchive, block, sizeof block);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            aResult->iWarnings.push_back(
                TFindWarning{aLocator, archiveoffset(aArchive), archiveerror(aArchive)});
            aResult->iUnreadable = true;
            return false;
        }
        if (aBytes->size() + static_cast<std::size_t>(got) > KMAX_ENTRY_SIZE) {
            aResult->iWarnings.push_back(
                TFindWarning{aLocator, archiveoffset(aArchive), "expands past 256 MiB; skipped"});
            return false;
        }
        aBytes->insert(aBytes->end(), block, block + got);
    }
}

// The name of a compressed stream's one entry: the stream's own name without
// its last extension (Foo.tzx.gz holds Foo.tzx).
std::string streamname(const std::string& aLocator) {
    TLocator locator;
    std::size_t column = 0;
    (void)locparse(aLocator, &locator, &column);
    std::string name = locator.iSteps.empty() || locator.iSteps.back().iKind != KSTEP_ENTRY
                           ? locator.iPath
                           : locator.iSteps.back().iName;
    name = name.substr(name.find_last_of("/\\") + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) {
        name.resize(dot);
    }
    return name.empty() ? "data" : name;
}

// Searches the source as an archive; false when it is none.
bool searcharchive(const TSearch& aSearch, const TArchiveSource& aSource,
                   const std::string& aLocator, int aDepth) {
    bool raw = false;
    TArchive reader = openarchive(aSource, false);
    archive_entry* entry = nullptr;
    int result = reader ? archive_read_next_header(reader.get(), &entry) : ARCHIVE_FATAL;
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN && result != ARCHIVE_EOF) {
        reader = openarchive(aSource, true);
        result = reader ? archive_read_next_header(reader.get(), &entry) : ARCHIVE_FATAL;
        // Raw takes any bytes; only a stream that a filter undid is an archive.
        if (!reader || result != ARCHIVE_OK ||
            archive_filter_code(reader.get(), 0) == ARCHIVE_FILTER_NONE) {
            return false;
        }
        raw = true;
    }
    // An archive of no entries at all is one too: it has nothing to search.
    if (result == ARCHIVE_EOF) {
        return true;
    }
    std::vector<std::uint8_t> bytes;
    while (result == ARCHIVE_OK || result == ARCHIVE_WARN) {
        if (iInterrupted.load()) {
            return true;
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
            const char* const path = archive_entry_pathname_utf8(entry);
            const std::string name = raw || path == nullptr ? streamname(aLocator) : path;
            std::string locator = aLocator;
            locstep(TLocStep{KSTEP_ENTRY, name, 0, 0, 0}, &locator);
            if (readentry(reader.get(), entry, locator, &bytes, aSearch.iResult)) {
                aSearch.iResult->iBytes += bytes.size();
                searchbuffer(aSearch, bytes, locator, aDepth + 1);
            }
        }
        result = archive_read_next_header(reader.get(), &entry);
    }
    if (result != ARCHIVE_EOF) {
        aSearch.iResult->iWarnings.push_back(
            TFindWarning{aLocator, archiveoffset(reader.get()), archiveerror(reader.get())});
        aSearch.iResult->iUnreadable = true;
    }
    return true;
}

#endif

void searchbuffer(const TSearch& aSearch, std::span<const std::uint8_t> aBytes,
                  const std::string& aLocator, int aDepth) {
#ifdef KORVEL_HAVE_ARCHIVE
    if (aDepth < KMAX_ARCHIVE_DEPTH &&
        searcharchive(aSearch, TArchiveSource{nullptr, aBytes}, aLocator, aDepth)) {
        return;
    }
#else
    (void)aDepth;
#endif
    std::vector<TFound>& found = aSearch.iResult->iFound;
    const std::size_t first = found.size();
    findin(aBytes, aLocator, &found, &aSearch.iResult->iWarnings);
    aSearch.iImages->fetch_add(found.size() - first);
    if (aSearch.iExtract->iDir != nullptr) {
        extractfound(*aSearch.iExtract, aBytes, found, first, aSearch.iResult);
    }
}

// Reads a file whole, at most KMAX_ENTRY_SIZE bytes.
bool readfile(const fs::path& aPath, TInput* aInput, std::string* aError) {
    const int loaded = hostload(aPath.c_str(), KMAX_ENTRY_SIZE, aInput);
    if (loaded == KINPUT_OK) {
        return true;
    }
    const bool opened = loaded == KINPUT_NO_MEMORY || loaded == KINPUT_READ;
    *aError = loaded == KINPUT_TOO_LARGE
                  ? "larger than 256 MiB; skipped"
                  : std::string(opened ? "cannot be read: " : "cannot be opened: ") +
                        hostreason(aInput->iErrno);
    return false;
}

void searchfile(const fs::path& aPath, const TExtract& aExtract,
                std::atomic<std::uint64_t>* aImages, TFileResult* aResult) {
    std::string locator;
    locescape(pathtext(aPath), &locator);
    const TSearch search{&aExtract, aResult, aImages};
#ifdef KORVEL_HAVE_ARCHIVE
    if (searcharchive(search, TArchiveSource{&aPath, {}}, locator, 0)) {
        return;
    }
#endif
    TInput whole{};
    std::string error;
    if (!readfile(aPath, &whole, &error)) {
        aResult->iWarnings.push_back(TFindWarning{locator, 0, error});
        aResult->iUnreadable = true;
        return;
    }
    aResult->iBytes += whole.iSize;
    const std::span<const std::uint8_t> bytes{whole.iData.get(), whole.iSize};
#ifndef KORVEL_HAVE_ARCHIVE
    constexpr std::string_view KARCHIVE_MAGIC[] = {"PK\x03\x04", "\x1f\x8b", "7z\xbc\xaf", "Rar!"};
    for (const std::string_view magic : KARCHIVE_MAGIC) {
        if (bytes.size() >= magic.size() &&
            std::equal(magic.begin(), magic.end(), bytes.begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
            aResult->iWarnings.push_back(TFindWarning{
                locator, 0, "an archive, which this build of korvel-find cannot open"});
            aResult->iUnreadable = true;
            return;
        }
    }
#endif
    searchbuffer(search, bytes, locator, 0);
}

// The paths to search: files as given, directories walked, all sorted.
void collectpaths(const std::vector<std::string>& aArgs, std::vector<fs::path>* aPaths,
                  std::vector<std::string>* aProblems) {
    for (const std::string& arg : aArgs) {
        const fs::path root = textpath(arg);
        std::error_code failure;
        if (!fs::is_directory(root, failure)) {
            aPaths->push_back(root);
            continue;
        }
        fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied,
                                              failure);
        for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
            std::error_code kind;
            if (walk->is_regular_file(kind)) {
                aPaths->push_back(walk->path());
            }
        }
        if (failure) {
            aProblems->push_back(arg + ": " + failure.message());
        }
    }
    std::sort(aPaths->begin(), aPaths->end(),
              [](const fs::path& a, const fs::path& b) { return pathtext(a) < pathtext(b); });
}

// JSON text of bytes that are UTF-8 already (locators and name texts are).
void jsonstring(std::string_view aText, std::string* aOut) {
    aOut->push_back('"');
    for (const char c : aText) {
        if (c == '"' || c == '\\') {
            aOut->push_back('\\');
            aOut->push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            appendhex(aOut, "\\u", static_cast<unsigned char>(c), 4);
        } else {
            aOut->push_back(c);
        }
    }
    aOut->push_back('"');
}

std::string resultline(const TFound& aFound, bool aJson) {
    std::string line;
    const std::string how = findhowtext(aFound.iHow);
    if (!aJson) {
        line = aFound.iLocator + '\t' + std::to_string(aFound.iBytes) + '\t' +
               std::to_string(aFound.iLines) + '\t' + std::to_string(aFound.iSymbols) + '\t' + how +
               '\n';
        return line;
    }
    line = "{\"locator\":";
    jsonstring(aFound.iLocator, &line);
    line += ",\"bytes\":" + std::to_string(aFound.iBytes) +
            ",\"lines\":" + std::to_string(aFound.iLines) +
            ",\"symbols\":" + std::to_string(aFound.iSymbols) + ",\"how\":\"" + how + '"';
    if (!aFound.iType.empty()) {
        line += ",\"name\":";
        jsonstring(aFound.iName, &line);
        line += ",\"type\":";
        jsonstring(aFound.iType, &line);
        line += ",\"start\":" +
                (aFound.iStart < 0 ? std::string("null") : std::to_string(aFound.iStart));
        line += ",\"check\":";
        jsonstring(aFound.iCheck, &line);
    }
    line += "}\n";
    return line;
}

// The worker pool's shared state.
struct TPool {
    const std::vector<fs::path>* iPaths;
    const TExtract* iExtract;
    std::vector<TFileResult> iResults;
    std::vector<char> iDone;
    std::atomic<std::size_t> iNext{0};
    std::atomic<std::uint64_t> iImages{0};
    std::atomic<std::uint64_t> iBytes{0};
    std::mutex iLock;
    std::condition_variable iChanged;
};

void work(TPool* aPool) {
    for (;;) {
        const std::size_t index = aPool->iNext.fetch_add(1);
        if (index >= aPool->iPaths->size() || iInterrupted.load()) {
            return;
        }
        TFileResult& result = aPool->iResults[index];
        searchfile((*aPool->iPaths)[index], *aPool->iExtract, &aPool->iImages, &result);
        aPool->iBytes.fetch_add(result.iBytes);
        {
            const std::lock_guard<std::mutex> lock(aPool->iLock);
            aPool->iDone[index] = 1;
        }
        aPool->iChanged.notify_one();
    }
}

void writeout(const std::string& aText) {
    (void)std::fwrite(aText.data(), 1, aText.size(), stdout);
}

int catlocator(const std::string& aText) {
    TLocator locator;
    std::size_t column = 0;
    const int parsed = locparse(aText, &locator, &column);
    if (parsed != KLOC_OK) {
        message(aText + ":" + std::to_string(column) + ": error: " + locerrortext(parsed));
        return KEXIT_USAGE;
    }
    if (outisterminal()) {
        message("error: standard output is a terminal; redirect it to a file or a pipe");
        return KEXIT_USAGE;
    }
    const fs::path path = textpath(locator.iPath);
    TInput whole{};
    std::string error;
    std::span<const std::uint8_t> bytes;
    std::vector<std::uint8_t> entryBytes;
    std::size_t step = 0;
#ifdef KORVEL_HAVE_ARCHIVE
    // Archive entries, each opened by name inside the one before it.
    TFileResult ignored;
    for (; step < locator.iSteps.size() && locator.iSteps[step].iKind == KSTEP_ENTRY; ++step) {
        std::vector<std::uint8_t> outer = std::move(entryBytes);
        const TArchiveSource source{step == 0 ? &path : nullptr, outer};
        TArchive reader = openarchive(source, false);
        archive_entry* entry = nullptr;
        bool raw = false;
        if (!reader || archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) {
            reader = openarchive(source, true);
            raw = true;
            if (!reader || archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK ||
                archive_filter_code(reader.get(), 0) == ARCHIVE_FILTER_NONE) {
                message(aText + ": error: not an archive where '!' stands");
                return KEXIT_NONE;
            }
        }
        bool matched = false;
        do {
            const char* const name = archive_entry_pathname_utf8(entry);
            matched = raw || (name != nullptr && locator.iSteps[step].iName == name);
        } while (!matched && archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK);
        if (!matched || !readentry(reader.get(), entry, aText, &entryBytes, &ignored)) {
            message(aText + ": error: no entry " + locator.iSteps[step].iName +
                    (ignored.iWarnings.empty() ? "" : " (" + ignored.iWarnings[0].iText + ")"));
            return KEXIT_NONE;
        }
    }
#endif
    if (step == 0) {
        if (!readfile(path, &whole, &error)) {
            message(locator.iPath + ": error: " + error);
            return KEXIT_NONE;
        }
        bytes = {whole.iData.get(), whole.iSize};
    } else {
        bytes = entryBytes;
    }
    std::vector<std::uint8_t> image;
    if (!findresolve(bytes, std::span{locator.iSteps}.subspan(step), &image, &error)) {
        message(aText + ": error: " + error);
        return KEXIT_NONE;
    }
    writeout(std::string(reinterpret_cast<const char*>(image.data()), image.size()));
    return std::fflush(stdout) == 0 ? KEXIT_FOUND : KEXIT_USAGE;
}

void progressline(const TPool& aPool, std::size_t aFiles,
                  std::chrono::steady_clock::time_point aStart) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - aStart).count();
    (void)std::fprintf(stderr, "\r%zu/%zu files, %.1f MiB, %llu images, %.0f files/s\033[K", aFiles,
                       aPool.iPaths->size(),
                       static_cast<double>(aPool.iBytes.load()) / (1024.0 * 1024.0),
                       static_cast<unsigned long long>(aPool.iImages.load()),
                       seconds > 0 ? static_cast<double>(aFiles) / seconds : 0.0);
}

int search(const TOptions& aOptions) {
    std::vector<fs::path> paths;
    std::vector<std::string> problems;
    collectpaths(aOptions.iPaths, &paths, &problems);
    for (const std::string& problem : problems) {
        message("warning: " + problem);
    }
    fs::path extractDir;
    TExtract extract;
    if (aOptions.iHasExtract) {
        extractDir = textpath(aOptions.iExtract);
        std::error_code failure;
        if (!aOptions.iForce && fs::exists(extractDir / KMANIFEST, failure)) {
            return usage(pathtext(extractDir / KMANIFEST) + " exists; --force replaces it");
        }
        extract = TExtract{&extractDir, aOptions.iForce};
    }
    TPool pool;
    pool.iPaths = &paths;
    pool.iExtract = &extract;
    pool.iResults.resize(paths.size());
    pool.iDone.assign(paths.size(), 0);
    unsigned jobs = aOptions.iJobs != 0 ? aOptions.iJobs : std::thread::hardware_concurrency();
    jobs = std::clamp(jobs, 1U, KMAX_JOBS);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < jobs && i < paths.size(); ++i) {
        threads.emplace_back(work, &pool);
    }
    const bool progress = !aOptions.iQuiet && stderristerminal();
    const auto start = std::chrono::steady_clock::now();
    std::string manifest;
    std::uint64_t images = 0;
    std::uint64_t unreadable = problems.size();
    std::size_t printed = 0;
    std::size_t searched = 0;
    auto drawn = start - KPROGRESS_PERIOD;
    // Writes what one file gave, in its turn.
    const auto report = [&](TFileResult* aResult) {
        for (const TFindWarning& warning : aResult->iWarnings) {
            message(warning.iLocator + ": warning: at byte " + std::to_string(warning.iOffset) +
                    ": " + warning.iText);
        }
        for (const TFound& found : aResult->iFound) {
            writeout(resultline(found, aOptions.iJson));
            if (aOptions.iHasExtract) {
                TLocator locator;
                std::size_t column = 0;
                (void)locparse(found.iLocator, &locator, &column);
                manifest += extractpath(locator) + '\t' + resultline(found, false);
            }
        }
        images += aResult->iFound.size();
        unreadable += aResult->iUnreadable ? 1 : 0;
        ++searched;
        *aResult = TFileResult{};
    };
    while (printed < paths.size() && !iInterrupted.load()) {
        {
            std::unique_lock<std::mutex> lock(pool.iLock);
            pool.iChanged.wait_for(lock, KPROGRESS_PERIOD,
                                   [&] { return pool.iDone[printed] != 0; });
        }
        bool wrote = false;
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(pool.iLock);
                if (printed == paths.size() || pool.iDone[printed] == 0) {
                    break;
                }
            }
            if (progress && !wrote && !pool.iResults[printed].iWarnings.empty()) {
                (void)std::fputs("\r\033[K", stderr);
            }
            report(&pool.iResults[printed]);
            ++printed;
            wrote = true;
        }
        if (wrote) {
            (void)std::fflush(stdout);
        }
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - drawn >= KPROGRESS_PERIOD) {
            progressline(pool, printed, start);
            drawn = now;
        }
    }
    if (iInterrupted.load()) {
        pool.iNext.store(paths.size());
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (progress) {
        (void)std::fputs("\r\033[K", stderr);
    }
    // After an interruption, the files the threads finished still count: their
    // images may have been extracted already.
    for (std::size_t i = printed; i < paths.size(); ++i) {
        if (pool.iDone[i] != 0) {
            report(&pool.iResults[i]);
        }
    }
    if (aOptions.iHasExtract) {
        std::error_code failure;
        fs::create_directories(extractDir, failure);
        const fs::path target = extractDir / KMANIFEST;
        const int written =
            writewhole(target, std::span{reinterpret_cast<const std::uint8_t*>(manifest.data()),
                                         manifest.size()});
        if (written != KOUT_OK) {
            message(pathtext(target) + ": error: " + outfailuretext(written));
        }
    }
    if (iInterrupted.load()) {
        message("interrupted after " + std::to_string(searched) + " of " +
                std::to_string(paths.size()) + " files");
        return KEXIT_INTERRUPTED;
    }
    if (!aOptions.iQuiet || unreadable != 0) {
        const auto count = [](std::uint64_t aCount, std::string_view aOne) {
            return std::to_string(aCount) + " " + std::string(aOne) + (aCount == 1 ? "" : "s");
        };
        message(count(paths.size(), "file") + " searched, " + count(images, "image") + " found, " +
                std::to_string(unreadable) + " could not be read");
    }
    return images != 0 ? KEXIT_FOUND : KEXIT_NONE;
}

// The options, in the order of their indexes.
constexpr TCliOption KOPTIONS[] = {
    {"json", KCLI_FLAG, 0},  {"cat", KCLI_VALUE, 0},    {"extract", KCLI_VALUE, 0},
    {"force", KCLI_FLAG, 0}, {"jobs", KCLI_VALUE, 'j'}, {"quiet", KCLI_FLAG, 'q'},
};
constexpr std::size_t KOPTION_JSON = 0;
constexpr std::size_t KOPTION_CAT = 1;
constexpr std::size_t KOPTION_EXTRACT = 2;
constexpr std::size_t KOPTION_FORCE = 3;
constexpr std::size_t KOPTION_JOBS = 4;
constexpr std::size_t KOPTION_QUIET = 5;

int korvelfindmain(int argc, const THostChar* const* argv) {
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
        for (const char c : jobs->iText) {
            count = c >= '0' && c <= '9' && count <= KMAX_JOBS
                        ? count * 10 + static_cast<unsigned>(c - '0')
                        : KMAX_JOBS + 1;
        }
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
int wmain(int argc, wchar_t* argv[]) {
    return korvelfindmain(argc, argv);
}
#else
int main(int argc, char* argv[]) {
    return korvelfindmain(argc, argv);
}
#endif
