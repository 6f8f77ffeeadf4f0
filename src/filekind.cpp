#include "filekind.h"

#include <cstddef>
#include <string_view>

namespace {

using namespace std::string_view_literals;

using TBytes = std::span<const std::uint8_t>;

// Every read here asks first whether the bytes are there.
bool has(TBytes aBytes, std::size_t aAt, std::size_t aCount) {
    return aBytes.size() >= aAt && aBytes.size() - aAt >= aCount;
}

std::uint8_t byteat(TBytes aBytes, std::size_t aAt) {
    return has(aBytes, aAt, 1) ? aBytes[aAt] : 0;
}

std::uint32_t wordat(TBytes aBytes, std::size_t aAt) {
    return byteat(aBytes, aAt) + 256U * byteat(aBytes, aAt + 1);
}

bool textat(TBytes aBytes, std::size_t aAt, std::string_view aText) {
    if (!has(aBytes, aAt, aText.size())) {
        return false;
    }
    for (std::size_t i = 0; i < aText.size(); ++i) {
        if (aBytes[aAt + i] != static_cast<std::uint8_t>(aText[i])) {
            return false;
        }
    }
    return true;
}

bool tap(TBytes aBytes) {
    return tapchain(aBytes, nullptr);
}

// A .tap block's length word, then the flag, data and checksum it counts.
constexpr std::uint32_t KTAP_WORD = 2;
constexpr std::uint32_t KTAP_FRAME = 2;

bool wav(TBytes aBytes) {
    return textat(aBytes, 8, "WAVE"sv);
}

bool zip(TBytes aBytes) {
    // A local file header, or the end record of an archive with no entries.
    return textat(aBytes, 2, "\x03\x04"sv) || textat(aBytes, 2, "\x05\x06"sv);
}

bool bzip2(TBytes aBytes) {
    const std::uint8_t level = byteat(aBytes, 3);
    return level >= '1' && level <= '9';
}

// TR-DOS's disk information in sector 8: the TR-DOS id, a disk type of the
// four, a first free sector inside a track and no more files than the
// catalogue holds.
constexpr std::size_t KTRD_SECTOR = 256;
constexpr std::size_t KTRD_INFO = 8 * KTRD_SECTOR;
constexpr std::size_t KTRD_CATALOGUE_ENTRIES = 128;

bool trd(TBytes aBytes) {
    if (!has(aBytes, KTRD_INFO, KTRD_SECTOR)) {
        return false;
    }
    const std::uint8_t type = aBytes[KTRD_INFO + 0xE3];
    return aBytes[KTRD_INFO + 0xE7] == 0x10 && type >= 0x16 && type <= 0x19 &&
           aBytes[KTRD_INFO + 0xE1] < 16 && aBytes[KTRD_INFO + 0xE4] <= KTRD_CATALOGUE_ENTRIES;
}

// A Hobeta header: name, type, start, length, a zero, sectors, then the word
// (257 * the sum of bytes 0 to 14 + 105) mod 65536; 105 is the sum of the
// byte positions 0 to 14, each byte counting 257 * b + its position.
constexpr std::size_t KHOBETA_HEADER = 17;

bool hobeta(TBytes aBytes) {
    if (!has(aBytes, 0, KHOBETA_HEADER) || aBytes[13] != 0) {
        return false;
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 15; ++i) {
        sum += 257U * aBytes[i] + static_cast<std::uint32_t>(i);
    }
    return (sum & 0xFFFFU) == wordat(aBytes, 15);
}

// .sna: 27 bytes of registers and 48K of RAM, then for a 128K machine PC,
// the paging byte, the TR-DOS byte and five or six more banks. The interrupt
// mode, at 25, is 0 to 2.
constexpr std::size_t KSNA_48K = 27 + 49152;
constexpr std::size_t KSNA_BANK = 16384;
constexpr std::size_t KSNA_128K = KSNA_48K + 4 + 5 * KSNA_BANK;
constexpr std::size_t KSNA_128K_ALL = KSNA_48K + 4 + 6 * KSNA_BANK;
static_assert(KSNA_48K == 49179 && KSNA_128K == 131103 && KSNA_128K_ALL == 147487);

bool sna(TBytes aBytes) {
    const std::size_t size = aBytes.size();
    return (size == KSNA_48K || size == KSNA_128K || size == KSNA_128K_ALL) && aBytes[25] <= 2;
}

// .z80: a 30-byte header. Version 1 (PC at 6 not 0) holds 48K of RAM, plain
// or compressed with the end marker 00 ED ED 00. Versions 2 and 3 (PC 0) have
// an extra header of 23, 54 or 55 bytes after its length word, then memory
// blocks of a length word (0xFFFF: 16384 plain bytes), a page and the data,
// which must end exactly at the end of the file.
constexpr std::size_t KZ80_HEADER = 30;
constexpr std::size_t KZ80_PAGE = 16384;
constexpr std::size_t KZ80_LAST_PAGE = 18;

bool z80(TBytes aBytes) {
    if (!has(aBytes, 0, KZ80_HEADER) || (aBytes[29] & 3U) == 3) {
        return false;
    }
    if (wordat(aBytes, 6) != 0) {
        const std::uint8_t flags = aBytes[12] == 0xFF ? 1 : aBytes[12];
        if ((flags & 0x20U) == 0) {
            return aBytes.size() == KZ80_HEADER + 3 * KZ80_PAGE;
        }
        return textat(aBytes, aBytes.size() - 4, "\x00\xED\xED\x00"sv);
    }
    const std::uint32_t extra = wordat(aBytes, KZ80_HEADER);
    if (extra != 23 && extra != 54 && extra != 55) {
        return false;
    }
    std::size_t at = KZ80_HEADER + 2 + extra;
    std::size_t blocks = 0;
    while (has(aBytes, at, 3)) {
        const std::uint32_t length = wordat(aBytes, at);
        const std::size_t stored = length == 0xFFFF ? KZ80_PAGE : length;
        if (length == 0 || aBytes[at + 2] > KZ80_LAST_PAGE || !has(aBytes, at + 3, stored)) {
            return false;
        }
        at += 3 + stored;
        ++blocks;
    }
    return blocks != 0 && at == aBytes.size();
}

// How each kind is recognised: iMagic at iAt, then iCheck where the kind has
// one; a kind without a signature has only its check. The rows are tried in
// order, the long signatures first, then the layouts; the last row takes
// every file.
struct TKindRule {
    TFileKind iKind;
    TFileGroup iGroup;
    const char* iName;
    std::size_t iAt;
    std::string_view iMagic;
    bool (*iCheck)(TBytes);
};

// clang-format off
constexpr TKindRule KKIND_RULES[] = {
    // kind        group            name                       at   magic                             check
    {KFILE_TZX,    KGROUP_TAPE,     ".tzx tape",               0,   "ZXTape!\x1A"sv,                  nullptr},
    {KFILE_PZX,    KGROUP_TAPE,     "PZX tape",                0,   "PZXT"sv,                         nullptr},
    {KFILE_SCL,    KGROUP_DISK,     "SCL TR-DOS file set",     0,   "SINCLAIR"sv,                     nullptr},
    {KFILE_DSK,    KGROUP_DISK,     "CPC-style disk image",    0,   "MV - CPC"sv,                     nullptr},
    {KFILE_DSK,    KGROUP_DISK,     "CPC-style disk image",    0,   "EXTENDED CPC DSK File"sv,        nullptr},
    {KFILE_HDF,    KGROUP_DISK,     "hard disk image (HDF)",   0,   "RS-IDE\x1A"sv,                   nullptr},
    {KFILE_SZX,    KGROUP_SNAPSHOT, ".szx snapshot",           0,   "ZXST"sv,                         nullptr},
    {KFILE_WAV,    KGROUP_AUDIO,    "WAVE audio file",         0,   "RIFF"sv,                         wav},
    {KFILE_CSW,    KGROUP_AUDIO,    "CSW recording",           0,   "Compressed Square Wave\x1A"sv,   nullptr},
    {KFILE_ZIP,    KGROUP_ARCHIVE,  "ZIP archive",             0,   "PK"sv,                           zip},
    {KFILE_7Z,     KGROUP_ARCHIVE,  "7z archive",              0,   "7z\xBC\xAF\x27\x1C"sv,           nullptr},
    {KFILE_RAR,    KGROUP_ARCHIVE,  "RAR archive",             0,   "Rar!\x1A\x07"sv,                 nullptr},
    {KFILE_XZ,     KGROUP_ARCHIVE,  "xz-compressed file",      0,   "\xFD" "7zXZ\x00"sv,              nullptr},
    {KFILE_GZIP,   KGROUP_ARCHIVE,  "gzip-compressed file",    0,   "\x1F\x8B\x08"sv,                 nullptr},
    {KFILE_BZIP2,  KGROUP_ARCHIVE,  "bzip2-compressed file",   0,   "BZh"sv,                          bzip2},
    {KFILE_TAR,    KGROUP_ARCHIVE,  "tar archive",             257, "ustar"sv,                        nullptr},
    {KFILE_TAP,    KGROUP_TAPE,     ".tap tape",               0,   {},                               tap},
    {KFILE_TRD,    KGROUP_DISK,     "TR-DOS disk image",       0,   {},                               trd},
    {KFILE_HOBETA, KGROUP_DISK,     "Hobeta TR-DOS file",      0,   {},                               hobeta},
    {KFILE_SNA,    KGROUP_SNAPSHOT, ".sna snapshot",           0,   {},                               sna},
    {KFILE_Z80,    KGROUP_SNAPSHOT, ".z80 snapshot",           0,   {},                               z80},
    {KFILE_UNKNOWN, KGROUP_NONE,    "unknown",                 0,   {},                               nullptr},
};
// clang-format on

constexpr bool everykindonce() {
    for (std::size_t kind = 0; kind < KFILE_KIND_COUNT; ++kind) {
        std::size_t rows = 0;
        const char* name = nullptr;
        for (const TKindRule& rule : KKIND_RULES) {
            if (rule.iKind == kind) {
                // A kind of two signatures has one name and group.
                if (name != nullptr && std::string_view(name) != rule.iName) {
                    return false;
                }
                name = rule.iName;
                ++rows;
                if ((rule.iGroup == KGROUP_NONE) != (kind == KFILE_UNKNOWN)) {
                    return false;
                }
            }
        }
        if (rows == 0) {
            return false;
        }
    }
    const TKindRule& last = KKIND_RULES[std::size(KKIND_RULES) - 1];
    return last.iKind == KFILE_UNKNOWN && last.iMagic.empty() && last.iCheck == nullptr;
}
static_assert(everykindonce(),
              "a row for every kind, a group for every known one, the unknown row last");

const TKindRule& ruleof(TFileKind aKind) {
    for (const TKindRule& rule : KKIND_RULES) {
        if (rule.iKind == aKind) {
            return rule;
        }
    }
    return KKIND_RULES[std::size(KKIND_RULES) - 1];
}

} // namespace

