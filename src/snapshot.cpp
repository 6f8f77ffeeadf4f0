/*
 * Turns the bytes of .sna, .z80 and .szx snapshots into memory regions that say where each 16K
 * bank lies, in the input or in the output's store. A reader clears the output, checks that the
 * format is its own, notes banks in a TBanks table as it finds them and hands the table to
 * putregions. When a page turns out bad, stopped builds regions from the table as it stands and
 * then records the damage, so a bank must not stay marked unless its bytes are complete. The table
 * holds offsets, not pointers, because the store moves as it grows. A compressed version 1 .z80
 * bypasses the table, its 48K being one stream.
 */
#include "snapshot.h"

#include "inflate.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The address a bank has when the processor sees it.
constexpr std::uint32_t bankaddress(std::uint32_t aBank) {
    return aBank == 5 ? 0x4000U : aBank == 2 ? 0x8000U : 0xC000U;
}

// The banks of a snapshot as they are read: where each one's bytes are.
struct TBanks {
    // An entry of iAt means something only where iHave is true for the same bank.
    std::array<bool, KBANKS> iHave;
    std::array<TSpanAt, KBANKS> iAt;
};

// A bank's bytes made room for in the store, to be filled there.
std::span<std::uint8_t> storebank(TContainer* aOut, TBanks* aBanks, std::uint32_t aBank) {
    // The offset is taken before the store grows, as the new room starts at the old end. The span
    // returned points into the store, so it must be filled before anything else is added there.
    const auto at = static_cast<std::uint32_t>(aOut->iStore.size());
    aOut->iStore.resize(std::size_t{at} + KBANK_SIZE);
    // The bank is marked before its bytes exist. A caller whose decompression fails has to clear
    // the mark again, or putregions would deliver a half-filled bank.
    aBanks->iHave[aBank] = true;
    aBanks->iAt[aBank] = {KIN_STORE, at, KBANK_SIZE};
    return {aOut->iStore.data() + at, KBANK_SIZE};
}

// The memory region of banks 5, 2 and aPaged, copied together into the store
// unless they already stand together in the input; and each bank's region for
// a 128K machine, or for a 48K one whose memory lacks a bank (a 16K machine,
// a cut file), which then has no memory region.
void putregions(TContainer* aOut, std::span<const std::uint8_t> aIn, const TBanks& aBanks,
                std::uint32_t aPaged, bool a128) {
    // The order is that of the addresses: 0x4000, 0x8000, 0xC000. aPaged may be 5 or 2 again, and
    // that bank then appears twice in the memory.
    const std::uint32_t order[] = {5, 2, aPaged};
    const bool whole = std::all_of(std::begin(order), std::end(order),
                                   [&aBanks](std::uint32_t aBank) { return aBanks.iHave[aBank]; });
    if (whole) {
        const TSpanAt first = aBanks.iAt[5];
        TSpanAt memory{};
        // Three banks that follow one another in the input need no copy. In a 48K .sna they start
        // at 27, 16411 and 32795, so the memory is the 49152 bytes from 27 on.
        if (first.iIn == KIN_INPUT && aBanks.iAt[2].iIn == KIN_INPUT &&
            aBanks.iAt[2].iOffset == first.iOffset + KBANK_SIZE &&
            aBanks.iAt[aPaged].iIn == KIN_INPUT &&
            aBanks.iAt[aPaged].iOffset == first.iOffset + 2 * KBANK_SIZE) {
            memory = {KIN_INPUT, first.iOffset, KMEMORY_SIZE};
        } else {
            // The banks are gathered in a vector of their own because they may lie in the store
            // itself, which can move when the joined copy is added to it.
            std::vector<std::uint8_t> bytes;
            bytes.reserve(KMEMORY_SIZE);
            for (const std::uint32_t bank : order) {
                const std::span<const std::uint8_t> b = containerbytes(aOut, aIn, aBanks.iAt[bank]);
                bytes.insert(bytes.end(), b.begin(), b.end());
            }
            memory = containerstore(aOut, bytes);
        }
        aOut->iRegions.push_back({KREGION_MEMORY, aPaged, KMEMORY_ADDRESS, 0, 0, memory});
    }
    // A 128K machine with banks 5, 2 and 3 read and bank 3 paged gives the memory and three bank
    // regions. Without bank 3 it gives only the regions of 5 and 2.
    if (a128 || !whole) {
        for (std::uint32_t bank = 0; bank < KBANKS; ++bank) {
            if (aBanks.iHave[bank]) {
                aOut->iRegions.push_back(
                    {KREGION_BANK, bank, bankaddress(bank), 0, 0, aBanks.iAt[bank]});
            }
        }
    }
}

