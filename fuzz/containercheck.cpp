/*
 * Runs one container reader over one fuzz input and holds its answer against the rules every
 * reader must keep, whatever the input. The result code comes first, then the size of the store,
 * then each entry and region with its bytes read through the accessors, and last the result text.
 * The first broken rule prints the reader's name and aborts, which the fuzzer records as a crash.
 */
#include "containercheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void broken(const char* aReader, const char* aWhat, unsigned long aValue) {
    (void)std::fprintf(stderr, "container fuzz, %s: %s (%lu)\n", aReader, aWhat, aValue);
    std::abort();
}

// Whether a span lies inside the buffer it names.
bool inside(const TContainer& aOut, std::size_t aInput, TSpanAt aAt) {
    const std::size_t size = aAt.iIn == KIN_STORE ? aOut.iStore.size() : aInput;
    // The offset is tested first so that the subtraction cannot wrap. With 100 bytes, offset 90
    // and size 20 fail, as 20 > 10; adding offset and size instead could overflow and pass.
    return (aAt.iIn == KIN_STORE || aAt.iIn == KIN_INPUT) && aAt.iOffset <= size &&
           aAt.iSize <= size - aAt.iOffset;
}

// Reads every byte, so that ASan sees a span that reaches outside its buffer.
void readall(std::span<const std::uint8_t> aBytes) {
    // Volatile keeps the compiler from dropping reads whose sum nobody uses.
    volatile unsigned sum = 0;
    for (const std::uint8_t byte : aBytes) {
        sum = sum + byte;
    }
}

// Looks no further than aRoom bytes, so a text without its NUL is reported and not overrun.
bool terminated(const char* aText, std::size_t aRoom) {
    return std::memchr(aText, '\0', aRoom) != nullptr;
}

} // namespace

void containercheck(TContainerReader aRead, const char* aName, const std::uint8_t* aData,
                    std::size_t aSize, std::size_t aMaxStore, std::size_t aStorePerByte) {
    // A heap copy of just aSize bytes, so ASan catches a reader that goes even one byte past the
    // input.
    const std::vector<std::uint8_t> copy(aData, aData + aSize);
    const std::span<const std::uint8_t> in{copy.data(), copy.size()};
    TContainer out;
    const int result = aRead(in, &out);
    auto check = [aName](bool aHolds, const char* aWhat, unsigned long aValue = 0) {
        if (!aHolds) {
            broken(aName, aWhat, aValue);
        }
    };
    check(result == out.iResult, "result differs from iResult", static_cast<unsigned long>(result));
    check(result == KCONTAINER_OK || result == KCONTAINER_NOT || result == KCONTAINER_DAMAGED,
          "result", static_cast<unsigned long>(result));
    if (result == KCONTAINER_NOT) {
        check(out.iEntries.empty() && out.iRegions.empty(), "found something in another format");
    }
    // A refusal has to give its reason too, not only damage. The offset may equal aSize, for input
    // that ends too early.
    if (result != KCONTAINER_OK) {
        check(out.iDamage.iWhat != nullptr && out.iDamage.iOffset <= aSize, "damage offset",
              out.iDamage.iOffset);
    }
    check(out.iStore.size() <= aMaxStore + aStorePerByte * aSize, "store larger than its bound",
          out.iStore.size());
    // Not tied to the result: what was found before the damage must keep the same rules. Indexes
    // count from 1.
    for (std::size_t i = 0; i < out.iEntries.size(); ++i) {
        const TContainerEntry& entry = out.iEntries[i];
        check(entry.iIndex == i + 1, "entries out of order", entry.iIndex);
        check(entry.iHow >= KHOW_FILE && entry.iHow <= KHOW_DELETED, "how it was found",
              static_cast<unsigned long>(entry.iHow));
        // Strictly below the size, so an empty input can have no entries.
        check(entry.iOffset < aSize, "entry offset past the input", entry.iOffset);
        check(entry.iNameSize <= KMAX_ENTRY_NAME && entry.iExtSize <= KMAX_ENTRY_EXT, "name size",
              entry.iIndex);
        check(terminated(entry.iType, sizeof entry.iType), "type text", entry.iIndex);
        check(inside(out, aSize, entry.iData), "data outside its buffer", entry.iIndex);
        check(entry.iChecked || entry.iBadSums == 0, "verdict without a check", entry.iIndex);
        char name[KMAX_ENTRY_NAME_TEXT];
        containernametext(entry, name, sizeof name);
        // One byte must stay spare, which exposes a text cut to fit: in a room of 16, length 14
        // passes and 15 fails.
        check(std::strlen(name) + 1 < sizeof name, "name text at its room", entry.iIndex);
        readall(containerdata(&out, in, entry));
    }
    for (const TContainerRegion& region : out.iRegions) {
        check(region.iKind >= KREGION_MEMORY && region.iKind <= KREGION_SECTORS, "region kind",
              static_cast<unsigned long>(region.iKind));
        check(inside(out, aSize, region.iData), "region outside its buffer", region.iBank);
        // A region may end exactly at the top of the address space: 0x4000 + 0xC000 is 0x10000.
        if (region.iKind == KREGION_MEMORY || region.iKind == KREGION_BANK) {
            check(region.iData.iSize == (region.iKind == KREGION_MEMORY ? 0xC000U : 0x4000U) &&
                      region.iAddress + region.iData.iSize <= 0x10000U,
                  "memory region's size or address", region.iAddress);
        }
        readall(containerregion(&out, in, region));
    }
    char text[KMAX_CONTAINER_TEXT];
    containerresulttext(&out, text, sizeof text);
    // The NUL is looked for first, since strlen needs it.
    check(terminated(text, sizeof text) && std::strlen(text) + 1 < sizeof text, "result text");
}
