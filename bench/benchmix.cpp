/*
 * Makes pseudo-random but repeatable editor lines and packs them into a benchmark image of an
 * exact size. Tables of weighted instruction choices are built once per generator, then one random
 * state drives which line kind, operand, label and comment come next. The record makers nest: a
 * line kind picks a body, the body picks expressions, and label and comment are added last.
 * Instruction bodies can also append machine code to a buffer as they are drawn. Since the helpers
 * share one state, adding, removing or reordering a draw changes what follows it for the same
 * seed.
 */
#include "benchmix.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace zebbench {

namespace {

using zeb::Bytes;

// splitmix64: small, fast and the same on every platform, unlike the
// standard library's distributions.
struct TRandom {
    // Holds the seed itself at the start; next moves it on by a fixed step at each draw.
    std::uint64_t iState;
};

std::uint64_t next(TRandom* aRandom) {
    // The step is odd, so the state runs through all 2^64 values before it repeats. The sums and
    // products are meant to wrap, which unsigned arithmetic defines.
    std::uint64_t z = (aRandom->iState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

// 0 to aBound - 1.
unsigned below(TRandom* aRandom, unsigned aBound) {
    // aBound must not be 0, as it is the divisor. With 64 random bits and bounds of at most 65536
    // here, the remainder's bias to low values is negligible.
    return static_cast<unsigned>(next(aRandom) % aBound);
}

// True with a chance of aPercent in a hundred.
bool chance(TRandom* aRandom, unsigned aPercent) {
    // 0 never hits and 100 always does, but either way one draw is used up.
    return below(aRandom, 100) < aPercent;
}

// Keeps the low eight bits, which lets the choice tables compute opcodes with sums that run past
// 0xFF.
std::uint8_t byte(unsigned aValue) {
    return static_cast<std::uint8_t>(aValue & 0xFFU);
}

// The stems are distinct and hold no digits, so a stem with a round number after it in
// benchsymbols can't equal another name.
constexpr std::array<std::string_view, 40> KNameStems = {
    "LOOP", "NEXT", "DRAW", "PRT",  "KEY",  "SCR",  "ATTR", "TAB",  "BUF",  "CNT",
    "WAIT", "MOVE", "INIT", "SPR",  "FONT", "CHR",  "MSG",  "VAR",  "PTR",  "LEN",
    "COL",  "ROW",  "XPOS", "YPOS", "HIT",  "DEAD", "LIFE", "SCOR", "TIME", "SND",
    "BEEP", "JOY",  "FIRE", "MAP",  "TILE", "LVL",  "END",  "SKIP", "CALC", "TMP"};

constexpr std::array<std::string_view, 30> KComments = {
    "get next byte",      "loop until done",  "save registers",  "restore registers",
    "point at table",     "clear carry",      "wait for vsync",  "print character",
    "check for end",      "skip spaces",      "to upper case",   "multiply by two",
    "return to caller",   "screen address",   "attribute byte",  "bump counter",
    "compare with limit", "fetch the opcode", "draw the sprite", "read keyboard",
    "set border colour",  "copy block",       "fill with zero",  "swap halves",
    "test bit 7",         "next line down",   "decrement count", "store result",
    "adjust pointer",     "interrupt handler"};

constexpr std::array<std::string_view, 16> KStrings = {
    "Press any key", "GAME OVER", "Score:",   "Hi-Score", "Lives",   "Level ",  "Ready?", "Paused",
    "(c) 1986",      "Player 1",  "Player 2", "Bonus!",   "Time up", "Loading", "Start",  "Menu"};

// Operand sizes in the machine code of an instruction.
enum TOperandKind { KNONE, KBYTE, KWORD, KREL, KDISP, KDISP_BYTE };

// One entry of a choice table. instrbody picks entries evenly, so an opcode entered several times
// comes up that many times as often.
struct TChoice {
    // Otherwise 0 is no prefix, 1 is ED and 2 is CB, as emitcode writes them.
    unsigned iPrefix; // 0 here stands for both index registers when iIndexed
    std::uint8_t iOpcode;
    // Sets how many operand bytes emitcode adds; for the one-operand table it also selects the
    // kind of expression in instrbody.
    TOperandKind iOperand;
    bool iIndexed; // prefix combination 8 or 4 (or 10 or 6 with iCB)
    bool iCB;
};

// Chances in percent: labels on about one line in five, comments on about one
// in three once the comment lines are counted.
constexpr unsigned KLABELS = 17;
// With the mix of mixrecord, comments come to 60% x 25% + 25% x 20% + 15% x 90% = 33.5% of lines.
// Labels come to about 10.2% from instructions, 8.2% from directives, whose constants always have
// one, and 1.4% from the comment and empty lines, near 20% together.
constexpr unsigned KINSTR_COMMENTS = 25;
constexpr unsigned KDIRECTIVE_COMMENTS = 20;

// Instructions without an operand (record kind 0).
std::vector<TChoice> plainchoices() {
    std::vector<TChoice> out;
    for (unsigned op = 0x40; op <= 0xBF; ++op) {
        // 0x76 is halt, which sits where ld (hl),(hl) would be in the block of loads.
        if (op != 0x76) {
            out.push_back({0, byte(op), KNONE, false, false});
        }
    }
    for (unsigned v = 0; v < 8; ++v) {
        out.push_back({0, byte(v * 8 + 4), KNONE, false, false});    // inc r
        out.push_back({0, byte(v * 8 + 5), KNONE, false, false});    // dec r
        out.push_back({0, byte(v * 8 + 7), KNONE, false, false});    // rlca .. ccf
        out.push_back({0, byte(0xC0 + v * 8), KNONE, false, false}); // ret cc
        out.push_back({0, byte(0xC7 + v * 8), KNONE, false, false}); // rst
    }
    // ret (0xC9) is entered three times to make it more frequent: 3 of the 289 entries of this
    // table.
    for (const unsigned op :
         {0x00U, 0x02U, 0x0AU, 0x12U, 0x1AU, 0x03U, 0x13U, 0x23U, 0x33U, 0x0BU, 0x1BU, 0x2BU,
          0x3BU, 0x09U, 0x19U, 0x29U, 0x39U, 0xC1U, 0xD1U, 0xE1U, 0xF1U, 0xC5U, 0xD5U, 0xE5U,
          0xF5U, 0xC9U, 0xC9U, 0xC9U, 0xD9U, 0xE9U, 0xF9U, 0xE3U, 0xEBU, 0xF3U, 0xFBU}) {
        out.push_back({0, byte(op), KNONE, false, false});
    }
    // These follow the ED prefix; ldir (0xB0) is entered twice.
    for (const unsigned op :
         {0xA0U, 0xA1U, 0xA8U, 0xB0U, 0xB0U, 0xB8U, 0xB1U, 0x44U, 0x45U, 0x4DU, 0x56U, 0x5EU,
          0x42U, 0x52U, 0x62U, 0x72U, 0x4AU, 0x5AU, 0x40U, 0x48U, 0x78U, 0x41U, 0x49U, 0x79U}) {
        out.push_back({1, byte(op), KNONE, false, false});
    }
    for (unsigned i = 0; i < 48; ++i) {
        // The sum passes 0xFF from i = 7, where 270 becomes 0x0E. As 37 is odd, the 48 opcodes are
        // all different.
        out.push_back({2, byte(i * 37U + 11U), KNONE, false, false}); // a spread of CB opcodes
    }
    // Forms that use the index register itself and take no displacement, so the code is just DD or
    // FD and the opcode.
    for (const unsigned op : {0x09U, 0x19U, 0x29U, 0x39U, 0x23U, 0x2BU, 0xE1U, 0xE5U, 0xE3U, 0xE9U,
                              0xF9U, 0x24U, 0x2DU, 0x7CU, 0x85U}) {
        out.push_back({0, byte(op), KNONE, true, false});
    }
    return out;
}

// Instructions with one operand (record kind 4).
std::vector<TChoice> operandchoices() {
    std::vector<TChoice> out;
    for (unsigned v = 0; v < 8; ++v) {
        out.push_back({0, byte(v * 8 + 6), KBYTE, false, false});    // ld r,n
        out.push_back({0, byte(0xC6 + v * 8), KBYTE, false, false}); // alu n
        out.push_back({0, byte(0xC2 + v * 8), KWORD, false, false}); // jp cc
        out.push_back({0, byte(0xC4 + v * 8), KWORD, false, false}); // call cc
    }
    // Repeats weight the common ones: jp three times and call four times among the 72 entries.
    for (const unsigned op : {0x01U, 0x11U, 0x21U, 0x21U, 0x31U, 0x22U, 0x2AU, 0x32U, 0x3AU, 0x3AU,
                              0xC3U, 0xC3U, 0xC3U, 0xCDU, 0xCDU, 0xCDU, 0xCDU}) {
        out.push_back({0, byte(op), KWORD, false, false});
    }
    // The relative jumps get a kind of their own because relexpr, not byteexpr, writes their
    // operand. They make 9 of 72 entries, one in eight.
    for (const unsigned op : {0x10U, 0x18U, 0x18U, 0x20U, 0x20U, 0x28U, 0x28U, 0x30U, 0x38U}) {
        out.push_back({0, byte(op), KREL, false, false});
    }
    out.push_back({0, 0xD3, KBYTE, false, false}); // out (n),a
    out.push_back({0, 0xDB, KBYTE, false, false}); // in a,(n)
    for (const unsigned op : {0x43U, 0x53U, 0x73U, 0x4BU, 0x5BU, 0x7BU}) {
        out.push_back({1, byte(op), KWORD, false, false});
    }
    for (const unsigned op : {0x21U, 0x21U, 0x22U, 0x2AU}) {
        out.push_back({0, byte(op), KWORD, true, false});
    }
    out.push_back({0, 0x26, KBYTE, true, false}); // ld xh,n
    out.push_back({0, 0x2E, KBYTE, true, false}); // ld xl,n
    return out;
}

// Indexed instructions with a displacement alone (record kind 8).
std::vector<TChoice> indexedchoices() {
    std::vector<TChoice> out;
    for (unsigned v = 0; v < 8; ++v) {
        // With v = 6 both opcodes below would be 0x76, which is halt and not an indexed load.
        if (v != 6) {
            out.push_back({0, byte(0x46 + v * 8), KDISP, true, false}); // ld r,(ix+d)
            out.push_back({0, byte(0x70 + v), KDISP, true, false});     // ld (ix+d),r
        }
        out.push_back({0, byte(0x86 + v * 8), KDISP, true, false}); // alu (ix+d)
        out.push_back({0, byte(0x06 + v * 8), KDISP, true, true});  // rotate (ix+d)
        out.push_back({0, byte(0x46 + v * 8), KDISP, true, true});  // bit
        out.push_back({0, byte(0x86 + v * 8), KDISP, true, true});  // res
        out.push_back({0, byte(0xC6 + v * 8), KDISP, true, true});  // set
    }
    // inc (ix+d) and dec (ix+d).
    out.push_back({0, 0x34, KDISP, true, false});
    out.push_back({0, 0x35, KDISP, true, false});
    return out;
}

// The state behind one run of draws. It is passed by pointer to the helpers, since a copy would
// repeat the same random numbers.
struct TGenerator {
    TRandom iRandom;
    std::vector<TChoice> iPlain;
    std::vector<TChoice> iOperand;
    std::vector<TChoice> iIndexed;
    // Not owned: in buildmix it points into the local result, so the generator must not be used
    // after that result is gone.
    Bytes* iCode; // machine code of the instruction lines, or null
    // Counted in instrbody whether or not machine code is kept.
    std::size_t iInstructions;
};

std::uint16_t symbolid(TGenerator* aGen) {
    // Gives 1 to 3000. Id 0 is left out because wordexpr and relexpr use it for an operand of its
    // own, and the ids stay well below the 0xFF00 where binary numbers begin.
    return static_cast<std::uint16_t>(1 + below(&aGen->iRandom, KBENCH_SYMBOLS));
}

zeb::TOperand osym(TGenerator* aGen) {
    return zeb::osym(symbolid(aGen), KBENCH_ID_SIZE);
}

char binaryop(TGenerator* aGen) {
    // Repeated characters are weights: '+' has 4 chances in 9, '-' has 2, and '*', '/' and '&'
    // have 1 each.
    constexpr std::string_view ops = "++++--*/&";
    return ops[below(&aGen->iRandom, static_cast<unsigned>(ops.size()))];
}

std::uint8_t printable(TGenerator* aGen) {
    // Letters only: adding 32 turns 'A' to 'Z' into 'a' to 'z'.
    return byte('A' + below(&aGen->iRandom, 26) + (chance(&aGen->iRandom, 50) ? 32 : 0));
}

Bytes byteexpr(TGenerator* aGen) {
    TRandom* r = &aGen->iRandom;
    // The limits are cumulative, here and in the other pickers: a pick of 60 fails 35 and 55 and
    // lands below 70, so characters get 70 - 55 = 15%.
    const unsigned pick = below(r, 100);
    if (pick < 35) {
        return zeb::expr(zeb::odec(static_cast<std::uint16_t>(below(r, 256))));
    }
    if (pick < 55) {
        return zeb::expr(zeb::ohex(static_cast<std::uint16_t>(below(r, 256))));
    }
    if (pick < 70) {
        return zeb::expr(zeb::ochar(printable(aGen)));
    }
    if (pick < 85) {
        return zeb::expr(osym(aGen));
    }
    if (pick < 90) {
        // Symbol and operator are drawn in statements of their own, because C++ leaves the order
        // of evaluating call arguments open and the image would then depend on the compiler. The
        // number starts at 1, so '/' never gets a divisor of 0.
        const zeb::TOperand left = osym(aGen);
        const char op = binaryop(aGen);
        return zeb::expr(left, op, zeb::odec(static_cast<std::uint16_t>(1 + below(r, 16))));
    }
    if (pick < 95) {
        const char op = chance(r, 50) ? '<' : '>';
        return zeb::expr(op, osym(aGen));
    }
    // An id from 0xFF00 up is a binary number.
    return zeb::expr(zeb::osym(static_cast<std::uint16_t>(0xFF00 + below(r, 256)), KBENCH_ID_SIZE));
}

// Serves 16-bit operands and also the value of a constant in directiverecord. Symbols dominate at
// 60%, with plain numbers over the full range of 0 to 65535.
Bytes wordexpr(TGenerator* aGen) {
    TRandom* r = &aGen->iRandom;
    const unsigned pick = below(r, 100);
    if (pick < 60) {
        return zeb::expr(osym(aGen));
    }
    if (pick < 75) {
        return zeb::expr(zeb::ohex(static_cast<std::uint16_t>(below(r, 65536))));
    }
    if (pick < 85) {
        return zeb::expr(zeb::odec(static_cast<std::uint16_t>(below(r, 65536))));
    }
    if (pick < 95) {
        const zeb::TOperand left = osym(aGen);
        const char op = binaryop(aGen);
        return zeb::expr(left, op, zeb::odec(static_cast<std::uint16_t>(1 + below(r, 64))));
    }
    return zeb::expr(zeb::osym(0, KBENCH_ID_SIZE));
}

Bytes relexpr(TGenerator* aGen) {
    TRandom* r = &aGen->iRandom;
    if (chance(r, 80)) {
        return zeb::expr(osym(aGen));
    }
    // Id 0 with an offset of 2 to 31 either way, which lies within the reach of a relative jump.
    const char op = chance(r, 50) ? '+' : '-';
    return zeb::expr(zeb::osym(0, KBENCH_ID_SIZE), op,
                     zeb::odec(static_cast<std::uint16_t>(2 + below(r, 30))));
}

Bytes dispexpr(TGenerator* aGen) {
    TRandom* r = &aGen->iRandom;
    const unsigned pick = below(r, 100);
    if (pick < 75) {
        return zeb::expr(zeb::odec(static_cast<std::uint16_t>(below(r, 128))));
    }
    if (pick < 95) {
        // 1 to 128 after a minus sign; with the 0 to 127 above this covers the whole range of a
        // signed displacement byte.
        return zeb::expr('-', zeb::odec(static_cast<std::uint16_t>(1 + below(r, 128))));
    }
    return zeb::expr(osym(aGen));
}

Bytes stringexpr(TGenerator* aGen) {
    TRandom* r = &aGen->iRandom;
    std::string text(KStrings[below(r, KStrings.size())]);
    // About three strings in ten end in a carriage return, so that lists also hold a control
    // character inside a string.
    if (chance(r, 30)) {
        text.push_back('\r');
    }
    return chance(r, 85) ? zeb::estr(text) : zeb::edqstr(text);
}

Bytes dbitem(TGenerator* aGen) {
    TRandom* r = &aGen->iRandom;
    const unsigned pick = below(r, 100);
    if (pick < 40) {
        return zeb::expr(zeb::odec(static_cast<std::uint16_t>(below(r, 256))));
    }
    if (pick < 60) {
        return zeb::expr(zeb::ohex(static_cast<std::uint16_t>(below(r, 256))));
    }
    if (pick < 85) {
        return stringexpr(aGen);
    }
    if (pick < 95) {
        return zeb::expr(zeb::ochar(printable(aGen)));
    }
    return zeb::expr(osym(aGen));
}

Bytes dwitem(TGenerator* aGen) {
    TRandom* r = &aGen->iRandom;
    const unsigned pick = below(r, 100);
    if (pick < 50) {
        return zeb::expr(osym(aGen));
    }
    if (pick < 75) {
        return zeb::expr(zeb::ohex(static_cast<std::uint16_t>(below(r, 65536))));
    }
    if (pick < 90) {
        return zeb::expr(zeb::odec(static_cast<std::uint16_t>(below(r, 65536))));
    }
    // The symbol is drawn before the number, as in the other sums, to keep the order of draws
    // fixed.
    const zeb::TOperand left = osym(aGen);
    return zeb::expr(left, '+', zeb::odec(static_cast<std::uint16_t>(1 + below(r, 32))));
}

// Appends the machine code of one instruction: prefix bytes, opcode, operand.
void emitcode(TGenerator* aGen, unsigned aPrefix, const TChoice& aChoice) {
    // Returns before any draw, so the same seed gives different lines with and without a code
    // buffer: mixrecords with "mix" does not repeat the records of buildmix.
    if (aGen->iCode == nullptr) {
        return;
    }
    Bytes& code = *aGen->iCode;
    TRandom* r = &aGen->iRandom;
    // Bit 3 is set in 8 and 10, the IX combinations, and clear in 4 and 6, the IY ones. The value
    // is used only for indexed choices.
    const std::uint8_t index = (aPrefix & 8U) != 0 ? 0xDD : 0xFD;
    // Drawn even when the instruction has no operand. The operand bytes are random and not the
    // value of the expression in the record; only prefixes and opcode agree with the line.
    const std::uint8_t disp = byte(below(r, 256));
    if ((aPrefix & 1U) != 0) {
        code.push_back(0xED);
    }
    if (aChoice.iIndexed) {
        code.push_back(index);
    }
    // Here the displacement comes before the opcode, unlike in the other indexed forms: bit
    // 0,(ix+d) is DD CB d 46. Returning at once keeps the switch below from adding it again.
    if (aChoice.iCB) {
        code.push_back(0xCB);
        code.push_back(disp);
        code.push_back(aChoice.iOpcode);
        return;
    }
    // Compared as a whole, not as a bit, since this is the plain CB prefix; the combinations 10
    // and 6 have returned above.
    if (aPrefix == 2) {
        code.push_back(0xCB);
    }
    code.push_back(aChoice.iOpcode);
    switch (aChoice.iOperand) {
    case KNONE:
        break;
    case KBYTE:
    case KREL:
    case KDISP:
        code.push_back(disp);
        break;
    // Two bytes in both cases: a word, or a displacement and then a value, as in DD 36 d n.
    case KWORD:
    case KDISP_BYTE:
        code.push_back(disp);
        code.push_back(byte(below(r, 256)));
        break;
    }
}

// Turns a choice into the prefix number that both the record and emitcode take, so it is drawn
// once and passed to both. Rotate (iy+d), for example, gives 4 + 2 = 6. Only indexed choices use a
// draw.
unsigned prefixof(TGenerator* aGen, const TChoice& aChoice) {
    if (!aChoice.iIndexed) {
        return aChoice.iPrefix;
    }
    // IX three times as often as IY.
    const unsigned index = chance(&aGen->iRandom, 75) ? 8U : 4U;
    return aChoice.iCB ? index + 2U : index;
}

// aGroup 0 is no operand, 1 is one operand, 2 is a displacement alone, and any other value is a
// displacement with a byte. The machine code is emitted before the source expressions are drawn,
// and the order matters to the sequence.
Bytes instrbody(TGenerator* aGen, int aGroup) {
    TRandom* r = &aGen->iRandom;
    ++aGen->iInstructions;
    if (aGroup == 0) {
        const TChoice& choice = aGen->iPlain[below(r, static_cast<unsigned>(aGen->iPlain.size()))];
        const unsigned prefix = prefixof(aGen, choice);
        emitcode(aGen, prefix, choice);
        return zeb::kinstr(prefix, choice.iOpcode);
    }
    if (aGroup == 1) {
        const TChoice& choice =
            aGen->iOperand[below(r, static_cast<unsigned>(aGen->iOperand.size()))];
        const unsigned prefix = prefixof(aGen, choice);
        emitcode(aGen, prefix, choice);
        Bytes operand;
        if (choice.iOperand == KBYTE) {
            operand = byteexpr(aGen);
        } else if (choice.iOperand == KREL) {
            operand = relexpr(aGen);
        } else {
            operand = wordexpr(aGen);
        }
        return zeb::kinstr(prefix, choice.iOpcode, operand);
    }
    if (aGroup == 2) {
        const TChoice& choice =
            aGen->iIndexed[below(r, static_cast<unsigned>(aGen->iIndexed.size()))];
        const unsigned prefix = prefixof(aGen, choice);
        emitcode(aGen, prefix, choice);
        return zeb::kindexed(prefix, choice.iOpcode, dispexpr(aGen));
    }
    const TChoice choice{0, 0x36, KDISP_BYTE, true, false}; // ld (ix+d),n
    const unsigned prefix = prefixof(aGen, choice);
    emitcode(aGen, prefix, choice);
    // Drawn ahead of the call because byteexpr draws too, and the order of two arguments is not
    // fixed.
    const Bytes disp = dispexpr(aGen);
    return zeb::kindexed(prefix, choice.iOpcode, disp, byteexpr(aGen));
}

// A list of up to aMaxItems expressions, at most 60 bytes of them past the first
// so that a label and a comment still fit in the record.
Bytes listbody(TGenerator* aGen, int aKind, unsigned aMaxItems, Bytes (*aItem)(TGenerator*)) {
    const unsigned count = 1 + below(&aGen->iRandom, aMaxItems);
    std::vector<Bytes> items;
    std::size_t size = 0;
    for (unsigned i = 0; i < count; ++i) {
        Bytes item = aItem(aGen);
        // The first item is taken whatever its size, so a list is never empty. Items of 20, 25 and
        // 18 bytes give a list of two: 45 fits, 63 does not. The item dropped has already used its
        // draws.
        if (!items.empty() && size + item.size() > 60) {
            break;
        }
        size += item.size();
        items.push_back(std::move(item));
    }
    return zeb::klist(aKind, items);
}

std::string comment(TGenerator* aGen) {
    return std::string(KComments[below(&aGen->iRandom, KComments.size())]);
}

// The comment is chosen last, after body and label, and an empty text stands for none.
Bytes withcomment(TGenerator* aGen, const Bytes& aBody, int aLabel, unsigned aPercent) {
    std::string text;
    if (chance(&aGen->iRandom, aPercent)) {
        text = comment(aGen);
    }
    return zeb::record(aBody, aLabel, text, KBENCH_ID_SIZE);
}

int maybelabel(TGenerator* aGen) {
    return chance(&aGen->iRandom, KLABELS) ? symbolid(aGen) : zeb::KNO_LABEL;
}

Bytes instrrecord(TGenerator* aGen) {
    const unsigned pick = below(&aGen->iRandom, 100);
    // Shares of 45, 35, 16 and 4%, for the groups of instrbody in order.
    const int group = pick < 45 ? 0 : pick < 80 ? 1 : pick < 96 ? 2 : 3;
    const Bytes body = instrbody(aGen, group);
    return withcomment(aGen, body, maybelabel(aGen), KINSTR_COMMENTS);
}

Bytes directiverecord(TGenerator* aGen) {
    TRandom* r = &aGen->iRandom;
    const unsigned pick = below(r, 100);
    if (pick < 36) {
        const Bytes body = listbody(aGen, 5, 8, dbitem);
        return withcomment(aGen, body, maybelabel(aGen), KDIRECTIVE_COMMENTS);
    }
    if (pick < 60) {
        const Bytes body = listbody(aGen, 7, 6, dwitem);
        return withcomment(aGen, body, maybelabel(aGen), KDIRECTIVE_COMMENTS);
    }
    if (pick < 80) {
        // A constant always has its name.
        const Bytes body = zeb::klist(13, {wordexpr(aGen)});
        return withcomment(aGen, body, symbolid(aGen), KDIRECTIVE_COMMENTS);
    }
    if (pick < 90) {
        const Bytes count = zeb::expr(zeb::odec(static_cast<std::uint16_t>(1 + below(r, 512))));
        return withcomment(aGen, zeb::klist(11, {count}), maybelabel(aGen), KDIRECTIVE_COMMENTS);
    }
    if (pick < 95) {
        const Bytes at = zeb::expr(zeb::ohex(static_cast<std::uint16_t>(below(r, 65536))));
        return withcomment(aGen, zeb::klist(9, {at}), maybelabel(aGen), KDIRECTIVE_COMMENTS);
    }
    // One to six symbols, which may repeat. This line kind gets no label, only perhaps a comment.
    std::vector<std::uint16_t> ids(1 + below(r, 6));
    for (std::uint16_t& each : ids) {
        each = symbolid(aGen);
    }
    const int kind = chance(r, 50) ? 1 : 3;
    return withcomment(aGen, zeb::ksymbols(kind, ids, KBENCH_ID_SIZE), zeb::KNO_LABEL,
                       KDIRECTIVE_COMMENTS);
}

Bytes commentrecord(TGenerator* aGen) {
    TRandom* r = &aGen->iRandom;
    const unsigned pick = below(r, 100);
    if (pick < 45) {
        // Label before comment, in its own statement, since both draw from the same state.
        const int label = maybelabel(aGen);
        return zeb::record(zeb::kblank(), label, comment(aGen), KBENCH_ID_SIZE);
    }
    if (pick < 80) {
        std::string text(1, ';');
        text += KComments[below(r, KComments.size())];
        return zeb::record(zeb::ktext(text), zeb::KNO_LABEL, {}, KBENCH_ID_SIZE);
    }
    if (pick < 90) {
        return zeb::record(zeb::ktext(";----------------------------------------"), zeb::KNO_LABEL,
                           {}, KBENCH_ID_SIZE);
    }
    return zeb::record(zeb::kblank(), maybelabel(aGen), {}, KBENCH_ID_SIZE);
}

// About 60% instruction lines, 25% directives and 15% comment or empty lines.
Bytes mixrecord(TGenerator* aGen) {
    const unsigned pick = below(&aGen->iRandom, 100);
    if (pick < 60) {
        return instrrecord(aGen);
    }
    if (pick < 85) {
        return directiverecord(aGen);
    }
    return commentrecord(aGen);
}

TGenerator makegenerator(std::uint64_t aSeed, Bytes* aCode) {
    // The seed is used unchanged as the first state, and the count starts at 0. The three tables
    // must not be empty, as their sizes are bounds for below.
    return {{aSeed}, plainchoices(), operandchoices(), indexedchoices(), aCode, 0};
}

// Comment lines that fill exactly aSize bytes of records (aSize of 2 or more).
void fill(std::vector<Bytes>* aRecords, std::size_t aSize) {
    while (aSize > 0) {
        std::size_t part = aSize;
        // 128 is the awkward size: a record of 127 would leave one byte, so it is split into 126
        // and 2. A size of 300 becomes 127, 127 and 46.
        if (part > 127) {
            // Never leave a single byte: no record is one byte long here.
            part = aSize - 127 >= 2 ? 127 : aSize - 2;
        }
        // Header and kind byte take two bytes of each record.
        std::string text;
        // A part of 2 keeps the text empty, and part - 3 would wrap round there. A part of 46
        // holds ';' and 43 '=', 44 characters after the two bytes.
        if (part > 2) {
            text.assign(1, ';');
            text.append(part - 3, '=');
        }
        aRecords->push_back(zeb::record(zeb::ktext(text), zeb::KNO_LABEL, {}));
        aSize -= part;
    }
}

} // namespace

std::vector<std::string> benchsymbols() {
    std::vector<std::string> names;
    names.reserve(KBENCH_SYMBOLS);
    for (int k = 0; k < KBENCH_SYMBOLS; ++k) {
        // Cycles through the 40 stems and numbers each later round: k = 0 is LOOP, k = 41 is NEXT1
        // and k = 2999 is TMP74.
        std::string name(KNameStems[static_cast<std::size_t>(k) % KNameStems.size()]);
        const auto round = static_cast<std::size_t>(k) / KNameStems.size();
        if (round != 0) {
            name += std::to_string(round);
        }
        names.push_back(name);
    }
    return names;
}

TMix buildmix(std::size_t aImageSize, std::uint64_t aSeed) {
    // Must equal what buildimage uses besides the records: 24003 bytes for 3000 symbols and ids of
    // 2 bytes. The smallest image accepted is therefore 28099 bytes.
    constexpr std::size_t KTABLE = 8 * KBENCH_SYMBOLS + KBENCH_ID_SIZE + 1;
    if (aImageSize < KTABLE + 4096) {
        throw std::invalid_argument("image too small for the symbol table");
    }
    TMix mix{{}, {}, 0, 0};
    TGenerator gen = makegenerator(aSeed, &mix.iCode);
    std::vector<Bytes> records;
    std::size_t left = aImageSize - KTABLE;
    // The last 300 bytes or less take the filler and the end line.
    while (left > 300) {
        records.push_back(mixrecord(&gen));
        // The sizes are unsigned, so a record must never be longer than what is left. Drawing only
        // while more than 300 bytes remain keeps room for the longest record and for the end line
        // after it.
        left -= records.back().size();
    }
    const Bytes end = zeb::record(zeb::kend());
    fill(&records, left - end.size());
    records.push_back(end);
    // Includes the filler and the end line, so it is more than the number of lines drawn.
    mix.iLines = records.size();
    mix.iInstructions = gen.iInstructions;
    mix.iImage = zeb::buildimage(KBENCH_ID_SIZE, benchsymbols(), records);
    // Checks the table size assumed in KTABLE and the filler's arithmetic against the finished
    // image.
    if (mix.iImage.size() != aImageSize) {
        throw std::logic_error("image size mismatch");
    }
    return mix;
}

std::vector<zeb::Bytes> mixrecords(const std::string& aKind, std::size_t aCount,
                                   std::uint64_t aSeed) {
    // No code buffer, so emitcode does nothing and the time measured on these records concerns
    // lines alone.
    TGenerator gen = makegenerator(aSeed, nullptr);
    std::vector<Bytes> records;
    records.reserve(aCount);
    for (std::size_t i = 0; i < aCount; ++i) {
        // The first three groups carry no label or comment, unlike the others. The name is checked
        // inside the loop, so with aCount 0 an unknown one gives an empty result and no exception.
        if (aKind == "instr") {
            records.push_back(zeb::record(instrbody(&gen, 0), zeb::KNO_LABEL, {}, KBENCH_ID_SIZE));
        } else if (aKind == "operand") {
            records.push_back(zeb::record(instrbody(&gen, 1), zeb::KNO_LABEL, {}, KBENCH_ID_SIZE));
        } else if (aKind == "indexed") {
            // The 80 to 20 split matches the 16 to 4 of instrrecord.
            records.push_back(zeb::record(instrbody(&gen, chance(&gen.iRandom, 80) ? 2 : 3),
                                          zeb::KNO_LABEL, {}, KBENCH_ID_SIZE));
        } else if (aKind == "list") {
            records.push_back(directiverecord(&gen));
        } else if (aKind == "comment") {
            records.push_back(commentrecord(&gen));
        } else if (aKind == "mix") {
            records.push_back(mixrecord(&gen));
        } else {
            throw std::invalid_argument("unknown record group");
        }
    }
    return records;
}

} // namespace zebbench
