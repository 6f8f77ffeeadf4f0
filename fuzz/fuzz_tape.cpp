// Fuzz target: arbitrary bytes given to the tape walk as korvel-tape gives a
// loaded file, through the same library the program links.
//
// What it defends, for any input:
// - no read outside the tape and no write outside any buffer (the tape is
//   copied into an allocation of exactly its size; ASan and UBSan watch);
// - no crash, no uncaught exception, no broken assertion and no hang: the
//   walk reports at most one file for each byte and then ends or faults, and
//   keeps giving that result;
// - every file lies inside the tape: numbered 1, 2, ..., each starting after
//   the one before, its data block after its header, its flag before its data
//   and its checksum after it, all before the tape's end;
// - each file's flag, checksums and verdicts are those of its bytes, worked
//   out here again, and its container verdict is checksource's;
// - a fault lies past the last file and inside the tape, and its text, the
//   list lines and the names stay inside their rooms;
// - finding a file by its number gives the file the walk gave;
// - the data of the first file, wrapped in a .tap, reads back as one code
//   file of those bytes with both checksums right;
// - the first file with data, replaced by other bytes, reads back as those
//   bytes with both checksums right, the tape as many files as before, and
//   every byte before its first block as it was but a select block's length
//   word that the walk read by its entries;
// - the file's kind is told without a read outside it, and only a .tap
//   chain that is no .tzx opens as a .tap.
//
// What it does not defend: that the tape formats are read as other programs
// read them (the tapeconv and tzxlist tests judge that), the program's files
// and messages, and tapes larger than libFuzzer's input size.
#include "filekind.h"
#include "image.h"
#include "tape.h"
#include "tapetext.h"
#include "tapewrite.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

[[noreturn]] void broken(const char* aWhat, std::uint32_t aValue) {
    (void)std::fprintf(stderr, "korvel_fuzz_tape: %s (%lu)\n", aWhat,
                       static_cast<unsigned long>(aValue));
    std::abort();
}

void check(bool aHolds, const char* aWhat, std::uint32_t aValue = 0) {
    if (!aHolds) {
        broken(aWhat, aValue);
    }
}

// A text that fills at most aRoom bytes, its terminator included.
void fits(const char* aText, std::size_t aRoom, const char* aWhat) {
    check(std::memchr(aText, '\0', aRoom) != nullptr, aWhat);
}

// A header's block as worked out here: its flag after a .tap block's length
// word, or after the fixed part of the .tzx block that carries it; then the
// 17 bytes and the checksum. Its fields and verdict must be the walk's.
void checkheader(const std::vector<std::uint8_t>& aTape, int aFormat, const TTapeFile& aFile) {
    std::uint64_t flag = std::uint64_t{aFile.iOffset} + 2;
    if (aFormat == KTAPE_TZX) {
        const std::uint8_t id = aTape[aFile.iOffset];
        check(id == 0x10 || id == 0x11 || id == 0x14, "header in a block of no data", id);
        flag = aFile.iOffset + 1 + (id == 0x10 ? 4U : id == 0x11 ? 18U : 10U);
    }
    check(flag + KHEADER_SIZE + 1 < aTape.size(), "header past the end", aFile.iIndex);
    const std::uint8_t* const p = aTape.data() + flag;
    check(p[0] == KFLAG_HEADER, "header of another flag", aFile.iIndex);
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i <= KHEADER_SIZE; ++i) {
        sum ^= p[i];
    }
    const TTapeHeader& header = aFile.iHeader;
    check(header.iType == p[1] && std::memcmp(header.iName, p + 2, KHEADER_NAME_SIZE) == 0 &&
              header.iLength == p[12] + 256U * p[13] && header.iParam1 == p[14] + 256U * p[15] &&
              header.iParam2 == p[16] + 256U * p[17],
          "header fields", aFile.iIndex);
    check(((aFile.iBadSums & KSUM_BAD_HEADER) != 0) == (sum != p[KHEADER_SIZE + 1]),
          "header verdict", aFile.iIndex);
    check(!aFile.iHasData || flag + KHEADER_SIZE + 2 <= aFile.iBlock, "data inside its header",
          aFile.iIndex);
}

