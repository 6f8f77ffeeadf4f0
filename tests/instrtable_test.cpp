/*
 * Checks instrtostr, which turns a prefix number and an opcode into instruction text, through
 * hand-picked texts, sweeps over 256 opcodes per prefix, and cuts at small capacities. Most tests
 * go through lookup, which pairs the text with the result code: 0 for a listed text, 1 for a
 * refused prefix combination. The capacity test calls instrtostr directly, because it has to
 * inspect the bytes around the copy. The last test rebuilds the ix and iy texts from the
 * unprefixed ones by rule, so the index entries are checked against a second derivation rather
 * than a second table.
 */
#include "instrtable.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TLookup {
    std::string iText;
    int iResult;
};

TLookup lookup(unsigned aPrefix, unsigned aOpcode) {
    // Zero-filled, so the text reads as empty if nothing is written. The size leaves room for 67
    // characters and a terminator.
    std::array<char, 68> instrStr{};
    const int result = instrtostr(aPrefix, aOpcode, instrStr.data(), instrStr.size());
    // The string is copied out of the local buffer up to its first zero byte.
    return {instrStr.data(), result};
}

struct TCase {
    unsigned iPrefix;
    unsigned iOpcode;
    // The exact text, tab included; a %s is expected to come back unfilled.
    std::string_view iText;
    int iResult;
};

TEST(InstrTable, LookupEdgeCases) {
    // Prefix 8 selects the ix texts and 4 the iy texts; adding 2 selects their rotate and bit
    // texts, so 4 + 2 = 6 with opcode 0x46 gives bit 0,(iy%s).
    constexpr TCase cases[] = {
        {0, 0x08, "ex\taf,af'", 0},
        {0, 0xCB, "*cb*", 0},
        {0, 0xFF, "rst\t#38", 0},
        {0, 0x2A, "ld\thl,(%s)", 0},
        {0, 0x76, "halt", 0},
        {1, 0x70, "in\tt,(c)", 0},
        {1, 0x71, "out\t(c),0", 0},
        {1, 0x4D, "reti", 0},
        {1, 0x55, "!ret", 0},
        {1, 0x4C, "!neg", 0},
        {1, 0x4E, "!im\t0", 0},
        {1, 0x76, "!im\t1", 0},
        {1, 0x7E, "!im\t2", 0},
        {1, 0x63, "ld\t(%s),hl", 0},
        {1, 0x00, "!nop", 0},
        {1, 0x7F, "!nop", 0},
        {2, 0x36, "sll\t(hl)", 0},
        {8, 0x66, "ld\th,(ix%s)", 0}, // h stays beside the indexed operand
        {8, 0x74, "ld\t(ix%s),h", 0},
        {4, 0x64, "ld\tyh,yh", 0},
        {8, 0x29, "add\tix,ix", 0},
        {4, 0xE3, "ex\t(sp),iy", 0},
        {4, 0xAE, "xor\t(iy%s)", 0}, // the x of xor stays
        {8, 0x00, "nop", 0},         // empty index entries fall back
        {8, 0x76, "halt", 0},
        {8, 0xEB, "ex\tde,hl", 0},
        {4, 0xD9, "exx", 0},
        {8, 0xFD, "*iy*", 0},
        {4, 0xDD, "*ix*", 0},
        {4, 0xE9, "jp\t(iy)", 0},
        {8, 0x36, "ld\t(ix%s),%s", 0},
        {4, 0xCB, "*iy*cb*", 0},
        {8, 0xCB, "*ix*cb*", 0},
        {6, 0x46, "bit\t0,(iy%s)", 0},
        {6, 0x47, "bit\t0,(iy%s)", 0},
        {6, 0x3E, "srl\t(iy%s)", 0},
        {10, 0x00, "rlc\t(ix%s),b", 0},
        {10, 0x36, "sll\t(ix%s)", 0},
        {10, 0x80, "res\t0,(ix%s),b", 0},
        {10, 0xC6, "set\t0,(ix%s)", 0},
        {6, 0xFF, "set\t7,(iy%s),a", 0},
        {3, 0x00, "Bad prefix combination!", 1},
        {15, 0xFF, "Bad prefix combination!", 1},
    };
    for (const TCase& each : cases) {
        const TLookup got = lookup(each.iPrefix, each.iOpcode);
        EXPECT_EQ(got.iText, each.iText) << "prefix " << each.iPrefix << " opcode " << each.iOpcode;
        EXPECT_EQ(got.iResult, each.iResult)
            << "prefix " << each.iPrefix << " opcode " << each.iOpcode;
    }
}

