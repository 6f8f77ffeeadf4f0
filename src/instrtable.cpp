/*
 * Looks up the text of an opcode under a prefix combination, and proves at compile time that the
 * tables behind the lookup are sound. instrtext turns the combination into a table row and hands
 * out a pointer to the entry there; instrtostr goes through it and copies the characters into the
 * caller's buffer. The code in the unnamed namespace is mostly static_assert checks, so a chart
 * that breaks a rule stops the build instead of failing in a listing. Nothing here changes state,
 * and calls may come in any order.
 */
#include "instrtable.h"

#include "instrcharts.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// At 23 characters this is longer than any instruction text, so a buffer sized for KMAX_INSTR_TEXT
// gets it cut short.
constexpr std::string_view KBadPrefix = "Bad prefix combination!";

// Build-time checks of the tables' figures.

constexpr bool nonull(const TInstrTable& aTable) {
    for (const char* text : aTable) {
        if (text == nullptr) {
            return false;
        }
    }
    return true;
}

// The opcodes whose text an index prefix changes: those that name hl, h, l or
// (hl), ex de,hl aside, and the marker at CB.
constexpr bool isindexed(unsigned aOpcode) {
    // In this block the low three bits select the source operand: 4 is h, 5 is l and 6 is (hl). So
    // 0x86 counts as indexed and 0x87, whose operand is a, does not.
    if (aOpcode >= 0x80 && aOpcode <= 0xBF) {
        return (aOpcode & 7U) >= 4 && (aOpcode & 7U) <= 6; // alu with h, l, (hl)
    }
    struct TRange {
        unsigned iFirst;
        unsigned iLast;
    };
    // Both ends are inclusive. The gap at 0x76 is halt, which names no register.
    constexpr TRange ranges[] = {{0x09, 0x09}, {0x19, 0x19}, {0x21, 0x26}, {0x29, 0x2E},
                                 {0x34, 0x36}, {0x39, 0x39}, {0x44, 0x46}, {0x4C, 0x4E},
                                 {0x54, 0x56}, {0x5C, 0x5E}, {0x60, 0x75}, {0x77, 0x77},
                                 {0x7C, 0x7E}, {0xCB, 0xCB}, {0xE1, 0xE1}, {0xE3, 0xE3},
                                 {0xE5, 0xE5}, {0xE9, 0xE9}, {0xF9, 0xF9}};
    for (const TRange& range : ranges) {
        if (aOpcode >= range.iFirst && aOpcode <= range.iLast) {
            return true;
        }
    }
    return false;
}

constexpr bool indexentriesmatch() {
    int count = 0;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const bool present = KInstrIndex[opcode] != nullptr;
        // Compared for equality, so an entry too many fails just as a missing one does.
        if (present != isindexed(opcode)) {
            return false;
        }
        count += present ? 1 : 0;
    }
    // The ranges give 62 opcodes and the arithmetic block 8 * 3 = 24. The fixed total catches a
    // mistake made alike in the chart and in isindexed.
    return count == 86;
}

constexpr int countof(const TInstrTable& aTable, std::string_view aText) {
    int count = 0;
    for (const char* text : aTable) {
        // Null is tested first because a string_view cannot be compared with a null pointer; the
        // sparse index chart has such entries.
        count += (text != nullptr && aText == text) ? 1 : 0;
    }
    return count;
}

// Number of placeholders in aText, or -1 when a "%" is not followed by a
// role letter.
constexpr int placeholders(std::string_view aText) {
    int count = 0;
    for (std::size_t i = 0; i < aText.size(); ++i) {
        if (aText[i] == '%') {
            // The bounds test must come first: a "%" at the very end has no letter to look up.
            if (i + 1 >= aText.size() || rolebyletter(aText[i + 1]) == KROLE_NONE) {
                return -1;
            }
            ++count;
        }
    }
    return count;
}

