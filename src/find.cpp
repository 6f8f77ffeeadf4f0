/*
 * Searches a file's bytes for images and, in the other direction, fetches one image again from the
 * steps of its locator. A search first tells the kind of the bytes, then walks a tape, lists a
 * container's files and regions, or checks the bytes as one image and carves them if that fails.
 * Each level adds its step to the locator. Resolving tells the kind again at every step and
 * narrows a span to the part that the step picks, so both directions must agree on indexes, names
 * and offsets.
 */
#include "find.h"

#include "carve.h"
#include "dsk.h"
#include "filekind.h"
#include "pzx.h"
#include "snapshot.h"
#include "tape.h"
#include "tapetext.h"
#include "trdos.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace {

using TReader = int (*)(std::span<const std::uint8_t>, TContainer*);

// The container reader of each kind that has one; tapes have the tape walk.
TReader readerof(TFileKind aKind) {
    // Null is an ordinary answer: findin then checks and carves the bytes as they stand, and
    // findresolve goes on without a container. Archives and recordings end up there too.
    switch (aKind) {
    case KFILE_PZX:
        return pzxread;
    case KFILE_TRD:
        return trdread;
    case KFILE_SCL:
        return sclread;
    case KFILE_HOBETA:
        return hobetaread;
    case KFILE_DSK:
        return dskread;
    case KFILE_SNA:
        return snaread;
    case KFILE_Z80:
        return z80read;
    case KFILE_SZX:
        return szxread;
    default:
        return nullptr;
    }
}

// Goes by kind and not by filekindgroup: a PZX file is in the tape group, but pzxread reads it as
// a container.
bool istape(TFileKind aKind) {
    return aKind == KFILE_TAP || aKind == KFILE_TZX;
}

// A region's step in a locator: a bank by its name, memory and sectors by
// the offsets of the carved stretch alone.
std::string bankname(std::uint32_t aBank) {
    // Bank 5 gives "bank5". containerstep compares a step's name with this same text, so a change
    // here would leave locators already written without a match.
    return "bank" + std::to_string(aBank);
}

// The images a container names, kept so that carving does not report them
// again: neither a stretch that shares bytes with one in place (a disk's
// sectors hold its files, with the rest of their last sector after them), nor
// one with the same bytes elsewhere (a snapshot's banks repeat its memory).
using TNamed = std::vector<std::span<const std::uint8_t>>;

bool named(const TNamed& aNamed, std::span<const std::uint8_t> aBytes) {
    // std::less orders pointers into different buffers too, where a plain < between them has no
    // specified result.
    const std::less<const std::uint8_t*> before;
    return std::any_of(aNamed.begin(), aNamed.end(), [&](std::span<const std::uint8_t> aImage) {
        // Both ranges are half open, so neighbours do not overlap: an image of 50 bytes at 100
        // ends before 150, and a stretch that starts at 150 shares nothing with it.
        const bool overlap = before(aBytes.data(), aImage.data() + aImage.size()) &&
                             before(aImage.data(), aBytes.data() + aBytes.size());
        // The form with four iterators compares the lengths as well, so a stretch that merely
        // begins like a named image still counts as new.
        return overlap || std::equal(aImage.begin(), aImage.end(), aBytes.begin(), aBytes.end());
    });
}

// Carves aBytes; a hit's offset is reported from aBase on (a memory region's
// address, say).
void carvein(std::span<const std::uint8_t> aBytes, const std::string& aLocator, std::uint32_t aBase,
             TNamed* aNamed, std::vector<TFound>* aFound) {
    std::vector<TCarveHit> hits;
    carve(aBytes, &hits);
    for (const TCarveHit& hit : hits) {
        const std::span<const std::uint8_t> image = aBytes.subspan(hit.iOffset, hit.iLength);
        // The list outlives one call when the caller passes it again, so a repeat in a later file
        // or region is dropped as well. The first one found keeps its place.
        if (named(*aNamed, image)) {
            continue;
        }
        aNamed->push_back(image);
        std::string locator = aLocator;
        // With a base of 16384, a hit 100 bytes into the region is written as 16484; carvestep
        // takes the region's address off again.
        locstep(TLocStep{KSTEP_CARVE, {}, 0, aBase + hit.iOffset, hit.iLength}, &locator);
        // A carved stretch has no name, type or checksum text, and -1 stands for no start address.
        aFound->push_back(TFound{std::move(locator),
                                 hit.iLength,
                                 hit.iLines,
                                 hit.iSymbols,
                                 KHOW_CARVED,
                                 {},
                                 {},
                                 -1,
                                 {}});
    }
}

