// The texts of tapes: faults and notes, checksum warnings, and the list of a
// tape's files with its columns.
#include "tapetext.h"

#include "filekind.h"

#include <cstdio>
#include <cstring>

namespace {

// Appends to aStr as snprintf would at its end; the text stays terminated and
// is cut at the room's end.
void append(char* aStr, std::size_t aStrMaxSize, const char* aText) {
    // aStr has to hold terminated text within its room already, or the subtraction for the room
    // left would wrap.
    const std::size_t used = std::strlen(aStr);
    (void)std::snprintf(aStr + used, aStrMaxSize - used, "%s", aText);
}

// Column widths of the list: the widest value of each, a name without escapes,
// and for N, OFFSET and LENGTH the widths of the common tapes; a wider value
// pushes the rest of its line on.
constexpr int KLIST_N = 4;      // 9999 files
// Serves both the OFFSET and the DATA column.
constexpr int KLIST_OFFSET = 8; // 99999999: a tape of 95 MiB
constexpr int KLIST_TYPE = 10;  // headerless
constexpr int KLIST_NAME = static_cast<int>(KHEADER_NAME_SIZE);
constexpr int KLIST_LENGTH = 6; // a word's 65535, where a three-byte count goes on
constexpr int KLIST_START = 5;  // 65535
constexpr int KLIST_CHECK = 10; // bad-header
// The longest CHECK: a checksum verdict and both misfits.
constexpr std::size_t KMAX_CHECK_TEXT = KMAX_TAPE_CHECK_TEXT;

// The list line's texts of one file.
constexpr std::size_t KMAX_NUMBER_TEXT = KMAX_TAPE_START_TEXT;
constexpr std::size_t KMAX_TYPE_TEXT = KMAX_TAPE_TYPE_TEXT;
// The longest line: an N, an OFFSET and a DATA of ten digits, a type, a name
// of ten escaped bytes, a LENGTH of a three-byte count (eight digits), a START
// and a CHECK at their widest, "zeb", the gaps between the nine columns and
// the newline.
constexpr int KLIST_LONGEST = 10 + 10 + 10 + KLIST_TYPE + 4 * KLIST_NAME + 8 + KLIST_START +
                              static_cast<int>(KMAX_CHECK_TEXT) - 1 + 3 + 8 * 2 + 1;
// KMAX_LIST_LINE must be greater, not equal, so that the terminator fits too. An escaped name byte
// takes up to four characters, so a name of ten needs 41 with its terminator.
static_assert(KMAX_LIST_LINE > KLIST_LONGEST && KMAX_NAME_TEXT == 4 * KLIST_NAME + 1);

// Writes the checksum verdict first, then adds the misfits after commas. With both checksums wrong
// and both misfits the text is "bad-both,bad-length,bad-flag", which is wider than its column and
// moves IMAGE to the right.
void checktext(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize) {
    constexpr const char* KCHECK_TEXTS[] = {"ok", "bad-header", "bad-data", "bad-both"};
    // The two flags serve directly as the index, 0 to 3, so the order of KCHECK_TEXTS is tied to
    // their values; the mask keeps other bits from reaching past the table. With good sums and a
    // misfit the verdict stays empty, so the text is "bad-length" and not "ok,bad-length".
    const unsigned sums = aFile->iBadSums & (KSUM_BAD_HEADER | KSUM_BAD_DATA);
    (void)std::snprintf(aStr, aStrMaxSize, "%s",
                        sums != 0 || aFile->iMisfits == 0 ? KCHECK_TEXTS[sums] : "");
    const auto add = [&](const char* aText) {
        if (aStr[0] != '\0') {
            append(aStr, aStrMaxSize, ",");
        }
        append(aStr, aStrMaxSize, aText);
    };
    if ((aFile->iMisfits & KFIT_LENGTH) != 0) {
        add("bad-length");
    }
    if ((aFile->iMisfits & KFIT_FLAG) != 0) {
        add("bad-flag");
    }
}

// The table is indexed by the header's type, so its order must follow the KHEADER_ values up to
// KHEADER_CODE. The comparison guards the index; a greater type, say 7, is written as "type-7".
void typetext(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize) {
    constexpr const char* KTYPE_TEXTS[] = {"program", "numbers", "chars", "code"};
    if (!aFile->iHasHeader) {
        (void)std::snprintf(aStr, aStrMaxSize, "headerless");
    } else if (aFile->iHeader.iType <= KHEADER_CODE) {
        (void)std::snprintf(aStr, aStrMaxSize, "%s", KTYPE_TEXTS[aFile->iHeader.iType]);
    } else {
        (void)std::snprintf(aStr, aStrMaxSize, "type-%u", unsigned{aFile->iHeader.iType});
    }
}

// Gives iParam1 for a code file, and for a program only where it is below KHEADER_NO_LINE. Number
// and character arrays, programs without a line and headerless files get "-". Both tests ask
// iHasHeader before they read the header.
void starttext(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize) {
    const TTapeHeader& header = aFile->iHeader;
    const bool code = aFile->iHasHeader && header.iType == KHEADER_CODE;
    const bool line =
        aFile->iHasHeader && header.iType == KHEADER_PROGRAM && header.iParam1 < KHEADER_NO_LINE;
    if (code || line) {
        (void)std::snprintf(aStr, aStrMaxSize, "%u", unsigned{header.iParam1});
    } else {
        (void)std::snprintf(aStr, aStrMaxSize, "-");
    }
}

// Picks the advice by the group of the recognised file kind first. Only a kind outside those
// groups goes on to the .tap reading, where iBreak tells whether a block chain broke and how.
void nottapetext(const TTapeFault* aFault, char* aStr, std::size_t aStrMaxSize) {
    const char* name = filekindname(aFault->iFileKind);
    switch (filekindgroup(aFault->iFileKind)) {
    case KGROUP_TAPE:
        (void)std::snprintf(aStr, aStrMaxSize,
                            "not a tape that korvel-tape reads (%s): convert it to a .tzx with "
                            "tapeconv first, or search it with korvel-find",
                            name);
        return;
    case KGROUP_AUDIO:
        (void)std::snprintf(aStr, aStrMaxSize,
                            "not a tape (%s): turn the recording into a .tzx with audio2tape "
                            "first",
                            name);
        return;
    case KGROUP_ARCHIVE:
        (void)std::snprintf(aStr, aStrMaxSize,
                            "not a tape (%s): unpack it first, or search it with korvel-find",
                            name);
        return;
    case KGROUP_DISK:
    case KGROUP_SNAPSHOT:
        (void)std::snprintf(aStr, aStrMaxSize,
                            "not a tape (%s): search it for source images with korvel-find", name);
        return;
    default:
        break;
    }
    // Without a break, iLeft only tells an empty file, 0, from one with bytes in it.
    if (aFault->iBreak == KFAULT_NONE) {
        (void)std::snprintf(aStr, aStrMaxSize, "%s",
                            aFault->iLeft == 0
                                ? "not a tape: the file is empty"
                                : "not a tape: no \"ZXTape!\", and no .tap block holds a file");
        return;
    }
    // The copy keeps the break's id and sizes but takes iBreak as its kind, so tapefaulttext words
    // the break itself. Left at KFAULT_NOT_TAPE, the two functions would call each other without
    // end; iBreak must therefore never be that kind.
    TTapeFault chain = *aFault;
    chain.iKind = aFault->iBreak;
    // A buffer of its own, since snprintf may not read its argument from the buffer it writes.
    char text[KMAX_FAULT_TEXT];
    tapefaulttext(&chain, text, sizeof text);
    (void)std::snprintf(aStr, aStrMaxSize,
                        "not a tape: no \"ZXTape!\", and its .tap blocks break here: %s", text);
}

} // namespace

