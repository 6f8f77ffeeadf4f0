// The lines of a pass read ahead on worker threads: the pass takes the same
// lines in the same order as one that reads them itself, whatever ends it.
#include "encode_support.h"
#include "encodepass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace encoding;

struct TPassRun {
    int iResult;
    std::string iRecords; // the records' bytes, in reading order
    std::uint32_t iRecordCount;
    int iWidth;
    std::string iMessages;
    std::uint32_t iLines;
    std::uint32_t iKeptAsText;
};

TPassRun runlines(const std::string& aText, const std::vector<std::uint32_t>& aForced, bool aAhead,
                  std::uint32_t aMaxErrors) {
    TEncodeOptions options{};
    options.iMaxErrors = aMaxErrors;
    TEncoded out{};
    TPass pass{};
    zebtest::beginpass(aText, options, nullptr, &out, &pass);
    pass.iForced = &aForced;
    pass.iAheadAlways = aAhead;
    const int result = runpass(&pass);
    const auto* records = reinterpret_cast<const char*>(pass.iRecords.iData.get());
    return {result,
            std::string(records + KMAX_HEAD, pass.iRecords.iUsed - KMAX_HEAD),
            pass.iRecordCount,
            pass.iSymbols.iWidth,
            zebtest::messages(out),
            out.iLines,
            out.iKeptAsText};
}

// Lines of many blocks: text lines among instructions, 300 names from
// aNamesAt on (ids widened at the 256th), a line too long for any record at
// each of aLongAt, and no newline at the end. aFirst goes first.
std::string manyblocks(const std::string& aFirst, std::uint32_t aNamesAt,
                       const std::vector<std::uint32_t>& aLongAt) {
    std::string text = aFirst;
    std::uint32_t number = aFirst.empty() ? 0 : 1;
    for (std::uint32_t name = 0; name < 300;) {
        ++number;
        if (std::find(aLongAt.begin(), aLongAt.end(), number) != aLongAt.end()) {
            text += std::string(200, '!') + "\n";
        } else if (number >= aNamesAt) {
            text += "N" + std::to_string(name++) + "\n";
        } else {
            text += number % 7 == 3 ? "\tld\ta,1 \n"
                                    : "\tld\ta,(ix+" + std::to_string(number % 100) + ")\n";
        }
    }
    return text + "\tjp\tN3\n\tdb\t1,2";
}

// aCount names, one a line, then aLast.
std::string names(int aCount, const std::string& aLast) {
    std::string text;
    for (int i = 1; i <= aCount; ++i) {
        text += "N" + std::to_string(i) + "\n";
    }
    return text + aLast;
}

TEST(EncodeAhead, TakesWhatOneThreadReads) {
    // A record that two-byte ids make outgrow its room, so that the pass
    // starts over.
    const std::string outgrown =
        "\tdw\tB,B,B,B,B,B,B,B,B,B,B,B,B,B,B,B\t\t;" + std::string(80, 'c') + "\n";
    struct TCase {
        const char* iName;
        std::string iText;
        std::vector<std::uint32_t> iForced;
        std::uint32_t iMaxErrors;
        int iResult;
        int iWidth;
        const char* iShown; // in the messages
    };
    const TCase cases[] = {
        {"widened on the way, lines kept as text",
         manyblocks("", 1500, {}),
         {5, 1400, 1700},
         0,
         KPASS_DONE,
         2,
         "does not list as itself"},
        {"widened by a pass started over",
         manyblocks(outgrown, 1500, {}),
         {1400},
         0,
         KPASS_WIDEN,
         1,
         "does not list as itself"},
        // What the pass tells of a line it has only the draft of: a lossy
        // line's loss, a name that gets no id.
        {"a lossy line read again for its warning",
         manyblocks("\tdb\t'ABCDEFGHIJKLMNOPQ','ABCDEFGHIJKLMNOPQ','ABCDEFGHIJKLMNOPQ','ABCDEF\n",
                    1500, {}),
         {},
         0,
         KPASS_DONE,
         2,
         "cut at 67 characters: the last completed with"},
        {"a name whose id reads as binary",
         names(0xFF00, "\tjp\tLAST\n"),
         {},
         0,
         KPASS_DONE,
         2,
         "'LAST' has an id from 65280 up"},
        {"a name beyond a full table",
         names(0xFFFF, "MORE\n"),
         {},
         0,
         KPASS_DONE,
         2,
         "no id for 'MORE'"},
        {"stopped by errors long before the end",
         manyblocks("", 1500, {300, 600, 900}),
         {},
         2,
         KPASS_DONE,
         1,
         "too many errors"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.iName);
        const TPassRun alone = runlines(test.iText, test.iForced, false, test.iMaxErrors);
        const TPassRun ahead = runlines(test.iText, test.iForced, true, test.iMaxErrors);
        EXPECT_EQ(alone.iResult, test.iResult);
        EXPECT_EQ(alone.iWidth, test.iWidth);
        EXPECT_NE(alone.iMessages.find(test.iShown), std::string::npos) << alone.iMessages;
        EXPECT_EQ(ahead.iResult, alone.iResult);
        EXPECT_EQ(ahead.iRecords, alone.iRecords);
        EXPECT_EQ(ahead.iRecordCount, alone.iRecordCount);
        EXPECT_EQ(ahead.iWidth, alone.iWidth);
        EXPECT_EQ(ahead.iMessages, alone.iMessages);
        EXPECT_EQ(ahead.iLines, alone.iLines);
        EXPECT_EQ(ahead.iKeptAsText, alone.iKeptAsText);
    }
}

} // namespace
