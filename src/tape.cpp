#include "tape.h"

#include "hexdigits.h"
#include "image.h"
#include "memget.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

// How a kind of block gives its length: a body of iFixed bytes that every
// block of the kind has, plus iUnit bytes for each unit of the count that
// stands in iCountSize bytes (little-endian) at iCountAt. A kind that carries
// data holds a .tap block's flag, data and checksum in its last count bytes.
struct TBlockKind {
    std::uint8_t iId;
    std::uint8_t iFixed;
    std::uint8_t iCountAt;
    std::uint8_t iCountSize; // 0 for a body of fixed length
    std::uint8_t iUnit;
    bool iCarries;
    const char* iName;
};

// Every kind of .tzx block. The deprecated kinds are here too: each has a
// length rule, so a tape that holds one can still be walked past it.
// clang-format off
constexpr TBlockKind KTZX_KINDS[] = {
    // id  fixed at  size unit carries name
    {0x10, 4,   2,  2, 1, true,  "standard speed data"},
    {0x11, 18,  15, 3, 1, true,  "turbo speed data"},
    {0x12, 4,   0,  0, 0, false, "pure tone"},
    {0x13, 1,   0,  1, 2, false, "pulse sequence"},
    {0x14, 10,  7,  3, 1, true,  "pure data"},
    {0x15, 8,   5,  3, 1, false, "direct recording"},
    {0x16, 4,   0,  4, 1, false, "C64 ROM data"},
    {0x17, 4,   0,  4, 1, false, "C64 turbo data"},
    {0x18, 4,   0,  4, 1, false, "CSW recording"},
    {0x19, 4,   0,  4, 1, false, "generalized data"},
    {0x20, 2,   0,  0, 0, false, "pause"},
    {0x21, 1,   0,  1, 1, false, "group start"},
    {0x22, 0,   0,  0, 0, false, "group end"},
    {0x23, 2,   0,  0, 0, false, "jump to block"},
    {0x24, 2,   0,  0, 0, false, "loop start"},
    {0x25, 0,   0,  0, 0, false, "loop end"},
    {0x26, 2,   0,  2, 2, false, "call sequence"},
    {0x27, 0,   0,  0, 0, false, "return from sequence"},
    {0x28, 2,   0,  2, 1, false, "select block"},
    {0x2A, 4,   0,  0, 0, false, "stop the tape in 48K mode"},
    {0x2B, 5,   0,  0, 0, false, "set signal level"},
    {0x30, 1,   0,  1, 1, false, "text description"},
    {0x31, 2,   1,  1, 1, false, "message"},
    {0x32, 2,   0,  2, 1, false, "archive info"},
    {0x33, 1,   0,  1, 3, false, "hardware type"},
    {0x34, 8,   0,  0, 0, false, "emulation info"},
    {0x35, 20,  16, 4, 1, false, "custom info"},
    {0x40, 4,   1,  3, 1, false, "snapshot"},
    {0x5A, 9,   0,  0, 0, false, "glue"},
};
// clang-format on
constexpr std::size_t KTZX_KIND_COUNT = sizeof KTZX_KINDS / sizeof KTZX_KINDS[0];

// A .tap block as a kind of its own, without an id byte: the word L, then L
// bytes of flag, data and checksum.
constexpr TBlockKind KTAP_BLOCK = {0x00, 2, 0, 2, 1, true, "block"};

constexpr bool wellformed(const TBlockKind& aKind) {
    // The count lies in the fixed part, and only a counted body has a unit.
    return aKind.iCountAt + aKind.iCountSize <= aKind.iFixed && aKind.iCountSize <= 4 &&
           (aKind.iCountSize == 0) == (aKind.iUnit == 0) && (!aKind.iCarries || aKind.iUnit == 1);
}

