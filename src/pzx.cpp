#include "pzx.h"

#include "tape.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The kinds of block this reader knows, with the least body each must have.
struct TPzxKind {
    const char* iTag;
    std::uint32_t iLeast;
    bool iCarries; // the body ends with bytes a loader reads
};

// clang-format off
constexpr TPzxKind KPZX_KINDS[] = {
    // tag     least  carries
    {"PZXT",   2,     false}, // major and minor version, then text
    {"PULS",   0,     false},
    {"DATA",   8,     true},  // bits, tail, p0, p1, then pulses and data
    {"PAUS",   4,     false},
    {"BRWS",   0,     false},
    {"STOP",   2,     false},
};
// clang-format on
constexpr std::size_t KTAG_SIZE = 4;
constexpr std::size_t KKIND_HEADER = 0;

const TPzxKind* kindof(std::span<const std::uint8_t> aTag) {
    const auto* const kind =
        std::find_if(std::begin(KPZX_KINDS), std::end(KPZX_KINDS), [aTag](const TPzxKind& aKind) {
            return std::memcmp(aKind.iTag, aTag.data(), KTAG_SIZE) == 0;
        });
    return kind != std::end(KPZX_KINDS) ? kind : nullptr;
}

// The DATA body's fields.
constexpr std::size_t KDATA_BITS = 0;
constexpr std::size_t KDATA_P0 = 6;
constexpr std::size_t KDATA_P1 = 7;
constexpr std::uint32_t KDATA_PULSES = 8;
constexpr std::uint32_t KBIT_COUNT_MASK = 0x7FFFFFFFU;

// The largest bytes a .tap block's length word counts.
constexpr std::uint32_t KMAX_TAP_BLOCK = 0xFFFF;

// A DATA block's bytes as they stand in the .tap walked here, and in the input.
struct TCarried {
    std::uint32_t iTap;   // the block's length word in the .tap
    std::uint32_t iBlock; // the DATA block's tag in the input
    std::uint32_t iBytes; // its first byte in the input
};

// The input offset of a .tap offset inside the block that holds it: the tag
// for the length word, else the same byte in the input.
std::uint32_t inputoffset(const std::vector<TCarried>& aCarried, std::uint32_t aTap) {
    const auto after = std::upper_bound(
        aCarried.begin(), aCarried.end(), aTap,
        [](std::uint32_t aAt, const TCarried& aBlock) { return aAt < aBlock.iTap; });
    if (after == aCarried.begin()) {
        return 0;
    }
    const TCarried& block = *(after - 1);
    constexpr std::uint32_t KLENGTH_WORD = 2;
    return aTap < block.iTap + KLENGTH_WORD ? block.iBlock
                                            : block.iBytes + (aTap - block.iTap - KLENGTH_WORD);
}

void putentry(TContainer* aOut, const std::vector<TCarried>& aCarried, const TTapeFile& aFile) {
    TContainerEntry& entry = containeradd(aOut, KHOW_TAPE, inputoffset(aCarried, aFile.iOffset));
    if (aFile.iHasHeader) {
        const TTapeHeader& header = aFile.iHeader;
        containersetname(&entry, header.iName, {});
        containerheadertype(&entry, header.iType);
        entry.iHasStart = header.iType == KHEADER_CODE;
        entry.iStart = header.iParam1;
        entry.iHasLength = true;
        entry.iLength = header.iLength;
    } else {
        std::memcpy(entry.iType, "headerless", sizeof "headerless");
    }
    entry.iChecked = true;
    entry.iBadSums = aFile.iBadSums;
    entry.iData = {KIN_INPUT, aFile.iHasData ? inputoffset(aCarried, aFile.iData) : entry.iOffset,
                   aFile.iHasData ? aFile.iLength : 0};
}

// Walks the carried bytes as a .tap and delivers its files.
void walkcarried(TContainer* aOut, const std::vector<std::uint8_t>& aTap,
                 const std::vector<TCarried>& aCarried) {
    TTape tape{};
    int result = tapeopen(&tape, aTap.data(), static_cast<std::uint32_t>(aTap.size()));
    TTapeFile file{};
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        putentry(aOut, aCarried, file);
    }
}

} // namespace

int pzxread(std::span<const std::uint8_t> aIn, TContainer* aOut) {
    containerclear(aOut);
    std::span<const std::uint8_t> head;
    if (aIn.size() > KMAX_CONTAINER_SIZE || !containerslice(aIn, 0, KPZX_BLOCK_HEAD, &head) ||
        kindof(head.first(KTAG_SIZE)) != &KPZX_KINDS[KKIND_HEADER]) {
        return containernot(aOut, "no PZXT header block");
    }
    // A .tap of the DATA blocks' bytes, never longer than the input: each
    // block's length word takes less room than its tag and size. It starts with an empty block,
    // which carries no file, so that no block's bytes can make it look like a .tzx.
    std::vector<std::uint8_t> tap{0, 0};
    std::vector<TCarried> carried;
    std::uint64_t at = 0;
    while (at < aIn.size()) {
        const auto block = static_cast<std::uint32_t>(at);
        std::span<const std::uint8_t> fixed;
        if (!containerslice(aIn, at, KPZX_BLOCK_HEAD, &fixed)) {
            walkcarried(aOut, tap, carried);
            return containerdamage(aOut, block, "the file ends inside a block's tag and size");
        }
        std::span<const std::uint8_t> body;
        const TPzxKind* const kind = kindof(fixed.first(KTAG_SIZE));
        if (!containerslice(aIn, at + KPZX_BLOCK_HEAD, containerlong(fixed, KTAG_SIZE), &body)) {
            walkcarried(aOut, tap, carried);
            return containerdamage(aOut, block, "a block's size reaches past the end of the file");
        }
        if (kind != nullptr && body.size() < kind->iLeast) {
            walkcarried(aOut, tap, carried);
            return containerdamage(aOut, block, "a block is shorter than its kind's fields");
        }
        if (kind == &KPZX_KINDS[KKIND_HEADER] && body[0] != KPZX_MAJOR) {
            walkcarried(aOut, tap, carried);
            return containerdamage(aOut, block, "a major version other than 1");
        }
        if (kind != nullptr && kind->iCarries) {
            const std::uint32_t bits = containerlong(body, KDATA_BITS) & KBIT_COUNT_MASK;
            const std::uint64_t pulses = 2U * (std::uint64_t{body[KDATA_P0]} + body[KDATA_P1]);
            const std::uint64_t bytes = (std::uint64_t{bits} + 7) / 8;
            std::span<const std::uint8_t> data;
            if (!containerslice(body, KDATA_PULSES + pulses, bytes, &data)) {
                walkcarried(aOut, tap, carried);
                return containerdamage(aOut, block, "a DATA block's bits reach past its size");
            }
            if (bytes <= KMAX_TAP_BLOCK) {
                const auto offset = static_cast<std::uint32_t>(data.data() - aIn.data());
                carried.push_back({static_cast<std::uint32_t>(tap.size()), block, offset});
                tap.push_back(static_cast<std::uint8_t>(bytes));
                tap.push_back(static_cast<std::uint8_t>(bytes >> 8U));
                tap.insert(tap.end(), data.begin(), data.end());
            }
        }
        at += KPZX_BLOCK_HEAD + body.size();
    }
    walkcarried(aOut, tap, carried);
    return KCONTAINER_OK;
}
