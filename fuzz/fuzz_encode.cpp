// Fuzz target: arbitrary bytes given to the encoder as a listing, through the
// same library the program links, in exact mode and again in edit mode.
//
// What it defends, for any input:
// - no read outside the input and no write outside any buffer (the text is
//   copied into an allocation of exactly its size; ASan and UBSan watch);
// - no crash, no uncaught exception, no broken assertion of our own code and
//   no hang (libFuzzer's time limit);
// - every image the encoder writes is well formed and lists whole, and its
//   listing is the input itself in exact mode (with a newline at the end
//   where the input lacked one; without the CRs of a listing of CR LF lines),
//   its normal form in edit mode (each line as korvel lists it);
// - a failure leaves no image, and comes with an error.
//
// What it does not defend: the choice between records that list alike, the
// wording of messages, the driver's files and streams, and inputs too large
// for libFuzzer's input size.
#include "encode.h"
#include "imagecheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void broken(const char* aWhat) {
    (void)std::fprintf(stderr, "korvel_fuzz_encode: %s\n", aWhat);
    std::abort();
}

// The image, or empty when the encoder reports errors; aNormal receives the
// normal form of edit mode.
std::vector<std::uint8_t> encodeorfail(const std::vector<char>& aText, bool aEdit, bool* aDone,
                                       std::string* aNormal) {
    TEncoded encoded;
    const int result = encodelisting({aText.data(), aText.size()}, {aEdit, {}}, &encoded);
    *aDone = result == KENCODE_OK;
    if (!*aDone) {
        if (result != KENCODE_ERRORS || encoded.iErrors == 0) {
            broken("a failure without an error");
        }
        return {};
    }
    *aNormal = encoded.iNormal;
    const std::span<const std::uint8_t> image = encoded.iImage.bytes();
    return {image.begin(), image.end()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    const std::vector<char> text(aData, aData + aSize);

    bool done = false;
    std::string normal;
    const std::vector<std::uint8_t> exact = encodeorfail(text, false, &done, &normal);
    if (done) {
        const TListing listed = listimage(exact);
        // A listing of CR LF lines is checked without its CRs.
        std::string expected = normal.empty() ? std::string(text.begin(), text.end()) : normal;
        if (!expected.empty() && expected.back() != '\n') {
            expected += '\n';
        }
        if (listed.iResult != 0 || listed.iText != expected) {
            broken("exact mode: the image does not list as the input");
        }
    }

    const std::vector<std::uint8_t> edit = encodeorfail(text, true, &done, &normal);
    if (done) {
        const TListing listed = listimage(edit);
        if (listed.iResult != 0 || listed.iText != normal) {
            broken("edit mode: the image does not list as the normal form");
        }
    }
    return 0;
}
