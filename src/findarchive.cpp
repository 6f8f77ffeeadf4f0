// The archive reader of korvel-find over libarchive; without libarchive no
// source is an archive.
#include "findarchive.h"

#include "host.h"
#include "locator.h"

#ifdef KORVEL_HAVE_ARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#ifdef KORVEL_HAVE_ARCHIVE

namespace {

struct TArchiveCloser {
    void operator()(archive* aArchive) const { (void)archive_read_free(aArchive); }
};
using TArchive = std::unique_ptr<archive, TArchiveCloser>;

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
// warning when it is larger, or damaged or beyond the memory left (and then
// *iUnreadable too).
bool readentry(archive* aArchive, archive_entry* aEntry, const std::string& aLocator,
               std::vector<std::uint8_t>* aBytes, const TArchiveFaults& aFaults) {
    aBytes->clear();
    if (archive_entry_size_is_set(aEntry) != 0 &&
        static_cast<std::uint64_t>(archive_entry_size(aEntry)) > KMAX_ENTRY_SIZE) {
        aFaults.iWarnings->push_back(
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
            aFaults.iWarnings->push_back(
                TFindWarning{aLocator, archiveoffset(aArchive), archiveerror(aArchive)});
            *aFaults.iUnreadable = true;
            return false;
        }
        if (aBytes->size() + static_cast<std::size_t>(got) > KMAX_ENTRY_SIZE) {
            aFaults.iWarnings->push_back(
                TFindWarning{aLocator, archiveoffset(aArchive), "expands past 256 MiB; skipped"});
            return false;
        }
        try {
            aBytes->insert(aBytes->end(), block, block + got);
        } catch (const std::bad_alloc&) {
            aBytes->clear();
            aBytes->shrink_to_fit();
            aFaults.iWarnings->push_back(
                TFindWarning{aLocator, archiveoffset(aArchive),
                             std::string("cannot be read: ") + hostreason(ENOMEM)});
            *aFaults.iUnreadable = true;
            return false;
        }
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

// Opens the source for a walk and reads its first header into aEntry and
// aResult: as an archive, else as one compressed stream (*aRaw). Null when
// it is neither.
TArchive openwalk(const TArchiveSource& aSource, archive_entry** aEntry, int* aResult, bool* aRaw) {
    TArchive reader = openarchive(aSource, false);
    *aResult = reader ? archive_read_next_header(reader.get(), aEntry) : ARCHIVE_FATAL;
    if (*aResult == ARCHIVE_OK || *aResult == ARCHIVE_WARN || *aResult == ARCHIVE_EOF) {
        return reader;
    }
    reader = openarchive(aSource, true);
    *aResult = reader ? archive_read_next_header(reader.get(), aEntry) : ARCHIVE_FATAL;
    // Raw takes any bytes; only a stream that a filter undid is an archive.
    if (!reader || *aResult != ARCHIVE_OK ||
        archive_filter_code(reader.get(), 0) == ARCHIVE_FILTER_NONE) {
        return nullptr;
    }
    *aRaw = true;
    return reader;
}

} // namespace

bool archivewalk(const TArchiveSource& aSource, const std::string& aLocator,
                 const std::atomic<bool>& aStop, const TArchiveVisit& aVisit,
                 const TArchiveFaults& aFaults) {
    archive_entry* entry = nullptr;
    int result = ARCHIVE_FATAL;
    bool raw = false;
    const TArchive reader = openwalk(aSource, &entry, &result, &raw);
    if (!reader) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    // An archive of no entries at all is one too: it has nothing to search.
    while (result == ARCHIVE_OK || result == ARCHIVE_WARN) {
        if (aStop.load()) {
            return true;
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
            const char* const path = archive_entry_pathname_utf8(entry);
            const std::string name = raw || path == nullptr ? streamname(aLocator) : path;
            std::string locator = aLocator;
            locstep(TLocStep{KSTEP_ENTRY, name, 0, 0, 0}, &locator);
            if (readentry(reader.get(), entry, locator, &bytes, aFaults)) {
                aVisit(locator, &bytes);
            }
        }
        result = archive_read_next_header(reader.get(), &entry);
    }
    if (result != ARCHIVE_EOF) {
        aFaults.iWarnings->push_back(
            TFindWarning{aLocator, archiveoffset(reader.get()), archiveerror(reader.get())});
        *aFaults.iUnreadable = true;
    }
    return true;
}

bool archiveentry(const TArchiveSource& aSource, std::string_view aName,
                  std::vector<std::uint8_t>* aBytes, std::string* aError) {
    TArchive reader = openarchive(aSource, false);
    archive_entry* entry = nullptr;
    bool raw = false;
    if (!reader || archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) {
        reader = openarchive(aSource, true);
        raw = true;
        if (!reader || archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK ||
            archive_filter_code(reader.get(), 0) == ARCHIVE_FILTER_NONE) {
            *aError = "not an archive where '!' stands";
            return false;
        }
    }
    bool matched = false;
    do {
        const char* const name = archive_entry_pathname_utf8(entry);
        matched = raw || (name != nullptr && aName == name);
    } while (!matched && archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK);
    std::vector<TFindWarning> warnings;
    bool unreadable = false;
    if (!matched ||
        !readentry(reader.get(), entry, std::string(aName), aBytes, {&warnings, &unreadable})) {
        *aError = "no entry " + std::string(aName) +
                  (warnings.empty() ? "" : " (" + warnings[0].iText + ")");
        return false;
    }
    return true;
}

#else

bool archivewalk(const TArchiveSource& /*aSource*/, const std::string& /*aLocator*/,
                 const std::atomic<bool>& /*aStop*/, const TArchiveVisit& /*aVisit*/,
                 const TArchiveFaults& /*aFaults*/) {
    return false;
}

#endif
