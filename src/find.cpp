#include "find.h"

#include "carve.h"
#include "tape.h"

namespace {

// A buffer is a tape when it starts as a .tzx does, or walks as a .tap to its
// very end with at least one file.
bool istape(std::span<const std::uint8_t> aBytes) {
    if (aBytes.size() > KMAX_TAPE_SIZE) {
        return false;
    }
    TTape tape;
    if (tapeopen(&tape, aBytes.data(), static_cast<std::uint32_t>(aBytes.size())) != KTAPE_FILE) {
        return tape.iFormat == KTAPE_TZX;
    }
    if (tape.iFormat == KTAPE_TZX) {
        return true;
    }
    TTapeFile file;
    int result = KTAPE_FILE;
    std::uint32_t files = 0;
    while ((result = tapenext(&tape, &file)) == KTAPE_FILE) {
        ++files;
    }
    return result == KTAPE_END && files != 0;
}

void carvein(std::span<const std::uint8_t> aBytes, const std::string& aLocator,
             std::vector<TFound>* aFound) {
    std::vector<TCarveHit> hits;
    carve(aBytes, &hits);
    for (const TCarveHit& hit : hits) {
        std::string locator = aLocator;
        locstep(TLocStep{KSTEP_CARVE, {}, 0, hit.iOffset, hit.iLength}, &locator);
        aFound->push_back(TFound{std::move(locator), hit.iLength, hit.iLines, hit.iSymbols,
                                 KHOW_CARVED, {}, {}, -1, {}});
    }
}

void findtape(std::span<const std::uint8_t> aBytes, const std::string& aLocator,
              std::vector<TFound>* aFound, std::vector<TFindWarning>* aWarnings) {
    TTape tape;
    TTapeFile file;
    int result = tapeopen(&tape, aBytes.data(), static_cast<std::uint32_t>(aBytes.size()));
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        if (!file.iHasData) {
            continue;
        }
        std::string locator = aLocator;
        locstep(TLocStep{KSTEP_INDEX, {}, file.iIndex, 0, 0}, &locator);
        const std::span<const std::uint8_t> data = tapedata(&tape, &file);
        TCarveHit image{};
        if (!checkimage(data, false, &image)) {
            carvein(data, locator, aFound);
            continue;
        }
        char name[KMAX_NAME_TEXT] = "";
        char type[KMAX_TAPE_TYPE_TEXT] = "";
        if (file.iHasHeader) {
            tapenametext(&file.iHeader, name, sizeof name);
        }
        tapetypetext(&file, type, sizeof type);
        const bool code = file.iHasHeader && file.iHeader.iType == KHEADER_CODE;
        aFound->push_back(TFound{std::move(locator), image.iLength, image.iLines, image.iSymbols,
                                 KHOW_TAPE, name, type, code ? file.iHeader.iParam1 : -1,
                                 tapechecktext(file.iBadSums)});
    }
    if (result == KTAPE_FAULT) {
        char text[KMAX_FAULT_TEXT];
        tapefaulttext(&tape.iFault, text, sizeof text);
        aWarnings->push_back(TFindWarning{aLocator, tape.iFault.iOffset, text});
    }
}

} // namespace

const char* findhowtext(int aHow) {
    constexpr const char* KHOW_TEXTS[] = {"file", "tape", "disk", "deleted", "carved"};
    return KHOW_TEXTS[aHow];
}

void findin(std::span<const std::uint8_t> aBytes, const std::string& aLocator,
            std::vector<TFound>* aFound, std::vector<TFindWarning>* aWarnings) {
    if (istape(aBytes)) {
        findtape(aBytes, aLocator, aFound, aWarnings);
        return;
    }
    TCarveHit image{};
    if (checkimage(aBytes, true, &image)) {
        aFound->push_back(TFound{aLocator, image.iLength, image.iLines, image.iSymbols, KHOW_FILE,
                                 {}, {}, -1, {}});
        return;
    }
    carvein(aBytes, aLocator, aFound);
}

bool findresolve(std::span<const std::uint8_t> aBytes, std::span<const TLocStep> aSteps,
                 std::span<const std::uint8_t>* aImage, std::string* aError) {
    std::span<const std::uint8_t> bytes = aBytes;
    for (const TLocStep& step : aSteps) {
        if (step.iKind == KSTEP_CARVE) {
            if (step.iOffset > bytes.size() || step.iLength > bytes.size() - step.iOffset) {
                *aError = "the carved stretch lies past the end of its bytes";
                return false;
            }
            bytes = bytes.subspan(step.iOffset, step.iLength);
            continue;
        }
        if (step.iKind == KSTEP_ENTRY) {
            *aError = "an archive entry inside bytes that are no archive";
            return false;
        }
        if (!istape(bytes)) {
            *aError = "a file number or name inside bytes that are no tape";
            return false;
        }
        TTape tape;
        TTapeFile file;
        (void)tapeopen(&tape, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        const TTapeWhich which{step.iKind == KSTEP_INDEX ? KFIND_INDEX : KFIND_NAME, step.iIndex,
                               step.iName};
        const int result = tapefind(&tape, &which, &file);
        if (result != KTAPE_FILE || !file.iHasData) {
            *aError = result == KTAPE_FAULT ? "the tape is damaged before that file"
                                            : "the tape holds no such file with data";
            return false;
        }
        bytes = tapedata(&tape, &file);
    }
    *aImage = bytes;
    return true;
}