// Borrows the tape's wording by filling in only the count of bad checksums, so container files and
// tape files report them in the same words.
std::string checktext(unsigned aBadSums) {
    TTapeFile file{};
    file.iBadSums = aBadSums;
    char text[KMAX_TAPE_CHECK_TEXT] = "";
    tapechecktext(&file, text, sizeof text);
    return text;
}

void findtape(std::span<const std::uint8_t> aBytes, const std::string& aLocator,
              std::vector<TFound>* aFound, std::vector<TFindWarning>* aWarnings) {
    TTape tape{};
    TTapeFile file;
    TNamed images;
    int result = tapeopen(&tape, aBytes.data(), static_cast<std::uint32_t>(aBytes.size()));
    // The result outlives the loop: anything but KTAPE_FILE ends the walk, and the test below
    // tells a fault from a plain end. Files found before a fault stay reported.
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        if (!file.iHasData) {
            continue;
        }
        std::string locator = aLocator;
        // The index is the tape's own and not a count of the files reported, so files skipped for
        // having no data do not shift it.
        locstep(TLocStep{KSTEP_INDEX, {}, file.iIndex, 0, 0}, &locator);
        const std::span<const std::uint8_t> data = tapedata(&tape, &file);
        TCarveHit image{};
        if (!checkimage(data, false, &image)) {
            carvein(data, locator, 0, &images, aFound);
            continue;
        }
        char name[KMAX_NAME_TEXT] = "";
        char type[KMAX_TAPE_TYPE_TEXT] = "";
        char check[KMAX_TAPE_CHECK_TEXT] = "";
        if (file.iHasHeader) {
            tapenametext(&file.iHeader, name, sizeof name);
        }
        tapetypetext(&file, type, sizeof type);
        tapechecktext(&file, check, sizeof check);
        // The first header parameter is passed on as the start address for a code file alone; any
        // other file gets -1.
        const bool code = file.iHasHeader && file.iHeader.iType == KHEADER_CODE;
        aFound->push_back(TFound{std::move(locator), image.iLength, image.iLines, image.iSymbols,
                                 KHOW_TAPE, name, type, code ? file.iHeader.iParam1 : -1, check});
    }
    if (result == KTAPE_FAULT) {
        char text[KMAX_FAULT_TEXT];
        tapefaulttext(&tape.iFault, text, sizeof text);
        aWarnings->push_back(TFindWarning{aLocator, tape.iFault.iOffset, text});
    }
}

