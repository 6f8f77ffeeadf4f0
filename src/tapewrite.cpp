// Tapes written: a .tap around one image, a file of a tape replaced, and
// what wrap --like takes from a tape.
#include "tapewrite.h"

#include <cassert>
#include <cstring>
#include <initializer_list>

namespace {

// Writes the words low byte first from aAt on; returns the byte after them.
std::uint8_t* putwords(std::uint8_t* aAt, std::initializer_list<std::uint16_t> aWords) {
    for (const std::uint16_t word : aWords) {
        *aAt++ = static_cast<std::uint8_t>(word & 0xFFU);
        *aAt++ = static_cast<std::uint8_t>(word >> 8U);
    }
    return aAt;
}

} // namespace

int tapewrap(std::span<const std::uint8_t> aImage, std::string_view aName, std::uint16_t aStart,
             std::span<std::uint8_t> aTo) {
    if (aName.size() > KHEADER_NAME_SIZE) {
        return KWRAP_NAME_TOO_LONG;
    }
    if (aImage.size() > KMAX_WRAP_SIZE) {
        return KWRAP_TOO_LARGE;
    }
    const auto size = static_cast<std::uint32_t>(aImage.size());
    if (aStart + size > 0x10000U) {
        return KWRAP_PAST_MEMORY;
    }
    assert(aTo.size() >= size + KWRAP_EXTRA);
    std::uint8_t header[KHEADER_BLOCK];
    header[0] = KFLAG_HEADER;
    header[1] = KHEADER_CODE;
    std::memset(header + 2, ' ', KHEADER_NAME_SIZE);
    std::memcpy(header + 2, aName.data(), aName.size());
    std::uint8_t* const at = putwords(header + 2 + KHEADER_NAME_SIZE,
                                      {static_cast<std::uint16_t>(size), aStart, KHEADER_NO_LINE});
    *at = tapexor({header, KHEADER_BLOCK - 1});

    std::uint8_t* out = aTo.data();
    const auto putword = [&out](std::uint32_t aValue) {
        *out++ = static_cast<std::uint8_t>(aValue & 0xFFU);
        *out++ = static_cast<std::uint8_t>(aValue >> 8U);
    };
    putword(KHEADER_BLOCK);
    std::memcpy(out, header, KHEADER_BLOCK);
    out += KHEADER_BLOCK;
    putword(size + KBLOCK_FRAME);
    *out++ = KFLAG_DATA;
    if (size != 0) {
        std::memcpy(out, aImage.data(), size);
    }
    out += size;
    *out = static_cast<std::uint8_t>(KFLAG_DATA ^ tapexor(aImage));
    return KWRAP_OK;
}

