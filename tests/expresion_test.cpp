#include "expresion.h"

#include "imagebuilder.h"
#include "memget.h"
#include "symbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using zeb::Bytes;

// Symbol 1 LOOP, 2 START, 3 an entry of spaces only.
struct TSymbolTable {
    Bytes iImage;
    TMem iMem;
    int iWidth; // of an id
};

void buildsymbols(TSymbolTable* aTable, int aIdSize) {
    const std::vector<std::string> names{"LOOP", "START", "      "};
    aTable->iImage = zeb::buildimage(aIdSize, names, {});
    const auto tableSize = static_cast<std::uint32_t>(8 * names.size());
    minit(&aTable->iMem, aTable->iImage.data() + tableSize, tableSize + 8, -8);
    normalizesymbols(&aTable->iMem);
    aTable->iWidth = aIdSize;
    setsymbolidsize(aIdSize);
}

// A record stretch as the line decoder has it: the bytes in reading order are
// stored backwards and read with step -1, with one more byte below them (the
// next record) that the size limit must keep the formatter from reading. The
// bytes of aAfter follow inside the record, as the rest of a line does.
struct TStretch {
    Bytes iBuffer;
    TMem iMem;
};

void buildrecord(TStretch* aRecord, const Bytes& aBytes, const Bytes& aAfter = {}) {
    aRecord->iBuffer = zeb::cat({aBytes, aAfter});
    const auto limit = static_cast<std::uint32_t>(aRecord->iBuffer.size());
    aRecord->iBuffer.push_back(0x41);
    std::reverse(aRecord->iBuffer.begin(), aRecord->iBuffer.end());
    minit(&aRecord->iMem, &aRecord->iBuffer.back(),
          static_cast<std::uint32_t>(aRecord->iBuffer.size()), -1);
    msetsizelimit(&aRecord->iMem, limit);
}

// What follows an expression in a record: longer than any expression, so that
// a reader moved past the whole record shows.
const Bytes KAFTER = [] {
    Bytes after;
    for (std::uint8_t i = 0; i < 24; ++i) {
        after.push_back(static_cast<std::uint8_t>(0xB0 + i));
    }
    return after;
}();

// The adapter moved the reader past what it read and no further: on the first
// byte after the expression.
void expectonafter(TStretch* aRecord) {
    EXPECT_EQ(mleft(&aRecord->iMem), KAFTER.size());
    EXPECT_EQ(mget(&aRecord->iMem), KAFTER[0]);
}

Bytes repeatbytes(const Bytes& aPart, int aCount) {
    Bytes out;
    for (int i = 0; i < aCount; ++i) {
        out.insert(out.end(), aPart.begin(), aPart.end());
    }
    return out;
}

std::string repeattext(const std::string& aPart, int aCount) {
    std::string out;
    for (int i = 0; i < aCount; ++i) {
        out += aPart;
    }
    return out;
}

constexpr char KSENTINEL = '\x5A';

// Every byte from aFrom on is still the sentinel.
bool untouchedfrom(const char* aBuffer, std::size_t aFrom, std::size_t aSize) {
    return std::all_of(aBuffer + aFrom, aBuffer + aSize, [](char c) { return c == KSENTINEL; });
}

struct TExprCase {
    const char* iName;
    Bytes iBytes; // reading order, head byte first
    int iIdSize;
    std::string iText;
    int iResult;
};

// 17-byte literals at the 67-character limit: nine printable bytes alternating
// with eight special ones, and the other way round.
const Bytes KLONG_QUOTED_END = zeb::cat({repeatbytes({'A', 0x01}, 8), {'A'}});
const Bytes KLONG_HEX_END = zeb::cat({repeatbytes({0x01, 'A'}, 8), {0x01}});
const std::string KLONG_QUOTED_END_DQ = repeattext("'A',#01,", 8) + "\"A\"";
const std::string KLONG_HEX_END_TEXT = "#01" + repeattext(",'A',#01", 8);

Bytes strhead(int aType, std::size_t aLength) {
    return {static_cast<std::uint8_t>((static_cast<unsigned>(aType) << 5U) | aLength)};
}

struct TWritten {
    int iLength;
    std::string iText;
    bool iBad;    // the record marked bad
    bool iUsedUp; // the record's bytes read exactly
};