TFileKind filekind(std::span<const std::uint8_t> aBytes) {
    for (const TKindRule& rule : KKIND_RULES) {
        if (textat(aBytes, rule.iAt, rule.iMagic) &&
            (rule.iCheck == nullptr || rule.iCheck(aBytes))) {
            return rule.iKind;
        }
    }
    return KFILE_UNKNOWN;
}

const char* filekindname(TFileKind aKind) {
    return ruleof(aKind).iName;
}

TFileGroup filekindgroup(TFileKind aKind) {
    return ruleof(aKind).iGroup;
}

bool tapchain(std::span<const std::uint8_t> aBytes, TTapBreak* aBreak) {
    if (aBytes.size() > KMAX_TAPE_SIZE) {
        return false;
    }
    TTapBreak chain{};
    bool carries = false;
    std::size_t at = 0;
    while (at < aBytes.size()) {
        const auto left = static_cast<std::uint32_t>(aBytes.size() - at);
        chain = TTapBreak{KTAP_WORD_CUT, static_cast<std::uint32_t>(at), KTAP_WORD, left};
        if (left < KTAP_WORD) {
            break;
        }
        const std::uint32_t count = wordat(aBytes, at);
        chain.iKind = KTAP_BODY_CUT;
        chain.iNeed = std::uint64_t{KTAP_WORD} + count;
        if (chain.iNeed > left) {
            break;
        }
        chain = TTapBreak{};
        at += KTAP_WORD + count;
        carries = carries || count >= KTAP_FRAME;
    }
    if (aBreak != nullptr) {
        *aBreak = chain;
    }
    return chain.iKind == KTAP_WHOLE && carries;
}