namespace {

// The select blocks that a replace's walk read by their entries, where the
// length word disagrees, and the caller's own note hook, which still hears
// every note.
struct TSelectMends {
    TTapeNoteFn iFn;
    void* iContext;
    std::vector<TTapeFault> iSelects;
};

void notemend(void* aContext, const TTapeFault* aNote) {
    auto* mends = static_cast<TSelectMends*>(aContext);
    if (aNote->iKind == KNOTE_SELECT_LENGTH) {
        mends->iSelects.push_back(*aNote);
    }
    if (mends->iFn != nullptr) {
        mends->iFn(mends->iContext, aNote);
    }
}

// Walks to file aIndex, gathering the select blocks that the walk read by
// their entries.
int findmending(std::span<const std::uint8_t> aTape, std::uint32_t aIndex, TTape* aWalk,
                TTapeFile* aFile, TSelectMends* aMends) {
    *aMends = TSelectMends{aWalk->iNote, aWalk->iNoteContext, {}};
    aWalk->iNote = notemend;
    aWalk->iNoteContext = aMends;
    int found = tapeopen(aWalk, aTape.data(), static_cast<std::uint32_t>(aTape.size()));
    if (found == KTAPE_FILE) {
        const TTapeWhich which{KFIND_INDEX, aIndex, {}};
        found = tapefind(aWalk, &which, aFile);
    }
    aWalk->iNote = aMends->iFn;
    aWalk->iNoteContext = aMends->iContext;
    return found;
}

std::uint16_t newstart(const TTapeFile* aFile, const TTapeChange* aChange) {
    return aChange->iHasStart ? aChange->iStart : aFile->iHeader.iParam1;
}

// Whether the change fits the file as found: KREPLACE_OK, or why not.
int checkchange(const TTape* aWalk, const TTapeFile* aFile, const TTapeChange* aChange) {
    if (!aFile->iHasData) {
        return KREPLACE_NO_DATA;
    }
    if (!aFile->iHasHeader && (aChange->iHasName || aChange->iHasStart)) {
        return KREPLACE_NO_HEADER;
    }
    if (aChange->iHasName && aChange->iName.size() > KHEADER_NAME_SIZE) {
        return KREPLACE_NAME_TOO_LONG;
    }
    // The data block's count: its flag, data and checksum, in the place its
    // kind gives it; a header's length word holds no more than 65535.
    const TTapeCount count = tapecount(aWalk, aFile);
    std::uint64_t most = (std::uint64_t{1} << (8U * count.iSize)) - 1 - KBLOCK_FRAME;
    if (aFile->iHasHeader && most > 0xFFFF) {
        most = 0xFFFF;
    }
    if (aChange->iData.size() > most) {
        return KREPLACE_TOO_LARGE;
    }
    const auto size = static_cast<std::uint32_t>(aChange->iData.size());
    if (aFile->iHasHeader && aFile->iHeader.iType == KHEADER_CODE &&
        newstart(aFile, aChange) + size > 0x10000U) {
        return KREPLACE_PAST_MEMORY;
    }
    return KREPLACE_OK;
}

// The tape with the change made, which checkchange has let through.
std::vector<std::uint8_t> changedtape(std::span<const std::uint8_t> aTape, const TTape* aWalk,
                                      const TTapeFile* aFile, const TTapeChange* aChange,
                                      const TSelectMends& aMends) {
    // Up to the count, the count, up to the flag, the data and its checksum,
    // then the rest of the tape.
    const TTapeCount count = tapecount(aWalk, aFile);
    const std::span<const std::uint8_t> data = aChange->iData;
    const auto size = static_cast<std::uint32_t>(data.size());
    const std::uint32_t flagat = aFile->iData - 1;
    const std::uint32_t after = aFile->iData + aFile->iLength + 1;
    std::vector<std::uint8_t> out;
    out.reserve(aTape.size() - aFile->iLength + size);
    out.insert(out.end(), aTape.begin(), aTape.begin() + count.iAt);
    for (std::uint32_t i = 0; i < count.iSize; ++i) {
        out.push_back(static_cast<std::uint8_t>((size + KBLOCK_FRAME) >> (8 * i)));
    }
    out.insert(out.end(), aTape.begin() + count.iAt + count.iSize, aTape.begin() + flagat + 1);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(static_cast<std::uint8_t>(aFile->iFlag ^ tapexor(data)));
    out.insert(out.end(), aTape.begin() + after, aTape.end());

    // A select block before the file that was read by its entries, with a
    // word that ends past them, may read by the word once the bytes there
    // change, and swallow the blocks that follow: its word gets the entries'
    // length, so that the tape reads as it did, in this walk and in any
    // reader that follows the word. libspectrum's words always read by the
    // entries, and stay.
    for (const TTapeFault& select : aMends.iSelects) {
        if (select.iOffset < aFile->iBlock && select.iNeed > select.iLeft &&
            select.iNeed != select.iLeft + KLIBSPECTRUM_EXCESS) {
            (void)putwords(out.data() + select.iOffset + 1,
                           {static_cast<std::uint16_t>(select.iLeft)});
        }
    }

    if (aFile->iHasHeader) {
        // The header stands before the data block, where it stood.
        std::uint8_t* header = out.data() + aFile->iHeaderData;
        if (aChange->iHasName) {
            std::memset(header + 1, ' ', KHEADER_NAME_SIZE);
            std::memcpy(header + 1, aChange->iName.data(), aChange->iName.size());
        }
        (void)putwords(header + 1 + KHEADER_NAME_SIZE,
                       {static_cast<std::uint16_t>(size), newstart(aFile, aChange)});
        header[KHEADER_SIZE] = tapexor({header - 1, KHEADER_SIZE + 1});
    }
    return out;
}

} // namespace

int tapereplace(std::span<const std::uint8_t> aTape, std::uint32_t aIndex,
                const TTapeChange* aChange, TTape* aWalk, TTapeFile* aFile,
                std::vector<std::uint8_t>* aTo) {
    assert(aTape.size() <= KMAX_TAPE_SIZE);
    TSelectMends mends;
    const int found = findmending(aTape, aIndex, aWalk, aFile, &mends);
    if (found == KTAPE_FAULT) {
        return KREPLACE_FAULT;
    }
    if (found == KTAPE_NONE) {
        return KREPLACE_NO_FILE;
    }
    const int fits = checkchange(aWalk, aFile, aChange);
    if (fits == KREPLACE_OK) {
        *aTo = changedtape(aTape, aWalk, aFile, aChange, mends);
    }
    return fits;
}

int tapelike(std::span<const std::uint8_t> aBytes, TTape* aWalk, TTapeLike* aLike) {
    const TTapeWhich which{KFIND_SOURCE, 0, {}};
    int found = tapeopen(aWalk, aBytes.data(), static_cast<std::uint32_t>(aBytes.size()));
    if (found == KTAPE_FILE) {
        found = tapefind(aWalk, &which, &aLike->iFile);
    }
    if (found != KTAPE_FILE) {
        return found;
    }
    if (!aLike->iFile.iHasHeader) {
        return KTAPE_NO_HEADER;
    }
    const std::string_view name(reinterpret_cast<const char*>(aLike->iFile.iHeader.iName),
                                KHEADER_NAME_SIZE);
    aLike->iNameSize = static_cast<std::uint32_t>(name.find_last_not_of(' ') + 1);
    aLike->iStart = aLike->iFile.iHeader.iParam1;
    return KTAPE_FILE;
}