void findcontainer(TReader aReader, std::span<const std::uint8_t> aBytes,
                   const std::string& aLocator, std::vector<TFound>* aFound,
                   std::vector<TFindWarning>* aWarnings) {
    TContainer container;
    containerclear(&container);
    (void)aReader(aBytes, &container);
    TNamed images;
    // The files come before the regions: their bytes must be in the list of named images by the
    // time the regions are carved, or a disk's files would be reported a second time as carved
    // stretches.
    for (const TContainerEntry& entry : container.iEntries) {
        const std::span<const std::uint8_t> data = containerdata(&container, aBytes, entry);
        std::string locator = aLocator;
        locstep(TLocStep{KSTEP_INDEX, {}, entry.iIndex, 0, 0}, &locator);
        TCarveHit image{};
        if (!checkimage(data, false, &image)) {
            // A disk's sectors are carved whole below; a file elsewhere here.
            if (container.iRegions.empty()) {
                carvein(data, locator, 0, &images, aFound);
            }
            continue;
        }
        // The whole data of the file is kept, not just the image's length, so a carved stretch
        // that touches any part of it is dropped.
        images.push_back(data);
        char name[KMAX_ENTRY_NAME_TEXT] = "";
        containernametext(entry, name, sizeof name);
        aFound->push_back(TFound{std::move(locator), image.iLength, image.iLines, image.iSymbols,
                                 entry.iHow, name, entry.iType, entry.iHasStart ? entry.iStart : -1,
                                 entry.iChecked ? checktext(entry.iBadSums) : std::string()});
    }
    for (const TContainerRegion& region : container.iRegions) {
        const std::span<const std::uint8_t> data = containerregion(&container, aBytes, region);
        std::string locator = aLocator;
        std::uint32_t base = 0;
        // A bank gets a step of its own and its offsets count from its first byte. Memory gets no
        // step; its address goes into the offset instead.
        if (region.iKind == KREGION_BANK) {
            locstep(TLocStep{KSTEP_NAME, bankname(region.iBank), 0, 0, 0}, &locator);
        } else if (region.iKind == KREGION_MEMORY) {
            base = region.iAddress;
        }
        carvein(data, locator, base, &images, aFound);
    }
    // Damage adds a warning after the results, so what the reader did list is still reported.
    if (container.iResult == KCONTAINER_DAMAGED) {
        aWarnings->push_back(
            TFindWarning{aLocator, container.iDamage.iOffset, container.iDamage.iWhat});
    }
}

} // namespace

// aHow is used as an index unchecked and must lie between 0 and KHOW_CARVED. The assertion guards
// the number of texts, not their order.
const char* findhowtext(int aHow) {
    constexpr const char* KHOW_TEXTS[] = {"file", "tape", "disk", "deleted", "carved"};
    static_assert(std::size(KHOW_TEXTS) == KHOW_CARVED + 1);
    return KHOW_TEXTS[aHow];
}

void findin(std::span<const std::uint8_t> aBytes, const std::string& aLocator,
            std::vector<TFound>* aFound, std::vector<TFindWarning>* aWarnings) {
    const TFileKind kind = filekind(aBytes);
    if (istape(kind)) {
        findtape(aBytes, aLocator, aFound, aWarnings);
        return;
    }
    if (const TReader reader = readerof(kind)) {
        findcontainer(reader, aBytes, aLocator, aFound, aWarnings);
        return;
    }
    TCarveHit image{};
    // An image that fills the file keeps the locator it was given; with no steps, findresolve
    // returns all the bytes.
    if (checkimage(aBytes, true, &image)) {
        aFound->push_back(TFound{
            aLocator, image.iLength, image.iLines, image.iSymbols, KHOW_FILE, {}, {}, -1, {}});
        return;
    }
    // Starts empty, yet is still needed: carvein uses it to drop hits that overlap or repeat
    // earlier ones.
    TNamed none;
    carvein(aBytes, aLocator, 0, &none, aFound);
}

