/*
 * Builds up a TContainer piece by piece for a reader and turns its names and result into text.
 * Filling starts with containerclear; containeradd then opens an entry, whose name and type are
 * set by the helpers after it. Bytes that lie nowhere whole in the input are appended to iStore by
 * containerstore, which returns their place as an offset, since the vector may move as it grows.
 * containerbytes turns such a place back into a span, so a span into the store must not be kept
 * across a later containerstore.
 */
#include "container.h"

#include "tape.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstring>

void containerclear(TContainer* aOut) {
    aOut->iEntries.clear();
    aOut->iRegions.clear();
    aOut->iStore.clear();
    // A reader that meets no trouble can leave this as it is; only containerdamage and
    // containernot change it here.
    aOut->iResult = KCONTAINER_OK;
    aOut->iDamage = {};
}

std::span<const std::uint8_t> containerbytes(const TContainer* aOut,
                                             std::span<const std::uint8_t> aInput, TSpanAt aAt) {
    const std::span<const std::uint8_t> from =
        aAt.iIn == KIN_STORE ? std::span<const std::uint8_t>{aOut->iStore} : aInput;
    // Added in 64 bits, as 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 and pass. With NDEBUG the
    // check is gone, so aAt must already be in range.
    assert(std::uint64_t{aAt.iOffset} + aAt.iSize <= from.size());
    return from.subspan(aAt.iOffset, aAt.iSize);
}

bool containerslice(std::span<const std::uint8_t> aIn, std::uint64_t aOffset, std::uint64_t aSize,
                    std::span<const std::uint8_t>* aOut) {
    // The offset is tested first so that the subtraction cannot wrap. With 100 bytes, offset 90
    // and size 20 fail because 20 > 10, while offset 100 and size 0 give an empty span. On failure
    // aOut is left untouched.
    if (aOffset > aIn.size() || aSize > aIn.size() - aOffset) {
        return false;
    }
    // Both fit in the span's size, checked above, so in a size_t where it is
    // 32 bits wide (the page's WebAssembly).
    *aOut = aIn.subspan(static_cast<std::size_t>(aOffset), static_cast<std::size_t>(aSize));
    return true;
}

TContainerEntry& containeradd(TContainer* aOut, int aHow, std::uint32_t aOffset) {
    TContainerEntry& entry = aOut->iEntries.emplace_back();
    entry = {};
    // The size already counts the new entry, so the first one gets 1.
    entry.iIndex = static_cast<std::uint32_t>(aOut->iEntries.size());
    entry.iHow = aHow;
    entry.iOffset = aOffset;
    return entry;
}

void containersetname(TContainerEntry* aEntry, std::span<const std::uint8_t> aName,
                      std::span<const std::uint8_t> aExt) {
    // The stored size alone marks the name's end, as no terminator is written; a name of 12 bytes
    // keeps its first 10.
    aEntry->iNameSize =
        static_cast<std::uint32_t>(std::min<std::size_t>(aName.size(), KMAX_ENTRY_NAME));
    std::copy_n(aName.begin(), aEntry->iNameSize, aEntry->iName);
    aEntry->iExtSize =
        static_cast<std::uint32_t>(std::min<std::size_t>(aExt.size(), KMAX_ENTRY_EXT));
    std::copy_n(aExt.begin(), aEntry->iExtSize, aEntry->iExt);
}

void containerheadertype(TContainerEntry* aEntry, std::uint8_t aType) {
    constexpr const char* KTYPE_TEXTS[] = {"program", "numbers", "chars", "code"};
    static_assert(sizeof KTYPE_TEXTS / sizeof KTYPE_TEXTS[0] == KHEADER_CODE + 1);
    // The assertion above ties the table's length to KHEADER_CODE, so this test also keeps the
    // index inside it.
    if (aType <= KHEADER_CODE) {
        (void)std::snprintf(aEntry->iType, sizeof aEntry->iType, "%s", KTYPE_TEXTS[aType]);
    } else {
        (void)std::snprintf(aEntry->iType, sizeof aEntry->iType, "type-%u", unsigned{aType});
    }
}