TEST(InstrTable, EveryRefusedCombinationGivesTheRefusalForEveryOpcode) {
    // 16, 0x18 and 0x1A equal the valid 0, 8 and 10 with bit 4 set, so a lookup that looked at the
    // low four bits alone would accept them and fail here.
    constexpr unsigned refused[] = {3, 5, 7, 9, 11, 12, 13, 14, 15, 16, 0x18, 0x1A, 255, UINT_MAX};
    for (const unsigned prefix : refused) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            const TLookup got = lookup(prefix, opcode);
            ASSERT_EQ(got.iText, "Bad prefix combination!") << "prefix " << prefix;
            ASSERT_EQ(got.iResult, 1) << "prefix " << prefix;
        }
    }
}

TEST(InstrTable, EveryOpcodeOfAValidCombinationHasAText) {
    constexpr unsigned valid[] = {0, 1, 2, 4, 6, 8, 10};
    for (const unsigned prefix : valid) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            const TLookup got = lookup(prefix, opcode);
            EXPECT_EQ(got.iResult, 0) << "prefix " << prefix << " opcode " << opcode;
            EXPECT_FALSE(got.iText.empty()) << "prefix " << prefix << " opcode " << opcode;
            // The search is case-sensitive: the x of ex or ix passes, a capital X left in a text
            // does not.
            EXPECT_EQ(got.iText.find('X'), std::string::npos)
                << "prefix " << prefix << " opcode " << opcode;
        }
    }
}

// The copy stops at capacity - 1 characters and writes nothing at or past the
// capacity; the result does not depend on it.
TEST(InstrTable, CopyIsCutAtTheCapacity) {
    struct TCut {
        unsigned iPrefix;
        unsigned iOpcode;
        // Counts the terminator: the 12 characters of ld (ix%s),%s need 13, and a capacity of 12
        // loses the final s.
        std::size_t iCapacity;
        std::string_view iText;
        int iResult;
    };
    constexpr TCut cuts[] = {
        {8, 0x36, 0, "", 0},
        {8, 0x36, 1, "", 0},
        {8, 0x36, 5, "ld\t(", 0},
        {8, 0x36, 6, "ld\t(i", 0},
        {8, 0x36, 7, "ld\t(ix", 0}, // the index letter is written in within the cut
        {8, 0x36, 12, "ld\t(ix%s),%", 0},
        {8, 0x36, 13, "ld\t(ix%s),%s", 0},
        {0, 0x00, 3, "no", 0},
        {0, 0x00, 4, "nop", 0},
        {10, 0x80, 14, "res\t0,(ix%s),", 0},
        {10, 0x80, 15, "res\t0,(ix%s),b", 0},
        {3, 0x00, 0, "", 1},
        {3, 0x00, 1, "", 1},
        {9, 0x00, 4, "Bad", 1},
        {12, 0x00, 23, "Bad prefix combination", 1},
        {13, 0x00, 24, "Bad prefix combination!", 1},
    };
    constexpr char sentinel = '\x7F';
    for (const TCut& each : cuts) {
        // Longer than the largest capacity tested, 24, so at least 8 sentinel bytes lie past the
        // end in each case.
        std::vector<char> buffer(32, sentinel);
        const int result = instrtostr(each.iPrefix, each.iOpcode, buffer.data(), each.iCapacity);
        EXPECT_EQ(result, each.iResult) << "capacity " << each.iCapacity;
        // With no room there is no terminator either, so reading the buffer as a string below
        // would run off its end; the whole buffer must be unchanged instead.
        if (each.iCapacity == 0) {
            EXPECT_EQ(buffer, std::vector<char>(32, sentinel)) << "capacity 0 wrote";
            continue;
        }
        EXPECT_EQ(std::string_view(buffer.data()), each.iText) << "capacity " << each.iCapacity;
        for (std::size_t i = each.iCapacity; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], sentinel) << "capacity " << each.iCapacity << " wrote at " << i;
        }
    }
}