int stopped(TContainer* aOut, std::span<const std::uint8_t> aIn, const TBanks& aBanks,
            std::uint32_t aPaged, bool a128, std::uint32_t aOffset, const char* aWhat) {
    putregions(aOut, aIn, aBanks, aPaged, a128);
    return containerdamage(aOut, aOffset, aWhat);
}

// Three bits give 0 to 7, so a masked port byte is always a valid index into TBanks: 0x1B gives
// bank 3.
constexpr std::uint32_t KPAGED_MASK = 7;

} // namespace

// The format has no signature, so the size alone decides: 49179 bytes for 48K, 131103 for 128K
// with five further banks, 147487 with six. Because the size is exact, the fixed offsets below
// need no bounds checks of their own.
int snaread(std::span<const std::uint8_t> aIn, TContainer* aOut) {
    containerclear(aOut);
    constexpr std::uint32_t KOTHER_AT = KSNA48_SIZE + KSNA128_EXTRA;
    constexpr std::size_t KSNA128_SIZE = KOTHER_AT + std::size_t{5} * KBANK_SIZE;
    constexpr std::size_t KSNA128_TWICE_SIZE = KOTHER_AT + std::size_t{6} * KBANK_SIZE;
    if (aIn.size() != KSNA48_SIZE && aIn.size() != KSNA128_SIZE &&
        aIn.size() != KSNA128_TWICE_SIZE) {
        return containernot(aOut, "the size of neither a 48K nor a 128K .sna");
    }
    TBanks banks{};
    const bool is128 = aIn.size() != KSNA48_SIZE;
    const std::uint32_t paged = is128 ? aIn[KSNA48_SIZE + 2] & KPAGED_MASK : 0;
    for (const std::uint32_t bank : {5U, 2U, paged}) {
        // The paged bank takes the slot at 0xC000 whatever its number, which asking for bank 0's
        // address gives. With bank 5 paged, both of its turns in the loop note the copy at 27 +
        // 32768, so the three banks are not consecutive and putregions joins them in the store.
        const std::uint32_t slot = bankaddress(bank == paged ? 0 : bank) - KMEMORY_ADDRESS;
        banks.iHave[bank] = true;
        banks.iAt[bank] = {KIN_INPUT, KSNA_HEADER + slot, KBANK_SIZE};
    }
    if (is128) {
        // The other banks in ascending order: five of them, or six when the
        // paged bank is 5 or 2 and so already stands twice in the first part.
        const bool twice = paged == 5 || paged == 2;
        // With bank 0 paged the others are 1, 3, 4, 6 and 7; with bank 5 paged they are 0, 1, 3,
        // 4, 6 and 7. If the size disagrees, the places of the others are uncertain, so only the
        // banks of the first part are delivered.
        if ((aIn.size() == KSNA128_TWICE_SIZE) != twice) {
            return stopped(aOut, aIn, banks, paged, true, KSNA48_SIZE + 2,
                           "the paged bank does not fit the file's size");
        }
        std::uint32_t at = KOTHER_AT;
        for (std::uint32_t bank = 0; bank < KBANKS; ++bank) {
            // The offset moves on only for a bank that is noted, as the file leaves no gap for the
            // three already read.
            if (bank != 5 && bank != 2 && bank != paged) {
                banks.iHave[bank] = true;
                banks.iAt[bank] = {KIN_INPUT, at, KBANK_SIZE};
                at += KBANK_SIZE;
            }
        }
    }
    putregions(aOut, aIn, banks, paged, is128);
    return KCONTAINER_OK;
}

