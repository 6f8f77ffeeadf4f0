#include "dsk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace {

// The two kinds of image, by their first bytes; only the first eight of the
// standard one's signature are reliable.
struct TDskKind {
    const char* iSignature;
    bool iExtended;
};
constexpr TDskKind KDSK_KINDS[] = {
    {"MV - CPC", false},
    {"EXTENDED", true},
};
constexpr std::size_t KSIGNATURE_SIZE = 8;

// Disk information block.
constexpr std::size_t KDI_TRACKS = 0x30;
constexpr std::size_t KDI_SIDES = 0x31;
constexpr std::size_t KDI_TRACK_SIZE = 0x32;  // standard
constexpr std::size_t KDI_TRACK_TABLE = 0x34; // extended: a byte a track, in 256s
constexpr std::uint32_t KTRACK_UNIT = 256;
// Track information block.
constexpr char KTRACK_SIGNATURE[] = "Track-Info";
constexpr std::size_t KTI_SIZE_CODE = 0x14;
constexpr std::size_t KTI_SECTORS = 0x15;
constexpr std::size_t KTI_LIST = 0x18;
constexpr std::uint32_t KSI_SIZE = 8;
constexpr std::size_t KSI_ID = 2;
constexpr std::size_t KSI_SIZE_CODE = 3;
constexpr std::size_t KSI_STORED = 6; // extended: the bytes stored
constexpr std::uint32_t KMAX_TRACK_SECTORS = (KDSK_TRACK_INFO_SIZE - KTI_LIST) / KSI_SIZE;
// A sector size code past this is no sector a disk holds (128 << 6 is 8K).
constexpr std::uint8_t KMAX_SIZE_CODE = 6;

struct TSector {
    std::uint32_t iTrack; // in the image's order: track by track, side 0 first
    std::uint8_t iId;
    std::uint32_t iInput; // its first byte in the input
    std::uint32_t iSize;
};

// Reads the tracks into aSectors, in the image's order; on damage returns its
// offset and text, with the sectors before it kept.
bool readtracks(std::span<const std::uint8_t> aIn, bool aExtended, std::vector<TSector>* aSectors,
                TContainerDamage* aDamage) {
    const std::uint32_t tracks = std::uint32_t{aIn[KDI_TRACKS]} * aIn[KDI_SIDES];
    if (aExtended && KDI_TRACK_TABLE + tracks > KDSK_INFO_SIZE) {
        *aDamage = {static_cast<std::uint32_t>(KDI_TRACKS),
                    "more tracks than the track table holds"};
        return false;
    }
    std::uint64_t at = KDSK_INFO_SIZE;
    for (std::uint32_t track = 0; track < tracks; ++track) {
        const std::uint32_t size = aExtended ? aIn[KDI_TRACK_TABLE + track] * KTRACK_UNIT
                                             : containerword(aIn, KDI_TRACK_SIZE);
        if (size == 0) {
            continue; // an unformatted track, not stored
        }
        const auto offset = static_cast<std::uint32_t>(at);
        std::span<const std::uint8_t> block;
        if (!containerslice(aIn, at, size, &block) || size < KDSK_TRACK_INFO_SIZE) {
            *aDamage = {offset, "a track reaches past the end of the image"};
            return false;
        }
        if (std::memcmp(block.data(), KTRACK_SIGNATURE, sizeof KTRACK_SIGNATURE - 1) != 0) {
            *aDamage = {offset, "a track without its Track-Info block"};
            return false;
        }
        const std::uint32_t count = block[KTI_SECTORS];
        if (count > KMAX_TRACK_SECTORS) {
            *aDamage = {offset, "more sectors than a track information block lists"};
            return false;
        }
        std::uint32_t data = KDSK_TRACK_INFO_SIZE;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::span<const std::uint8_t> info =
                block.subspan(KTI_LIST + std::size_t{i} * KSI_SIZE, KSI_SIZE);
            const std::uint8_t code = aExtended ? info[KSI_SIZE_CODE] : block[KTI_SIZE_CODE];
            const std::uint32_t stored =
                aExtended ? containerword(info, KSI_STORED)
                          : (code <= KMAX_SIZE_CODE ? KCPM_RECORD << code : 0x10000U);
            if (stored > size - data) {
                *aDamage = {offset, "a track's sectors reach past the track"};
                return false;
            }
            // A sector stored more than once (weak data) counts once.
            const std::uint32_t sectorSize =
                code <= KMAX_SIZE_CODE ? std::min(stored, KCPM_RECORD << code) : stored;
            aSectors->push_back({track, info[KSI_ID], offset + data, sectorSize});
            data += stored;
        }
        at += size;
    }
    return true;
}