constexpr bool allwellformed() {
    for (const TBlockKind& kind : KTZX_KINDS) {
        if (!wellformed(kind)) {
            return false;
        }
    }
    return wellformed(KTAP_BLOCK);
}
static_assert(allwellformed());

constexpr std::uint8_t KNO_KIND = 0xFF;

// The kind of each id, derived from the table: its index there, or KNO_KIND.
constexpr std::array<std::uint8_t, 256> kindindex() {
    std::array<std::uint8_t, 256> index{};
    index.fill(KNO_KIND);
    for (std::size_t i = 0; i < KTZX_KIND_COUNT; ++i) {
        index[KTZX_KINDS[i].iId] = static_cast<std::uint8_t>(i);
    }
    return index;
}
constexpr std::array<std::uint8_t, 256> KKIND_INDEX = kindindex();

constexpr std::size_t knownids() {
    std::size_t count = 0;
    for (const std::uint8_t kind : KKIND_INDEX) {
        count += kind != KNO_KIND ? 1 : 0;
    }
    return count;
}
static_assert(KTZX_KIND_COUNT == 29 && knownids() == KTZX_KIND_COUNT, "one row for each id");
static_assert(KTZX_KINDS[KKIND_INDEX[0x10]].iFixed == 4 &&
              KTZX_KINDS[KKIND_INDEX[0x5A]].iFixed == 9);
static_assert(KKIND_INDEX[0x00] == KNO_KIND && KKIND_INDEX[0x29] == KNO_KIND &&
              KKIND_INDEX[0xFF] == KNO_KIND);

// "ZXTape!", then 0x1A and the major and minor revision.
constexpr char KTZX_SIGNATURE[] = "ZXTape!";
constexpr std::uint32_t KTZX_SIGNATURE_SIZE = sizeof KTZX_SIGNATURE - 1;
constexpr std::uint8_t KTZX_MARK = 0x1A;
constexpr std::uint8_t KTZX_MAJOR = 1;
constexpr std::uint32_t KTZX_HEADER_SIZE = KTZX_SIGNATURE_SIZE + 3;

// The reader takes a writable pointer, since the same reader type addresses
// the names that the listing cleans in place; nothing here writes.
TMem reader(const std::uint8_t* aStart, std::uint32_t aLength) {
    TMem mem;
    minit(&mem, const_cast<std::uint8_t*>(aStart), aLength, 1);
    return mem;
}

// A little-endian number of aSize bytes (0 to 4).
std::uint32_t mgetcount(TMem* aMem, std::uint32_t aSize) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < aSize; ++i) {
        value |= std::uint32_t{mget(aMem)} << (8 * i);
    }
    return value;
}

int fault(TTape* aTape, int aKind, std::uint32_t aOffset) {
    aTape->iFault.iKind = aKind;
    aTape->iFault.iOffset = aOffset;
    return KTAPE_FAULT;
}

// A block that the tape ends inside: it needs aNeed bytes from its first one,
// and the tape has aLeft.
int blockfault(TTape* aTape, int aKind, std::uint32_t aOffset, std::uint64_t aNeed,
               std::uint32_t aLeft) {
    aTape->iFault.iNeed = aNeed;
    aTape->iFault.iLeft = aLeft;
    return fault(aTape, aKind, aOffset);
}

// One block that carries data: where it starts, its kind's id (0 on a .tap)
// and its bytes from the flag to the checksum.
struct TBlock {
    std::uint32_t iOffset;
    std::uint8_t iId;
    std::span<const std::uint8_t> iBytes;
};

constexpr std::uint8_t KSELECT_ID = 0x28;

