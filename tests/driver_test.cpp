// The program as a shell sees it: arguments, streams and exit status.
#include "imagebuilder.h"
#include "runprogram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zeb::Bytes;

const std::string KBANNER = "ZEB source listing generator v0.87(beta)(debug) by: Vantro.\n";
const std::string KUSAGE =
    "Usage:\n\tkorvel <ZebSourceFileName>\n"
    "ZebSourceFile must be in plain binary format not .TAP or .000 format!!!\n"
    "Output going to the stdout (console) and can be redirected to the file.\n\n";
const std::string KPARSER_ERROR = "\nkorvel: error: parser error!!!\n";

// The four-byte image: no symbols, one record of two bytes that lists as an
// empty line.
const Bytes KEMPTY_LINE{0x00, 0x00, 0xFE, 0x02};

class Driver : public testing::Test {
  protected:
    void SetUp() override {
        iDir = fs::temp_directory_path() /
               ("korvel-driver-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(iDir);
    }
    void TearDown() override { fs::remove_all(iDir); }

    std::string file(const std::string& aName, const Bytes& aBytes) const {
        const fs::path path = iDir / aName;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(aBytes.data()),
                  static_cast<std::streamsize>(aBytes.size()));
        return path.string();
    }

    static zeb::TRun korvel(std::vector<std::string> aArgs, const std::string& aStdout = {}) {
        aArgs.insert(aArgs.begin(), KORVEL_PROGRAM);
        return zeb::runprogram(aArgs, aStdout);
    }

    static zeb::TRun shell(const std::string& aCommand) {
        return zeb::runprogram({"/bin/bash", "-c", aCommand});
    }

    fs::path iDir;
};

TEST_F(Driver, WrongArgumentCountGivesUsage) {
    const std::string image = file("x.zeb", KEMPTY_LINE);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {image, image}, {image, image, image}}) {
        const zeb::TRun run = korvel(args);
        EXPECT_EQ(run.iStatus, 255);
        EXPECT_EQ(run.iOut, "");
        EXPECT_EQ(run.iErr, KBANNER + KUSAGE + "korvel: error: wrong number of parameters!!!\n");
    }
}

TEST_F(Driver, MissingFileRepeatsThePathAsTyped) {
    const std::string typed = "./no/such/../image %s%n.zeb";
    const zeb::TRun run = korvel({typed});
    EXPECT_EQ(run.iStatus, 254);
    EXPECT_EQ(run.iOut, "");
    EXPECT_EQ(run.iErr, KBANNER + "korvel: error: cannot open input file: " + typed + "!!!\n");
}

TEST_F(Driver, ZeroByteFileIsAParserError) {
    const zeb::TRun run = korvel({file("empty.zeb", {})});
    EXPECT_EQ(run.iStatus, 252);
    EXPECT_EQ(run.iOut, "");
    EXPECT_EQ(run.iErr, KBANNER + KPARSER_ERROR);
}

TEST_F(Driver, MalformedContainersAreParserErrors) {
    for (const Bytes& image :
         {Bytes{0x00}, Bytes{0xFE, 0x02}, Bytes{0x01, 0x00, 0xFE, 0x02}, Bytes{0x00, 0xFE, 0x05}}) {
        const zeb::TRun run = korvel({file("bad.zeb", image)});
        EXPECT_EQ(run.iStatus, 252);
        EXPECT_EQ(run.iOut, "");
        EXPECT_EQ(run.iErr, KBANNER + KPARSER_ERROR);
    }
}

TEST_F(Driver, DirectoryIsAReadError) {
    const zeb::TRun run = korvel({iDir.string()});
    EXPECT_EQ(run.iStatus, 253);
    EXPECT_EQ(run.iErr, KBANNER + "korvel: error: source file read error!!!\n");
}

} // namespace