// At most one placeholder per text, but the displacement and the value of
// KInstrIndex[0x36].
constexpr bool placeholdersfit(const TInstrTable& aTable, bool aIndex) {
    for (std::size_t opcode = 0; opcode < aTable.size(); ++opcode) {
        if (aTable[opcode] == nullptr) {
            continue;
        }
        const int count = placeholders(aTable[opcode]);
        const int allowed = (aIndex && opcode == 0x36) ? 2 : 1;
        // A count of -1, from a malformed "%", is refused too. The last condition makes two
        // placeholders compulsory at index opcode 0x36, while other entries may have none or one.
        if (count < 0 || count > allowed || (count != 2 && allowed == 2)) {
            return false;
        }
    }
    return true;
}

// Lower case apart from X, which every index text holds and no other does; no
// blanks; at most one tab, between the mnemonic and its operands.
constexpr bool textform(const TInstrTable& aTable, bool aIndex) {
    for (const char* entry : aTable) {
        if (entry == nullptr) {
            continue;
        }
        const std::string_view text = entry;
        int tabs = 0;
        bool hasx = false;
        for (const char c : text) {
            // Tab and X are picked out before the general test, which would refuse both as a
            // control character and a capital.
            if (c == '\t') {
                ++tabs;
            } else if (c == 'X') {
                hasx = true;
            } else if (c <= ' ' || c > '~' || (c >= 'A' && c <= 'Z')) {
                return false;
            }
        }
        if (text.empty() || tabs > 1 || text.front() == '\t' || text.back() == '\t' ||
            hasx != aIndex) {
            return false;
        }
    }
    return true;
}

constexpr std::size_t longest(const TInstrTable& aTable) {
    std::size_t size = 0;
    for (const char* text : aTable) {
        if (text != nullptr && std::string_view(text).size() > size) {
            size = std::string_view(text).size();
        }
    }
    return size;
}

// KInstrIndex is left out because null is meaningful there; indexentriesmatch covers it.
static_assert(nonull(KInstrMain) && nonull(KInstrED) && nonull(KInstrCB) && nonull(KInstrIndexCB));
static_assert(indexentriesmatch(), "86 index texts at the opcodes that name hl, h, l or (hl)");
static_assert(countof(KInstrED, "!nop") == 178);
static_assert(placeholdersfit(KInstrMain, false) && placeholdersfit(KInstrED, false) &&
              placeholdersfit(KInstrCB, false) && placeholdersfit(KInstrIndex, true) &&
              placeholdersfit(KInstrIndexCB, false));
static_assert(textform(KInstrMain, false) && textform(KInstrED, false) &&
              textform(KInstrCB, false) && textform(KInstrIndex, true) &&
              textform(KInstrIndexCB, true));
// The equality on the last chart keeps KMAX_INSTR_TEXT from being larger than the texts need.
static_assert(longest(KInstrMain) <= KMAX_INSTR_TEXT && longest(KInstrED) <= KMAX_INSTR_TEXT &&
              longest(KInstrCB) <= KMAX_INSTR_TEXT && longest(KInstrIndex) <= KMAX_INSTR_TEXT &&
              longest(KInstrIndexCB) == KMAX_INSTR_TEXT);

constexpr bool piecesfit() {
    for (const auto& row : KInstrTexts) {
        for (const TInstrText& entry : row) {
            // There is one more piece than placeholders, hence "<=". A piece starting at 12 is
            // moved as bytes 12 to 27, exactly the end of the 28-byte iText.
            for (unsigned k = 0; k <= entry.iPlaceholders; ++k) {
                if (entry.iPieceAt[k] > KMAX_PIECE_START) {
                    return false;
                }
            }
            // Strictly shorter than the array, so at least one zero always follows the text.
            if (entry.iLength >= sizeof entry.iText) {
                return false;
            }
        }
    }
    return true;
}
static_assert(piecesfit());

