// The one input reader: whole files, files that report no size, the limit,
// and each failure with its reason.
#include "host.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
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
    // Large enough to be read in pieces at once, and not a whole number of
    // them.
    std::string large(9U << 20U, '\0');
    for (std::size_t at = 0; at < large.size(); ++at) {
        large[at] = static_cast<char>(at * 7 / 5);
    }
    large.resize(large.size() + 3, 'z');
    for (const std::string& content : {std::string(), std::string("a"), text, large}) {
        const std::string path = zeb::writefile(scratch.iPath / "f", content);
        TInput input{};
        ASSERT_EQ(hostload(path.c_str(), 0xFFFFFFFFU, &input, KMAX_READERS), KINPUT_OK);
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

// Standard input redirected from a file is read from where it stands, as a
// shell that read its first line leaves it, also where the file is large.
TEST(HostLoad, StandardInputIsReadFromWhereItStands) {
    const zeb::TScratchDir scratch("korvel-host");
    std::string text = "first line\n";
    while (text.size() < (9U << 20U)) {
        text += std::to_string(text.size()) + "\n";
    }
    const std::string path = zeb::writefile(scratch.iPath / "f", text);
    const int saved = dup(STDIN_FILENO);
    const int file = open(path.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, STDIN_FILENO), STDIN_FILENO);
    (void)close(file);
    TInput input{};
    for (const std::size_t at : {std::size_t{0}, std::size_t{11}}) {
        ASSERT_EQ(lseek(STDIN_FILENO, static_cast<off_t>(at), SEEK_SET), static_cast<off_t>(at));
        clearerr(stdin);
        EXPECT_EQ(hostload(nullptr, 0xFFFFFFFFU, &input, KMAX_READERS), KINPUT_OK);
        EXPECT_TRUE(bytes(input) == text.substr(at)) << at << ": " << input.iSize;
    }
    (void)dup2(saved, STDIN_FILENO);
    (void)close(saved);
    clearerr(stdin);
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