// exprwrite over the bytes under aRecord's limit, into its room of
// KMAX_EXPR_TEXT bytes in a larger buffer whose rest must stay untouched.
TWritten writeexpr(TStretch* aRecord, const TSymbolTable& aTable) {
    std::uint8_t copy[KMAX_RECORD_BODY];
    TRecord record{};
    mrecord(&aRecord->iMem, mleft(&aRecord->iMem), copy, &record);
    std::array<char, KMAX_EXPR_TEXT + 16> text;
    text.fill(KSENTINEL);
    TWritten written{-1, {}, false, false};
    const std::span<char, KMAX_EXPR_TEXT> room{text.data(), KMAX_EXPR_TEXT};
    written.iLength = aTable.iWidth == 2 ? exprwrite<2>(&record, &aTable.iMem, room)
                                         : exprwrite<1>(&record, &aTable.iMem, room);
    written.iBad = rbad(&record);
    EXPECT_TRUE(untouchedfrom(text.data(), KMAX_EXPR_TEXT, text.size())) << "written past the room";
    // Even a bad expression's text stays inside the room.
    EXPECT_GE(written.iLength, 0);
    EXPECT_LE(written.iLength, static_cast<int>(KMAX_EXPR_TEXT));
    if (written.iLength >= 0) {
        written.iText.assign(text.data(), static_cast<std::size_t>(written.iLength));
    }
    written.iUsedUp = reof(&record);
    return written;
}

void runexprcases(const std::vector<TExprCase>& aCases) {
    for (const TExprCase& each : aCases) {
        SCOPED_TRACE(each.iName);
        TSymbolTable table;
        buildsymbols(&table, each.iIdSize);
        TStretch record;
        buildrecord(&record, each.iBytes);
        std::array<char, 68 + 16> out;
        out.fill(KSENTINEL);
        const int result = exprtostr(&record.iMem, &table.iMem, out.data(), 68);
        EXPECT_EQ(result, each.iResult);
        ASSERT_NE(std::memchr(out.data(), 0, 68), nullptr) << "text not terminated";
        EXPECT_EQ(std::string(out.data()), each.iText);
        EXPECT_TRUE(untouchedfrom(out.data(), 68, out.size()));
        if (each.iResult == 0) {
            // The expression's bytes are used up exactly: no more, no fewer.
            EXPECT_EQ(meof(&record.iMem), 2);
            // Likewise with the rest of a line after them.
            TStretch line;
            buildrecord(&line, each.iBytes, KAFTER);
            EXPECT_EQ(exprtostr(&line.iMem, &table.iMem, out.data(), 68), 0);
            EXPECT_EQ(std::string(out.data()), each.iText);
            expectonafter(&line);
        }
        // The listing's own path: the record reader over the same bytes, the
        // text written into the formatter's room and no further, a read past
        // the record marking it bad.
        TStretch again;
        buildrecord(&again, each.iBytes);
        const TWritten written = writeexpr(&again, table);
        if (each.iResult == 0) {
            ASSERT_FALSE(written.iBad);
            ASSERT_GE(written.iLength, 0);
            EXPECT_EQ(written.iText, each.iText);
            EXPECT_TRUE(written.iUsedUp);
        } else {
            EXPECT_TRUE(written.iBad);
        }
    }
}

