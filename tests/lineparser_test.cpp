// The line decoder: one record in, one listing line out, over whole images.
#include "image.h"
#include "imagebuilder.h"
#include "lineparser.h"
#include "listout.h"
#include "runprogram.h"
#include "scratch.h"
#include "symbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using zeb::Bytes;
using zeb::cat;
using zeb::expr;
using zeb::ochar;
using zeb::odec;
using zeb::ohex;
using zeb::osym;

struct TListed {
    int iResult;
    std::string iText;
};

TListed listimage(Bytes aImage) {
    TListed listed{0, {}};
    outcapture(&listed.iText);
    listed.iResult = parsesource(aImage.data(), static_cast<std::uint32_t>(aImage.size()));
    outcapture(nullptr);
    return listed;
}

// Symbol 1 is LOOP, 2 START, 3 OFS; ids are one byte wide.
const std::vector<std::string> KSYMBOLS{"LOOP", "START", "OFS"};

TListed listrecords(const std::vector<Bytes>& aRecords) {
    return listimage(zeb::buildimage(1, KSYMBOLS, aRecords));
}

struct TCase {
    const char* iName;
    Bytes iRecord; // in reading order, header first
    std::string iListing;
};

// A hand-written record whose header disagrees with its length would fail for
// the wrong reason.
void expectwellframed(const Bytes& aRecord) {
    ASSERT_FALSE(aRecord.empty());
    EXPECT_EQ(aRecord[0] & 0x7FU, aRecord.size());
}

void expectlisted(const TCase& aCase) {
    SCOPED_TRACE(aCase.iName);
    expectwellframed(aCase.iRecord);
    const TListed listed = listrecords({aCase.iRecord});
    EXPECT_EQ(listed.iResult, KSOURCE_OK);
    EXPECT_EQ(listed.iText, aCase.iListing);
}

// Seventeen special bytes make the longest operand text: 67 characters.
const std::string KCR17(17, '\r');
const std::string KCR17TEXT = [] {
    std::string text = "#0d";
    for (int i = 1; i < 17; ++i) {
        text += ",#0d";
    }
    return text;
}();

