// Fuzz target: arbitrary bytes given to each TR-DOS reader (.trd, .scl,
// Hobeta) in turn, through the same library the programs link.
//
// What it defends, for any input: no read outside the input and no write
// outside any buffer (ASan and UBSan watch), no crash, exception or hang; a
// result and its damage offset inside the input; entries numbered 1, 2, ...,
// each one's data inside the input, its texts inside their rooms; nothing in
// the store, since every file lies in the input.
// What it does not defend: that the files are those TR-DOS reads (the
// scl2trd test judges the catalogue).
#include "containercheck.h"
#include "trdos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    containercheck(trdread, "trd", aData, aSize, 0, 0);
    containercheck(sclread, "scl", aData, aSize, 0, 0);
    containercheck(hobetaread, "hobeta", aData, aSize, 0, 0);
    return 0;
}
