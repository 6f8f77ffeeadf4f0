// Judges the instruction texts by binutils' Z80 assembler: every text that is
// an instruction, with concrete operands written in for its placeholders, must
// assemble to exactly the bytes it was looked up by: the prefix bytes, the
// opcode and the operand bytes. One source per prefix combination and operand
// set keeps the assembler runs few.
#include "instrtable.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

using TBytes = std::vector<std::uint8_t>;

// The only differences between our texts and what the assembler takes that are
// mere spelling. Matched left to right over the text in one pass.
struct TSpelling {
    std::string_view iOurs;
    std::string_view iAs;
};
constexpr TSpelling KSpelling[] = {
    {"xh", "ixh"}, // halves of the index registers
    {"xl", "ixl"}, {"yh", "iyh"},
    {"yl", "iyl"}, {"in\tt,(c)", "in\tf,(c)"}, // the input that only sets the flags
    {"#", "0x"}, // hexadecimal restart addresses: as has no # notation
};

std::string asspelling(std::string_view aText) {
    std::string text;
    for (std::size_t i = 0; i < aText.size();) {
        bool mapped = false;
        for (const TSpelling& each : KSpelling) {
            if (aText.substr(i).starts_with(each.iOurs)) {
                text += each.iAs;
                i += each.iOurs.size();
                mapped = true;
                break;
            }
        }
        if (!mapped) {
            text += aText[i++];
        }
    }
    return text;
}

// Concrete operands for the placeholders and the bytes they assemble to. The
// relative targets are counted from the start of a two-byte jump.
struct TOperand {
    std::string_view iText;
    std::uint16_t iValue;
};
struct TOperands {
    TOperand iByte;
    TOperand iWord;
    TOperand iDisplacement;
    TOperand iRelative;
};
constexpr TOperands KOperands[] = {
    {{"200", 0xC8}, {"1234", 0x04D2}, {"+5", 0x05}, {"$+5", 0x03}},
    {{"7", 0x07}, {"54321", 0xD431}, {"-5", 0xFB}, {"$-3", 0xFB}},
};

// Writes the operands into an assembler text and gives their bytes in order.
// A placeholder right after "(ix" or "(iy" is the displacement, one in a jr or
// djnz the relative target; in "(%s)" it is a port for in and out and an
// address otherwise; an immediate is a word for jp, call and a 16-bit
// destination, else a byte.
std::string withoperands(std::string_view aText, const TOperands& aOperands, TBytes* aBytes) {
    const std::string_view mnemonic = aText.substr(0, aText.find('\t'));
    const std::size_t first = mnemonic.size() + 1;
    const std::string_view destination =
        first < aText.size() ? aText.substr(first, aText.find(',', first) - first) : "";
    const bool wordsized = mnemonic == "jp" || mnemonic == "call" || destination == "bc" ||
                           destination == "de" || destination == "hl" || destination == "sp" ||
                           destination == "ix" || destination == "iy";
    const auto byte = [&](const TOperand& aOperand) {
        aBytes->push_back(static_cast<std::uint8_t>(aOperand.iValue));
        return aOperand.iText;
    };
    const auto word = [&] {
        aBytes->push_back(static_cast<std::uint8_t>(aOperands.iWord.iValue & 0xFFU));
        aBytes->push_back(static_cast<std::uint8_t>(aOperands.iWord.iValue >> 8U));
        return aOperands.iWord.iText;
    };
    std::string text;
    for (std::size_t i = 0; i < aText.size();) {
        if (!aText.substr(i).starts_with("%s")) {
            text += aText[i++];
            continue;
        }
        const std::string_view before = aText.substr(0, i);
        const bool inparens = before.ends_with("(") && aText.substr(i + 2).starts_with(")");
        if (before.ends_with("(ix") || before.ends_with("(iy")) {
            text += byte(aOperands.iDisplacement);
        } else if (mnemonic == "jr" || mnemonic == "djnz") {
            text += byte(aOperands.iRelative);
        } else if (inparens) {
            text += (mnemonic == "in" || mnemonic == "out") ? byte(aOperands.iByte) : word();
        } else {
            text += wordsized ? word() : byte(aOperands.iByte);
        }
        i += 2;
    }
    return text;
}

struct TCombination {
    unsigned iPrefix;
    const char* iName;
    std::array<std::uint8_t, 2> iPrefixBytes;
    std::size_t iPrefixCount;
};

void PrintTo(const TCombination& aCombination, std::ostream* aOut) {
    *aOut << aCombination.iName;
}

// Why an entry is not expected to assemble to its own bytes; each has a check
// of what the entry is instead.
enum class TExpect {
    OwnBytes,
    // Not instructions: the "!" texts name ED opcodes that have no instruction
    // of their own, the marker texts stand for the prefix bytes.
    NotAnInstruction,
    Marker,
    // ED 63 and ED 6B: the assembler picks the shorter 22 and 2A encodings of
    // the same instruction, and those bytes must come out.
    ShorterEncoding,
    // DD CB and FD CB bit with a register field other than 6: these share the
    // text of the entry with field 6.
    SharedBitText,
    // DD and FD opcodes the prefix leaves alone: the unprefixed text serves.
    UnprefixedText,
};

