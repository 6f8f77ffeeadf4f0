// The container interface: names as text, the result as text, and the kinds
// that filekind tells of each reader's seed media, so that the finder's
// dispatch by kind reaches the reader that reads them.
#include "container.h"

#include "dsk.h"
#include "filekind.h"
#include "pzx.h"
#include "scratch.h"
#include "snapshot.h"
#include "trdos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Each case goes through containersetname and then containernametext, so the expected text covers
// both steps. Trailing spaces are padding and vanish, but a space inside a name is kept as an
// escape: "tape name " becomes tape\x20name. A backslash is doubled, and a name that is blank
// throughout shows as a pair of quotes.
TEST(Containers, NameText) {
    struct TCase {
        const char* iName;
        std::string iMain;
        std::string iExt;
        const char* iText;
    };
    const TCase cases[] = {
        {"padding dropped", "SOURCE  ", "C", "SOURCE.C"},
        {"blank extension left out", "boot", "   ", "boot"},
        {"no extension", "tape name ", "", "tape\\x20name"},
        {"escapes in both parts", "a\\b\x7F", "\x01Z", "a\\\\b\\x7f.\\x01Z"},
        {"blank name", "        ", "C", "\"\".C"},
        {"every byte escaped at its room", std::string(10, '\xFF'), "\xFF\xFF\xFF",
         "\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff.\\xff\\xff\\xff"},
    };
    for (const TCase& c : cases) {
        TContainerEntry entry{};
        containersetname(&entry,
                         {reinterpret_cast<const std::uint8_t*>(c.iMain.data()), c.iMain.size()},
                         {reinterpret_cast<const std::uint8_t*>(c.iExt.data()), c.iExt.size()});
        // The last case sets the least room this buffer needs: 10 * 4 characters for the name, 1
        // for the dot and 3 * 4 for the extension make 53, and the terminating NUL makes 54.
        char text[KMAX_ENTRY_NAME_TEXT];
        containernametext(entry, text, sizeof text);
        EXPECT_STREQ(text, c.iText) << c.iName;
    }
}

TEST(Containers, ResultText) {
    TContainer out;
    char text[KMAX_CONTAINER_TEXT];
    // One object passes through the three results in turn, so the later checks also show that a
    // new result replaces the one before: after containernot the text no longer has offset 4096.
    containerclear(&out);
    containerresulttext(&out, text, sizeof text);
    EXPECT_STREQ(text, "ok");
    EXPECT_EQ(containerdamage(&out, 4096, "a track reaches past the end of the image"),
              KCONTAINER_DAMAGED);
    containerresulttext(&out, text, sizeof text);
    EXPECT_STREQ(text, "damaged at offset 4096: a track reaches past the end of the image");
    EXPECT_EQ(containernot(&out, "no ZXST signature"), KCONTAINER_NOT);
    containerresulttext(&out, text, sizeof text);
    EXPECT_STREQ(text, "not this format: no ZXST signature");
}

// Every seed of the container fuzz targets is of a kind whose reader reads it
// whole.
TEST(Containers, FilekindReachesTheReader) {
    struct TKindReader {
        TFileKind iKind;
        int (*iRead)(std::span<const std::uint8_t>, TContainer*);
    };
    const TKindReader readers[] = {
        {KFILE_PZX, pzxread},       {KFILE_TRD, trdread}, {KFILE_SCL, sclread},
        {KFILE_HOBETA, hobetaread}, {KFILE_DSK, dskread}, {KFILE_SNA, snaread},
        {KFILE_Z80, z80read},       {KFILE_SZX, szxread},
    };
    std::size_t seen = 0;
    for (const char* module : {"pzx", "trdos", "dsk", "snapshot"}) {
        const std::filesystem::path dir =
            std::filesystem::path(KORVEL_SOURCE_DIR) / "fuzz" / (std::string("corpus-") + module);
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            // The span below only points into this string, so the string has to live until the
            // reader has run.
            const std::string text = zeb::readfile(file.path());
            const std::span<const std::uint8_t> bytes{
                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
            const TFileKind kind = filekind(bytes);
            const auto* const reader =
                std::find_if(std::begin(readers), std::end(readers),
                             [kind](const TKindReader& aReader) { return aReader.iKind == kind; });
            // A kind missing from the table leaves reader at the end of the array, so the test
            // must stop here, before reader is dereferenced.
            ASSERT_NE(reader, std::end(readers)) << file.path() << " is a " << filekindname(kind);
            TContainer out;
            EXPECT_EQ(reader->iRead(bytes, &out), KCONTAINER_OK)
                << file.path() << " as a " << filekindname(kind) << ": " << out.iDamage.iWhat;
            ++seen;
        }
    }
    // Empty corpus directories would let the loops pass without a single check; this floor on the
    // files read makes that a failure.
    EXPECT_GE(seen, 10U);
}

} // namespace