TSpanAt containerstore(TContainer* aOut, std::span<const std::uint8_t> aBytes) {
    const auto at = static_cast<std::uint32_t>(aOut->iStore.size());
    // aBytes must not lie in iStore itself, since growing the vector would move the bytes being
    // copied.
    aOut->iStore.insert(aOut->iStore.end(), aBytes.begin(), aBytes.end());
    return {KIN_STORE, at, static_cast<std::uint32_t>(aBytes.size())};
}

int containerdamage(TContainer* aOut, std::uint32_t aOffset, const char* aWhat) {
    aOut->iResult = KCONTAINER_DAMAGED;
    // Only the pointer is kept, so aWhat must outlive aOut. Entries and regions stay as they are.
    aOut->iDamage = {aOffset, aWhat};
    return KCONTAINER_DAMAGED;
}

int containernot(TContainer* aOut, const char* aWhat) {
    aOut->iResult = KCONTAINER_NOT;
    aOut->iDamage = {0, aWhat};
    return KCONTAINER_NOT;
}

namespace {

// One part of a name, escaped by the tape's name writer: the part padded to a
// header's ten bytes with spaces, which it drops again.
void parttext(const std::uint8_t* aPart, std::uint32_t aSize, char* aStr, std::size_t aStrMaxSize) {
    static_assert(KMAX_ENTRY_NAME <= KHEADER_NAME_SIZE && KMAX_ENTRY_EXT <= KHEADER_NAME_SIZE);
    TTapeHeader header{};
    std::memset(header.iName, ' ', sizeof header.iName);
    std::copy_n(aPart, aSize, header.iName);
    char text[KMAX_NAME_TEXT];
    tapenametext(&header, text, sizeof text);
    (void)std::snprintf(aStr, aStrMaxSize, "%s", text);
}

bool blank(const std::uint8_t* aPart, std::uint32_t aSize) {
    return std::all_of(aPart, aPart + aSize, [](std::uint8_t aByte) { return aByte == ' '; });
}

} // namespace

void containernametext(const TContainerEntry& aEntry, char* aStr, std::size_t aStrMaxSize) {
    assert(aStrMaxSize >= KMAX_ENTRY_NAME_TEXT);
    static_assert(KMAX_ENTRY_NAME_TEXT >= KMAX_NAME_TEXT + 1 + std::size_t{4} * KMAX_ENTRY_EXT);
    parttext(aEntry.iName, aEntry.iNameSize, aStr, aStrMaxSize);
    // An extension of spaces alone adds no dot either.
    if (aEntry.iExtSize == 0 || blank(aEntry.iExt, aEntry.iExtSize)) {
        return;
    }
    char ext[KMAX_NAME_TEXT];
    parttext(aEntry.iExt, aEntry.iExtSize, ext, sizeof ext);
    const std::size_t used = std::strlen(aStr);
    (void)std::snprintf(aStr + used, aStrMaxSize - used, ".%s", ext);
}

void containerresulttext(const TContainer* aOut, char* aStr, std::size_t aStrMaxSize) {
    // Tested first because containerclear leaves iWhat null, and the other branches print it.
    if (aOut->iResult == KCONTAINER_OK) {
        (void)std::snprintf(aStr, aStrMaxSize, "ok");
    } else if (aOut->iResult == KCONTAINER_NOT) {
        (void)std::snprintf(aStr, aStrMaxSize, "not this format: %s", aOut->iDamage.iWhat);
    } else {
        (void)std::snprintf(aStr, aStrMaxSize, "damaged at offset %lu: %s",
                            static_cast<unsigned long>(aOut->iDamage.iOffset), aOut->iDamage.iWhat);
    }
}
