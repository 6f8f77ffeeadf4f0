/*
 * Turns the bytes of three TR-DOS formats into the files of one TContainer. Each reader clears the
 * container, refuses input that lacks the format's mark or smallest size through containernot,
 * then goes through the entries. A file's sectors are cut with containerslice before its entry is
 * added, so no entry's data lies outside the input. A fault on the way ends the read through
 * containerdamage, after earlier entries were added. describe must run before filedata, which
 * needs the length it reads.
 */
#include "trdos.h"

#include <algorithm>
#include <cstdio>

namespace {

// The type letters a catalogue entry carries; the start word is an address
// for code only.
struct TTrdosType {
    const char* iText;
    std::uint8_t iLetter;
    bool iStartIsAddress;
};

// clang-format off
constexpr TTrdosType KTRDOS_TYPES[] = {
    {"code",    'C', true},
    {"program", 'B', false},
    {"data",    'D', false},
    {"stream",  '#', false},
};
// clang-format on

// The offsets of an entry's fields, the same in a catalogue, an .scl and a
// Hobeta header.
constexpr std::size_t KAT_TYPE = 8;
constexpr std::size_t KAT_START = 9;
constexpr std::size_t KAT_LENGTH = 11;
constexpr std::size_t KAT_SECTORS = 13;
constexpr std::size_t KAT_FIRST_SECTOR = 14;
constexpr std::size_t KAT_FIRST_TRACK = 15;
// A Hobeta header has its sector count one byte further on than a .trd or .scl entry does, at 14
// rather than 13, so hobetaread must not use KAT_SECTORS.
constexpr std::size_t KHOBETA_SECTORS = 14;
constexpr std::size_t KHOBETA_SUM = 15;
static_assert(KAT_SECTORS + 1 == KSCL_ENTRY_SIZE && KAT_FIRST_TRACK + 1 == KTRD_ENTRY_SIZE);
static_assert(KHOBETA_SUM + 2 == KHOBETA_HEADER_SIZE);

constexpr std::uint8_t KMARK_END = 0x00;
// The mark stands in the place of the name's first character, so a deleted file's name reaches
// containersetname with this byte in front.
constexpr std::uint8_t KMARK_DELETED = 0x01;

// The name, type, start and length of an entry whose fields start at aAt.
void describe(TContainerEntry* aEntry, std::span<const std::uint8_t> aFields) {
    containersetname(aEntry, aFields.first(KTRD_NAME_SIZE), aFields.subspan(KAT_TYPE, 1));
    const std::uint8_t letter = aFields[KAT_TYPE];
    // A letter outside the table is no error: it is named by its number in decimal, so 'Z' (90)
    // gives type-90.
    const auto* const type =
        std::find_if(std::begin(KTRDOS_TYPES), std::end(KTRDOS_TYPES),
                     [letter](const TTrdosType& aType) { return aType.iLetter == letter; });
    if (type != std::end(KTRDOS_TYPES)) {
        (void)std::snprintf(aEntry->iType, sizeof aEntry->iType, "%s", type->iText);
        aEntry->iHasStart = type->iStartIsAddress;
    } else {
        (void)std::snprintf(aEntry->iType, sizeof aEntry->iType, "type-%u", unsigned{letter});
    }
    aEntry->iStart = containerword(aFields, KAT_START);
    aEntry->iHasLength = true;
    aEntry->iLength = containerword(aFields, KAT_LENGTH);
}

// The data of a file whose sectors are the aSize bytes from aOffset: its
// length, where the sectors hold that many bytes.
TSpanAt filedata(const TContainerEntry& aEntry, std::uint32_t aOffset, std::uint32_t aSize) {
    // A length of 300 in two sectors gives 300 bytes; a length of 600 in two gives the 512 there
    // are, while iLength keeps the 600.
    return {KIN_INPUT, aOffset, aEntry.iLength <= aSize ? aEntry.iLength : aSize};
}

// The disk information's fields that must hold for a TR-DOS disk beside its
// id; one that does not is reported as damage once the catalogue is read.
constexpr std::size_t KINFO_FIRST_FREE_SECTOR = 0xE1;
constexpr std::size_t KINFO_DISK_TYPE = 0xE3;
constexpr std::size_t KINFO_FILES = 0xE4;
constexpr std::uint8_t KFIRST_DISK_TYPE = 0x16; // 80 tracks, two sides
constexpr std::uint8_t KLAST_DISK_TYPE = 0x19;  // 40 tracks, one side

// The offset in the information sector of the first field that does not
// hold, and what it is; nullptr when all hold.
const char* infofault(std::span<const std::uint8_t> aInfo, std::size_t* aAt) {
    if (aInfo[KINFO_DISK_TYPE] < KFIRST_DISK_TYPE || aInfo[KINFO_DISK_TYPE] > KLAST_DISK_TYPE) {
        *aAt = KINFO_DISK_TYPE;
        return "the disk information's disk type is none of 0x16 to 0x19";
    }
    if (aInfo[KINFO_FIRST_FREE_SECTOR] >= KTRD_TRACK_SECTORS) {
        *aAt = KINFO_FIRST_FREE_SECTOR;
        return "the disk information's first free sector is past 15";
    }
    if (aInfo[KINFO_FILES] > KTRD_CATALOGUE_ENTRIES) {
        *aAt = KINFO_FILES;
        return "the disk information counts more files than the catalogue holds";
    }
    return nullptr;
}

} // namespace