struct TRange {
    unsigned iFirst;
    unsigned iLast;
};

bool inranges(unsigned aOpcode, const std::vector<TRange>& aRanges) {
    for (const TRange& range : aRanges) {
        if (aOpcode >= range.iFirst && aOpcode <= range.iLast) {
            return true;
        }
    }
    return false;
}

TExpect expectation(unsigned aPrefix, unsigned aOpcode) {
    // ED opcodes outside the instruction set, and the duplicates of neg, retn
    // and im.
    static const std::vector<TRange> edbang = {
        {0x00, 0x3F}, {0x4C, 0x4C}, {0x4E, 0x4E}, {0x54, 0x55}, {0x5C, 0x5D},
        {0x64, 0x66}, {0x6C, 0x6E}, {0x74, 0x77}, {0x7C, 0x7F}, {0x80, 0x9F},
        {0xA4, 0xA7}, {0xAC, 0xAF}, {0xB4, 0xB7}, {0xBC, 0xFF}};
    // DD and FD opcodes with an index text of their own.
    static const std::vector<TRange> indexed = {
        {0x09, 0x09}, {0x19, 0x19}, {0x21, 0x26}, {0x29, 0x2E}, {0x34, 0x36}, {0x39, 0x39},
        {0x44, 0x46}, {0x4C, 0x4E}, {0x54, 0x56}, {0x5C, 0x5E}, {0x60, 0x75}, {0x77, 0x77},
        {0x7C, 0x7E}, {0x84, 0x86}, {0x8C, 0x8E}, {0x94, 0x96}, {0x9C, 0x9E}, {0xA4, 0xA6},
        {0xAC, 0xAE}, {0xB4, 0xB6}, {0xBC, 0xBE}, {0xCB, 0xCB}, {0xE1, 0xE1}, {0xE3, 0xE3},
        {0xE5, 0xE5}, {0xE9, 0xE9}, {0xF9, 0xF9}};
    switch (aPrefix) {
    case 0:
        if (aOpcode == 0xCB || aOpcode == 0xDD || aOpcode == 0xED || aOpcode == 0xFD) {
            return TExpect::Marker;
        }
        break;
    case 1:
        if (aOpcode == 0x63 || aOpcode == 0x6B) {
            return TExpect::ShorterEncoding;
        }
        if (inranges(aOpcode, edbang)) {
            return TExpect::NotAnInstruction;
        }
        break;
    case 4:
    case 8:
        if (aOpcode == 0xCB) {
            return TExpect::Marker;
        }
        if (!inranges(aOpcode, indexed)) {
            return TExpect::UnprefixedText;
        }
        break;
    case 6:
    case 10:
        if ((aOpcode >> 6U) == 1 && (aOpcode & 7U) != 6) {
            return TExpect::SharedBitText;
        }
        break;
    default:
        break;
    }
    return TExpect::OwnBytes;
}

std::string lookup(unsigned aPrefix, unsigned aOpcode) {
    std::array<char, 68> instrStr{};
    EXPECT_EQ(instrtostr(aPrefix, aOpcode, instrStr.data(), instrStr.size()), 0);
    return instrStr.data();
}

std::string hex(const TBytes& aBytes) {
    std::ostringstream text;
    for (const std::uint8_t each : aBytes) {
        text << std::hex << std::setw(2) << std::setfill('0') << unsigned{each} << ' ';
    }
    return text.str();
}

struct TEntry {
    unsigned iOpcode;
    std::string iText; // as the assembler reads it
    TBytes iBytes;     // what it must assemble to
    int iLine;         // its line in the source
};

class InstrTableAsm : public testing::TestWithParam<TCombination> {};

