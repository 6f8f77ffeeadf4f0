// The round trip: images listed by korvel and encoded back by the encoder.
//
// - Random images from the project's random image writer, as many as list
//   whole: the listing of the encoded image is the listing (the fixed point),
//   the encoder is idempotent, with the original at hand the image comes back
//   byte for byte, and warnings stand exactly on the lines where the listing
//   shows less than the record held in a way that a listing can betray.
// - Canonical images come back byte for byte, without a warning.
// - The bundled examples.
#include "encode_support.h"
#include "image.h"
#include "instrtable.h"
#include "lineparser.h"
#include "listout.h"
#include "randomimage.h"
#include "scratch.h"
#include "sourceline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace {

using zeb::Bytes;
using zebtest::encodetext;
using zebtest::listing;
using zebtest::records;
using zebtest::TRecordView;

// The random images: the round trip must hold for this many that list whole.
constexpr int KRANDOM_IMAGES = 12000;

// What a listing betrays of a record that it does not show, or cannot show
// as a record again: an instruction or directive whose comment starts with a
// newline ends its line in an empty comment, which only a text line lists.
enum class TLoss { hidden, cut, text };

// An expression's bytes in a record, as the image encodes it: its head byte,
// a string's bytes or one or two operands.
std::size_t exprsize(const std::uint8_t* aBytes, int aWidth) {
    const unsigned head = aBytes[0];
    if ((head & 0x80U) != 0) {
        return 1 + (head & 0x1FU);
    }
    const auto size = [&](unsigned aType) -> std::size_t {
        return aType == 0 ? 1 : aType == 1 ? static_cast<std::size_t>(aWidth) : 2;
    };
    return 1 + size(head >> 5U) + (((head >> 2U) & 7U) != 0 ? size(head & 3U) : 0);
}

// The text of one list item: the image's head (table, count, terminator)
// with a record of that item alone, listed.
std::string itemtext(const Bytes& aImage, std::size_t aHead, unsigned aKind, const Bytes& aItem) {
    Bytes record{static_cast<std::uint8_t>(aItem.size() + 2), static_cast<std::uint8_t>(aKind)};
    record.insert(record.end(), aItem.begin(), aItem.end());
    Bytes image(aImage.begin(), aImage.begin() + static_cast<std::ptrdiff_t>(aHead));
    image.insert(image.end(), record.rbegin(), record.rend());
    std::string text = listing(image);
    const std::size_t lead = 1 + KDirective[aKind].size();
    return text.size() > lead ? text.substr(lead, text.size() - lead - 1) : std::string();
}

// The pieces of a listed list: its commas outside quotes, before the comment.
std::size_t pieces(std::string_view aText) {
    const std::string_view list = aText.substr(0, aText.find(KCOMMENT_LEAD));
    std::size_t count = 1;
    char quote = 0;
    for (const char c : list) {
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            ++count;
        }
    }
    return count;
}