// The +3DOS layout: from the format record in track 0's first sector, or
// +3DOS's own for a sector that holds none.
struct TLayout {
    std::uint32_t iSectorsPerTrack;
    std::uint32_t iSectorSize;
    std::uint32_t iReserved; // tracks
    std::uint32_t iBlockSize;
    std::uint32_t iDirectoryBlocks;
};

constexpr TLayout KPLUS3_LAYOUT = {9, 512, 1, 1024, 2};
// The format records of the +3 (and PCW single-sided) format and of the
// PCW's double-sided one share their layout; the CPC's formats have none.
constexpr std::uint8_t KFORMAT_PLUS3 = 0;
constexpr std::uint8_t KFORMAT_PCW_DOUBLE = 3;
constexpr std::uint8_t KFORMAT_NONE = 0xE5;
constexpr std::size_t KFORMAT_SIZE = 10;
constexpr std::size_t KFORMAT_SECTORS = 3;
constexpr std::size_t KFORMAT_SIZE_CODE = 4;
constexpr std::size_t KFORMAT_RESERVED = 5;
constexpr std::size_t KFORMAT_BLOCK_SHIFT = 6;
constexpr std::size_t KFORMAT_DIRECTORY_BLOCKS = 7;
// Block shifts from 1K to 16K, as CP/M has them.
constexpr std::uint8_t KMIN_BLOCK_SHIFT = 3;
constexpr std::uint8_t KMAX_BLOCK_SHIFT = 7;

bool layoutof(std::span<const std::uint8_t> aFirst, TLayout* aLayout) {
    if (aFirst.size() < KFORMAT_SIZE) {
        return false;
    }
    if (aFirst[0] == KFORMAT_NONE) {
        *aLayout = KPLUS3_LAYOUT;
        return true;
    }
    const std::uint8_t shift = aFirst[KFORMAT_BLOCK_SHIFT];
    if ((aFirst[0] != KFORMAT_PLUS3 && aFirst[0] != KFORMAT_PCW_DOUBLE) ||
        shift < KMIN_BLOCK_SHIFT || shift > KMAX_BLOCK_SHIFT ||
        aFirst[KFORMAT_SIZE_CODE] > KMAX_SIZE_CODE) {
        return false;
    }
    *aLayout = {aFirst[KFORMAT_SECTORS], KCPM_RECORD << aFirst[KFORMAT_SIZE_CODE],
                aFirst[KFORMAT_RESERVED], KCPM_RECORD << shift, aFirst[KFORMAT_DIRECTORY_BLOCKS]};
    return true;
}

// Directory entry fields.
constexpr std::size_t KDE_USER = 0;
constexpr std::size_t KDE_NAME = 1;
constexpr std::size_t KDE_NAME_SIZE = 8;
constexpr std::size_t KDE_EXTENT = 12;
constexpr std::size_t KDE_EXTENT_HIGH = 14;
constexpr std::size_t KDE_RECORDS = 15;
constexpr std::size_t KDE_BLOCKS = 16;
constexpr std::uint8_t KUSER_ERASED = 0xE5;
constexpr std::uint8_t KMAX_USER = 15;
constexpr std::uint8_t KATTRIBUTE = 0x80;
constexpr std::uint32_t KEXTENT_LOW = 32; // EX counts 0 to 31, S2 the rest
constexpr std::uint32_t KEXTENT_RECORDS = 128;
constexpr std::uint32_t KMAX_8BIT_BLOCKS = 256;

// PLUS3DOS header fields.
constexpr char KPLUS3_SIGNATURE[] = "PLUS3DOS\x1A";
constexpr std::size_t KPH_FILE_LENGTH = 11;
constexpr std::size_t KPH_TYPE = 15;
constexpr std::size_t KPH_LENGTH = 16;
constexpr std::size_t KPH_START = 18;
constexpr std::size_t KPH_SUM = 127;

// A file's name as the directory groups its extents: user and the eleven
// bytes without their attribute bits, and whether its entries are erased.
using TFileKey = std::tuple<bool, std::uint8_t, std::array<std::uint8_t, 11>>;

struct TExtent {
    std::uint32_t iNumber;
    std::uint32_t iEntry; // the entry's place in the directory
    std::uint32_t iRecords;
    std::vector<std::uint32_t> iBlocks;
};

struct TFile {
    std::uint32_t iFirstEntry;
    std::uint32_t iOffset; // the first entry's byte in the input
    bool iErased;
    std::array<std::uint8_t, 11> iName;
    std::vector<TExtent> iExtents;
};