int trdread(std::span<const std::uint8_t> aIn, TContainer* aOut) {
    containerclear(aOut);
    std::span<const std::uint8_t> info;
    // Sector 8 is bytes 2048 to 2303. Once it is known to be there, the 128 entries of 16 bytes
    // before it are there too, so the loop below may take each with a plain subspan.
    if (aIn.size() > KMAX_CONTAINER_SIZE ||
        !containerslice(aIn, std::uint64_t{KTRD_INFO_SECTOR} * KTRD_SECTOR, KTRD_SECTOR, &info)) {
        return containernot(aOut, "shorter than the catalogue and the disk information");
    }
    if (info[KTRD_INFO_ID_AT] != KTRD_ID) {
        return containernot(aOut, "no TR-DOS id in the disk information");
    }
    const auto size = static_cast<std::uint32_t>(aIn.size());
    // The sector count rounds up, so 2305 bytes make ten sectors, but the span keeps the exact
    // size.
    aOut->iRegions.push_back({KREGION_SECTORS,
                              0,
                              0,
                              (size + KTRD_SECTOR - 1) / KTRD_SECTOR,
                              KTRD_SECTOR,
                              {KIN_INPUT, 0, size}});
    for (std::uint32_t i = 0; i < KTRD_CATALOGUE_ENTRIES; ++i) {
        const std::uint32_t at = i * KTRD_ENTRY_SIZE;
        const std::span<const std::uint8_t> fields = aIn.subspan(at, KTRD_ENTRY_SIZE);
        if (fields[0] == KMARK_END) {
            break;
        }
        const std::uint8_t sector = fields[KAT_FIRST_SECTOR];
        if (sector >= KTRD_TRACK_SECTORS) {
            return containerdamage(aOut, at, "a catalogue entry's first sector is past 15");
        }
        // Track 1, sector 0 gives (1 * 16 + 0) * 256 = 4096. The largest values, track 255, sector
        // 15 and 255 sectors, end at 1048320 + 65280 = 1113600, so the casts to 32 bits below lose
        // nothing.
        const std::uint64_t first =
            (std::uint64_t{fields[KAT_FIRST_TRACK]} * KTRD_TRACK_SECTORS + sector) * KTRD_SECTOR;
        const std::uint64_t bytes = std::uint64_t{fields[KAT_SECTORS]} * KTRD_SECTOR;
        std::span<const std::uint8_t> sectors;
        if (!containerslice(aIn, first, bytes, &sectors)) {
            return containerdamage(aOut, at, "a file's sectors reach past the end of the image");
        }
        TContainerEntry& entry =
            containeradd(aOut, fields[0] == KMARK_DELETED ? KHOW_DELETED : KHOW_DISK, at);
        describe(&entry, fields);
        entry.iData =
            filedata(entry, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(bytes));
    }
    std::size_t field = 0;
    const char* const fault = infofault(info, &field);
    // The field's offset is counted from the start of the image: a bad disk type is reported at
    // 2048 + 0xE3 = 2275.
    if (fault != nullptr) {
        return containerdamage(
            aOut, static_cast<std::uint32_t>(std::size_t{KTRD_INFO_SECTOR} * KTRD_SECTOR + field),
            fault);
    }
    return KCONTAINER_OK;
}