// The lines of an image's listing where a warning belongs: an operand that
// the text has no place for, betrayed by a comment's lead-in without the tab
// of an instruction without operands; a list that reaches its cut at 67
// characters, whether or not items follow it (the listing cannot tell). An
// operand without place that no comment betrays, and a value after a shown
// displacement, leave no trace in the listing.
// The lines that are text in the image go to aTextLines: one that happens to
// read as an instruction is warned of as any line kept as text is, and may be.
std::map<std::uint32_t, TLoss> expectedlosses(const Bytes& aImage,
                                              std::set<std::uint32_t>* aTextLines) {
    std::map<std::uint32_t, TLoss> out;
    TSourceLayout layout{};
    if (checksource(aImage.data(), static_cast<std::uint32_t>(aImage.size()), &layout) != 0) {
        return out;
    }
    const int width = static_cast<int>(layout.iWidth);
    const std::size_t head = aImage.size() - layout.iLineSize;
    std::uint32_t line = 1;
    for (const TRecordView& record : records(aImage)) {
        const Bytes& b = record.iBytes;
        std::size_t at = 1 + ((b[0] & 0x80U) != 0 ? static_cast<std::size_t>(width) : 0);
        const unsigned kindbyte = b[at++];
        const unsigned kind = kindbyte & 0x0FU;
        const unsigned p = kindbyte >> 4U;
        bool instruction = false;
        if (kind == 0) {
            ++at; // the opcode
            instruction = true;
        } else if (kind == 15 && p == 0) {
            instruction = true; // end
        } else if (kind == 4 || kind == 6 || kind == 8 || kind == 12) {
            instruction = true;
            const unsigned opcode = b[at++];
            const TInstrText* text = instrtext(p, opcode);
            for (int i = 0; i < (kind == 12 ? 2 : 1); ++i) {
                at += exprsize(&b[at], width);
            }
            if (text->iPlaceholders == 0 && at < b.size() && b[at] != '\n') {
                out[line] = TLoss::hidden;
            }
        } else if (kind % 2 == 1 && kind != 15) {
            instruction = true;
            std::size_t join = p; // the commas
            for (unsigned i = 0; i <= p; ++i) {
                const std::size_t size = kind == 1 || kind == 3 ? static_cast<std::size_t>(width)
                                                                : exprsize(&b[at], width);
                join += itemtext(aImage, head, kind, Bytes(&b[at], &b[at] + size)).size();
                at += size;
            }
            // A comment that starts with a newline leaves "\t\t;" at the end of
            // the line, which only a text line shows.
            if (join >= KMAX_OPERAND_LIST && (at == b.size() || b[at] != '\n')) {
                out[line] = TLoss::cut;
                // Only db merges pieces into strings: another list cut with
                // more pieces than 16 items reads as no list, but text.
                if (kind != 5 && kind != 1 && kind != 3 && pieces(record.iText) > KMAX_LIST_ITEMS) {
                    out[line] = TLoss::text;
                }
            }
        }
        if (instruction && at < b.size() && b[at] == '\n') {
            out[line] = TLoss::text;
        }
        // The lines of a text record, and those that a newline in a comment
        // begins, are text lines.
        const auto lines =
            static_cast<std::uint32_t>(std::count(record.iText.begin(), record.iText.end(), '\n'));
        for (std::uint32_t i = kind == 15 && p == 15 ? 0 : 1; i < lines; ++i) {
            aTextLines->insert(line + i);
        }
        line +=
            static_cast<std::uint32_t>(std::count(record.iText.begin(), record.iText.end(), '\n'));
    }
    return out;
}

std::map<std::uint32_t, TLoss> warnedlosses(const TEncoded& aEncoded, std::string* aOther) {
    std::map<std::uint32_t, TLoss> out;
    for (const TDiagnostic& each : aEncoded.iDiagnostics) {
        if (each.iText.find("does not show") != std::string::npos) {
            out[each.iLine] = TLoss::hidden;
        } else if (each.iText.find("the assembler does not assemble") != std::string::npos ||
                   each.iText.find("with --edit it reads as") != std::string::npos) {
            out[each.iLine] = TLoss::text;
        } else if (each.iText.find("cut at 67") != std::string::npos ||
                   each.iText.find("reach their cut") != std::string::npos) {
            out[each.iLine] = TLoss::cut;
        } else {
            *aOther += std::to_string(each.iLine) + ": " + each.iText + "\n";
        }
    }
    return out;
}