void checkfile(const std::vector<std::uint8_t>& aTape, int aFormat, const TTapeFile& aFile) {
    const std::uint64_t size = aTape.size();
    check(aFile.iOffset < size, "file starts past the end", aFile.iIndex);
    if (aFile.iHasHeader) {
        checkheader(aTape, aFormat, aFile);
    } else {
        check((aFile.iBadSums & KSUM_BAD_HEADER) == 0, "header verdict without a header",
              aFile.iIndex);
    }
    if (aFile.iHasData) {
        check(aFile.iOffset <= aFile.iBlock, "data block before its header", aFile.iIndex);
        check(!aFile.iHasHeader || aFile.iOffset < aFile.iBlock, "header and data at one offset",
              aFile.iIndex);
        check(aFile.iBlock < aFile.iData, "data before its block", aFile.iIndex);
        // The flag before the data and the checksum after it, inside the tape.
        check(std::uint64_t{aFile.iData} + aFile.iLength < size, "data past the end", aFile.iIndex);
        const std::uint8_t* const flag = aTape.data() + aFile.iData - 1;
        check(*flag == aFile.iFlag, "flag is not the byte before the data", aFile.iIndex);
        std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i <= aFile.iLength; ++i) {
            sum ^= flag[i];
        }
        const std::uint8_t stored = flag[aFile.iLength + 1];
        check(aFile.iSumStored == stored && aFile.iSumComputed == sum, "checksums", aFile.iIndex);
        check(((aFile.iBadSums & KSUM_BAD_DATA) != 0) == (sum != stored), "data verdict",
              aFile.iIndex);
        TSourceLayout layout{};
        check(aFile.iSource == (checksource(flag + 1, aFile.iLength, &layout) == KSOURCE_OK),
              "container verdict", aFile.iIndex);
        const unsigned misfits = !aFile.iHasHeader
                                     ? 0U
                                     : (aFile.iHeader.iLength != aFile.iLength ? KFIT_LENGTH : 0U) |
                                           (aFile.iFlag != KFLAG_DATA ? KFIT_FLAG : 0U);
        check(aFile.iMisfits == misfits, "misfit verdict", aFile.iIndex);
    } else {
        check(aFile.iHasHeader, "a file of neither header nor data", aFile.iIndex);
        check((aFile.iBadSums & KSUM_BAD_DATA) == 0 && !aFile.iSource, "verdicts without data",
              aFile.iIndex);
    }
    char line[KMAX_LIST_LINE];
    tapelistline(&aFile, line, sizeof line);
    fits(line, sizeof line, "list line");
    check(std::strlen(line) + 1 < sizeof line, "list line cut at its room", aFile.iIndex);
    if (aFile.iHasHeader) {
        char name[KMAX_NAME_TEXT];
        tapenametext(&aFile.iHeader, name, sizeof name);
        fits(name, sizeof name, "name text");
        check(tapenamematches(&aFile.iHeader, name), "name does not match its own text");
    }
}

// Wraps aData and reads the tape back.
void checkwrap(std::span<const std::uint8_t> aData) {
    std::vector<std::uint8_t> tape(aData.size() + KWRAP_EXTRA);
    const int wrapped = tapewrap(aData, "fuzz", 0, tape);
    if (aData.size() > KMAX_WRAP_SIZE) {
        check(wrapped == KWRAP_TOO_LARGE, "oversized data wrapped");
        return;
    }
    check(wrapped == KWRAP_OK, "wrap refused", static_cast<std::uint32_t>(wrapped));
    TTape walk{};
    TTapeFile file{};
    check(tapeopen(&walk, tape.data(), static_cast<std::uint32_t>(tape.size())) == KTAPE_FILE,
          "wrapped tape does not open");
    check(tapenext(&walk, &file) == KTAPE_FILE, "wrapped tape holds no file");
    const std::span<const std::uint8_t> back = tapedata(&walk, &file);
    check(file.iHasHeader && file.iHeader.iType == KHEADER_CODE && file.iBadSums == 0 &&
              back.size() == aData.size() &&
              (aData.empty() || std::memcmp(back.data(), aData.data(), aData.size()) == 0),
          "wrapped data does not read back");
    check(tapenext(&walk, &file) == KTAPE_END, "wrapped tape holds more than one file");
}

// Keeps the offset of each select block that the walk read by its entries.
void keepselect(void* aContext, const TTapeFault* aNote) {
    if (aNote->iKind == KNOTE_SELECT_LENGTH) {
        static_cast<std::vector<std::uint32_t>*>(aContext)->push_back(aNote->iOffset);
    }
}

