// Fuzz target: arbitrary bytes given to the carver and to the search of one
// buffer as korvel-find gives a file, and read as a locator, through the same
// library the program links.
//
// What it defends, for any input:
// - no read outside the bytes and no write outside any buffer (the input is
//   copied into an allocation of exactly its size; ASan and UBSan watch);
// - no crash, no uncaught exception, no broken assertion and no hang;
// - every carved hit lies inside the bytes, in ascending offsets, none inside
//   another, and each one's bytes pass the carving rules as a whole image
//   with the same lines and symbols;
// - every image the search reports is what its locator reads back: the same
//   number of bytes, and an image by the container check; its name's bytes
//   fit a tape header's name as they are, without the padding;
// - a locator that reads is written back as text that reads to the same
//   steps, and the input taken as a name is escaped into a locator that reads
//   back as that name.
//
// What it does not defend: that a hit is a real source (the false-hit figure
// is a benchmark), archives (libarchive's), and inputs larger than libFuzzer's
// input size.
#include "carve.h"
#include "find.h"
#include "image.h"
#include "locator.h"
#include "tape.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void broken(const char* aWhat) {
    (void)std::fprintf(stderr, "korvel_fuzz_find: %s\n", aWhat);
    std::abort();
}

void checkcarve(std::span<const std::uint8_t> aBytes) {
    std::vector<TCarveHit> hits;
    carve(aBytes, &hits);
    std::uint64_t lastEnd = 0;
    std::uint64_t lastStart = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const TCarveHit& hit = hits[i];
        const std::uint64_t end = std::uint64_t{hit.iOffset} + hit.iLength;
        if (end > aBytes.size() || hit.iLength == 0) {
            broken("a hit past the end of the bytes");
        }
        if (i > 0 && (hit.iOffset < lastStart || end <= lastEnd)) {
            broken("hits out of order, or one inside another");
        }
        TCarveHit whole{};
        if (!checkimage(aBytes.subspan(hit.iOffset, hit.iLength), true, &whole) ||
            whole.iLines != hit.iLines || whole.iSymbols != hit.iSymbols) {
            broken("a hit that is no image by the rules");
        }
        lastStart = hit.iOffset;
        lastEnd = end;
    }
}

void checksearch(std::span<const std::uint8_t> aBytes) {
    std::vector<TFound> found;
    std::vector<TFindWarning> warnings;
    findin(aBytes, "f", &found, &warnings);
    for (const TFound& image : found) {
        TLocator locator;
        std::size_t column = 0;
        if (locparse(image.iLocator, &locator, &column) != KLOC_OK || locator.iPath != "f") {
            broken("a locator the search wrote does not read");
        }
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!findresolve(aBytes, locator.iSteps, &bytes, &error) || bytes.size() != image.iBytes) {
            broken("a locator does not read back its image");
        }
        TSourceLayout layout{};
        if (checksource(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &layout) !=
            KSOURCE_OK) {
            broken("a reported image fails the container check");
        }
        if (image.iNameBytes.size() > KHEADER_NAME_SIZE || image.iNameBytes.ends_with(' ')) {
            broken("a name's bytes that a tape header cannot hold as they are");
        }
    }
}

void checklocator(std::string_view aText) {
    TLocator locator;
    std::size_t column = 0;
    const int parsed = locparse(aText, &locator, &column);
    if (parsed == KLOC_OK) {
        TLocator again;
        if (locparse(locformat(locator), &again, &column) != KLOC_OK || !locequal(locator, again)) {
            broken("a locator written back reads otherwise");
        }
    } else if (column == 0 || column > aText.size() + 1) {
        broken("a fault's column outside the text");
    }
    if (!aText.empty()) {
        const TLocator named{std::string(aText),
                             {TLocStep{KSTEP_NAME, std::string(aText), 0, 0, 0}}};
        TLocator back;
        if (locparse(locformat(named), &back, &column) != KLOC_OK || !locequal(named, back)) {
            broken("an escaped name does not read back");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    const std::vector<std::uint8_t> bytes(aData, aData + aSize);
    checkcarve(bytes);
    checksearch(bytes);
    checklocator({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return 0;
}