TEST(EncodeRoundTrip, RandomImagesReachTheFixedPoint) {
    std::mt19937 random(zeb::KRANDOM_IMAGE_SEED);
    int wellformed = 0;
    int drawn = 0;
    int lossy = 0;
    int cut = 0;
    int astext = 0;
    while (wellformed < KRANDOM_IMAGES) {
        const Bytes image = zeb::randomimage(random);
        ++drawn;
        const std::string text = listing(image);
        if (text.empty()) {
            continue; // the listing stops part way: no round trip to hold
        }
        ++wellformed;
        const zebtest::TEncodeRun run = encodetext(text);
        ASSERT_EQ(run.iResult, KENCODE_OK) << "image " << drawn << "\n"
                                           << zebtest::messages(run.iEncoded);
        ASSERT_EQ(listing(run.iImage), text) << "image " << drawn;

        const zebtest::TEncodeRun again = encodetext(listing(run.iImage));
        ASSERT_EQ(again.iImage, run.iImage) << "image " << drawn << ": not idempotent";

        const zebtest::TEncodeRun like = encodetext(text, false, &image);
        ASSERT_EQ(like.iImage, image) << "image " << drawn << ": --like is not byte-identical";
        ASSERT_EQ(like.iEncoded.iWarnings, 0U) << zebtest::messages(like.iEncoded);

        std::string other;
        std::map<std::uint32_t, TLoss> warned = warnedlosses(run.iEncoded, &other);
        ASSERT_EQ(other, "") << "image " << drawn;
        std::set<std::uint32_t> textlines;
        const std::map<std::uint32_t, TLoss> expected = expectedlosses(image, &textlines);
        std::erase_if(warned, [&](const auto& a) {
            return a.second == TLoss::text && textlines.contains(a.first) &&
                   !expected.contains(a.first);
        });
        ASSERT_EQ(warned, expected) << "image " << drawn << "\n"
                                    << zebtest::messages(run.iEncoded) << text;
        // A line kept as text counts among those, not among the lossy ones.
        ASSERT_EQ(run.iEncoded.iLossy,
                  warned.size() - static_cast<std::size_t>(std::count_if(
                                      warned.begin(), warned.end(),
                                      [](const auto& a) { return a.second == TLoss::text; })));
        lossy += static_cast<int>(warned.size());
        cut += static_cast<int>(std::count_if(
            warned.begin(), warned.end(), [](const auto& a) { return a.second == TLoss::cut; }));
        astext += static_cast<int>(std::count_if(
            warned.begin(), warned.end(), [](const auto& a) { return a.second == TLoss::text; }));
    }
    // The draw must reach the cases the warnings are about.
    EXPECT_GT(cut, 100);
    EXPECT_GT(lossy - cut - astext, 1000);
    EXPECT_GT(astext, 100);
    std::cout << wellformed << " of " << drawn << " random images list whole; " << lossy
              << " warned lines, " << cut << " of them cut lists, " << astext
              << " instructions kept as text\n";
}

TEST(EncodeRoundTrip, CanonicalImagesComeBackWhole) {
    std::mt19937 random(20260101);
    int wide = 0;
    for (int i = 0; i < 3000; ++i) {
        const Bytes image = zebtest::canonicalimage(random, false);
        const zebtest::TEncodeRun run = encodetext(listing(image));
        ASSERT_EQ(run.iResult, KENCODE_OK) << zebtest::messages(run.iEncoded);
        ASSERT_EQ(run.iImage, image) << "image " << i << "\n" << listing(image);
        ASSERT_EQ(run.iEncoded.iWarnings, 0U) << zebtest::messages(run.iEncoded);
        TSourceLayout layout{};
        ASSERT_EQ(checksource(image.data(), static_cast<std::uint32_t>(image.size()), &layout), 0);
        wide += layout.iWidth == 2 ? 1 : 0;
    }
    EXPECT_GT(wide, 100); // two-byte ids, by symbol count or by a binary operand
}

const std::filesystem::path KEXAMPLES = std::filesystem::path(KORVEL_SOURCE_DIR) / "examples";

Bytes readbytes(const std::string& aName) {
    const std::string text = zeb::readfile(KEXAMPLES / aName);
    return Bytes(text.begin(), text.end());
}

TEST(EncodeRoundTrip, ExamplesComeBack) {
    // sum and sprite hold only what their listings show; messages holds its
    // symbols in another order than their first use, #0a as a character and
    // a low nibble's mask that lists as a binary number.
    for (const char* name : {"sum", "sprite"}) {
        const std::string text = zeb::readfile(KEXAMPLES / (std::string(name) + ".lst"));
        const zebtest::TEncodeRun run = encodetext(text);
        EXPECT_EQ(run.iImage, readbytes(std::string(name) + ".zeb")) << name;
        EXPECT_EQ(run.iEncoded.iDiagnostics.size(), 0U) << zebtest::messages(run.iEncoded);
    }
    const std::string text = zeb::readfile(KEXAMPLES / "messages.lst");
    const Bytes original = readbytes("messages.zeb");
    const zebtest::TEncodeRun plain = encodetext(text);
    EXPECT_NE(plain.iImage, original);
    EXPECT_EQ(listing(plain.iImage), text);
    const zebtest::TEncodeRun like = encodetext(text, false, &original);
    EXPECT_EQ(like.iImage, original);
    EXPECT_EQ(like.iEncoded.iReused, 21U);
}

} // namespace