TEST(Lineparser, InstructionKinds) {
    const std::vector<TCase> cases{
        {"kind 0, no prefix", {0x03, 0x00, 0x00}, "\tnop\n"},
        {"kind 0 with a label", {0x84, 0x01, 0x00, 0xC9}, "LOOP\tret\n"},
        {"kind 0 keeps a placeholder as it stands", {0x03, 0x00, 0x01}, "\tld\tbc,%s\n"},
        {"kind 0, ED", {0x03, 0x10, 0xB0}, "\tldir\n"},
        {"kind 0, CB", {0x03, 0x20, 0x3F}, "\tsrl\ta\n"},
        {"kind 0, IY", {0x03, 0x40, 0xE5}, "\tpush\tiy\n"},
        {"kind 0, IX", {0x03, 0x80, 0xE9}, "\tjp\t(ix)\n"},
        {"kind 0, IY CB keeps the indexed placeholder", {0x03, 0x60, 0x06}, "\trlc\t(iy%s)\n"},
        {"kind 0, IX CB", {0x03, 0xA0, 0xFE}, "\tset\t7,(ix%s)\n"},
        {"kind 4, character", {0x05, 0x04, 0x3E, 0x00, 0x41}, "\tld\ta,'A'\n"},
        {"kind 4, IX word", {0x06, 0x84, 0x21, 0x60, 0x00, 0x80}, "\tld\tix,#8000\n"},
        {"kind 4, ED address", {0x06, 0x14, 0x43, 0x40, 0x34, 0x12}, "\tld\t(4660),bc\n"},
        {"kind 6 is listed as kind 4", {0x05, 0x06, 0xC3, 0x20, 0x01}, "\tjp\tLOOP\n"},
        {"kind 4 with a text that has no placeholder reads and drops its operand",
         {0x07, 0x04, 0x00, 0x00, 0x41, 'x', 'y'},
         "\tnop\t\t;xy\n"},
        {"kind 4, IX jp (ix) has nowhere to put its operand",
         {0x06, 0x84, 0xE9, 0x40, 0x05, 0x00},
         "\tjp\t(ix)\n"},
        {"kind 8, IX", {0x06, 0x88, 0x7E, 0x40, 0x05, 0x00}, "\tld\ta,(ix+5)\n"},
        {"kind 8, IX, unary minus", {0x06, 0x88, 0x7E, 0x42, 0x05, 0x00}, "\tld\ta,(ix-5)\n"},
        {"kind 8, IY, symbol", {0x05, 0x48, 0x34, 0x20, 0x03}, "\tinc\t(iy+OFS)\n"},
        {"kind 8, IY, binary minus keeps the plus",
         {0x08, 0x48, 0x35, 0x4A, 0x07, 0x00, 0x02, 0x00},
         "\tdec\t(iy+7-2)\n"},
        {"kind 8, IY CB", {0x06, 0x68, 0x3E, 0x60, 0x7F, 0x00}, "\tsrl\t(iy+#7f)\n"},
        {"kind 8, IX CB bit", {0x06, 0xA8, 0x46, 0x40, 0x03, 0x00}, "\tbit\t0,(ix+3)\n"},
        {"kind 8 with an unindexed text signs its operand too",
         {0x06, 0x08, 0x10, 0x40, 0x05, 0x00},
         "\tdjnz\t+5\n"},
        {"kind 8 cuts the signed displacement at 67 characters",
         cat({{0x15, 0x88, 0x7E}, zeb::estr(KCR17)}),
         "\tld\ta,(ix+" + KCR17TEXT.substr(0, 66) + ")\n"},
        {"kind 12, IY",
         {0x09, 0x4C, 0x36, 0x40, 0x02, 0x00, 0x60, 0xFF, 0x00},
         "\tld\t(iy+2),#ff\n"},
        {"kind 12, IX, negative displacement and a character",
         {0x08, 0x8C, 0x36, 0x42, 0x80, 0x00, 0x00, 0x2A},
         "\tld\t(ix-128),'*'\n"},
        {"kind 12 with a one-placeholder text reads and drops the value",
         {0x0B, 0x8C, 0x7E, 0x40, 0x02, 0x00, 0x40, 0x09, 0x00, 'o', 'k'},
         "\tld\ta,(ix+2)\t\t;ok\n"},
    };
    for (const TCase& each : cases) {
        expectlisted(each);
    }
}

TEST(Lineparser, DirectiveKinds) {
    const std::vector<TCase> cases{
        {"ent, one name", {0x03, 0x01, 0x01}, "\tent\tLOOP\n"},
        {"ent, two names", {0x04, 0x11, 0x01, 0x02}, "\tent\tLOOP,START\n"},
        {"ext, id 0 is $", {0x04, 0x13, 0x02, 0x00}, "\text\tSTART,$\n"},
        {"db, two items", {0x08, 0x15, 0x40, 0x01, 0x00, 0x40, 0x02, 0x00}, "\tdb\t1,2\n"},
        {"db, string and control byte",
         zeb::record(zeb::klist(5, {zeb::estr("Hi"), expr(ochar(0x0D))})), "\tdb\t'Hi',#0d\n"},
        {"dw with a label", zeb::record(zeb::klist(7, {expr(ohex(0x1234)), expr(osym(2))}), 1),
         "LOOP\tdw\t#1234,START\n"},
        {"org", {0x86, 0x02, 0x09, 0x40, 0x00, 0x80}, "START\torg\t32768\n"},
        {"ds", zeb::record(zeb::klist(11, {expr(odec(3)), expr(ochar(' '))})), "\tds\t3,' '\n"},
        {"equ", zeb::record(zeb::klist(13, {expr('-', odec(5))}), 3), "OFS\tequ\t-5\n"},
        {"end", {0x02, 0x0F}, "\tend\n"},
        {"end with a label and a comment", {0x85, 0x01, 0x0F, 'o', 'k'}, "LOOP\tend\t\t\t;ok\n"},
    };
    for (const TCase& each : cases) {
        expectlisted(each);
    }
}

