// Fuzz target: arbitrary bytes given to the PZX reader as the finder gives a
// loaded file, through the same library the programs link.
//
// What it defends, for any input: no read outside the input and no write
// outside any buffer (ASan and UBSan watch), no crash, exception or hang; a
// result and its damage offset inside the input; entries numbered 1, 2, ...,
// each one's data inside the input or the store, its texts inside their
// rooms; a store no larger than the input.
// What it does not defend: that the files are those another program reads
// (the tapeconv test judges that).
#include "containercheck.h"
#include "pzx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    containercheck(pzxread, "pzx", aData, aSize, 0, 1);
    return 0;
}