std::int64_t z80unpack(std::span<const std::uint8_t> aIn, std::span<std::uint8_t> aOut) {
    constexpr std::uint8_t KRUN = 0xED;
    std::size_t from = 0;
    std::size_t to = 0;
    // The loop ends as soon as the output is full, so input left over is no error; the return
    // value tells how much was used. For an output of five bytes, 05 ED ED 03 00 07 gives 05 00 00
    // 00 07 and returns 6.
    while (to < aOut.size()) {
        if (from >= aIn.size()) {
            return -1;
        }
        // Only two ED bytes in a row start a run. A single one, even as the last byte of the
        // input, is copied as data.
        if (aIn[from] == KRUN && aIn.size() - from >= 2 && aIn[from + 1] == KRUN) {
            if (aIn.size() - from < 4) {
                return -1;
            }
            const std::size_t count = aIn[from + 2];
            // The count is compared with the room left, before anything is written. With 16380 of
            // 16384 bytes filled, a run of 5 is refused. The subtraction cannot wrap, as the loop
            // condition keeps to below the size.
            if (count > aOut.size() - to) {
                return -1;
            }
            std::fill_n(aOut.begin() + static_cast<std::ptrdiff_t>(to), count, aIn[from + 3]);
            if (count == 0) {
                // The end marker, or a run of nothing: either leaves the page short.
                return -1;
            }
            to += count;
            from += 4;
        } else {
            aOut[to++] = aIn[from++];
        }
    }
    return static_cast<std::int64_t>(from);
}

namespace {

// A .z80's machines by hardware mode: whether each is a 128K one in a version
// 2 and in a version 3 file. A mode missing from the table is not read.
struct TZ80Mode {
    std::uint8_t iMode;
    bool iIs128V2;
    bool iIs128V3;
};

// clang-format off
constexpr TZ80Mode KZ80_MODES[] = {
    // mode  v2     v3
    {0,      false, false}, // 48K
    {1,      false, false}, // 48K + Interface 1
    {2,      false, false}, // SamRam
    {3,      true,  false}, // v2: 128K; v3: 48K + M.G.T.
    {4,      true,  true},  // v2: 128K + Interface 1; v3: 128K
    {5,      true,  true},  // v3: 128K + Interface 1
    {6,      true,  true},  // v3: 128K + M.G.T.
    {7,      true,  true},  // +3
    {8,      true,  true},  // +3
    {9,      true,  true},  // Pentagon 128
    {10,     true,  true},  // Scorpion 256
    {11,     true,  true},  // Didaktik Kompakt
    {12,     true,  true},  // +2
    {13,     true,  true},  // +2A
    {14,     false, false}, // TC2048
    {15,     false, false}, // TC2068
    {128,    false, false}, // TS2068
};
// clang-format on

constexpr std::size_t KZ80_PC = 6;
constexpr std::size_t KZ80_FLAGS = 12;
constexpr std::uint8_t KZ80_COMPRESSED = 0x20;
// The length word follows the 30-byte header, so the extra header itself starts at 32. The mode
// and port bytes at 34 and 35 lie inside even the shortest one, of 23 bytes.
constexpr std::size_t KZ80_EXTRA_LENGTH = 30;
constexpr std::size_t KZ80_MODE = 34;
constexpr std::size_t KZ80_PORT_7FFD = 35;
constexpr std::uint16_t KZ80_EXTRA_V2 = 23;
constexpr std::uint16_t KZ80_EXTRA_V3 = 54;
constexpr std::uint16_t KZ80_EXTRA_V3_PORT = 55; // one more byte: the last out to 0x1FFD
constexpr std::uint32_t KZ80_BLOCK_HEAD = 3;
constexpr std::uint16_t KZ80_STORED = 0xFFFF; // a page stored without compression

// The bank a page number holds, or KBANKS for a page that is no RAM bank
// (ROM, an interface's memory).
std::uint32_t z80bank(std::uint8_t aPage, bool a128) {
    // The same page number means different banks on the two machines. On a 128K one pages 3 to 10
    // are banks 0 to 7, so page 4 is bank 1; on a 48K one page 4 is bank 2. Page 8 is bank 5 on
    // both.
    constexpr std::uint8_t KFIRST_RAM_PAGE = 3;
    if (a128) {
        return aPage >= KFIRST_RAM_PAGE && aPage < KFIRST_RAM_PAGE + KBANKS
                   ? std::uint32_t{aPage} - KFIRST_RAM_PAGE
                   : KBANKS;
    }
    return aPage == 8 ? 5U : aPage == 4 ? 2U : aPage == 5 ? 0U : KBANKS;
}

int z80version1(std::span<const std::uint8_t> aIn, TContainer* aOut, bool aCompressed) {
    const std::span<const std::uint8_t> data = aIn.subspan(KZ80_HEADER);
    TBanks banks{};
    if (!aCompressed) {
        if (data.size() < KMEMORY_SIZE) {
            return containerdamage(aOut, static_cast<std::uint32_t>(aIn.size()),
                                   "the memory is cut short");
        }
        // The banks come out at 30, 16414 and 32798, one after another, so putregions leaves the
        // memory in the input.
        for (const std::uint32_t bank : {5U, 2U, 0U}) {
            banks.iHave[bank] = true;
            banks.iAt[bank] = {KIN_INPUT, KZ80_HEADER + bankaddress(bank) - KMEMORY_ADDRESS,
                               KBANK_SIZE};
        }
        putregions(aOut, aIn, banks, 0, false);
        return KCONTAINER_OK;
    }
    // The stream is expanded into a local array first, so a failure leaves nothing in the store
    // and no region behind.
    std::array<std::uint8_t, KMEMORY_SIZE> memory{};
    if (z80unpack(data, memory) < 0) {
        return containerdamage(aOut, KZ80_HEADER,
                               "the compressed memory ends before 48K of it is expanded");
    }
    aOut->iRegions.push_back(
        {KREGION_MEMORY, 0, KMEMORY_ADDRESS, 0, 0, containerstore(aOut, memory)});
    return KCONTAINER_OK;
}

} // namespace