TEST(Lineparser, ListsAreCutAt67Characters) {
    std::vector<std::string> names;
    std::vector<std::uint16_t> ids;
    std::string joined;
    for (int i = 1; i <= 16; ++i) {
        names.push_back("NAME" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        ids.push_back(static_cast<std::uint16_t>(i));
        joined += (i > 1 ? "," : "") + names.back();
    }
    ASSERT_EQ(joined.size(), 111U);
    TListed listed =
        listimage(zeb::buildimage(1, names, {zeb::record(zeb::ksymbols(1, ids), 1, "x")}));
    EXPECT_EQ(listed.iResult, KSOURCE_OK);
    // Every id is still read: the comment follows the sixteenth.
    EXPECT_EQ(listed.iText, "NAME01\tent\t" + joined.substr(0, 67) + "\t\t;x\n");

    // Two longest strings: the first, its comma, and what is left of the second.
    listed = listrecords(
        {zeb::record(zeb::klist(5, {zeb::estr(KCR17), zeb::estr(KCR17), expr(odec(1))}))});
    EXPECT_EQ(listed.iResult, KSOURCE_OK);
    EXPECT_EQ(listed.iText, "\tdb\t" + (KCR17TEXT + "," + KCR17TEXT).substr(0, 67) + "\n");
}

TEST(Lineparser, LinesWithoutInstruction) {
    const std::vector<TCase> cases{
        {"empty line", {0x02, 0xFE}, "\n"},
        {"comment alone", {0x03, 0xFE, 'x'}, "\t\t\t\t;x\n"},
        {"label alone", {0x83, 0x01, 0xFE}, "LOOP\n"},
        {"label and comment", {0x85, 0x01, 0xFE, 'a', 'b'}, "LOOP\t\t\t\t;ab\n"},
        {"text line", {0x04, 0xFF, ';', 'a'}, ";a\n"},
        {"text line after a label", {0x85, 0x02, 0xFF, '\t', 'x'}, "START\tx\n"},
        {"empty text line", {0x02, 0xFF}, "\n"},
        {"text bytes go out untranslated",
         {0x0A, 0xFF, '%', 's', '%', 'd', 0x00, 0x80, 0xFF, '\r'},
         "%s%d\0\x80\xff\r\n"s},
        {"comment bytes go out untranslated",
         {0x0A, 0x00, 0x00, '%', 's', '\\', 0x00, 0x01, 0x9B, 0xFF},
         "\tnop\t\t\t;%s\\\0\x01\x9b\xff\n"s},
    };
    for (const TCase& each : cases) {
        expectlisted(each);
    }
}

TEST(Lineparser, UnknownKindsAreDumped) {
    const std::vector<TCase> cases{
        {"kind 2", {0x04, 0x02, 0x01, 0x02}, "????:02 01 02 \n"},
        {"kind 10, P 3", {0x03, 0x3A, 0xFF}, "????:3a ff \n"},
        {"kind 14, P 1", {0x02, 0x1E}, "?BLK:1e \n"},
        {"kind 14, P 0, after a label", {0x84, 0x01, 0x0E, 0xAB}, "LOOP?BLK:0e ab \n"},
        {"kind 15, P 1", {0x02, 0x1F}, "?END:1f \n"},
        {"kind 15, P 14", {0x04, 0xEF, 0x00, 0x3B}, "?END:ef 00 3b \n"},
    };
    for (const TCase& each : cases) {
        expectlisted(each);
    }
}

// The longest line that one record can make: a dump of 127 bytes after the
// longest label. Its 398 bytes and the comment lead-in stored past them take
// 400 bytes of the line's room; a debug build fails here when the room is
// smaller.
TEST(Lineparser, LongestLineOfAll) {
    // The record in reading order: a label of the empty entry, kind 2 and 124
    // bytes of every digit pattern.
    Bytes record{0xFF, 0x01, 0x02};
    std::string dump = "!!MissingSymbol!!????:02 ";
    constexpr std::string_view digits = "0123456789abcdef";
    for (unsigned i = 0; i < 124; ++i) {
        const auto byte = static_cast<std::uint8_t>((i * 73 + 5) % 256);
        record.push_back(byte);
        dump += std::string{digits[byte >> 4U], digits[byte & 0xFU], ' '};
    }
    ASSERT_EQ(record.size(), 127U);
    // Six spaces and two zero bytes, the count 1, the terminator, the record
    // stored from the end of the image down.
    Bytes image{' ', ' ', ' ', ' ', ' ', ' ', 0x00, 0x00, 0x01, 0x00};
    image.insert(image.end(), record.rbegin(), record.rend());

    const TListed listed = listimage(image);
    EXPECT_EQ(listed.iResult, KSOURCE_OK);
    EXPECT_EQ(listed.iText, dump + "\n");
    EXPECT_EQ(listed.iText.size(), 398U);
}

// Each malformed record follows a good line, which stays listed; the failing
// line keeps what was written of it (its label) and gets no newline.
TEST(Lineparser, MalformedRecordsStopTheListing) {
    const std::vector<TCase> cases{
        {"refused prefix, kind 0", {0x03, 0x30, 0x00}, ""},
        {"refused prefix after a label", {0x84, 0x01, 0x50, 0x00}, "LOOP"},
        {"refused prefix, kind 4", {0x06, 0xF4, 0x3E, 0x40, 0x05, 0x00}, ""},
        {"refused prefix, kind 8", {0x87, 0x02, 0x98, 0x7E, 0x40, 0x05, 0x00}, "START"},
        {"two placeholders for kind 4", {0x87, 0x01, 0x84, 0x36, 0x40, 0x05, 0x00}, "LOOP"},
        {"two placeholders for kind 6", {0x06, 0x46, 0x36, 0x40, 0x05, 0x00}, ""},
        {"two placeholders for kind 8", {0x06, 0x88, 0x36, 0x40, 0x05, 0x00}, ""},
        {"invalid operand type 5", {0x85, 0x01, 0x04, 0x3E, 0xA0}, "LOOP"},
        {"invalid operand type 7 in a list", {0x06, 0x15, 0x40, 0x01, 0x00, 0xE0}, ""},
        {"invalid value of kind 12", {0x07, 0x8C, 0x36, 0x40, 0x01, 0x00, 0xA0}, ""},
        {"string of 18 bytes", cat({{0x16, 0x04, 0x3E}, zeb::estr(std::string(18, 'a'))}), ""},
        {"header alone", {0x01}, ""},
        {"label bit without a label", {0x81}, ""},
        {"label without a kind byte", {0x82, 0x01}, "LOOP"},
        {"kind 0 without opcode", {0x02, 0x00}, ""},
        {"kind 4 without expression", {0x03, 0x04, 0x3E}, ""},
        {"kind 4 with half a word", {0x05, 0x04, 0x3E, 0x40, 0x05}, ""},
        {"kind 8 without displacement", {0x03, 0x88, 0x7E}, ""},
        {"kind 12 without value", {0x87, 0x02, 0x4C, 0x36, 0x40, 0x02, 0x00}, "START"},
        {"ent short of its second id", {0x03, 0x11, 0x01}, ""},
        {"db short of its second item", {0x05, 0x15, 0x40, 0x01, 0x00}, ""},
        {"label id beyond the table", {0x84, 0x04, 0x00, 0x00}, ""},
        {"ent id beyond the table", {0x84, 0x01, 0x01, 0x04}, "LOOP"},
        {"operand id beyond the table", {0x05, 0x04, 0x3E, 0x20, 0x04}, ""},
    };
    for (const TCase& each : cases) {
        SCOPED_TRACE(each.iName);
        expectwellframed(each.iRecord);
        const TListed listed = listrecords({{0x03, 0x00, 0x00}, each.iRecord, {0x02, 0x0F}});
        EXPECT_EQ(listed.iResult, KSOURCE_BAD_RECORD);
        EXPECT_EQ(listed.iText, "\tnop\n" + each.iListing);
    }
}

TEST(Lineparser, TwoByteIds) {
    const TListed listed = listimage(zeb::buildimage(
        2, KSYMBOLS,
        {zeb::record(zeb::ksymbols(3, {3, 1}, 2), 2, "", 2),
         zeb::record(zeb::kinstr(0, 0x3E, expr(osym(0xFF05, 2))), 1, "", 2),
         zeb::record(zeb::kinstr(0, 0xC3, expr(osym(0, 2), '+', osym(3, 2))), 3, "", 2)}));
    EXPECT_EQ(listed.iResult, KSOURCE_OK);
    EXPECT_EQ(listed.iText, "START\text\tOFS,LOOP\nLOOP\tld\ta,%00000101\nOFS\tjp\t$+OFS\n");
}

// A line listed into a TLineText reads ids at the width it is given and leaves
// the listing writer and its width as they were: a listing in progress goes on
// untouched, while a search lists records on other threads.
TEST(Lineparser, LinesApartFromTheWriterAtEitherWidth) {
    for (const int width : {1, 2}) {
        SCOPED_TRACE(width);
        Bytes image = zeb::buildimage(
            width, KSYMBOLS,
            {zeb::record(zeb::ksymbols(3, {3, 1}, width), 2, "", width),
             zeb::record(zeb::kinstr(0, 0x3E, expr(osym(1, width))), 1, "", width),
             zeb::record(zeb::kinstr(0, 0xC3, expr(osym(0, width), '+', osym(3, width))), 3, "",
                         width),
             // Its label is listed, its operand names no entry.
             zeb::record(zeb::kinstr(0, 0xC3, expr(osym(9, width))), 3, "", width)});
        TMem mSource;
        TMem mSymbol;
        ASSERT_EQ(
            opensource(image.data(), static_cast<std::uint32_t>(image.size()), &mSource, &mSymbol),
            KSOURCE_OK);
        std::string listing;
        outcapture(&listing);
        constexpr std::string_view KPENDING = "pending";
        char* const p = outreserve(KPENDING.size());
        std::copy(KPENDING.begin(), KPENDING.end(), p);
        outcommit(p + KPENDING.size());
        setsymbolidsize(3 - width);
        std::string lines;
        TLineText line{};
        while (meof(&mSource) == 0 && parselinetext(&mSource, &mSymbol, width, &line) == 0) {
            lines.append(line.iText, line.iLength);
        }
        EXPECT_EQ(lines, "START\text\tOFS,LOOP\nLOOP\tld\ta,LOOP\nOFS\tjp\t$+OFS\n");
        EXPECT_EQ(std::string_view(line.iText, line.iLength), "OFS");
        EXPECT_EQ(iSymbolIdSize, 3 - width);
        EXPECT_EQ(outpending(), KPENDING);
        outcapture(nullptr);
        EXPECT_EQ(listing, KPENDING);
    }
}

// Called directly, a listed record leaves the reader on the next header with
// no size limit in force.
TEST(Lineparser, LeavesTheReaderOnTheNextRecord) {
    // Reading order: record 05 00 00 'h' 'i', then the next header 0x02.
    std::vector<std::uint8_t> bytes{0x02, 'i', 'h', 0x00, 0x00, 0x05};
    std::vector<std::uint8_t> table(16, 0);
    TMem mSource;
    minit(&mSource, &bytes.back(), static_cast<std::uint32_t>(bytes.size()), -1);
    TMem mSymbol;
    minit(&mSymbol, table.data() + 8, 8, -8);
    setsymbolidsize(1);
    std::string text;
    outcapture(&text);
    const int result = parseline(&mSource, &mSymbol);
    outcapture(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text, "\tnop\t\t\t;hi\n");
    EXPECT_EQ(mSource.iEnableSizeLimit, 0);
    EXPECT_EQ(mSource.iLength, 1U);
    EXPECT_EQ(mget(&mSource), 0x02);
}

// Lines as long as a record allows, each shape a thousand times over, so that
// their rooms fall at every place in the writer's buffer and the listing drains
// it many times: through the library and through the program, with the same
// text by construction.
TEST(Lineparser, LongestLinesAcrossManyDrains) {
    // Sixteen six-letter names; id 17 is empty and lists as the longest label.
    std::vector<std::string> names;
    std::vector<std::uint16_t> ids;
    std::string joined;
    for (int i = 0; i < 16; ++i) {
        names.push_back("SYMB" + std::string(1, static_cast<char>('A' + i)) +
                        std::string(1, static_cast<char>('Z' - i)));
        ids.push_back(static_cast<std::uint16_t>(i + 1));
        joined += (i > 0 ? "," : "") + names.back();
    }
    names.emplace_back("      ");
    constexpr int KLABEL = 17;
    const std::string label = "!!MissingSymbol!!";

    // A comment that fills the record to its 127 bytes, every byte value.
    const auto comment = [](std::size_t aRecordSize, int aSalt) {
        std::string text;
        for (std::size_t i = aRecordSize; i < 127; ++i) {
            text += static_cast<char>((i * 37 + static_cast<std::size_t>(aSalt)) % 256);
        }
        return text;
    };
    // 17 bytes, special and printable mixed: 67 characters.
    const std::string mixed = "A\x01"
                              "A\x01"
                              "A\x01"
                              "A\x01"
                              "A\x01"
                              "A\x01"
                              "A\x01"
                              "A\x01"
                              "A";
    const std::string mixedtext =
        "'A',#01,'A',#01,'A',#01,'A',#01,'A',#01,'A',#01,'A',#01,'A',#01,\"A\"";
    const std::string mixedapos = mixedtext.substr(0, 64) + "'A'";
    ASSERT_EQ(mixedtext.size(), 67U);

    std::vector<Bytes> records;
    std::string expected;
    for (int copy = 0; copy < 1000; ++copy) {
        // ld (ix+d),n with two of the longest operands and a full comment.
        const Bytes indexed = zeb::kindexed(8, 0x36, zeb::estr(KCR17), zeb::edqstr(mixed));
        const std::string c1 = comment(1 + 1 + indexed.size(), copy);
        records.push_back(zeb::record(indexed, KLABEL, c1));
        expected +=
            label + "\tld\t(ix+" + KCR17TEXT.substr(0, 66) + ")," + mixedtext + "\t\t;" + c1 + "\n";
        // ent of sixteen names, cut.
        const Bytes ent = zeb::ksymbols(1, ids);
        const std::string c2 = comment(1 + 1 + ent.size(), copy + 1);
        records.push_back(zeb::record(ent, KLABEL, c2));
        expected += label + "\tent\t" + joined.substr(0, 67) + "\t\t;" + c2 + "\n";
        // db of six 17-byte literals with escapes, cut.
        const Bytes db = zeb::klist(5, std::vector<Bytes>(6, zeb::estr(mixed)));
        const std::string c3 = comment(1 + 1 + db.size(), copy + 2);
        records.push_back(zeb::record(db, KLABEL, c3));
        expected +=
            label + "\tdb\t" + (mixedapos + "," + mixedapos).substr(0, 67) + "\t\t;" + c3 + "\n";
        // A 125-byte dump and a 125-byte text line.
        Bytes dump{0x7F, 0x02};
        std::string dumptext = "????:02 ";
        Bytes text{0x7F, 0xFF};
        std::string texttext;
        for (int i = 0; i < 125; ++i) {
            const auto byte = static_cast<std::uint8_t>((i * 11 + copy) % 256);
            dump.push_back(byte);
            constexpr std::string_view digits = "0123456789abcdef";
            dumptext += std::string{digits[byte >> 4U], digits[byte & 0xFU], ' '};
            const auto textbyte = static_cast<std::uint8_t>(byte == '\n' ? 'n' : byte);
            text.push_back(textbyte);
            texttext += static_cast<char>(textbyte);
        }
        records.push_back(dump);
        records.push_back(text);
        expected += dumptext + "\n" + texttext + "\n";
    }
    for (const Bytes& each : records) {
        ASSERT_EQ(each.size(), 127U);
    }
    const Bytes image = zeb::buildimage(1, names, records);
    ASSERT_GT(expected.size(), 4 * KOUT_BUFFER_SIZE);

    const TListed listed = listimage(image);
    EXPECT_EQ(listed.iResult, KSOURCE_OK);
    EXPECT_TRUE(listed.iText == expected) << "library listing differs";

    const zeb::TScratchDir scratch("korvel-longest");
    const zeb::TRun run = zeb::runprogram({KORVEL_PROGRAM, scratch.file("longest.zeb", image)});
    EXPECT_EQ(run.iStatus, 0) << run.iErr;
    EXPECT_TRUE(run.iOut == expected) << "program listing differs";
}

} // namespace