// Replaces the first file with data by aNew and walks the result.
void checkreplace(const std::vector<std::uint8_t>& aTape, const std::vector<TTapeFile>& aFiles,
                  std::span<const std::uint8_t> aNew) {
    const TTapeFile* first = nullptr;
    for (const TTapeFile& file : aFiles) {
        if (file.iHasData && first == nullptr) {
            first = &file;
        }
    }
    if (first == nullptr) {
        return;
    }
    const TTapeChange change{aNew, false, {}, false, 0};
    TTape walk{};
    walk.iNote = keepselect;
    std::vector<std::uint32_t> selects;
    walk.iNoteContext = &selects;
    TTapeFile found{};
    std::vector<std::uint8_t> out;
    const int replaced = tapereplace(aTape, first->iIndex, &change, &walk, &found, &out);
    if (replaced != KREPLACE_OK) {
        check(replaced == KREPLACE_PAST_MEMORY, "replace refused",
              static_cast<std::uint32_t>(replaced));
        return;
    }
    // Before the file only a select block's length word may change.
    for (std::uint32_t at = 0; at < first->iOffset; ++at) {
        if (out[at] != aTape[at]) {
            bool inword = false;
            for (const std::uint32_t select : selects) {
                inword = inword || at == select + 1 || at == select + 2;
            }
            check(inword, "bytes before the file changed", at);
        }
    }
    TTape again{};
    TTapeFile file{};
    std::uint32_t count = 0;
    int result = tapeopen(&again, out.data(), static_cast<std::uint32_t>(out.size()));
    while (result == KTAPE_FILE && (result = tapenext(&again, &file)) == KTAPE_FILE) {
        ++count;
        if (file.iIndex == first->iIndex) {
            check(file.iHasData, "replaced file lost its data", file.iIndex);
            const std::span<const std::uint8_t> back = tapedata(&again, &file);
            check(back.size() == aNew.size() &&
                      (aNew.empty() || std::memcmp(back.data(), aNew.data(), aNew.size()) == 0) &&
                      file.iBadSums == 0 && (file.iMisfits & KFIT_LENGTH) == 0,
                  "replaced data does not read back", file.iIndex);
        }
    }
    check(count >= aFiles.size(), "files lost by a replace", count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    if (aSize > KMAX_TAPE_SIZE) {
        return 0;
    }
    const std::vector<std::uint8_t> copy(aData, aData + aSize);
    const auto size = static_cast<std::uint32_t>(aSize);
    const TFileKind kind = filekind(copy);
    check(kind < KFILE_KIND_COUNT && filekindname(kind) != nullptr, "file kind",
          static_cast<std::uint32_t>(kind));
    TTape tape{};
    int result = tapeopen(&tape, copy.data(), size);
    check(result != KTAPE_FILE || tape.iFormat == KTAPE_TZX || kind == KFILE_TAP,
          "a walk of no .tap chain");
    TTapeFile file{};
    std::vector<TTapeFile> files;
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        check(file.iIndex == files.size() + 1, "files out of order", file.iIndex);
        check(files.empty() || files.back().iOffset < file.iOffset, "file before the one before",
              file.iIndex);
        check(files.size() < size, "more files than bytes", file.iIndex);
        checkfile(copy, tape.iFormat, file);
        files.push_back(file);
    }
    check(result == KTAPE_END || result == KTAPE_FAULT, "walk result",
          static_cast<std::uint32_t>(result));
    check(tapenext(&tape, &file) == result, "walk result changed");
    if (result == KTAPE_FAULT) {
        check(tape.iFault.iKind != KFAULT_NONE && tape.iFault.iOffset <= size, "fault offset",
              tape.iFault.iOffset);
        check(files.empty() || files.back().iOffset < tape.iFault.iOffset,
              "fault before the last file", tape.iFault.iOffset);
        char text[KMAX_FAULT_TEXT];
        tapefaulttext(&tape.iFault, text, sizeof text);
        fits(text, sizeof text, "fault text");
        check(std::strlen(text) + 1 < sizeof text, "fault text cut at its room");
    }

    // The first, a middle and the last file: finding each walks the tape
    // again from its start.
    const std::size_t count = files.size();
    for (const std::size_t i : {std::size_t{0}, count / 2, count - 1}) {
        if (i >= count) {
            continue;
        }
        const TTapeFile& each = files[i];
        TTape again{};
        TTapeFile found{};
        const TTapeWhich which{KFIND_INDEX, each.iIndex, {}};
        (void)tapeopen(&again, copy.data(), size);
        check(tapefind(&again, &which, &found) == KTAPE_FILE && found.iOffset == each.iOffset &&
                  found.iData == each.iData && found.iLength == each.iLength,
              "found by its number otherwise", each.iIndex);
    }

    if (!files.empty() && files.front().iHasData) {
        checkwrap(tapedata(&tape, &files.front()));
    } else {
        checkwrap({copy.data(), copy.size()});
    }
    // Five bytes: too many for a header, few enough for any block.
    constexpr std::uint8_t KNEW[] = {0x00, 0x00, 0xFE, 0x02, 0x01};
    checkreplace(copy, files, KNEW);
    return 0;
}
