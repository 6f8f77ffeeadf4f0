// Fuzz target: arbitrary bytes given to the .dsk reader, through the same
// library the programs link.
//
// What it defends, for any input: no read outside the input and no write
// outside any buffer (ASan and UBSan watch), no crash, exception or hang; a
// result and its damage offset inside the input; entries numbered 1, 2, ...,
// each one's data inside the store, its texts inside their rooms; a store of
// at most three times the input: the sectors once, the live files and the
// erased ones at most once each.
// What it does not defend: that the files are those +3DOS reads (the cpmtools
// tests judge that).
#include "containercheck.h"
#include "dsk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    containercheck(dskread, "dsk", aData, aSize, 0, 3);
    return 0;
}