namespace {

// A carved stretch: inside the memory region of the container (a snapshot's
// memory, a disk's sectors) that the offset falls in, else in the bytes.
bool carvestep(const TLocStep& aStep, const TContainer* aContainer,
               std::span<const std::uint8_t>* aBytes, std::string* aError) {
    std::uint64_t offset = aStep.iOffset;
    std::span<const std::uint8_t> space = *aBytes;
    if (aContainer != nullptr) {
        for (const TContainerRegion& region : aContainer->iRegions) {
            // Banks are passed over because their stretches come after a name step, which has
            // already narrowed the bytes. An offset below every other region's address is taken
            // from the start of the bytes.
            if (region.iKind != KREGION_BANK && offset >= region.iAddress) {
                space = containerregion(aContainer, *aBytes, region);
                offset -= region.iAddress;
                break;
            }
        }
    }
    // The offset is tested first so that the subtraction cannot wrap. In 100 bytes at offset 90, a
    // length of 10 fits and 11 does not.
    if (offset > space.size() || aStep.iLength > space.size() - offset) {
        *aError = "the carved stretch lies past the end of its bytes";
        return false;
    }
    // Checked above to fit in the span, so in its size type too.
    *aBytes = space.subspan(static_cast<std::size_t>(offset), aStep.iLength);
    return true;
}

// A container's file by number or name, or a snapshot's bank by name.
bool containerstep(const TLocStep& aStep, const TContainer* aContainer,
                   std::span<const std::uint8_t>* aBytes, std::string* aError) {
    for (const TContainerEntry& entry : aContainer->iEntries) {
        char name[KMAX_ENTRY_NAME_TEXT] = "";
        containernametext(entry, name, sizeof name);
        // An index step compares numbers, any other step names. Of several files with the same
        // name the first is taken.
        if (aStep.iKind == KSTEP_INDEX ? entry.iIndex == aStep.iIndex : aStep.iName == name) {
            *aBytes = containerdata(aContainer, *aBytes, entry);
            return true;
        }
    }
    for (const TContainerRegion& region : aContainer->iRegions) {
        // Banks are tried after the files, so a file that bears a bank's name would win.
        if (region.iKind == KREGION_BANK && aStep.iKind == KSTEP_NAME &&
            aStep.iName == bankname(region.iBank)) {
            *aBytes = containerregion(aContainer, *aBytes, region);
            return true;
        }
    }
    *aError = "the container holds no such file";
    return false;
}

// A tape's file by number or name, which must have data.
bool tapestep(const TLocStep& aStep, std::span<const std::uint8_t>* aBytes, std::string* aError) {
    TTape tape{};
    TTapeFile file;
    (void)tapeopen(&tape, aBytes->data(), static_cast<std::uint32_t>(aBytes->size()));
    const TTapeWhich which{aStep.iKind == KSTEP_INDEX ? KFIND_INDEX : KFIND_NAME, aStep.iIndex,
                           aStep.iName};
    const int result = tapefind(&tape, &which, &file);
    // A file without data is refused here just as findtape leaves it out.
    if (result != KTAPE_FILE || !file.iHasData) {
        *aError = result == KTAPE_FAULT ? "the tape is damaged before that file"
                                        : "the tape holds no such file with data";
        return false;
    }
    *aBytes = tapedata(&tape, &file);
    return true;
}

} // namespace

bool findresolve(std::span<const std::uint8_t> aBytes, std::span<const TLocStep> aSteps,
                 std::vector<std::uint8_t>* aImage, std::string* aError) {
    // Each container read on the way keeps the bytes the next step stands in.
    std::vector<TContainer> containers;
    // Each step adds at most one container, so the vector never reallocates and never moves a
    // container that the current bytes may point into.
    containers.reserve(aSteps.size());
    std::span<const std::uint8_t> bytes = aBytes;
    for (const TLocStep& step : aSteps) {
        const TFileKind kind = filekind(bytes);
        const TReader reader = readerof(kind);
        TContainer* container = nullptr;
        if (reader != nullptr) {
            container = &containers.emplace_back();
            containerclear(container);
            (void)reader(bytes, container);
        }
        bool stepped = false;
        // Carving is tested first because it works with or without a container; the other steps
        // need a container or a tape.
        if (step.iKind == KSTEP_CARVE) {
            stepped = carvestep(step, container, &bytes, aError);
        } else if (step.iKind == KSTEP_ENTRY) {
            *aError = "an archive entry inside bytes that are no archive";
        } else if (container != nullptr) {
            stepped = containerstep(step, container, &bytes, aError);
        } else if (!istape(kind)) {
            *aError = "a file number or name inside bytes that are no tape, disk or snapshot";
        } else {
            stepped = tapestep(step, &bytes, aError);
        }
        if (!stepped) {
            return false;
        }
    }
    // Copied out because the span may point into a container that is destroyed on return. On
    // failure aImage is left as it was.
    aImage->assign(bytes.begin(), bytes.end());
    return true;
}