TEST_P(InstrTableAsm, InstructionsAssembleToTheirOwnBytes) {
    const TCombination& combination = GetParam();
    const std::string as = zeb::findprogram("z80-unknown-coff-as");
    const std::string objcopy = zeb::findprogram("z80-unknown-coff-objcopy");
    ASSERT_FALSE(as.empty() || objcopy.empty())
        << "z80-unknown-coff-as and z80-unknown-coff-objcopy are needed: install binutils-z80";
    const zeb::TScratchDir temp("korvel-asm");

    for (std::size_t set = 0; set < std::size(KOperands); ++set) {
        const TOperands& operands = KOperands[set];
        // Each entry becomes a record: a byte with its assembled size, then its
        // bytes. A rejected line still leaves a record, of whatever the
        // assembler made of it.
        std::vector<TEntry> entries;
        std::ostringstream source;
        int line = 0;
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            const std::string text = lookup(combination.iPrefix, opcode);
            const TExpect expect = expectation(combination.iPrefix, opcode);
            const std::string where = std::string(combination.iName) + " opcode " +
                                      hex({static_cast<std::uint8_t>(opcode)}) + text;
            switch (expect) {
            case TExpect::NotAnInstruction:
                EXPECT_TRUE(text.starts_with("!")) << where;
                continue;
            case TExpect::Marker:
                EXPECT_TRUE(text.size() > 2 && text.starts_with("*") && text.ends_with("*"))
                    << where;
                continue;
            case TExpect::SharedBitText:
                EXPECT_EQ(text, lookup(combination.iPrefix, (opcode & ~7U) | 6U)) << where;
                continue;
            case TExpect::UnprefixedText:
                EXPECT_EQ(text, lookup(0, opcode)) << where;
                continue;
            case TExpect::OwnBytes:
            case TExpect::ShorterEncoding:
                break;
            }
            TEntry entry{opcode, {}, {}, 0};
            TBytes operandBytes;
            entry.iText = withoperands(asspelling(text), operands, &operandBytes);
            if (expect == TExpect::ShorterEncoding) {
                entry.iBytes = {opcode == 0x63 ? std::uint8_t{0x22} : std::uint8_t{0x2A}};
            } else {
                entry.iBytes.assign(combination.iPrefixBytes.begin(),
                                    combination.iPrefixBytes.begin() +
                                        static_cast<std::ptrdiff_t>(combination.iPrefixCount));
                if (combination.iPrefixCount == 2 && combination.iPrefix != 2) {
                    // DD CB and FD CB: the displacement comes before the opcode.
                    entry.iBytes.insert(entry.iBytes.end(), operandBytes.begin(),
                                        operandBytes.end());
                    operandBytes.clear();
                }
                entry.iBytes.push_back(static_cast<std::uint8_t>(opcode));
            }
            entry.iBytes.insert(entry.iBytes.end(), operandBytes.begin(), operandBytes.end());
            source << 's' << opcode << ":\t.byte\te" << opcode << "-s" << opcode << "-1\n\t"
                   << entry.iText << "\ne" << opcode << ":\n";
            entry.iLine = line + 2;
            line += 3;
            entries.push_back(entry);
        }

        const fs::path base = temp.iPath / (std::string(combination.iName) + std::to_string(set));
        const std::string sourcePath = base.string() + ".s";
        const std::string objectPath = base.string() + ".o";
        const std::string binaryPath = base.string() + ".bin";
        zeb::writefile(sourcePath, source.str());
        // -Z keeps the object when some lines fail, so each failure shows up
        // at its own entry.
        const zeb::TRun assembled =
            zeb::runprogram({as, "-Z", "-march=z80+full", "-o", objectPath, sourcePath});
        EXPECT_EQ(assembled.iStatus, 0) << assembled.iErr;
        std::map<int, std::string> messages;
        std::istringstream errors(assembled.iErr);
        for (std::string message; std::getline(errors, message);) {
            if (message.starts_with(sourcePath + ":")) {
                const long number =
                    std::strtol(message.c_str() + sourcePath.size() + 1, nullptr, 10);
                messages[static_cast<int>(number)] += message;
            }
        }
        const zeb::TRun copied =
            zeb::runprogram({objcopy, "-O", "binary", "-j", ".text", objectPath, binaryPath});
        ASSERT_EQ(copied.iStatus, 0) << copied.iErr;
        const std::string binaryText = zeb::readfile(binaryPath);
        const TBytes binary(binaryText.begin(), binaryText.end());

        std::size_t at = 0;
        for (const TEntry& entry : entries) {
            ASSERT_LT(at, binary.size()) << "output ends before " << entry.iText;
            const std::size_t size = binary[at];
            ASSERT_LE(at + 1 + size, binary.size()) << "output ends inside " << entry.iText;
            const auto from = binary.begin() + static_cast<std::ptrdiff_t>(at + 1);
            const TBytes got(from, from + static_cast<std::ptrdiff_t>(size));
            EXPECT_EQ(hex(got), hex(entry.iBytes))
                << combination.iName << " opcode "
                << hex({static_cast<std::uint8_t>(entry.iOpcode)}) << "\"" << entry.iText << "\" "
                << messages[entry.iLine];
            at += 1 + size;
        }
        EXPECT_EQ(at, binary.size()) << "bytes after the last entry";
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllCombinations, InstrTableAsm,
    testing::Values(TCombination{0, "Main", {0, 0}, 0}, TCombination{1, "ED", {0xED, 0}, 1},
                    TCombination{2, "CB", {0xCB, 0}, 1}, TCombination{4, "FD", {0xFD, 0}, 1},
                    TCombination{8, "DD", {0xDD, 0}, 1}, TCombination{6, "FDCB", {0xFD, 0xCB}, 2},
                    TCombination{10, "DDCB", {0xDD, 0xCB}, 2}),
    [](const testing::TestParamInfo<TCombination>& aInfo) { return aInfo.param.iName; });

} // namespace