TEST(Expresion, SingleOperandOfEachType) {
    runexprcases({
        {"character", {0x00, 0x41}, 1, "'A'", 0},
        {"space is the lowest printable", {0x00, 0x20}, 1, "' '", 0},
        {"tilde is the highest printable", {0x00, 0x7E}, 1, "'~'", 0},
        {"apostrophe in hex", {0x00, 0x27}, 1, "#27", 0},
        {"double quote in hex", {0x00, 0x22}, 1, "#22", 0},
        {"control character in hex", {0x00, 0x0D}, 1, "#0d", 0},
        {"0x1f in hex", {0x00, 0x1F}, 1, "#1f", 0},
        {"delete in hex", {0x00, 0x7F}, 1, "#7f", 0},
        {"0xff in hex", {0x00, 0xFF}, 1, "#ff", 0},
        {"symbol", {0x20, 0x01}, 1, "LOOP", 0},
        {"six-letter table entry", {0x20, 0x02}, 1, "START", 0},
        {"id 0", {0x20, 0x00}, 1, "$", 0},
        {"empty name", {0x20, 0x03}, 1, "!!MissingSymbol!!", 0},
        {"two-byte id, low byte first", {0x20, 0x02, 0x00}, 2, "START", 0},
        {"two-byte id 0", {0x20, 0x00, 0x00}, 2, "$", 0},
        {"binary id", {0x20, 0x05, 0xFF}, 2, "%00000101", 0},
        {"binary id 0xff00", {0x20, 0x00, 0xFF}, 2, "%00000000", 0},
        {"binary id 0xffff", {0x20, 0xFF, 0xFF}, 2, "%11111111", 0},
        {"binary id 0xffa5", {0x20, 0xA5, 0xFF}, 2, "%10100101", 0},
        {"decimal", {0x40, 0x34, 0x12}, 1, "4660", 0},
        {"decimal 0", {0x40, 0x00, 0x00}, 1, "0", 0},
        {"decimal 65535", {0x40, 0xFF, 0xFF}, 1, "65535", 0},
        {"hex byte", {0x60, 0x0A, 0x00}, 1, "#0a", 0},
        {"hex 0", {0x60, 0x00, 0x00}, 1, "#00", 0},
        {"hex 0xff stays two digits", {0x60, 0xFF, 0x00}, 1, "#ff", 0},
        {"hex 0x100 takes four digits", {0x60, 0x00, 0x01}, 1, "#0100", 0},
        {"hex word in lower case", {0x60, 0xCD, 0xAB}, 1, "#abcd", 0},
        {"hex 0xffff", {0x60, 0xFF, 0xFF}, 1, "#ffff", 0},
    });
}

std::uint8_t low(unsigned aValue) {
    return static_cast<std::uint8_t>(aValue & 0xFFU);
}
std::uint8_t high(unsigned aValue) {
    return static_cast<std::uint8_t>(aValue >> 8U);
}

// Numbers at each change in the count of digits, where the digits are
// formed in one word and the leading zeros cut off.
TEST(Expresion, NumbersAtDigitCountBoundaries) {
    std::vector<TExprCase> cases;
    for (const unsigned value :
         {0U, 9U, 10U, 99U, 100U, 999U, 1000U, 9999U, 10000U, 10009U, 20304U, 65535U}) {
        cases.push_back({"decimal", {0x40, low(value), high(value)}, 1, std::to_string(value), 0});
    }
    for (const auto& [value, text] :
         std::vector<std::pair<unsigned, std::string>>{{0x00, "#00"},
                                                       {0x0F, "#0f"},
                                                       {0xF0, "#f0"},
                                                       {0xFF, "#ff"},
                                                       {0x100, "#0100"},
                                                       {0x1000, "#1000"},
                                                       {0x0FFF, "#0fff"},
                                                       {0xA0B0, "#a0b0"}}) {
        cases.push_back({"hex", {0x60, low(value), high(value)}, 1, text, 0});
    }
    // As the right operand, written after the left one's scratch.
    cases.push_back({"decimal after a symbol", {0x26, 0x01, 0x10, 0x27}, 1, "LOOP+10000", 0});
    cases.push_back({"hex after a decimal", {0x4F, 0x07, 0x00, 0x00, 0x01}, 1, "7*#0100", 0});
    runexprcases(cases);
}

TEST(Expresion, UnaryAndBinaryOperators) {
    runexprcases({
        {"unary >", {0x21, 0x01}, 1, ">LOOP", 0},
        {"unary -", {0x42, 0x05, 0x00}, 1, "-5", 0},
        {"unary <", {0x23, 0x01}, 1, "<LOOP", 0},
        {"unary on a character", {0x02, 0x41}, 1, "-'A'", 0},
        {"unary on hex", {0x61, 0x00, 0x01}, 1, ">#0100", 0},
        {"+ symbol and decimal", {0x26, 0x01, 0x04, 0x00}, 1, "LOOP+4", 0},
        {"- decimal and hex", {0x4B, 0x0A, 0x00, 0xFF, 0x00}, 1, "10-#ff", 0},
        {"* hex and character", {0x6C, 0x00, 0x01, 0x41}, 1, "#0100*'A'", 0},
        {"/ character and symbol", {0x11, 0x0D, 0x02}, 1, "#0d/START", 0},
        {"& symbol and $", {0x35, 0x01, 0x00}, 1, "LOOP&$", 0},
        {"! symbol and hex", {0x3B, 0x02, 0x0F, 0x00}, 1, "START!#0f", 0},
        {"@ two decimals", {0x5E, 0x01, 0x00, 0x02, 0x00}, 1, "1@2", 0},
        {"+ with two-byte ids", {0x26, 0x01, 0x00, 0x04, 0x00}, 2, "LOOP+4", 0},
        {"right operand binary id", {0x25, 0x01, 0x00, 0xA5, 0xFF}, 2, "LOOP+%10100101", 0},
        {"two-byte unary", {0x23, 0x02, 0x00}, 2, "<START", 0},
    });
}