// This and the next two functions give other files the same words that tapelistline puts in its
// columns, so a change to a helper above changes both.
void tapetypetext(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize) {
    typetext(aFile, aStr, aStrMaxSize);
}

void tapechecktext(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize) {
    checktext(aFile, aStr, aStrMaxSize);
}

void tapestarttext(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize) {
    starttext(aFile, aStr, aStrMaxSize);
}

// A file that is no tape still has a place to point at when its .tap blocks broke somewhere;
// without a break there is none. KFAULT_NONE as iKind also gives true, so the answer counts only
// for a real fault.
bool tapefaulthasoffset(const TTapeFault* aFault) {
    return aFault->iKind != KFAULT_NOT_TAPE || aFault->iBreak != KFAULT_NONE;
}

// aWhich is a single flag, not a mask: any value but KSUM_BAD_HEADER gives the data block's text,
// so a file with both sums wrong takes two calls. The offsets differ too: iOffset for the header,
// iBlock for the data.
void tapesumtext(const TTapeFile* aFile, unsigned aWhich, char* aStr, std::size_t aStrMaxSize) {
    const unsigned index = aFile->iIndex;
    if (aWhich == KSUM_BAD_HEADER) {
        (void)std::snprintf(aStr, aStrMaxSize, "offset %u: file %u: the header's checksum is wrong",
                            unsigned{aFile->iOffset}, index);
    } else {
        (void)std::snprintf(aStr, aStrMaxSize,
                            "offset %u: file %u: the data block's checksum is 0x%02X, "
                            "its bytes give 0x%02X",
                            unsigned{aFile->iBlock}, index, unsigned{aFile->iSumStored},
                            unsigned{aFile->iSumComputed});
    }
}

