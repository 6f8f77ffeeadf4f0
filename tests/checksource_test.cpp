// The container check as the tape walk and a search use it, on bytes that are
// mostly no image: it answers with a result and throws nothing, not even an
// exception that it catches itself, which costs far more than the check. The
// listing of damaged images throws nothing either: its decoder fails a record
// by a result.
#include "image.h"
#include "imagebuilder.h"
#include "listout.h"
#include "randomimage.h"
#include "tapebuilder.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <random>
#include <string>
#include <typeinfo>

namespace {

// Exceptions thrown anywhere in this test program, counted on their way to
// the C++ runtime.
unsigned iThrown = 0;

} // namespace

// The runtime's own declaration, whose parameter types have C linkage.
namespace __cxxabiv1 {
extern "C" {
void __cxa_throw(void* aObject, std::type_info* aType, void (*aDestroy)(void*)) {
    ++iThrown;
    using TThrow = void (*)(void*, std::type_info*, void (*)(void*));
    static const auto real = reinterpret_cast<TThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    real(aObject, aType, aDestroy);
    __builtin_unreachable();
}
}
} // namespace __cxxabiv1

namespace {

using zeb::Bytes;

int check(const Bytes& aBytes) {
    TSourceLayout layout{};
    return checksource(aBytes.data(), static_cast<std::uint32_t>(aBytes.size()), &layout);
}

TEST(CheckSource, ThrowsNothingOnAnyInput) {
    // The counter sees a throw.
    const unsigned before = iThrown;
    EXPECT_THROW(throw std::bad_typeid(), std::bad_typeid);
    ASSERT_EQ(iThrown, before + 1) << "__cxa_throw is not interposed: the test cannot see throws";

    struct {
        const char* name;
        Bytes bytes;
        int result;
    } const rows[] = {
        {"record past the start", {0x00, 0xFE, 0x05}, KSOURCE_BAD_WALK},
        {"second record past the start", {0x00, 0x00, 0x7F, 0xFE, 0x02}, KSOURCE_BAD_WALK},
        {"a record of 127 bytes in 3", {0x00, 0x00, 0xFF}, KSOURCE_BAD_WALK},
        {"no terminator", {0x01, 0x01, 0x01}, KSOURCE_BAD_WIDTH},
        {"empty", {}, KSOURCE_NO_LINES},
        {"code", zeb::sumcode(), -1},
        {"image", {0x00, 0x00, 0xFE, 0x02}, KSOURCE_OK},
    };
    const unsigned start = iThrown;
    for (const auto& row : rows) {
        const int result = check(row.bytes);
        if (row.result >= 0) {
            EXPECT_EQ(result, row.result) << row.name;
        } else {
            EXPECT_NE(result, KSOURCE_OK) << row.name;
        }
    }
    // Random bytes, and random images whose records are damaged at random.
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 300);
    unsigned walkedpast = 0;
    unsigned badrecords = 0;
    std::string listing;
    outcapture(&listing);
    for (int i = 0; i < 3000; ++i) {
        Bytes bytes(static_cast<std::size_t>(length(random)));
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        walkedpast += check(bytes) == KSOURCE_BAD_WALK ? 1U : 0U;
        Bytes image = zeb::randomimage(random);
        image[static_cast<std::size_t>(byte(random)) % image.size()] ^= 0x80;
        walkedpast += check(image) == KSOURCE_BAD_WALK ? 1U : 0U;
        const int listed = parsesource(image.data(), static_cast<std::uint32_t>(image.size()));
        badrecords += listed == KSOURCE_BAD_RECORD ? 1U : 0U;
        outdrop();
    }
    outcapture(nullptr);
    EXPECT_GT(walkedpast, 100U) << "the inputs hardly reach the failing walk";
    EXPECT_GT(badrecords, 100U) << "the inputs hardly reach a failing record";
    EXPECT_EQ(iThrown, start);
}

} // namespace