TEST(Expresion, StringLiterals) {
    runexprcases({
        {"printable run", {0xC5, 'H', 'e', 'l', 'l', 'o'}, 1, "\"Hello\"", 0},
        {"apostrophes", {0x81, 'A'}, 1, "'A'", 0},
        {"double quotes", {0xC1, 'A'}, 1, "\"A\"", 0},
        {"quoted, hex, quoted", {0x84, 'A', 'B', 0x0D, 'C'}, 1, "'AB',#0d,'C'", 0},
        {"closed run rewritten, last run keeps its quotes",
         {0xC3, 'A', 0x0D, 'B'},
         1,
         "'A',#0d,\"B\"",
         0},
        {"two runs rewritten", {0xC5, 'A', 0x0D, 'B', 0x0A, 'C'}, 1, "'A',#0d,'B',#0a,\"C\"", 0},
        {"rewrite after a comma leaves the comma", {0xC3, 0x0D, 'A', 0x0A}, 1, "#0d,'A',#0a", 0},
        {"hex only", {0x82, 0x0D, 0x0A}, 1, "#0d,#0a", 0},
        {"quotes inside are hex", {0xC4, 'A', 0x22, 'B', 0x27}, 1, "'A',#22,'B',#27", 0},
        {"length bits are no operator", {0x86, 'A', 'B', 'C', 'D', 'E', 'F'}, 1, "'ABCDEF'", 0},
        {"empty, apostrophes", {0x80}, 1, "''", 0},
        {"empty, double quotes", {0xC0}, 1, "\"\"", 0},
    });
}

TEST(Expresion, Limits) {
    runexprcases({
        {"17 printable bytes", zeb::cat({strhead(4, 17), Bytes(17, 'x')}), 1,
         "'" + std::string(17, 'x') + "'", 0},
        {"17 bytes, 67 characters ending in a quoted run",
         zeb::cat({strhead(6, 17), KLONG_QUOTED_END}), 1, KLONG_QUOTED_END_DQ, 0},
        {"17 bytes, 67 characters ending in hex", zeb::cat({strhead(4, 17), KLONG_HEX_END}), 1,
         KLONG_HEX_END_TEXT, 0},
        {"18 bytes are refused", zeb::cat({strhead(4, 18), Bytes(18, 'x')}), 1, "", -1},
        {"31 bytes are refused", zeb::cat({strhead(6, 31), Bytes(31, 'x')}), 1, "", -1},
        {"type 5", {0xA0}, 1, "Wrong OperandLitType", -1},
        {"type 5 with a length", {0xBF}, 1, "Wrong OperandLitType", -1},
        {"type 7", {0xE0}, 1, "Wrong OperandLitType", -1},
        {"type 7 with a length", {0xFF}, 1, "Wrong OperandLitType", -1},
    });
}

TEST(Expresion, MalformedRecordsFail) {
    runexprcases({
        {"no head byte", {}, 1, "", -1},
        {"character missing", {0x00}, 1, "", -1},
        {"word cut in half", {0x40, 0x34}, 1, "", -1},
        {"two-byte id cut in half", {0x20, 0x01}, 2, "", -1},
        {"right operand missing", {0x26, 0x01}, 1, "", -1},
        {"right operand cut in half", {0x26, 0x01, 0x04}, 1, "", -1},
        {"string cut off", {0x83, 'A', 'B'}, 1, "", -1},
        {"id beyond the table", {0x20, 0x04}, 1, "", -1},
        {"id 255 beyond the table", {0x20, 0xFF}, 1, "", -1},
        {"largest table id beyond the table", {0x20, 0xFF, 0xFE}, 2, "", -1},
        {"right id beyond the table", {0x25, 0x01, 0x09}, 1, "", -1},
        {"unary id beyond the table", {0x21, 0x04}, 1, "", -1},
    });
}