int z80read(std::span<const std::uint8_t> aIn, TContainer* aOut) {
    containerclear(aOut);
    std::span<const std::uint8_t> header;
    if (aIn.size() > KMAX_CONTAINER_SIZE || !containerslice(aIn, 0, KZ80_HEADER, &header)) {
        return containernot(aOut, "shorter than a .z80 header");
    }
    // A flags byte of 0xFF stands for 1, as old writers stored it.
    const std::uint8_t flags = header[KZ80_FLAGS] == 0xFF ? 1 : header[KZ80_FLAGS];
    // A program counter other than zero marks a version 1 file; zero means that an extra header
    // follows. The flags byte counts only for version 1, and 0xFF read as 1 has bit 0x20 clear, so
    // such a file's memory is taken as uncompressed.
    if (containerword(header, KZ80_PC) != 0) {
        return z80version1(aIn, aOut, (flags & KZ80_COMPRESSED) != 0);
    }
    std::span<const std::uint8_t> extra;
    if (!containerslice(aIn, KZ80_EXTRA_LENGTH, 2, &extra)) {
        return containerdamage(aOut, KZ80_EXTRA_LENGTH, "the file ends before the extra header");
    }
    const std::uint16_t extraLength = containerword(extra, 0);
    if (extraLength != KZ80_EXTRA_V2 && extraLength != KZ80_EXTRA_V3 &&
        extraLength != KZ80_EXTRA_V3_PORT) {
        return containerdamage(aOut, KZ80_EXTRA_LENGTH,
                               "an extra header of neither version 2 nor version 3");
    }
    std::span<const std::uint8_t> all;
    // The pages start at 55, 86 or 87, for an extra header of 23, 54 or 55 bytes.
    const std::uint64_t blocks = KZ80_HEADER + 2 + std::uint64_t{extraLength};
    if (!containerslice(aIn, 0, blocks, &all)) {
        return containerdamage(aOut, KZ80_EXTRA_LENGTH, "the file ends inside the extra header");
    }
    const std::uint8_t mode = all[KZ80_MODE];
    const auto* const row =
        std::find_if(std::begin(KZ80_MODES), std::end(KZ80_MODES),
                     [mode](const TZ80Mode& aMode) { return aMode.iMode == mode; });
    if (row == std::end(KZ80_MODES)) {
        return containerdamage(aOut, KZ80_MODE, "a hardware mode of no known machine");
    }
    // Mode 3 shows why the version matters: it is a 128K machine with an extra header of 23 bytes
    // and a 48K one with 54 or 55.
    const bool is128 = extraLength == KZ80_EXTRA_V2 ? row->iIs128V2 : row->iIs128V3;
    const std::uint32_t paged = is128 ? all[KZ80_PORT_7FFD] & KPAGED_MASK : 0;
    TBanks banks{};
    std::uint64_t at = blocks;
    // A file that ends exactly after a page ends the loop normally, and a bank that never came is
    // no damage; putregions then works with the banks there are. One or two bytes left over are an
    // incomplete page head.
    while (at < aIn.size()) {
        const auto block = static_cast<std::uint32_t>(at);
        std::span<const std::uint8_t> head;
        if (!containerslice(aIn, at, KZ80_BLOCK_HEAD, &head)) {
            return stopped(aOut, aIn, banks, paged, is128, block,
                           "the file ends inside a page's length and number");
        }
        const std::uint16_t length = containerword(head, 0);
        // The stored mark 0xFFFF is not a length of 65535 but stands for a plain page of 16384
        // bytes.
        const std::uint64_t stored = length == KZ80_STORED ? KBANK_SIZE : length;
        std::span<const std::uint8_t> data;
        if (!containerslice(aIn, at + KZ80_BLOCK_HEAD, stored, &data)) {
            return stopped(aOut, aIn, banks, paged, is128, block,
                           "a page's length reaches past the end of the file");
        }
        const std::uint32_t bank = z80bank(head[2], is128);
        if (bank < KBANKS) {
            // This comes before any room is made in the store, so the first copy of the bank stays
            // as it was and is still delivered.
            if (banks.iHave[bank]) {
                return stopped(aOut, aIn, banks, paged, is128, block, "a page stored twice");
            }
            if (length == KZ80_STORED) {
                banks.iHave[bank] = true;
                banks.iAt[bank] = {KIN_INPUT, block + KZ80_BLOCK_HEAD, KBANK_SIZE};
            } else if (z80unpack(data, storebank(aOut, &banks, bank)) < 0) {
                // storebank has already marked the bank, so the mark must go before stopped builds
                // the regions.
                banks.iHave[bank] = false;
                return stopped(aOut, aIn, banks, paged, is128, block,
                               "a page does not expand to 16K");
            }
        }
        // A page that is no RAM bank is passed over here as well. The step is at least 3 bytes, so
        // the loop always ends.
        at += KZ80_BLOCK_HEAD + stored;
    }
    putregions(aOut, aIn, banks, paged, is128);
    return KCONTAINER_OK;
}