// The entries give no sector address, so data runs along with the catalogue: it starts behind the
// last entry and moves on by each file's sectors. Only the order of the entries tells where a
// file's bytes are.
int sclread(std::span<const std::uint8_t> aIn, TContainer* aOut) {
    containerclear(aOut);
    constexpr std::uint8_t KSIGNATURE[] = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R'};
    constexpr std::uint32_t KCOUNT_AT = sizeof KSIGNATURE;
    std::span<const std::uint8_t> head;
    // The order of the tests matters: head is empty until containerslice fills it, and only then
    // may the signature be compared.
    if (aIn.size() > KMAX_CONTAINER_SIZE || !containerslice(aIn, 0, KCOUNT_AT + 1, &head) ||
        !std::equal(std::begin(KSIGNATURE), std::end(KSIGNATURE), head.begin())) {
        return containernot(aOut, "no SINCLAIR signature");
    }
    const std::uint32_t count = head[KCOUNT_AT];
    const std::uint32_t catalogue = KCOUNT_AT + 1;
    // Two entries give 9 + 2 * 14 = 37. A file that ends right there passes the check below, as a
    // count of zero needs.
    std::uint64_t data = catalogue + std::uint64_t{count} * KSCL_ENTRY_SIZE;
    if (data > aIn.size()) {
        return containerdamage(aOut, static_cast<std::uint32_t>(aIn.size()),
                               "the catalogue reaches past the end of the file");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t at = catalogue + i * KSCL_ENTRY_SIZE;
        const std::span<const std::uint8_t> fields = aIn.subspan(at, KSCL_ENTRY_SIZE);
        const std::uint64_t bytes = std::uint64_t{fields[KAT_SECTORS]} * KTRD_SECTOR;
        std::span<const std::uint8_t> sectors;
        if (!containerslice(aIn, data, bytes, &sectors)) {
            return containerdamage(aOut, static_cast<std::uint32_t>(data),
                                   "a file's sectors reach past the end of the file");
        }
        TContainerEntry& entry = containeradd(aOut, KHOW_FILE, at);
        describe(&entry, fields);
        entry.iData =
            filedata(entry, static_cast<std::uint32_t>(data), static_cast<std::uint32_t>(bytes));
        // Whole sectors are passed over, not the file's length: 300 bytes in two sectors move data
        // by 512.
        data += bytes;
    }
    // The sum of every byte before it, where the writer added one.
    constexpr std::uint32_t KSUM_SIZE = 4;
    std::span<const std::uint8_t> sum;
    // data now stands behind the last file's sectors. With fewer than four bytes left there is no
    // sum to compare: the entries are not marked as checked here and the read still succeeds.
    if (containerslice(aIn, data, KSUM_SIZE, &sum)) {
        // At most 9 + 255 * 14 + 255 * 65280 = 16649979 bytes of 255 add up to 4245744645, so 32
        // bits do not overflow.
        std::uint32_t computed = 0;
        for (const std::uint8_t byte : aIn.first(static_cast<std::size_t>(data))) {
            computed += byte;
        }
        const bool bad = computed != containerlong(sum, 0);
        // One sum covers the whole file and cannot tell which part is damaged, so every entry gets
        // the same verdict.
        for (TContainerEntry& entry : aOut->iEntries) {
            entry.iChecked = true;
            entry.iBadSums = bad ? KSUM_BAD_DATA : 0U;
        }
    }
    return KCONTAINER_OK;
}

// Each byte counts in both halves of the word, 257 being 0x101, and its index is added: fifteen
// zero bytes give 105, the sum of 0 to 14. The total is at most 15 * 65535 + 105 = 983130 and is
// cut to its low 16 bits.
std::uint16_t hobetasum(std::span<const std::uint8_t, 15> aHeader) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < aHeader.size(); ++i) {
        sum += 257U * aHeader[i] + static_cast<unsigned>(i);
    }
    return static_cast<std::uint16_t>(sum);
}

int hobetaread(std::span<const std::uint8_t> aIn, TContainer* aOut) {
    containerclear(aOut);
    std::span<const std::uint8_t> header;
    if (aIn.size() > KMAX_CONTAINER_SIZE || !containerslice(aIn, 0, KHOBETA_HEADER_SIZE, &header)) {
        return containernot(aOut, "shorter than a Hobeta header");
    }
    const std::uint64_t bytes = std::uint64_t{header[KHOBETA_SECTORS]} * KTRD_SECTOR;
    std::span<const std::uint8_t> sectors;
    if (!containerslice(aIn, KHOBETA_HEADER_SIZE, bytes, &sectors)) {
        return containerdamage(aOut, KHOBETA_HEADER_SIZE,
                               "the file's sectors reach past the end of the file");
    }
    TContainerEntry& entry = containeradd(aOut, KHOW_FILE, 0);
    describe(&entry, header);
    entry.iChecked = true;
    // A wrong checksum does not end the read: the file is still delivered, marked KSUM_BAD_HEADER.
    // The sum covers the header alone, not the data.
    entry.iBadSums =
        hobetasum(header.first<15>()) != containerword(header, KHOBETA_SUM) ? KSUM_BAD_HEADER : 0U;
    entry.iData = filedata(entry, KHOBETA_HEADER_SIZE, static_cast<std::uint32_t>(bytes));
    return KCONTAINER_OK;
}