// A literal is refused exactly when its whole text and terminator do not fit
// the capacity, and nothing past the capacity is touched either way.
TEST(Expresion, StringLiteralFitsExactlyItsText) {
    struct TLitCase {
        const char* iName;
        int iType;
        Bytes iBytes;
        std::string iText;
    };
    const std::vector<TLitCase> cases{
        {"67 characters ending in a quoted run", 6, KLONG_QUOTED_END, KLONG_QUOTED_END_DQ},
        {"67 characters ending in hex", 4, KLONG_HEX_END, KLONG_HEX_END_TEXT},
        {"17 printable bytes", 4, Bytes(17, 'x'), "'" + std::string(17, 'x') + "'"},
        {"hex, quoted, hex", 6, {0x0D, 'A', 0x0A}, "#0d,'A',#0a"},
        {"quoted, hex, quoted", 4, {'A', 'B', 0x0D, 'C'}, "'AB',#0d,'C'"},
        {"hex, hex", 4, {0x0D, 0x0A}, "#0d,#0a"},
        {"empty", 6, {}, "\"\""},
    };
    TSymbolTable table;
    buildsymbols(&table, 1);
    for (const TLitCase& each : cases) {
        for (std::size_t capacity = 4; capacity <= each.iText.size() + 3; ++capacity) {
            SCOPED_TRACE(std::string(each.iName) + ", capacity " + std::to_string(capacity));
            TStretch record;
            buildrecord(&record, each.iBytes);
            std::array<char, 80> out;
            out.fill(KSENTINEL);
            const int result =
                operandtostr(&record.iMem, &table.iMem, each.iType,
                             static_cast<int>(each.iBytes.size()), out.data(), capacity);
            const bool fits = capacity > each.iText.size();
            EXPECT_EQ(result, fits ? 0 : -1);
            ASSERT_NE(std::memchr(out.data(), 0, capacity), nullptr) << "text not terminated";
            EXPECT_EQ(std::string(out.data()), fits ? each.iText : std::string());
            EXPECT_TRUE(untouchedfrom(out.data(), capacity, out.size()));
            if (fits) {
                TStretch line;
                buildrecord(&line, each.iBytes, KAFTER);
                EXPECT_EQ(operandtostr(&line.iMem, &table.iMem, each.iType,
                                       static_cast<int>(each.iBytes.size()), out.data(), capacity),
                          0);
                EXPECT_EQ(std::string(out.data()), each.iText);
                expectonafter(&line);
            }
        }
    }
}

TEST(Expresion, LongTextIsCutAtTheCapacity) {
    TSymbolTable table;
    buildsymbols(&table, 1);
    TStretch record;
    buildrecord(&record, {0x26, 0x01, 0x04, 0x00});
    std::array<char, 16> out;
    out.fill(KSENTINEL);
    EXPECT_EQ(exprtostr(&record.iMem, &table.iMem, out.data(), 5), 0);
    EXPECT_STREQ(out.data(), "LOOP");
    EXPECT_TRUE(untouchedfrom(out.data(), 5, out.size()));
}

TEST(Expresion, ByteToBinaryTakesTheLowByte) {
    struct TBinCase {
        unsigned iValue;
        const char* iText;
    };
    for (const TBinCase& each : {TBinCase{0x00, "00000000"}, TBinCase{0x80, "10000000"},
                                 TBinCase{0x01, "00000001"}, TBinCase{0x3A5, "10100101"}}) {
        std::array<char, 12> out;
        out.fill(KSENTINEL);
        bytetobinstr(each.iValue, out.data(), 9);
        EXPECT_STREQ(out.data(), each.iText);
        EXPECT_TRUE(untouchedfrom(out.data(), 9, out.size()));
    }
}