// A select block's body by its entries: the length word, then a count byte
// and for each entry a word, a text length and the text. Where that length
// differs from aCount, the word's, and the entries end at the end of the tape
// or where a block of a known id begins, while the word ends in neither or is
// libspectrum's 3 too large, that body length; else 0, and the word rules.
// aBody is the tape from the block's body on, aLeft bytes.
// Whether aAt bytes into aBody (aLeft bytes) is the end of the tape or the id
// of a known kind of block.
bool landsonblock(TMem aBody, std::uint32_t aLeft, std::uint64_t aAt) {
    if (aAt >= aLeft) {
        return aAt == aLeft;
    }
    mskip(&aBody, static_cast<std::uint32_t>(aAt));
    return KKIND_INDEX[mget(&aBody)] != KNO_KIND;
}

std::uint64_t selectbody(TMem aBody, std::uint32_t aLeft, std::uint32_t aCount) {
    const TMem mStart = aBody;
    mskip(&aBody, 2);
    if (mleft(&aBody) == 0) {
        return 0;
    }
    const std::uint32_t entries = mget(&aBody);
    std::uint32_t length = 1;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (mleft(&aBody) < 3) {
            return 0;
        }
        mskip(&aBody, 2);
        const std::uint32_t text = mget(&aBody);
        if (mleft(&aBody) < text) {
            return 0;
        }
        mskip(&aBody, text);
        length += 3 + text;
    }
    const std::uint64_t body = 2 + std::uint64_t{length};
    if (length == aCount || !landsonblock(mStart, aLeft, body)) {
        return 0;
    }
    // Any disagreement but libspectrum's goes the word's way when the word
    // lands on a block too.
    if (aCount == length + KLIBSPECTRUM_EXCESS) {
        return body;
    }
    return landsonblock(mStart, aLeft, 2 + std::uint64_t{aCount}) ? 0 : body;
}

// Walks to the next block that carries data, skipping every other kind:
// KTAPE_FILE with aBlock filled in, KTAPE_END, or KTAPE_FAULT.
int nextblock(TTape* aTape, TBlock* aBlock) {
    const bool tzx = aTape->iFormat == KTAPE_TZX;
    while (aTape->iFault.iKind == KFAULT_NONE && aTape->iPos < aTape->iSize) {
        const std::uint32_t offset = aTape->iPos;
        TMem mBlock = reader(aTape->iBuffer + offset, aTape->iSize - offset);
        const TBlockKind* kind = &KTAP_BLOCK;
        const std::uint32_t idsize = tzx ? 1 : 0;
        if (tzx) {
            const std::uint8_t id = mget(&mBlock);
            aTape->iFault.iHasId = true;
            aTape->iFault.iId = id;
            if (KKIND_INDEX[id] == KNO_KIND) {
                return fault(aTape, KFAULT_UNKNOWN_ID, offset);
            }
            kind = &KTZX_KINDS[KKIND_INDEX[id]];
        }
        // The walk's bounds tests, both here: the fixed part, which holds the
        // count, then the whole body, against what the tape has after the id.
        // The body is summed in 64 bits: a count of four bytes times its unit
        // need not fit 32.
        const std::uint32_t left = mleft(&mBlock);
        if (left < kind->iFixed) {
            return blockfault(aTape, KFAULT_HEAD_CUT, offset, idsize + kind->iFixed, idsize + left);
        }
        TMem mCount = mBlock;
        mskip(&mCount, kind->iCountAt);
        const std::uint32_t count = mgetcount(&mCount, kind->iCountSize);
        std::uint64_t body = kind->iFixed + std::uint64_t{count} * kind->iUnit;
        if (tzx && kind->iId == KSELECT_ID) {
            const std::uint64_t entries = selectbody(mBlock, left, count);
            if (entries != 0) {
                TTapeFault note{};
                note.iKind = KNOTE_SELECT_LENGTH;
                note.iOffset = offset;
                note.iHasId = true;
                note.iId = KSELECT_ID;
                note.iNeed = count;
                note.iLeft = static_cast<std::uint32_t>(entries - kind->iFixed);
                if (aTape->iNote != nullptr) {
                    aTape->iNote(aTape->iNoteContext, &note);
                }
                body = entries;
            }
        }
        if (body > left) {
            return blockfault(aTape, KFAULT_BODY_CUT, offset, idsize + body, idsize + left);
        }
        aTape->iPos = offset + idsize + static_cast<std::uint32_t>(body);
        if (kind->iCarries && count >= KBLOCK_FRAME) {
            // Inside the tape: the body's last count bytes, checked above.
            mskip(&mBlock, kind->iFixed);
            aBlock->iOffset = offset;
            aBlock->iId = kind->iId;
            aBlock->iBytes = {mgetptr(&mBlock, 0), count};
            return KTAPE_FILE;
        }
    }
    return aTape->iFault.iKind != KFAULT_NONE ? KTAPE_FAULT : KTAPE_END;
}

