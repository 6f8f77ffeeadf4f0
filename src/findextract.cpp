/*
 * Turns the images found in one buffer into files, each at a path built from its locator, and
 * writes the manifest by the same route. extractfound parses each locator back into steps, has
 * findresolve take the image out of the buffer again, and asks extractpath for the target. Images
 * and manifest both end in writewhole, which holds iWriteLock for the whole of a write. An image
 * that fails costs a warning, and the loop goes on to the next.
 */
#include "findextract.h"

#include "host.h"
#include "outfile.h"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view KIMAGE_SUFFIX = ".zeb";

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

// Splits at either kind of slash: "/a//b.tap" gives an empty part, "a", an empty part and "b.tap",
// and so "a/b.tap". When no slash is left the end of the text stands in for one, which puts from
// past the size and ends the loop.
void safeparts(std::string_view aText, std::string* aOut) {
    std::size_t from = 0;
    while (from <= aText.size()) {
        const std::size_t slash = std::min(aText.find_first_of("/\\", from), aText.size());
        safepart(aText.substr(from, slash - from), aOut);
        from = slash + 1;
    }
}

std::mutex iWriteLock;

// Writes a file whole through outfile; a KOUT_ result.
int writewhole(const fs::path& aPath, std::span<const std::uint8_t> aBytes) {
    const std::lock_guard<std::mutex> lock(iWriteLock);
    TOutFile out;
    int result = outbegin(aPath.c_str(), &out);
    if (result == KOUT_OK) {
        result = outwrite(&out, aBytes);
    }
    // Commits only what was written whole; otherwise the first failing step's result is returned.
    if (result == KOUT_OK) {
        result = outcommit(&out);
    }
    return result;
}

} // namespace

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
            // The text must hold at least one character: its first is dropped, and substr(1)
            // throws on an empty string.
            locstep(step, &text);
            safepart("at-" + text.substr(1), &path);
            break;
        }
        }
    }
    if (path.empty()) {
        path = "image";
    }
    // The suffix is added, not swapped for an extension: games/foo.tap with index 2 gives
    // games/foo.tap/2.zeb.
    return path + std::string(KIMAGE_SUFFIX);
}

void extractfound(const TExtract& aExtract, std::span<const std::uint8_t> aBytes,
                  const std::vector<TFound>& aFound, std::size_t aFirst,
                  std::vector<TFindWarning>* aWarnings) {
    // Images before aFirst came from other buffers, so their steps would not resolve in aBytes.
    for (std::size_t i = aFirst; i < aFound.size(); ++i) {
        TLocator locator;
        std::size_t column = 0;
        (void)locparse(aFound[i].iLocator, &locator, &column);
        // The steps below this buffer: the last archive entry's, or the file's.
        std::size_t inside = locator.iSteps.size();
        // Steps of entry, entry, index stop this at 2, leaving findresolve the index alone; with
        // no entry step it reaches 0 and all steps are passed.
        while (inside > 0 && locator.iSteps[inside - 1].iKind != KSTEP_ENTRY) {
            --inside;
        }
        std::vector<std::uint8_t> image;
        std::string error;
        if (!findresolve(aBytes, std::span{locator.iSteps}.subspan(inside), &image, &error)) {
            aWarnings->push_back(TFindWarning{aFound[i].iLocator, 0, error});
            continue;
        }
        const fs::path target = *aExtract.iDir / hostbytespath(extractpath(locator));
        std::error_code failure;
        if (!aExtract.iForce && fs::exists(target, failure)) {
            aWarnings->push_back(TFindWarning{aFound[i].iLocator, 0,
                                              hostpathbytes(target) + " exists; not replaced"});
            continue;
        }
        fs::create_directories(target.parent_path(), failure);
        const int written = writewhole(target, image);
        if (written != KOUT_OK) {
            aWarnings->push_back(TFindWarning{
                aFound[i].iLocator, 0, hostpathbytes(target) + ": " + outfailuretext(written)});
        }
    }
}

int writemanifest(const fs::path& aDir, std::string_view aText) {
    std::error_code failure;
    fs::create_directories(aDir, failure);
    return writewhole(aDir / KMANIFEST,
                      std::span{reinterpret_cast<const std::uint8_t*>(aText.data()), aText.size()});
}