// The input offset of a byte of the logical disk, whose sectors are all of
// aSectorSize bytes.
std::uint32_t inputof(const std::vector<TSector>& aLogical, std::uint32_t aSectorSize,
                      std::uint64_t aAt) {
    const TSector& sector = aLogical[static_cast<std::size_t>(aAt / aSectorSize)];
    return sector.iInput + static_cast<std::uint32_t>(aAt % aSectorSize);
}

void putfile(TContainer* aOut, const TFile& aFile, std::span<const std::uint8_t> aBytes) {
    TContainerEntry& entry =
        containeradd(aOut, aFile.iErased ? KHOW_DELETED : KHOW_DISK, aFile.iOffset);
    containersetname(&entry, std::span{aFile.iName}.first(KDE_NAME_SIZE),
                     std::span{aFile.iName}.subspan(KDE_NAME_SIZE));
    std::span<const std::uint8_t> header;
    if (containerslice(aBytes, 0, KPLUS3_HEADER_SIZE, &header) &&
        std::memcmp(header.data(), KPLUS3_SIGNATURE, sizeof KPLUS3_SIGNATURE - 1) == 0) {
        entry.iChecked = true;
        entry.iBadSums =
            plus3sum(header.first<KPLUS3_HEADER_SIZE>()) != header[KPH_SUM] ? KSUM_BAD_HEADER : 0U;
        containerheadertype(&entry, header[KPH_TYPE]);
        entry.iHasLength = true;
        entry.iLength = containerword(header, KPH_LENGTH);
        entry.iHasStart = header[KPH_TYPE] == KHEADER_CODE;
        entry.iStart = containerword(header, KPH_START);
        // The data as far as the header's file length, which counts the
        // header, and the records hold.
        const std::uint32_t fileLength = containerlong(header, KPH_FILE_LENGTH);
        const std::size_t data = std::min<std::size_t>(
            fileLength > KPLUS3_HEADER_SIZE ? fileLength - KPLUS3_HEADER_SIZE : 0,
            aBytes.size() - KPLUS3_HEADER_SIZE);
        entry.iData = containerstore(aOut, aBytes.subspan(KPLUS3_HEADER_SIZE, data));
    } else {
        std::memcpy(entry.iType, "cpm", sizeof "cpm");
        entry.iData = containerstore(aOut, aBytes);
    }
}

// Where the directory and the data area lie on the logical disk.
struct TDirectory {
    std::uint64_t iSystem;  // the reserved tracks' bytes, before the directory
    std::uint64_t iBlocks;  // the data area's blocks by the disk's tracks
    std::uint64_t iHeld;    // the blocks that the image holds
    std::uint64_t iEntries; // directory entries
    bool iWide;             // block numbers of 16 bits
};

constexpr std::uint64_t KNO_DAMAGE = ~std::uint64_t{0};

// What the walk of the directory gathers: the files by name and in the
// order of their first entries, the blocks that live and erased entries
// named, and where a live entry ended the directory (KNO_DAMAGE: none).
struct TCatalogue {
    std::map<TFileKey, TFile> iByName;
    std::vector<const TFile*> iOrder;
    std::vector<bool> iClaimed[2];
    std::uint64_t iBad = KNO_DAMAGE;
    const char* iBadWhat = "";
};

// Reads the block numbers of the entry aRaw into aExtent. A live entry that
// names a block outside the data area, or one that a live entry named
// before, ends the directory there. An erased entry's blocks may be anything
// by now: its list ends at the first such block, or at one that an erased
// entry named before. So the files never hold more than the disk twice.
void readblocks(const TDirectory& aDirectory, const TLayout& aLayout,
                std::span<const std::uint8_t> aRaw, bool aErased, std::uint32_t aOffset,
                TCatalogue* aCatalogue, TExtent* aExtent) {
    std::vector<bool>& claimed = aCatalogue->iClaimed[aErased ? 1 : 0];
    const std::uint32_t pointers = aDirectory.iWide ? 8 : 16;
    for (std::uint32_t p = 0; p < pointers; ++p) {
        const std::uint32_t block = aDirectory.iWide
                                        ? containerword(aRaw, KDE_BLOCKS + std::size_t{2} * p)
                                        : aRaw[KDE_BLOCKS + p];
        if (block == 0) {
            continue;
        }
        const bool outside = block >= aDirectory.iBlocks || block < aLayout.iDirectoryBlocks ||
                             (aErased && block >= aDirectory.iHeld);
        const bool twice = block < aDirectory.iHeld && claimed[block];
        if (outside || twice) {
            if (!aErased) {
                aCatalogue->iBad = aOffset;
                aCatalogue->iBadWhat = outside
                                           ? "a directory entry names a block outside the data area"
                                           : "two directory entries name one block";
            }
            return;
        }
        if (block < aDirectory.iHeld) {
            claimed[block] = true;
        }
        aExtent->iBlocks.push_back(block);
    }
}

