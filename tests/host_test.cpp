// The one input reader: whole files, files that report no size, the limit,
// and each failure with its reason.
#include "host.h"
#include "hugeblock.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string bytes(const TInput& aInput) {
    return {reinterpret_cast<const char*>(aInput.iData.get()), aInput.iSize};
}

TEST(HostLoad, ReadsFilesWhole) {
    const zeb::TScratchDir scratch("korvel-host");
    const std::string text(200000, 'x');
    // Large enough to be read into a block of huge pages, and not a whole
    // number of them.
    std::string large(9U << 20U, '\0');
    for (std::size_t at = 0; at < large.size(); ++at) {
        large[at] = static_cast<char>(at * 7 / 5);
    }
    large.resize(large.size() + 3, 'z');
    for (const std::string& content : {std::string(), std::string("a"), text, large}) {
        const std::string path = zeb::writefile(scratch.iPath / "f", content);
        TInput input{};
        ASSERT_EQ(hostload(path.c_str(), 0xFFFFFFFFU, &input), KINPUT_OK);
        EXPECT_NE(input.iData, nullptr);
        EXPECT_EQ(bytes(input), content);
    }
    // Exactly at the limit, and one byte past it.
    const std::string path = zeb::writefile(scratch.iPath / "ten", std::string("0123456789"));
    TInput input{};
    EXPECT_EQ(hostload(path.c_str(), 10, &input), KINPUT_OK);
    EXPECT_EQ(bytes(input), "0123456789");
    EXPECT_EQ(hostload(path.c_str(), 9, &input), KINPUT_TOO_LARGE);
    EXPECT_EQ(input.iData, nullptr);
    EXPECT_STREQ(hostreason(input.iErrno), "File too large");
}

// A block of huge pages is one of std::free and std::realloc, whole: its
// last byte is there, and growing it keeps its bytes.
TEST(HugeBlock, GrowsAndFreesAsAnyBlock) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{100}, std::size_t{(8U << 20U) + 1}}) {
        std::unique_ptr<std::uint8_t, TFreeBytes> block(hugeblock(size));
        ASSERT_NE(block, nullptr);
        const std::size_t used = size != 0 ? size : 1;
        for (std::size_t at = 0; at < used; ++at) {
            block.get()[at] = static_cast<std::uint8_t>(at % 251);
        }
        // realloc frees what it moves: the block is its result's.
        block.reset(static_cast<std::uint8_t*>(std::realloc(block.release(), 3 * used + 1000)));
        ASSERT_NE(block, nullptr);
        std::size_t wrong = 0;
        for (std::size_t at = 0; at < used; ++at) {
            wrong += block.get()[at] != static_cast<std::uint8_t>(at % 251) ? 1U : 0U;
        }
        EXPECT_EQ(wrong, 0U) << size;
        block.get()[3 * used + 999] = 1;
    }
}

TEST(HostLoad, FilesThatReportNoSizeAreReadToTheirEnd) {
    // /proc reports a size of 0 for a file that has bytes.
    TInput input{};
    ASSERT_EQ(hostload("/proc/self/status", 0xFFFFFFFFU, &input), KINPUT_OK);
    EXPECT_NE(bytes(input).find("Name:"), std::string::npos);
    // A device without an end stops at the limit.
    EXPECT_EQ(hostload("/dev/zero", 300000, &input), KINPUT_TOO_LARGE);
    EXPECT_EQ(hostload("/dev/urandom", 1000, &input), KINPUT_TOO_LARGE);
    EXPECT_EQ(hostload("/dev/null", 1000, &input), KINPUT_OK);
    EXPECT_EQ(input.iSize, 0U);
}

TEST(HostLoad, FailuresAreTypedWithTheirReason) {
    const zeb::TScratchDir scratch("korvel-host");
    const std::string file = zeb::writefile(scratch.iPath / "file", std::string("x"));
    struct {
        std::string path;
        int result;
        const char* reason;
    } const rows[] = {
        {(scratch.iPath / "none").string(), KINPUT_NOT_FOUND, "No such file or directory"},
        {file + "/inside", KINPUT_NOT_FOUND, "Not a directory"},
        {scratch.iPath.string(), KINPUT_DIRECTORY, "Is a directory"},
        {"", KINPUT_NOT_FOUND, "No such file or directory"},
    };
    for (const auto& row : rows) {
        TInput input{};
        EXPECT_EQ(hostload(row.path.c_str(), 0xFFFFFFFFU, &input), row.result) << row.path;
        EXPECT_STREQ(hostreason(input.iErrno), row.reason) << row.path;
        EXPECT_EQ(input.iData, nullptr);
    }
}

TEST(HostLoad, AFileNotToBeReadIsAPermissionFailure) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root opens a file of mode 000";
    }
    const zeb::TScratchDir scratch("korvel-host");
    const std::string file = zeb::writefile(scratch.iPath / "file", std::string("x"));
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    TInput input{};
    EXPECT_EQ(hostload(file.c_str(), 0xFFFFFFFFU, &input), KINPUT_PERMISSION);
    EXPECT_STREQ(hostreason(input.iErrno), "Permission denied");
}

} // namespace
