// Fuzz target: arbitrary bytes given to each snapshot reader (.sna, .z80,
// .szx) in turn, through the same library the programs link.
//
// What it defends, for any input: no read outside the input and no write
// outside any buffer (ASan and UBSan watch), no crash, exception or hang; a
// result and its damage offset inside the input; regions of 48K and 16K
// inside the input or the store, inside the processor's 64K; a store of at
// most the eight banks and the memory, whatever the input's size.
// What it does not defend: that the memory is what an emulator loads (the
// snapconv tests judge that).
#include "containercheck.h"
#include "snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    constexpr std::size_t KMOST = KBANKS * KBANK_SIZE + KMEMORY_SIZE;
    containercheck(snaread, "sna", aData, aSize, KMOST, 0);
    containercheck(z80read, "z80", aData, aSize, KMOST, 0);
    containercheck(szxread, "szx", aData, aSize, KMOST, 0);
    return 0;
}