namespace {

// The .szx machines by id: whether each is a 128K one. An id missing from the
// table is read as a 128K machine, whose pages are banks.
constexpr std::uint8_t KSZX_48K_MACHINES[] = {
    0,  // 16K
    1,  // 48K
    8,  // TC2048
    9,  // TC2068
    12, // TS2068
    15, // 48K NTSC
};

// The blocks this reader takes, with the least body each must have; every
// other block is skipped by its size.
struct TSzxKind {
    const char* iId;
    // Counts bytes of the body only, without the id and size in front of it.
    std::uint32_t iLeast;
};
constexpr TSzxKind KSZX_RAMP = {"RAMP", 3}; // flags word, page, data
constexpr TSzxKind KSZX_SPCR = {"SPCR", 8}; // border, port 0x7FFD, ...
// Serves both as the length of an id and as the offset of the size that follows the id in a
// block's head.
constexpr std::size_t KSZX_ID = 4;
constexpr std::uint32_t KSZX_HEADER = 8;
constexpr std::uint32_t KSZX_BLOCK_HEAD = 8;
constexpr std::size_t KSZX_MAJOR = 4;
constexpr std::size_t KSZX_MACHINE = 6;
constexpr std::uint16_t KRAMP_COMPRESSED = 1;

// aHead must hold at least four bytes. The comparison is exact, case included.
bool isblock(std::span<const std::uint8_t> aHead, const TSzxKind& aKind) {
    return std::memcmp(aHead.data(), aKind.iId, KSZX_ID) == 0;
}

} // namespace