// The index text that the rules make of an unprefixed text, with the letter of
// the index register written in; empty when the prefix leaves the instruction
// as it is.
std::string indexedtext(unsigned aOpcode, std::string_view aMain, char aLetter) {
    const std::string reg = std::string("i") + aLetter;
    // The prefix entry is renamed as a whole: for x, *cb* becomes *ix*cb*.
    if (aOpcode == 0xCB) {
        return "*" + reg + "*cb*";
    }
    // This jump takes no displacement, so the general rule, which would write (ix%s), must not
    // reach it.
    if (aOpcode == 0xE9) {
        return "jp\t(" + reg + ")";
    }
    const std::size_t tab = aMain.find('\t');
    // ex de,hl keeps its hl under an index prefix, and a text without a tab, such as halt, has no
    // operands to change.
    if (aOpcode == 0xEB || tab == std::string_view::npos) {
        return {};
    }
    std::vector<std::string> operands;
    for (std::size_t from = tab + 1;;) {
        const std::size_t comma = aMain.find(',', from);
        // For the last operand comma is npos, and substr clips the oversized count to the end of
        // the text.
        operands.emplace_back(aMain.substr(from, comma - from));
        if (comma == std::string_view::npos) {
            break;
        }
        from = comma + 1;
    }
    // Found in a pass of its own, because the memory operand may come after the register: in ld
    // h,(hl) the h must stay, giving ld h,(ix%s), while ld h,h becomes ld xh,xh.
    bool memory = false;
    for (const std::string& each : operands) {
        memory = memory || each == "(hl)";
    }
    bool changed = false;
    std::string text(aMain.substr(0, tab + 1));
    for (std::size_t i = 0; i < operands.size(); ++i) {
        std::string operand = operands[i];
        // Operands are compared whole, so an hl or h inside a longer operand or the mnemonic is
        // left alone.
        if (operand == "hl") {
            operand = reg;
        } else if (operand == "(hl)") {
            operand = "(" + reg + "%s)";
        } else if (!memory && (operand == "h" || operand == "l")) {
            operand.insert(operand.begin(), aLetter);
        }
        // Tracks whether a rule applied; without a change the result is empty and the caller
        // expects the unprefixed text.
        changed = changed || operand != operands[i];
        if (i != 0) {
            text += ',';
        }
        text += operand;
    }
    return changed ? text : std::string();
}

TEST(InstrTable, IndexTextsFollowFromTheUnprefixedTexts) {
    struct TIndex {
        unsigned iPrefix;
        char iLetter;
    };
    constexpr TIndex indexes[] = {{8, 'x'}, {4, 'y'}};
    for (const TIndex& index : indexes) {
        // Counts the opcodes whose text the rules change, so that a shift in how many fall back to
        // the unprefixed text shows up even if both sides agree.
        int derived = 0;
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            const std::string main = lookup(0, opcode).iText;
            const std::string text = indexedtext(opcode, main, index.iLetter);
            derived += text.empty() ? 0 : 1;
            EXPECT_EQ(lookup(index.iPrefix, opcode).iText, text.empty() ? main : text)
                << "prefix " << index.iPrefix << " opcode " << opcode;
        }
        EXPECT_EQ(derived, 86);
    }
}

} // namespace
