// Whole listings through the real program: images beside the exact text that
// korvel writes of them, compared byte for byte.
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using zeb::KBANNER;

using zeb::readfile;

class Listing : public testing::Test {
  protected:
    std::string file(const std::string& aName, const zeb::Bytes& aBytes) const {
        return iScratch.file(aName, aBytes);
    }

    zeb::TScratchDir iScratch{"korvel-listing"};
    const fs::path& iDir = iScratch.iPath;
};

const fs::path KEXAMPLES = fs::path(KORVEL_SOURCE_DIR) / "examples";

std::set<std::string> examplenames() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(KEXAMPLES)) {
        if (entry.path().extension() == ".zeb") {
            names.insert(entry.path().stem().string());
        }
    }
    return names;
}

// Two symbols (LOOP, START), an org with a label, an indexed load with a
// comment, a relative jump to a label, a string and a number, ret and end.
TEST_F(Listing, SmallCompleteImage) {
    const std::vector<std::uint8_t> image{
        0x53, 0x54, 0x41, 0x52, 0x54, 0x20, 0x00, 0x00, 0x4C, 0x4F, 0x4F, 0x50, 0x20,
        0x20, 0x00, 0x00, 0x02, 0x00, 0x0F, 0x02, 0xC9, 0x00, 0x03, 0x00, 0x0D, 0x40,
        0x69, 0x48, 0x82, 0x15, 0x08, 0x01, 0x20, 0x10, 0x04, 0x05, 0x74, 0x65, 0x67,
        0x00, 0x05, 0x40, 0x7E, 0x88, 0x01, 0x8A, 0x80, 0x00, 0x40, 0x09, 0x02, 0x86};
    ASSERT_EQ(image.size(), 52U);
    const zeb::TRun run = zeb::runprogram({KORVEL_PROGRAM, file("small.zeb", image)});
    EXPECT_EQ(run.iOut, "START\torg\t32768\n"
                        "LOOP\tld\ta,(ix+5)\t\t;get\n"
                        "\tdjnz\tLOOP\n"
                        "\tdb\t'Hi',13\n"
                        "\tret\n"
                        "\tend\n");
    EXPECT_EQ(run.iErr, KBANNER);
    EXPECT_EQ(run.iStatus, 0);
}

// The line that fails keeps what was written of it (its label) and the parser
// error's leading newline ends it on a shared console.
TEST_F(Listing, MalformedRecordKeepsTheLinesBeforeIt) {
    // Symbol 1 LOOP; records: nop, then LOOP with prefix combination 3.
    const std::vector<std::uint8_t> image{'L',  'O',  'O',  'P',  ' ',  ' ',  0x00, 0x00, 0x01,
                                          0x00, 0x00, 0x30, 0x01, 0x84, 0x00, 0x00, 0x03};
    const std::string path = file("bad.zeb", image);
    zeb::TRun run = zeb::runprogram({KORVEL_PROGRAM, path});
    EXPECT_EQ(run.iOut, "\tnop\nLOOP");
    EXPECT_EQ(run.iErr, KBANNER + zeb::KPARSER_ERROR);
    EXPECT_EQ(run.iStatus, 252);

    // The same through a file, where the listing is written in one block at the end.
    const fs::path listing = iDir / "bad.lst";
    run = zeb::runprogram({KORVEL_PROGRAM, path}, listing.string());
    EXPECT_EQ(readfile(listing), "\tnop\nLOOP");
    EXPECT_EQ(run.iStatus, 252);
}

TEST_F(Listing, ExamplesMatchTheirListings) {
    const std::set<std::string> names = examplenames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const zeb::TRun run =
            zeb::runprogram({KORVEL_PROGRAM, (KEXAMPLES / (name + ".zeb")).string()});
        EXPECT_EQ(run.iOut, readfile(KEXAMPLES / (name + ".lst")));
        EXPECT_EQ(run.iErr, KBANNER);
        EXPECT_EQ(run.iStatus, 0);
    }
}

// The committed images are the generator's output, so they can be stated and
// changed as records.
TEST_F(Listing, GeneratorReproducesTheExamples) {
    const zeb::TRun run = zeb::runprogram({KORVEL_MKEXAMPLES, iDir.string()});
    ASSERT_EQ(run.iStatus, 0) << run.iErr;
    std::set<std::string> made;
    for (const auto& entry : fs::directory_iterator(iDir)) {
        made.insert(entry.path().stem().string());
    }
    EXPECT_EQ(made, examplenames());
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readfile(iDir / (name + ".zeb")), readfile(KEXAMPLES / (name + ".zeb")));
    }
}

} // namespace