int szxread(std::span<const std::uint8_t> aIn, TContainer* aOut) {
    containerclear(aOut);
    std::span<const std::uint8_t> header;
    if (aIn.size() > KMAX_CONTAINER_SIZE || !containerslice(aIn, 0, KSZX_HEADER, &header) ||
        std::memcmp(header.data(), "ZXST", KSZX_ID) != 0) {
        return containernot(aOut, "no ZXST signature");
    }
    if (header[KSZX_MAJOR] != 1) {
        return containerdamage(aOut, KSZX_MAJOR, "a major version other than 1");
    }
    const std::uint8_t machine = header[KSZX_MACHINE];
    const bool is128 = std::find(std::begin(KSZX_48K_MACHINES), std::end(KSZX_48K_MACHINES),
                                 machine) == std::end(KSZX_48K_MACHINES);
    // Stays 0 until a SPCR block gives another bank. As putregions alone uses it, that block may
    // come before or after the RAMP blocks; if there are several, the last one counts.
    std::uint32_t paged = 0;
    TBanks banks{};
    std::uint64_t at = KSZX_HEADER;
    while (at < aIn.size()) {
        const auto block = static_cast<std::uint32_t>(at);
        std::span<const std::uint8_t> head;
        if (!containerslice(aIn, at, KSZX_BLOCK_HEAD, &head)) {
            return stopped(aOut, aIn, banks, paged, is128, block,
                           "the file ends inside a block's id and size");
        }
        std::span<const std::uint8_t> body;
        if (!containerslice(aIn, at + KSZX_BLOCK_HEAD, containerlong(head, KSZX_ID), &body)) {
            return stopped(aOut, aIn, banks, paged, is128, block,
                           "a block's size reaches past the end of the file");
        }
        // This check has to come before body[1] and body[2] are read below, since a block may
        // declare any size, even zero.
        if ((isblock(head, KSZX_RAMP) && body.size() < KSZX_RAMP.iLeast) ||
            (isblock(head, KSZX_SPCR) && body.size() < KSZX_SPCR.iLeast)) {
            return stopped(aOut, aIn, banks, paged, is128, block,
                           "a block is shorter than its kind's fields");
        }
        if (isblock(head, KSZX_SPCR) && is128) {
            paged = body[1] & KPAGED_MASK;
        }
        if (isblock(head, KSZX_RAMP) && body[2] < KBANKS) {
            const std::uint32_t bank = body[2];
            const std::span<const std::uint8_t> data = body.subspan(KSZX_RAMP.iLeast);
            // The data starts 11 bytes after the block does: 8 for the head and 3 for the flags
            // word and page number. A page in the first block, at 8, has its data at 19.
            const std::uint32_t dataAt = block + KSZX_BLOCK_HEAD + KSZX_RAMP.iLeast;
            if (banks.iHave[bank]) {
                return stopped(aOut, aIn, banks, paged, is128, block, "a page stored twice");
            }
            if ((containerword(body, 0) & KRAMP_COMPRESSED) == 0) {
                if (data.size() != KBANK_SIZE) {
                    return stopped(aOut, aIn, banks, paged, is128, block,
                                   "an uncompressed page of other than 16K");
                }
                banks.iHave[bank] = true;
                banks.iAt[bank] = {KIN_INPUT, dataAt, KBANK_SIZE};
            } else {
                // The compressed data lies in the input, so making room in the store does not move
                // it.
                const int inflated = inflateexact(data, storebank(aOut, &banks, bank));
                if (inflated != KINFLATE_OK) {
                    // Undoes storebank: the mark is cleared and the 16K, still the last in the
                    // store, is cut off. This must precede stopped, which may add the joined
                    // memory to the store's end.
                    banks.iHave[bank] = false;
                    aOut->iStore.resize(aOut->iStore.size() - KBANK_SIZE);
                    return stopped(aOut, aIn, banks, paged, is128, block,
                                   inflated == KINFLATE_NONE
                                       ? "a compressed page, and this build has no inflate"
                                       : "a compressed page does not inflate to 16K");
                }
            }
        }
        at += KSZX_BLOCK_HEAD + body.size();
    }
    // For a 16K machine with just bank 5 stored this gives a single bank region at 0x4000 and no
    // memory region.
    putregions(aOut, aIn, banks, paged, is128);
    return KCONTAINER_OK;
}
