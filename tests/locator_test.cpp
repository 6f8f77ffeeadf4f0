// Locators: every awkward name written and read back to the same steps, and
// the faults of a locator typed by hand with their columns.
#include "locator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row drives both directions: iLocator must be written as iText, and iText must be read back
// as iLocator.
struct TRoundTrip {
    const char* iWhat;
    TLocator iLocator;
    std::string iText; // as written
};

// The four builders below zero or empty the fields that their kind of step does not use.
TLocStep entry(std::string aName) {
    return TLocStep{KSTEP_ENTRY, std::move(aName), 0, 0, 0};
}
// A name follows the same # as a file number, so a name of digits needs its first one escaped: 123
// is written #%3123, where %31 is the digit 1.
TLocStep name(std::string aName) {
    return TLocStep{KSTEP_NAME, std::move(aName), 0, 0, 0};
}
TLocStep index(std::uint32_t aIndex) {
    return TLocStep{KSTEP_INDEX, {}, aIndex, 0, 0};
}
// The offset is written in hexadecimal and the length in decimal, as in @0x6a00+7412.
TLocStep carved(std::uint32_t aOffset, std::uint32_t aLength) {
    return TLocStep{KSTEP_CARVE, {}, 0, aOffset, aLength};
}

// Bytes that are not well-formed UTF-8 are escaped one by one, so a cut sequence E2 82 becomes
// %e2%82, while a complete one stays as it is.
TEST(Locator, AwkwardNamesComeBackAsTheyWere) {
    const std::vector<TRoundTrip> rows = {
        {"a tape file in a zip",
         {"games/Foo.zip", {entry("Foo.tzx"), index(3)}},
         "games/Foo.zip!Foo.tzx#3"},
        {"a disk file by name", {"Disk.trd", {name("SOURCE.C")}}, "Disk.trd#SOURCE.C"},
        {"carved from memory", {"Snap.z80", {carved(0x6a00, 7412)}}, "Snap.z80@0x6a00+7412"},
        {"carved inside a tape file",
         {"t.tap", {index(2), carved(0x1f3, 512)}},
         "t.tap#2@0x1f3+512"},
        {"every step character in a path", {"a!b#c@d%e", {}}, "a%21b%23c%40d%25e"},
        {"step characters in an entry",
         {"x.zip", {entry("dir/w!x#y@z%")}},
         "x.zip!dir/w%21x%23y%40z%25"},
        {"a name of digits is no number", {"d.trd", {name("123")}}, "d.trd#%3123"},
        {"digits after an escape stay a name", {"d.trd", {name("1%2")}}, "d.trd#1%252"},
        {"tab, newline and DEL", {"t\tn\nd\x7f", {}}, "t%09n%0ad%7f"},
        {"well-formed UTF-8 is kept",
         {"Spi\xc3\xa9l \xe2\x82\xac.zip", {}},
         "Spi\xc3\xa9l \xe2\x82\xac.zip"},
        {"a byte that is no UTF-8", {"latin\xe9.tap", {}}, "latin%e9.tap"},
        {"a cut UTF-8 sequence", {"cut\xe2\x82", {}}, "cut%e2%82"},
        {"an overlong form", {"over\xc0\xaf", {}}, "over%c0%af"},
        {"a surrogate", {"sur\xed\xa0\x80", {}}, "sur%ed%a0%80"},
        {"a plus in a name", {"a+b.zip", {entry("c+d")}}, "a+b.zip!c+d"},
        {"a backslash as it stands", {"C:\\games\\x.tap", {index(1)}}, "C:\\games\\x.tap#1"},
        {"carved at the far end", {"r", {carved(0xffffffff, 1)}}, "r@0xffffffff+1"},
        {"file number 4294967295", {"t", {index(4294967295U)}}, "t#4294967295"},
    };
    for (const TRoundTrip& row : rows) {
        SCOPED_TRACE(row.iWhat);
        EXPECT_EQ(locformat(row.iLocator), row.iText);
        TLocator back;
        std::size_t column = 0;
        // Stops here on a failed parse, since the comparison below needs a locator that was read;
        // the column shows where it failed.
        ASSERT_EQ(locparse(row.iText, &back, &column), KLOC_OK) << column;
        EXPECT_TRUE(locequal(back, row.iLocator));
    }
}

TEST(Locator, HandTypedFormsAreRead) {
    TLocator locator;
    std::size_t column = 0;
    // Capital 0X and capital hex digits are read too, though locformat writes small ones.
    ASSERT_EQ(locparse("s.z80@0X6A00+10", &locator, &column), KLOC_OK);
    EXPECT_EQ(locator.iSteps.at(0).iOffset, 0x6a00U);
    // An escape is read even for a character that locformat leaves plain, such as the slash.
    ASSERT_EQ(locparse("a%2Fb", &locator, &column), KLOC_OK);
    EXPECT_EQ(locator.iPath, "a/b");
}

// Columns count from 1, and a missing part is placed where it should have begun: a.zip! has six
// characters, so its empty name is at column 7.
TEST(Locator, FaultsNameTheirColumn) {
    struct TFault {
        const char* iText;
        int iResult;
        std::size_t iColumn;
    };
    // A carve may end at 2^32 but not beyond: 0xffffffff+1 is read in the round trips, while
    // 0xffffffff+2 is a bad length here.
    const std::vector<TFault> rows = {
        {"", KLOC_EMPTY_PATH, 1},
        {"#3", KLOC_EMPTY_PATH, 1},
        {"ab%4", KLOC_BAD_ESCAPE, 3},
        {"ab%zz", KLOC_BAD_ESCAPE, 3},
        {"a.zip!", KLOC_EMPTY_NAME, 7},
        {"a.zip!!b", KLOC_EMPTY_NAME, 7},
        {"a.tap#", KLOC_EMPTY_NAME, 7},
        {"a.tap#0", KLOC_BAD_NUMBER, 7},
        {"a.tap#4294967296", KLOC_BAD_NUMBER, 7},
        {"a.bin@12+3", KLOC_BAD_CARVE, 7},
        {"a.bin@0x+3", KLOC_BAD_CARVE, 7},
        {"a.bin@0x10", KLOC_BAD_CARVE, 7},
        {"a.bin@0x10+", KLOC_BAD_CARVE, 12},
        {"a.bin@0x10+x", KLOC_BAD_CARVE, 12},
        {"a.bin@0x10+0", KLOC_BAD_LENGTH, 12},
        {"a.bin@0xffffffff+2", KLOC_BAD_LENGTH, 18},
        {"a.bin@0x100000000+1", KLOC_BAD_CARVE, 7},
        {"a.zip!b%g1", KLOC_BAD_ESCAPE, 8},
    };
    for (const TFault& row : rows) {
        SCOPED_TRACE(row.iText);
        TLocator locator;
        // No row expects column 0, so a fault that leaves the column unset fails the check.
        std::size_t column = 0;
        EXPECT_EQ(locparse(row.iText, &locator, &column), row.iResult);
        EXPECT_EQ(column, row.iColumn);
        EXPECT_STRNE(locerrortext(row.iResult), locerrortext(KLOC_OK));
    }
}

} // namespace