bool isheader(const TBlock* aBlock) {
    return aBlock->iBytes.size() == KHEADER_BLOCK && aBlock->iBytes[0] == KFLAG_HEADER;
}

TTapeHeader readheader(std::span<const std::uint8_t> aData) {
    TMem mHeader = reader(aData.data(), KHEADER_SIZE);
    TTapeHeader header{};
    header.iType = mget(&mHeader);
    for (std::uint8_t& c : header.iName) {
        c = mget(&mHeader);
    }
    header.iLength = mgetw(&mHeader);
    header.iParam1 = mgetw(&mHeader);
    header.iParam2 = mgetw(&mHeader);
    return header;
}

// Describes the header that waits for its data as a file of its own.
int pendingalone(TTape* aTape, TTapeFile* aFile) {
    *aFile = TTapeFile{};
    aFile->iIndex = ++aTape->iFiles;
    aFile->iOffset = aTape->iPendingOffset;
    aFile->iHasHeader = true;
    aFile->iHeader = aTape->iPendingHeader;
    aFile->iHeaderData = aTape->iPendingData;
    aFile->iBadSums = aTape->iPendingBad ? KSUM_BAD_HEADER : 0;
    aTape->iPending = false;
    return KTAPE_FILE;
}

bool printable(std::uint8_t aByte) {
    return aByte > 0x20 && aByte < 0x7F && aByte != '\\';
}

std::uint32_t trimmedlength(const TTapeHeader* aHeader) {
    std::uint32_t length = KHEADER_NAME_SIZE;
    while (length > 0 && aHeader->iName[length - 1] == ' ') {
        --length;
    }
    return length;
}

} // namespace

std::uint8_t tapexor(std::span<const std::uint8_t> aBytes) {
    // Eight bytes at a time: a tape's data is most of its bytes.
    std::uint64_t wide = 0;
    std::size_t i = 0;
    for (; i + 8 <= aBytes.size(); i += 8) {
        std::uint64_t block = 0;
        std::memcpy(&block, aBytes.data() + i, 8);
        wide ^= block;
    }
    wide ^= wide >> 32U;
    wide ^= wide >> 16U;
    wide ^= wide >> 8U;
    auto sum = static_cast<std::uint8_t>(wide);
    for (; i < aBytes.size(); ++i) {
        sum ^= aBytes[i];
    }
    return sum;
}