// Every 16-bit value through the decimal and the hexadecimal writer, alone and
// as the right operand after a name, against the standard library.
TEST(Expresion, EveryWordInDecimalAndHexadecimal) {
    TSymbolTable table;
    buildsymbols(&table, 1);
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        std::array<char, 8> digits{};
        const auto decimal = std::to_chars(digits.begin(), digits.end(), value);
        const std::string dec(digits.data(), decimal.ptr);
        const auto hexadecimal = std::to_chars(digits.begin(), digits.end(), value, 16);
        std::string hex(digits.data(), hexadecimal.ptr);
        hex = "#" + std::string(hex.size() % 2 == 1 ? "0" : "") + hex;
        const std::uint8_t lo = low(value);
        const std::uint8_t hi = high(value);
        const std::vector<std::pair<Bytes, std::string>> rows{
            {{0x40, lo, hi}, dec},
            {{0x60, lo, hi}, hex},
            {{0x26, 0x02, lo, hi}, "START+" + dec},
            {{0x27, 0x02, lo, hi}, "START+" + hex},
        };
        for (const auto& [bytes, text] : rows) {
            TStretch record;
            buildrecord(&record, bytes);
            const TWritten written = writeexpr(&record, table);
            ASSERT_EQ(written.iText, text) << "value " << value;
            ASSERT_TRUE(written.iUsedUp);
        }
    }
}

// Literals of every length, a different byte at each place, so that a word
// copied to the wrong place shows: printable only, and with one special byte
// at each place in turn, under both quotes.
TEST(Expresion, LiteralsOfEveryLengthKeepEachByteInPlace) {
    TSymbolTable table;
    buildsymbols(&table, 1);
    for (int type : {4, 6}) {
        const char q = type == 4 ? '\'' : '"';
        for (std::size_t n = 0; n <= static_cast<std::size_t>(KMAX_STRING_LIT_SIZE); ++n) {
            Bytes bytes;
            for (std::size_t i = 0; i < n; ++i) {
                bytes.push_back(static_cast<std::uint8_t>('A' + i));
            }
            std::vector<std::pair<Bytes, std::string>> rows{
                {bytes, q + std::string(bytes.begin(), bytes.end()) + q}};
            for (std::size_t at = 0; at < n; ++at) {
                Bytes escaped = bytes;
                escaped[at] = static_cast<std::uint8_t>(0x80 + at);
                // The run before the special byte is closed with apostrophes;
                // only the run that ends the literal keeps q.
                std::string text;
                if (at != 0) {
                    text = "'" + std::string(bytes.begin(), bytes.begin() + static_cast<long>(at)) +
                           "',";
                }
                std::array<char, 3> digits{};
                (void)std::to_chars(digits.begin(), digits.end(), 0x80 + at, 16);
                text += "#" + std::string(digits.data(), 2);
                if (at + 1 != n) {
                    text += "," + std::string(1, q) +
                            std::string(bytes.begin() + static_cast<long>(at) + 1, bytes.end()) + q;
                }
                rows.emplace_back(escaped, text);
            }
            for (const auto& [literal, text] : rows) {
                SCOPED_TRACE(testing::Message() << "type " << type << " length " << n);
                TStretch record;
                buildrecord(&record, zeb::cat({strhead(type, n), literal}));
                const TWritten written = writeexpr(&record, table);
                ASSERT_EQ(written.iText, text);
                ASSERT_TRUE(written.iUsedUp);
            }
        }
    }
}

// Every pattern of printable and special bytes in a literal of the longest
// size: no text is longer than KMAX_LITERAL_TEXT, and some are that long.
TEST(Expresion, LongestLiteralTextIsTheNamedLimit) {
    TSymbolTable table;
    buildsymbols(&table, 1);
    std::size_t longest = 0;
    constexpr auto n = static_cast<std::size_t>(KMAX_STRING_LIT_SIZE);
    for (std::uint32_t pattern = 0; pattern < (1U << n); ++pattern) {
        Bytes bytes = strhead(4, n);
        for (std::size_t i = 0; i < n; ++i) {
            bytes.push_back(((pattern >> i) & 1U) != 0 ? 0x0D : 'x');
        }
        TStretch record;
        buildrecord(&record, bytes);
        const TWritten written = writeexpr(&record, table);
        ASSERT_GE(written.iLength, 0);
        longest = std::max(longest, written.iText.size());
    }
    EXPECT_EQ(longest, KMAX_LITERAL_TEXT);
}

} // namespace
