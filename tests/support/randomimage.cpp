/*
 * Draws a whole image from one random engine, top down: randomimage picks the id size and the
 * symbols, somerecord adds a label and a comment to a body from somebody, and the bodies take
 * their operands from someexpr and someoperand. The engine is the one shared state, and each draw
 * advances it, so adding, removing or reordering a draw changes everything drawn after it. The
 * symbol count is fixed before the records because their labels and operands are drawn within it.
 */
#include "randomimage.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

namespace {

constexpr std::size_t KMAX_RECORD = 127;

// Gives 0 to aBound - 1. aBound must be at least 1, because 0 - 1 wraps to the largest unsigned
// value.
unsigned below(std::mt19937& aRandom, unsigned aBound) {
    return std::uniform_int_distribution<unsigned>(0, aBound - 1)(aRandom);
}

std::uint8_t anybyte(std::mt19937& aRandom) {
    return static_cast<std::uint8_t>(below(aRandom, 256));
}

// Mostly printable text, with the bytes that text mode would alter in between.
std::string sometext(std::mt19937& aRandom, unsigned aMaxLength) {
    constexpr std::array<char, 6> altered = {'\n', '\r', '\x1a', '\0', '\t', '\xff'};
    std::string out(below(aRandom, aMaxLength + 1), ' ');
    for (char& each : out) {
        // Of the eight picks, 0 and 1 take an altered byte, 2 takes any byte at all, and the other
        // five take a printable character from 0x20 to 0x7E.
        const unsigned pick = below(aRandom, 8);
        each = pick < 2   ? altered[below(aRandom, altered.size())]
               : pick < 3 ? static_cast<char>(anybyte(aRandom))
                          : static_cast<char>(0x20 + below(aRandom, 95));
    }
    return out;
}

TOperand someoperand(std::mt19937& aRandom, unsigned aSymbols, int aIdSize, bool aSmall) {
    switch (below(aRandom, 4)) {
    case 0:
        return ochar(anybyte(aRandom));
    case 1:
        // The number runs from 0 to aSymbols, so the draw also works for an image without symbols,
        // where it gives 0.
        return osym(static_cast<std::uint16_t>(below(aRandom, aSymbols + 1)), aIdSize);
    case 2:
        return odec(
            static_cast<std::uint16_t>(aSmall ? below(aRandom, 256) : below(aRandom, 65536)));
    default:
        return ohex(
            static_cast<std::uint16_t>(aSmall ? below(aRandom, 256) : below(aRandom, 65536)));
    }
}

// Half of the results are a single operand; a unary expression, a binary one and a string share
// the other half equally. aSmall keeps decimal and hexadecimal operands below 256, but has no
// effect on symbols and strings.
Bytes someexpr(std::mt19937& aRandom, unsigned aSymbols, int aIdSize, bool aSmall = false) {
    constexpr std::string_view unary = ">-<";
    constexpr std::string_view binary = "+-*/&!@";
    switch (below(aRandom, 6)) {
    case 0: {
        const TOperand operand = someoperand(aRandom, aSymbols, aIdSize, aSmall);
        return expr(unary[below(aRandom, unary.size())], operand);
    }
    case 1: {
        // The right operand and the operator are drawn in statements of their own. Drawn as
        // arguments of one call, their order would be left to the compiler, and the same engine
        // state could give different images.
        const TOperand right = someoperand(aRandom, aSymbols, aIdSize, aSmall);
        const char op = binary[below(aRandom, binary.size())];
        return expr(someoperand(aRandom, aSymbols, aIdSize, aSmall), op, right);
    }
    case 2:
        return below(aRandom, 2) == 0 ? estr(sometext(aRandom, 12)) : edqstr(sometext(aRandom, 12));
    default:
        return expr(someoperand(aRandom, aSymbols, aIdSize, aSmall));
    }
}

std::vector<Bytes> someexprs(std::mt19937& aRandom, unsigned aSymbols, int aIdSize) {
    std::vector<Bytes> out(1 + below(aRandom, 4));
    for (Bytes& each : out) {
        each = someexpr(aRandom, aSymbols, aIdSize);
    }
    return out;
}

Bytes somebody(std::mt19937& aRandom, unsigned aSymbols, int aIdSize) {
    constexpr std::array<unsigned, 5> prefixes = {0, 1, 2, 4, 8};
    constexpr std::array<unsigned, 4> indexed = {4, 8, 6, 10};
    constexpr std::array<int, 5> lists = {5, 7, 9, 11, 13};
    // Drawn before the kind is chosen, so it uses up a draw even for bodies without an opcode.
    const auto opcode = anybyte(aRandom);
    switch (below(aRandom, 10)) {
    case 0:
    case 1:
        return kinstr(prefixes[below(aRandom, prefixes.size())], opcode);
    case 2:
    case 3: {
        const Bytes operand = someexpr(aRandom, aSymbols, aIdSize);
        return kinstr(prefixes[below(aRandom, prefixes.size())], opcode, operand);
    }
    case 4: {
        if (below(aRandom, 2) == 0) {
            const Bytes operand = someexpr(aRandom, aSymbols, aIdSize, true);
            return kindexed(indexed[below(aRandom, indexed.size())], opcode, operand);
        }
        // Two named values fix the order of the draws, as in someexpr; the second operand is drawn
        // first.
        const Bytes second = someexpr(aRandom, aSymbols, aIdSize, true);
        const Bytes first = someexpr(aRandom, aSymbols, aIdSize, true);
        return kindexed(indexed[below(aRandom, indexed.size())], opcode, first, second);
    }
    case 5:
        // Ids are drawn from 1 to aSymbols, which needs at least one symbol; without any, a blank
        // line takes the place of the list.
        if (aSymbols != 0) {
            std::vector<std::uint16_t> ids(1 + below(aRandom, 4));
            for (std::uint16_t& each : ids) {
                each = static_cast<std::uint16_t>(1 + below(aRandom, aSymbols));
            }
            return ksymbols(below(aRandom, 2) == 0 ? 1 : 3, ids, aIdSize);
        }
        return kblank();
    case 6:
    case 7: {
        const std::vector<Bytes> items = someexprs(aRandom, aSymbols, aIdSize);
        return klist(lists[below(aRandom, lists.size())], items);
    }
    case 8:
        return ktext(sometext(aRandom, 40));
    default:
        return below(aRandom, 2) == 0 ? kblank() : kend();
    }
}

Bytes somerecord(std::mt19937& aRandom, unsigned aSymbols, int aIdSize) {
    const int label =
        below(aRandom, 2) == 0 ? KNO_LABEL : static_cast<int>(below(aRandom, aSymbols + 1));
    const Bytes body = somebody(aRandom, aSymbols, aIdSize);
    // The bytes taken before the comment: one, the body, and two more for a label. A body of 100
    // bytes with a label uses 103 and leaves 24 for the comment.
    const std::size_t used = 1 + body.size() + (label == KNO_LABEL ? 0 : 2);
    std::string comment = below(aRandom, 2) == 0 ? std::string() : sometext(aRandom, 30);
    // The inner min keeps the subtraction from wrapping when the body alone exceeds the limit; the
    // comment is then empty. The outer one means that a comment is cut but not lengthened.
    comment.resize(std::min(comment.size(), KMAX_RECORD - std::min(used, KMAX_RECORD)));
    return record(body, label, comment, aIdSize);
}

} // namespace

Bytes randomimage(std::mt19937& aRandom) {
    const int idSize = below(aRandom, 8) == 0 ? 2 : 1;
    // Between 0 and 11 symbols; their names are drawn independently and can repeat.
    std::vector<std::string> symbols(below(aRandom, 12));
    for (std::string& each : symbols) {
        each = "S" + std::to_string(below(aRandom, 100000));
    }
    const auto count = static_cast<unsigned>(symbols.size());
    std::vector<Bytes> records(1 + below(aRandom, 40));
    for (Bytes& each : records) {
        each = somerecord(aRandom, count, idSize);
    }
    if (below(aRandom, 3) == 0) {
        Bytes body(1 + below(aRandom, 8));
        std::generate(body.begin(), body.end(), [&] { return anybyte(aRandom); });
        // Replaces a finished record and does not add one, so the number of records stays as
        // drawn.
        records[below(aRandom, static_cast<unsigned>(records.size()))] = record(body);
    }
    return buildimage(idSize, symbols, records);
}

} // namespace zeb