void tapefaulttext(const TTapeFault* aFault, char* aStr, std::size_t aStrMaxSize) {
    // The block as a message names it: a .tzx block by its id and kind.
    char block[KMAX_FAULT_TEXT] = "block";
    // Without an id, or with one that tapeblockname has no name for, the message says just
    // "block".
    const char* const kind = aFault->iHasId ? tapeblockname(aFault->iId) : nullptr;
    if (kind != nullptr) {
        (void)std::snprintf(block, sizeof block, "block 0x%02X (%s)", unsigned{aFault->iId}, kind);
    }
    // The casts fit the arguments to %llu and %lu whatever the fields' own types are. What the two
    // numbers mean depends on the kind of fault.
    const auto need = static_cast<unsigned long long>(aFault->iNeed);
    const auto left = static_cast<unsigned long>(aFault->iLeft);
    switch (aFault->iKind) {
    case KFAULT_TZX_CUT:
        (void)std::snprintf(aStr, aStrMaxSize, "the .tzx header is cut short");
        break;
    case KFAULT_TZX_MARK:
        (void)std::snprintf(aStr, aStrMaxSize, "\"ZXTape!\" is not followed by 0x1A");
        break;
    // Here iId carries the major revision and not a block's id; 2 with a minor of 5 reads "2.05".
    case KFAULT_TZX_REVISION:
        (void)std::snprintf(aStr, aStrMaxSize, ".tzx revision %u.%02u, not 1.x",
                            unsigned{aFault->iId}, unsigned{aFault->iMinor});
        break;
    case KFAULT_UNKNOWN_ID:
        (void)std::snprintf(aStr, aStrMaxSize,
                            "unknown block id 0x%02X: the rest of the tape cannot be read",
                            unsigned{aFault->iId});
        break;
    case KFAULT_HEAD_CUT:
        (void)std::snprintf(aStr, aStrMaxSize, "%s is cut short: %lu of its first %llu bytes",
                            block, left, need);
        break;
    case KFAULT_BODY_CUT:
        (void)std::snprintf(aStr, aStrMaxSize,
                            "%s of %llu bytes runs past the end of the tape (%lu left)", block,
                            need, left);
        break;
    case KFAULT_NOT_TAPE:
        nottapetext(aFault, aStr, aStrMaxSize);
        break;
    // In this note iNeed is what the length word claims and iLeft what the entries take, not the
    // bytes left on the tape.
    case KNOTE_SELECT_LENGTH:
        (void)std::snprintf(aStr, aStrMaxSize,
                            "%s: its length word says %llu bytes, its entries take %lu; read as "
                            "its entries, which end where a block begins",
                            block, need, left);
        break;
    // KFAULT_NONE and unlisted kinds end here, so the caller gets a text for them too.
    default:
        (void)std::snprintf(aStr, aStrMaxSize, "no fault");
        break;
    }
}

// Widths, sides and two-space gaps must match the format in tapelistline, or the titles no longer
// stand over their columns. Numbers stand to the right, texts to the left, and the last column has
// no width, so no line ends in padding.
void tapelisttitle(char* aStr, std::size_t aStrMaxSize) {
    (void)std::snprintf(aStr, aStrMaxSize, "%*s  %*s  %*s  %-*s  %-*s  %*s  %*s  %-*s  %s\n",
                        KLIST_N, "N", KLIST_OFFSET, "OFFSET", KLIST_OFFSET, "DATA", KLIST_TYPE,
                        "TYPE", KLIST_NAME, "NAME", KLIST_LENGTH, "LENGTH", KLIST_START, "START",
                        KLIST_CHECK, "CHECK", "IMAGE");
}

// Each column that may lack a value is first made a text in a local buffer, so that one %s takes
// either the value or "-".
void tapelistline(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize) {
    char type[KMAX_TYPE_TEXT];
    typetext(aFile, type, sizeof type);
    char name[KMAX_NAME_TEXT] = "-";
    if (aFile->iHasHeader) {
        // The padding counts characters after escaping, so a name with escapes may pass its ten
        // columns and push the rest on.
        tapenametext(&aFile->iHeader, name, sizeof name);
    }
    char length[KMAX_NUMBER_TEXT] = "-";
    char block[KMAX_NUMBER_TEXT] = "-";
    // DATA and LENGTH stay "-" together for a file without a data block, where a 0 would look like
    // a real offset or an empty block.
    if (aFile->iHasData) {
        (void)std::snprintf(length, sizeof length, "%lu",
                            static_cast<unsigned long>(aFile->iLength));
        (void)std::snprintf(block, sizeof block, "%lu", static_cast<unsigned long>(aFile->iBlock));
    }
    char start[KMAX_NUMBER_TEXT];
    starttext(aFile, start, sizeof start);
    char check[KMAX_CHECK_TEXT];
    checktext(aFile, check, sizeof check);
    (void)std::snprintf(aStr, aStrMaxSize, "%*lu  %*lu  %*s  %-*s  %-*s  %*s  %*s  %-*s  %s\n",
                        KLIST_N, static_cast<unsigned long>(aFile->iIndex), KLIST_OFFSET,
                        static_cast<unsigned long>(aFile->iOffset), KLIST_OFFSET, block, KLIST_TYPE,
                        type, KLIST_NAME, name, KLIST_LENGTH, length, KLIST_START, start,
                        KLIST_CHECK, check, aFile->iSource ? "zeb" : "-");
}