// Reads directory entry aIndex into the catalogue; false at the end of the
// directory the image holds.
bool readentry(const TDirectory& aDirectory, const TLayout& aLayout,
               const std::vector<TSector>& aLogical, std::span<const std::uint8_t> aDisk,
               std::uint32_t aIndex, TCatalogue* aCatalogue) {
    const std::uint64_t at = aDirectory.iSystem + std::uint64_t{aIndex} * KCPM_ENTRY_SIZE;
    std::span<const std::uint8_t> raw;
    if (!containerslice(aDisk, at, KCPM_ENTRY_SIZE, &raw)) {
        return false;
    }
    const std::uint8_t user = raw[KDE_USER];
    const bool erased = user == KUSER_ERASED;
    std::array<std::uint8_t, 11> name{};
    std::copy_n(raw.begin() + KDE_NAME, name.size(), name.begin());
    for (std::uint8_t& byte : name) {
        byte &= static_cast<std::uint8_t>(~KATTRIBUTE);
    }
    // Other user numbers mark labels, time stamps and the like.
    if ((!erased && user > KMAX_USER) ||
        (erased && std::all_of(name.begin(), name.end(), [](std::uint8_t aByte) {
             return aByte == (KUSER_ERASED & 0x7F);
         }))) {
        return true;
    }
    const std::uint32_t offset = inputof(aLogical, aLayout.iSectorSize, at);
    TExtent extent{std::uint32_t{raw[KDE_EXTENT]} % KEXTENT_LOW +
                       KEXTENT_LOW * raw[KDE_EXTENT_HIGH],
                   aIndex,
                   raw[KDE_RECORDS],
                   {}};
    readblocks(aDirectory, aLayout, raw, erased, offset, aCatalogue, &extent);
    if (aCatalogue->iBad != KNO_DAMAGE) {
        return false;
    }
    const TFileKey key{erased, erased ? 0 : user, name};
    auto [it, added] =
        aCatalogue->iByName.try_emplace(key, TFile{aIndex, offset, erased, name, {}});
    if (added) {
        aCatalogue->iOrder.push_back(&it->second);
    }
    it->second.iExtents.push_back(std::move(extent));
    return true;
}

// Delivers the catalogue's files in the order of their first entries; false
// when a block lies past the tracks the image holds, which ends them there.
bool putfiles(TContainer* aOut, const TDirectory& aDirectory, const TLayout& aLayout,
              std::span<const std::uint8_t> aDisk, const TCatalogue& aCatalogue) {
    std::vector<std::uint8_t> bytes;
    for (const TFile* file : aCatalogue.iOrder) {
        std::vector<TExtent> extents = file->iExtents;
        std::stable_sort(extents.begin(), extents.end(), [](const TExtent& aA, const TExtent& aB) {
            return aA.iNumber < aB.iNumber;
        });
        bytes.clear();
        for (const TExtent& extent : extents) {
            for (const std::uint32_t block : extent.iBlocks) {
                std::span<const std::uint8_t> b;
                if (!containerslice(aDisk,
                                    aDirectory.iSystem + std::uint64_t{block} * aLayout.iBlockSize,
                                    aLayout.iBlockSize, &b)) {
                    return false;
                }
                bytes.insert(bytes.end(), b.begin(), b.end());
            }
        }
        const TExtent& last = extents.back();
        const std::uint64_t records = std::uint64_t{last.iNumber} * KEXTENT_RECORDS + last.iRecords;
        const std::uint64_t length = std::min<std::uint64_t>(records * KCPM_RECORD, bytes.size());
        putfile(aOut, *file, std::span{bytes}.first(static_cast<std::size_t>(length)));
    }
    return true;
}

