// The one input reader: whole files, files that report no size, the limit,
// and each failure with its reason.
#include "host.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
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
    for (const std::string& content : {std::string(), std::string("a"), text}) {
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