int tapeopen(TTape* aTape, const std::uint8_t* aBuffer, std::uint32_t aSize) {
    const TTapeNoteFn note = aTape->iNote;
    void* const context = aTape->iNoteContext;
    *aTape = TTape{};
    aTape->iNote = note;
    aTape->iNoteContext = context;
    aTape->iBuffer = aBuffer;
    aTape->iSize = aSize;
    aTape->iFormat = KTAPE_TAP;
    if (aSize < KTZX_SIGNATURE_SIZE ||
        std::memcmp(aBuffer, KTZX_SIGNATURE, KTZX_SIGNATURE_SIZE) != 0) {
        const std::span<const std::uint8_t> bytes{aBuffer, aSize};
        const TFileKind kind = filekind(bytes);
        if (kind == KFILE_TAP) {
            return KTAPE_FILE;
        }
        // An unknown file: where its blocks break, if they do; the size of
        // one whose blocks hold no file tells an empty one apart.
        TTapBreak chain{};
        if (kind == KFILE_UNKNOWN) {
            (void)tapchain(bytes, &chain);
        }
        constexpr int KBREAK_FAULTS[] = {KFAULT_NONE, KFAULT_HEAD_CUT, KFAULT_BODY_CUT};
        aTape->iFault.iBreak = KBREAK_FAULTS[chain.iKind];
        aTape->iFault.iOffset = chain.iOffset;
        aTape->iFault.iNeed = chain.iNeed;
        aTape->iFault.iLeft = chain.iKind == KTAP_WHOLE ? aSize : chain.iLeft;
        aTape->iFault.iFileKind = kind;
        return fault(aTape, KFAULT_NOT_TAPE, aTape->iFault.iOffset);
    }
    aTape->iFormat = KTAPE_TZX;
    if (aSize < KTZX_HEADER_SIZE) {
        return fault(aTape, KFAULT_TZX_CUT, aSize);
    }
    TMem mHeader = reader(aBuffer + KTZX_SIGNATURE_SIZE, KTZX_HEADER_SIZE - KTZX_SIGNATURE_SIZE);
    if (mget(&mHeader) != KTZX_MARK) {
        return fault(aTape, KFAULT_TZX_MARK, KTZX_SIGNATURE_SIZE);
    }
    aTape->iFault.iId = mget(&mHeader);
    aTape->iFault.iMinor = mget(&mHeader);
    if (aTape->iFault.iId != KTZX_MAJOR) {
        return fault(aTape, KFAULT_TZX_REVISION, KTZX_SIGNATURE_SIZE + 1);
    }
    aTape->iPos = KTZX_HEADER_SIZE;
    return KTAPE_FILE;
}

int tapenext(TTape* aTape, TTapeFile* aFile) {
    for (;;) {
        TBlock block{};
        const int found = nextblock(aTape, &block);
        if (found != KTAPE_FILE) {
            // The files before the fault or the end come first.
            return aTape->iPending ? pendingalone(aTape, aFile) : found;
        }
        const std::uint8_t computed = tapexor(block.iBytes.first(block.iBytes.size() - 1));
        const bool sumok = computed == block.iBytes.back();
        if (isheader(&block)) {
            const TTapeHeader header = readheader(block.iBytes.subspan(1, KHEADER_SIZE));
            const bool waiting = aTape->iPending;
            if (waiting) {
                (void)pendingalone(aTape, aFile);
            }
            aTape->iPending = true;
            aTape->iPendingOffset = block.iOffset;
            aTape->iPendingData =
                static_cast<std::uint32_t>(block.iBytes.data() + 1 - aTape->iBuffer);
            aTape->iPendingHeader = header;
            aTape->iPendingBad = !sumok;
            if (waiting) {
                return KTAPE_FILE;
            }
            continue;
        }
        *aFile = TTapeFile{};
        aFile->iIndex = ++aTape->iFiles;
        aFile->iOffset = block.iOffset;
        if (aTape->iPending) {
            aFile->iOffset = aTape->iPendingOffset;
            aFile->iHasHeader = true;
            aFile->iHeader = aTape->iPendingHeader;
            aFile->iHeaderData = aTape->iPendingData;
            aFile->iBadSums = aTape->iPendingBad ? KSUM_BAD_HEADER : 0;
            aTape->iPending = false;
        }
        const std::span<const std::uint8_t> data =
            block.iBytes.subspan(1, block.iBytes.size() - KBLOCK_FRAME);
        aFile->iHasData = true;
        aFile->iBlock = block.iOffset;
        aFile->iBlockId = block.iId;
        aFile->iFlag = block.iBytes[0];
        if (aFile->iHasHeader) {
            aFile->iMisfits = (aFile->iHeader.iLength != data.size() ? KFIT_LENGTH : 0) |
                              (aFile->iFlag != KFLAG_DATA ? KFIT_FLAG : 0);
        }
        aFile->iData = static_cast<std::uint32_t>(data.data() - aTape->iBuffer);
        aFile->iLength = static_cast<std::uint32_t>(data.size());
        aFile->iSumStored = block.iBytes.back();
        aFile->iSumComputed = computed;
        if (!sumok) {
            aFile->iBadSums |= KSUM_BAD_DATA;
        }
        TSourceLayout layout{};
        aFile->iSource = checksource(data.data(), aFile->iLength, &layout) == KSOURCE_OK;
        return KTAPE_FILE;
    }
}