// Reads the directory and the files of the logical disk aDisk.
// The disk has aTracks tracks (both sides counted) by its information block;
// those that a cut image lacks leave the files whose blocks they held out.
int readfiles(TContainer* aOut, const std::vector<TSector>& aLogical,
              std::span<const std::uint8_t> aDisk, const TLayout& aLayout, std::uint32_t aTracks) {
    TDirectory directory{};
    directory.iSystem =
        std::uint64_t{aLayout.iReserved} * aLayout.iSectorsPerTrack * aLayout.iSectorSize;
    if (directory.iSystem >= aDisk.size() || aTracks <= aLayout.iReserved) {
        return KCONTAINER_OK;
    }
    directory.iBlocks = std::uint64_t{aTracks - aLayout.iReserved} * aLayout.iSectorsPerTrack *
                        aLayout.iSectorSize / aLayout.iBlockSize;
    directory.iWide = directory.iBlocks > KMAX_8BIT_BLOCKS;
    directory.iEntries =
        std::uint64_t{aLayout.iDirectoryBlocks} * aLayout.iBlockSize / KCPM_ENTRY_SIZE;
    directory.iHeld = (aDisk.size() - directory.iSystem) / aLayout.iBlockSize;
    TCatalogue catalogue;
    for (std::vector<bool>& claimed : catalogue.iClaimed) {
        claimed.resize(static_cast<std::size_t>(directory.iHeld));
    }
    for (std::uint32_t i = 0; i < directory.iEntries; ++i) {
        if (!readentry(directory, aLayout, aLogical, aDisk, i, &catalogue)) {
            break;
        }
    }
    std::sort(catalogue.iOrder.begin(), catalogue.iOrder.end(),
              [](const TFile* aA, const TFile* aB) { return aA->iFirstEntry < aB->iFirstEntry; });
    if (!putfiles(aOut, directory, aLayout, aDisk, catalogue)) {
        return KCONTAINER_OK; // past the tracks the image holds
    }
    if (catalogue.iBad != KNO_DAMAGE) {
        return containerdamage(aOut, static_cast<std::uint32_t>(catalogue.iBad),
                               catalogue.iBadWhat);
    }
    return KCONTAINER_OK;
}

} // namespace

std::uint8_t plus3sum(std::span<const std::uint8_t, KPLUS3_HEADER_SIZE> aHeader) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < KPH_SUM; ++i) {
        sum += aHeader[i];
    }
    return static_cast<std::uint8_t>(sum);
}

int dskread(std::span<const std::uint8_t> aIn, TContainer* aOut) {
    containerclear(aOut);
    std::span<const std::uint8_t> info;
    if (aIn.size() > KMAX_CONTAINER_SIZE || !containerslice(aIn, 0, KDSK_INFO_SIZE, &info)) {
        return containernot(aOut, "shorter than a disk information block");
    }
    const auto* const kind =
        std::find_if(std::begin(KDSK_KINDS), std::end(KDSK_KINDS), [info](const TDskKind& aKind) {
            return std::memcmp(info.data(), aKind.iSignature, KSIGNATURE_SIZE) == 0;
        });
    if (kind == std::end(KDSK_KINDS)) {
        return containernot(aOut, "no MV - CPC or EXTENDED signature");
    }
    std::vector<TSector> sectors;
    TContainerDamage damage{};
    const bool whole = readtracks(aIn, kind->iExtended, &sectors, &damage);

    // The sectors in logical order, gathered into the store.
    std::stable_sort(sectors.begin(), sectors.end(), [](const TSector& aA, const TSector& aB) {
        return aA.iTrack != aB.iTrack ? aA.iTrack < aB.iTrack : aA.iId < aB.iId;
    });
    std::uint64_t total = 0;
    for (const TSector& sector : sectors) {
        total += sector.iSize;
    }
    aOut->iStore.reserve(static_cast<std::size_t>(total));
    for (const TSector& sector : sectors) {
        const auto from = aIn.subspan(sector.iInput, sector.iSize);
        aOut->iStore.insert(aOut->iStore.end(), from.begin(), from.end());
    }
    const std::uint32_t size = sectors.empty() ? 0 : sectors.front().iSize;
    const bool uniform =
        std::all_of(sectors.begin(), sectors.end(),
                    [size](const TSector& aSector) { return aSector.iSize == size; });
    aOut->iRegions.push_back({KREGION_SECTORS,
                              0,
                              0,
                              static_cast<std::uint32_t>(sectors.size()),
                              uniform ? size : 0,
                              {KIN_STORE, 0, static_cast<std::uint32_t>(total)}});

    TLayout layout{};
    if (uniform && size != 0 && sectors.front().iTrack == 0 &&
        layoutof(aIn.subspan(sectors.front().iInput, size), &layout) &&
        layout.iSectorSize == size) {
        // The files are read from a copy: putting them in the store moves it.
        const std::vector<std::uint8_t> disk = aOut->iStore;
        const int result =
            readfiles(aOut, sectors, disk, layout, std::uint32_t{aIn[KDI_TRACKS]} * aIn[KDI_SIDES]);
        if (result != KCONTAINER_OK) {
            return result;
        }
    }
    if (!whole) {
        return containerdamage(aOut, damage.iOffset, damage.iWhat);
    }
    return KCONTAINER_OK;
}
