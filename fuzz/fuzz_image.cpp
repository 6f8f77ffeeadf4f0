// Fuzz target: arbitrary bytes given to the image decoder as the program gives
// a loaded file, through the same library the program links.
//
// What it defends, for any input:
// - no read outside the image and no write outside any buffer (the image is
//   copied into an allocation of exactly its size; ASan and UBSan watch);
// - no crash, no uncaught exception, no broken assertion of our own code and
//   no hang (libFuzzer's time limit);
// - parsesource returns 0 or one of its failure results: a container that the
//   layout rejects gives the result of its first broken rule, writes nothing
//   and leaves the image untouched; any other image changes only the bytes
//   that cleaning the names rewrites;
// - a complete listing ends with a newline, and every listing is its records
//   listed one by one, up to the first malformed one.
//
// What it does not defend: that the listing text is right (the golden and
// table tests judge that), the driver's file handling and messages, failing
// writes to standard output, and images too large for libFuzzer's input size.
#include "imagecheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    const std::string broken = checkimage({aData, aSize});
    if (!broken.empty()) {
        (void)std::fprintf(stderr, "korvel_fuzz: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