// The listing shows every operand as "%s", whatever its role, and each
// placeholder has a role.
constexpr bool plainplaceholders() {
    for (std::size_t row = 0; row < KInstrTexts.size(); ++row) {
        for (std::size_t opcode = 0; opcode < 256; ++opcode) {
            const TInstrText& entry = KInstrTexts[row][opcode];
            const std::string_view text{entry.iText, entry.iLength};
            int count = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '%') {
                    if (i + 1 >= text.size() || text[i + 1] != 's') {
                        return false;
                    }
                    ++count;
                }
            }
            if (count != entry.iPlaceholders) {
                return false;
            }
            for (unsigned k = 0; k < 2; ++k) {
                const bool role = KInstrRoles[row][opcode].iRole[k] != KROLE_NONE;
                // Checked both ways: with one placeholder, role 0 must be set and role 1 must be
                // KROLE_NONE.
                if (role != (k < entry.iPlaceholders)) {
                    return false;
                }
            }
        }
    }
    return true;
}
static_assert(plainplaceholders());
// Samples of the roles. The first subscript is a table row, not a prefix combination. Row 4 at
// 0x18 shows that an opcode the index prefix leaves alone keeps its unprefixed role.
static_assert(KInstrRoles[0][0x18].iRole[0] == KROLE_RELATIVE &&
              KInstrRoles[0][0x2A].iRole[0] == KROLE_WORD &&
              KInstrRoles[0][0xFE].iRole[0] == KROLE_BYTE &&
              KInstrRoles[1][0x4B].iRole[0] == KROLE_WORD &&
              KInstrRoles[3][0x36].iRole[0] == KROLE_DISPLACEMENT &&
              KInstrRoles[3][0x36].iRole[1] == KROLE_BYTE &&
              KInstrRoles[4][0x21].iRole[0] == KROLE_WORD &&
              KInstrRoles[4][0x18].iRole[0] == KROLE_RELATIVE &&
              KInstrRoles[5][0x46].iRole[0] == KROLE_DISPLACEMENT);
// 28 bytes of text, two single bytes and two arrays of three, without padding.
static_assert(sizeof(TInstrText) == 36);

// The pieces of the one text with two placeholders, "ld\t(iy%s),%s".
static_assert(KInstrTexts[3][0x36].iPlaceholders == 2 && KInstrTexts[3][0x36].iPieceAt[1] == 8 &&
              KInstrTexts[3][0x36].iPieceSize[0] == 6 && KInstrTexts[3][0x36].iPieceSize[1] == 2 &&
              KInstrTexts[3][0x36].iPieceAt[2] == 12 && KInstrTexts[3][0x36].iPieceSize[2] == 0);
static_assert(std::string_view(KInstrTexts[4][0xE9].iText) == "jp\t(ix)");
static_assert(KInstrTexts[4][0xE9].iPlaceholders == 0 && KInstrTexts[4][0xE9].iPieceSize[0] == 7);

} // namespace

// The entry lives in a constant table, so the caller never frees it and may keep the pointer.
const TInstrText* instrtext(unsigned prefix, unsigned opcode) {
    assert(opcode <= 0xFF);
    // The size test guards the subscript after it. A combination past the table and one whose row
    // is negative are both refused, with null.
    if (prefix >= KPrefixRow.size() || KPrefixRow[prefix] < 0) {
        return nullptr;
    }
    // The mask keeps a release build inside the tables should a caller break
    // the precondition.
    return &KInstrTexts[static_cast<std::size_t>(KPrefixRow[prefix])][opcode & 0xFFU];
}

// The result tells only whether the prefix combination was accepted; a text cut to fit still
// returns 0.
int instrtostr(unsigned prefix, unsigned opcode, char* out, std::size_t aStrMaxSize) {
    assert(opcode <= 0xFF);
    assert(out != nullptr || aStrMaxSize == 0);
    const TInstrText* entry = instrtext(prefix, opcode);
    const std::string_view text =
        entry != nullptr ? std::string_view{entry->iText, entry->iLength} : KBadPrefix;
    const int result = entry != nullptr ? 0 : 1;
    // Must precede the size computation, where 0 - 1 would wrap to a huge value, and the copy,
    // since out may be null here.
    if (aStrMaxSize == 0) {
        return result;
    }
    // One byte is held back for the terminator: with a capacity of 5, "jp\t(ix)" becomes "jp\t("
    // and a zero.
    const std::size_t size = text.size() < aStrMaxSize - 1 ? text.size() : aStrMaxSize - 1;
    std::memcpy(out, text.data(), size);
    out[size] = 0;
    return result;
}