int tapefind(TTape* aTape, const TTapeWhich* aWhich, TTapeFile* aFile) {
    for (;;) {
        const int found = tapenext(aTape, aFile);
        if (found == KTAPE_END) {
            return KTAPE_NONE;
        }
        if (found != KTAPE_FILE) {
            return found;
        }
        switch (aWhich->iKind) {
        case KFIND_SOURCE:
            if (aFile->iSource) {
                return KTAPE_FILE;
            }
            break;
        case KFIND_INDEX:
            if (aFile->iIndex == aWhich->iIndex) {
                return KTAPE_FILE;
            }
            break;
        default:
            assert(aWhich->iKind == KFIND_NAME);
            if (aFile->iHasData && aFile->iHasHeader &&
                tapenamematches(&aFile->iHeader, aWhich->iName)) {
                return KTAPE_FILE;
            }
            break;
        }
    }
}

std::span<const std::uint8_t> tapedata(const TTape* aTape, const TTapeFile* aFile) {
    assert(aFile->iHasData);
    assert(std::uint64_t{aFile->iData} + aFile->iLength <= aTape->iSize);
    return {aTape->iBuffer + aFile->iData, aFile->iLength};
}

void tapenametext(const TTapeHeader* aHeader, char* aStr, std::size_t aStrMaxSize) {
    const std::uint32_t length = trimmedlength(aHeader);
    // Written in place where the room holds the longest text, else cut from
    // a copy.
    char text[KMAX_NAME_TEXT];
    char* const start = aStrMaxSize >= KMAX_NAME_TEXT ? aStr : text;
    char* out = start;
    if (length == 0) {
        *out++ = '"';
        *out++ = '"';
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint8_t c = aHeader->iName[i];
        if (printable(c)) {
            *out++ = static_cast<char>(c);
        } else if (c == '\\') {
            *out++ = '\\';
            *out++ = '\\';
        } else {
            *out++ = '\\';
            *out++ = 'x';
            out = puthex(out, c, 2);
        }
    }
    *out = '\0';
    if (start == text) {
        (void)std::snprintf(aStr, aStrMaxSize, "%s", text);
    }
}

bool tapenamematches(const TTapeHeader* aHeader, std::string_view aName) {
    const std::uint32_t length = trimmedlength(aHeader);
    if (aName.size() == length && std::memcmp(aName.data(), aHeader->iName, length) == 0) {
        return true;
    }
    char text[KMAX_NAME_TEXT];
    tapenametext(aHeader, text, sizeof text);
    return aName == text;
}

const char* tapeblockname(std::uint8_t aId) {
    return KKIND_INDEX[aId] != KNO_KIND ? KTZX_KINDS[KKIND_INDEX[aId]].iName : nullptr;
}

TTapeCount tapecount(const TTape* aWalk, const TTapeFile* aFile) {
    const bool tzx = aWalk->iFormat == KTAPE_TZX;
    const TBlockKind& kind = tzx ? KTZX_KINDS[KKIND_INDEX[aFile->iBlockId]] : KTAP_BLOCK;
    return {aFile->iBlock + (tzx ? 1U : 0U) + kind.iCountAt, kind.iCountSize};
}
