/*
 * Assembles tapes as plain byte vectors, from the inside out: header makes the 17 header bytes,
 * framed puts a flag before and a checksum after some data, and tapblock or a tzx function wraps
 * the result as a block. A .tzx tape is tzxheader followed by such blocks, joined with cat.
 * Lengths are taken from the bytes wrapped, so a damaged tape has to be made on purpose, by a
 * spoiled checksum, an extra count, a hand-written block or a cut. tapefixtures puts the named
 * tapes together from these parts.
 */
#include "tapebuilder.h"

#include <stdexcept>

namespace zeb {

namespace {

std::uint8_t byte(std::size_t aValue) {
    return static_cast<std::uint8_t>(aValue & 0xFFU);
}

// Low byte first: 1000 (0x03E8) becomes E8 03. A larger value throws instead of losing its upper
// bits, so tapblock and tzxstandard refuse a framed block over 65535 bytes.
Bytes word(std::size_t aValue) {
    if (aValue > 0xFFFF) {
        throw std::invalid_argument("word over 65535");
    }
    return {byte(aValue), byte(aValue >> 8U)};
}

// Three bytes, low byte first, for the data lengths of blocks 0x11 and 0x14; bits above the 24th
// are dropped without an error.
Bytes triple(std::size_t aValue) {
    return {byte(aValue), byte(aValue >> 8U), byte(aValue >> 16U)};
}

Bytes text(std::string_view aText) {
    return {aText.begin(), aText.end()};
}

Bytes counted(std::string_view aText) {
    if (aText.size() > 255) {
        throw std::invalid_argument("counted text over 255 bytes");
    }
    return cat({{byte(aText.size())}, text(aText)});
}

// The ROM's timings: pilot pulse, two sync pulses, zero and one bits, pilot
// tone length (that of a data block), bits used in the last byte.
Bytes romtimings() {
    // Six words and a byte make 13 bytes. With the id, the pause word and the three-byte length, a
    // turbo block has 19 bytes before its data.
    return cat({word(2168), word(667), word(735), word(855), word(1710), word(3223), {8}});
}

} // namespace

Bytes header(std::uint8_t aType, std::string_view aName, std::uint16_t aLength,
             std::uint16_t aParam1, std::uint16_t aParam2) {
    if (aName.size() > 10) {
        throw std::invalid_argument("tape name over 10 bytes");
    }
    Bytes name = text(aName);
    name.resize(10, ' ');
    return cat({{aType}, name, word(aLength), word(aParam1), word(aParam2)});
}

Bytes codeheader(std::string_view aName, const Bytes& aData, std::uint16_t aStart) {
    return header(3, aName, static_cast<std::uint16_t>(aData.size()), aStart);
}

// The checksum is the XOR of the flag and the data, so XORing a whole intact block gives 0. For
// flag 0xFF and the single byte 0x42 it is 0xBD. Empty data gives two bytes, the flag twice.
Bytes framed(std::uint8_t aFlag, const Bytes& aData, std::uint8_t aSpoil) {
    std::uint8_t sum = aFlag;
    for (const std::uint8_t b : aData) {
        sum ^= b;
    }
    return cat({{aFlag}, aData, {static_cast<std::uint8_t>(sum ^ aSpoil)}});
}

Bytes tapblock(const Bytes& aFramed) {
    return cat({word(aFramed.size()), aFramed});
}

Bytes tzxheader(std::uint8_t aMajor, std::uint8_t aMinor) {
    return cat({text("ZXTape!"), {0x1A, aMajor, aMinor}});
}

Bytes tzxstandard(const Bytes& aFramed, std::uint16_t aPause) {
    return cat({{0x10}, word(aPause), word(aFramed.size()), aFramed});
}

Bytes tzxturbo(const Bytes& aFramed) {
    return cat({{0x11}, romtimings(), word(1000), triple(aFramed.size()), aFramed});
}

Bytes tzxpure(const Bytes& aFramed) {
    // The same bit timings as the turbo block, but no pilot or sync fields: 11 bytes, id included,
    // stand before the data.
    return cat({{0x14}, word(855), word(1710), {8}, word(1000), triple(aFramed.size()), aFramed});
}

Bytes tzxpause(std::uint16_t aMilliseconds) {
    return cat({{0x20}, word(aMilliseconds)});
}

Bytes tzxgroup(std::string_view aName) {
    return cat({{0x21}, counted(aName)});
}

Bytes tzxgroupend() {
    return {0x22};
}

Bytes tzxtext(std::string_view aText) {
    return cat({{0x30}, counted(aText)});
}

Bytes tzxarchive(const std::vector<std::pair<std::uint8_t, std::string>>& aEntries) {
    Bytes body{byte(aEntries.size())};
    for (const auto& [type, value] : aEntries) {
        body = cat({body, {type}, counted(value)});
    }
    return cat({{0x32}, word(body.size()), body});
}

Bytes tzxselect(const std::vector<std::pair<std::uint16_t, std::string>>& aEntries,
                std::size_t aExtra) {
    Bytes body{byte(aEntries.size())};
    for (const auto& [offset, description] : aEntries) {
        body = cat({body, word(offset), counted(description)});
    }
    // aExtra changes the length word alone; the body keeps its true size, so the word then points
    // past the last entry.
    return cat({{0x28}, word(body.size() + aExtra), body});
}

std::vector<std::pair<std::uint8_t, Bytes>> tzxkinds() {
    // The filler is 0x55 and not zero, so a length read from the wrong place comes out wrong
    // instead of passing as an empty count.
    const auto repeat = [](std::size_t aCount) { return Bytes(aCount, 0x55); };
    return {
        {0x10, cat({{0xE8, 0x03, 0x03, 0x00}, framed(0xFF, {0x42})})},
        {0x11, cat({repeat(15), {0x03, 0x00, 0x00}, framed(0xFF, {0x42})})},
        {0x12, repeat(4)},
        {0x13, cat({{0x03}, repeat(6)})},
        {0x14, cat({repeat(7), {0x03, 0x00, 0x00}, framed(0xFF, {0x42})})},
        {0x15, cat({repeat(5), {0x02, 0x01, 0x00}, repeat(0x102)})},
        {0x16, cat({{0x05, 0x00, 0x00, 0x00}, repeat(5)})},
        {0x17, cat({{0x05, 0x00, 0x00, 0x00}, repeat(5)})},
        {0x18, cat({{0x0A, 0x00, 0x00, 0x00}, repeat(10)})},
        {0x19, cat({{0x06, 0x01, 0x00, 0x00}, repeat(0x106)})},
        {0x20, {0xF4, 0x01}},
        {0x21, cat({{0x03}, repeat(3)})},
        {0x22, {}},
        {0x23, {0x02, 0x00}},
        {0x24, {0x05, 0x00}},
        {0x25, {}},
        {0x26, cat({{0x02, 0x00}, repeat(4)})},
        {0x27, {}},
        {0x28, cat({{0x03, 0x01}, repeat(0x103)})},
        {0x2A, {0x00, 0x00, 0x00, 0x00}},
        {0x2B, {0x01, 0x00, 0x00, 0x00, 0x01}},
        {0x30, cat({{0x04}, repeat(4)})},
        {0x31, cat({{0x05, 0x03}, repeat(3)})},
        {0x32, cat({{0x03, 0x00}, repeat(3)})},
        {0x33, cat({{0x02}, repeat(6)})},
        {0x34, repeat(8)},
        {0x35, cat({repeat(16), {0x02, 0x00, 0x00, 0x00}, repeat(2)})},
        {0x40, cat({{0x00, 0x03, 0x00, 0x00}, repeat(3)})},
        {0x5A, repeat(9)},
    };
}

Bytes basicloader() {
    // Each line: its number high byte first, its length, the tokens, ENTER.
    // A number is its digits and then 0x0E and its five-byte form.
    const Bytes number32767 = cat({text("32767"), {0x0E, 0x00, 0x00, 0xFF, 0x7F, 0x00}});
    const Bytes number32768 = cat({text("32768"), {0x0E, 0x00, 0x00, 0x00, 0x80, 0x00}});
    // The line takes 32 bytes: 1 for CLEAR, 11 for each number, 5 and 3 for the two statements
    // between and 1 for ENTER. With its four-byte prefix the program is 36 bytes long.
    const Bytes line = cat({{0xFD},
                            number32767,                 // CLEAR 32767
                            {':', 0xEF, '"', '"', 0xAF}, // : LOAD "" CODE
                            {':', 0xF9, 0xC0},
                            number32768, // : RANDOMIZE USR 32768
                            {0x0D}});
    return cat({{0x00, 0x0A}, word(line.size()), line});
}

Bytes sumcode() {
    return {0x21, 0x0E, 0x80, 0x06, 0x05, 0xAF, 0x86, 0x23, 0x10, 0xFC,
            0x32, 0x13, 0x80, 0xC9, 0x03, 0x01, 0x04, 0x01, 0x05, 0x00};
}

std::vector<TTapeFixture> tapefixtures(const Bytes& aFirst, const Bytes& aSecond) {
    const Bytes loader = basicloader();
    const Bytes code = sumcode();
    // Each file of the loader tape as its framed blocks.
    const std::vector<Bytes> loaderblocks = {
        framed(0x00, header(0, "loader", static_cast<std::uint16_t>(loader.size()), 10,
                            static_cast<std::uint16_t>(loader.size()))),
        framed(0xFF, loader),
        framed(0x00, codeheader("mcode", code, 0x8000)),
        framed(0xFF, code),
        framed(0x00, codeheader("sum", aFirst, 0x8000)),
        framed(0xFF, aFirst),
        framed(0x00, codeheader("messages", aSecond, 40000)),
        framed(0xFF, aSecond),
    };
    Bytes loadertap;
    Bytes loadertzx = tzxheader();
    for (const Bytes& block : loaderblocks) {
        loadertap = cat({loadertap, tapblock(block)});
        loadertzx = cat({loadertzx, tzxstandard(block)});
    }

    const Bytes firstheader = framed(0x00, codeheader("sum", aFirst, 0x8000));
    const Bytes firstdata = framed(0xFF, aFirst);
    const Bytes secondheader = framed(0x00, codeheader("messages", aSecond, 40000));
    const Bytes seconddata = framed(0xFF, aSecond);

    Bytes cut = cat({tapblock(firstheader), tapblock(firstdata)});
    // Keeps the whole header block, then the data block's length word and half of aFirst.size() in
    // bytes, the flag being the first of them. With a four-byte image that is 21 + 2 + 2 = 25
    // bytes, so 4 are left of a block of 8.
    cut.resize(tapblock(firstheader).size() + 2 + aFirst.size() / 2);
    Bytes cuttzx =
        cat({tzxheader(), tzxstandard(firstheader), tzxstandard(firstdata), tzxturbo(seconddata)});
    // Takes off the image with its flag and checksum (2), the three-byte length, and five bytes
    // more of the fixed part. That leaves 11 of the turbo block's 19 leading bytes.
    cuttzx.resize(cuttzx.size() - aSecond.size() - 2 - 3 - 5);

    Bytes kinds = tzxheader();
    for (const auto& [id, body] : tzxkinds()) {
        kinds = cat({kinds, {id}, body});
    }
    kinds = cat({kinds, tzxstandard(firstdata)});

    // Tests pick some of these by position, loader.tzx as element 1 and badsum.tap as element 5,
    // so a new tape belongs after those. In select.tzx, -1 & 0xFFFF is 65535, the 16-bit form of
    // one block back; a bare -1 would be a narrowing error inside the braces.
    return {
        {"loader.tap", loadertap},
        {"loader.tzx", loadertzx},
        {"headerless.tap", cat({tapblock(firstdata), tapblock(firstheader), tapblock(firstdata)})},
        {"turbo.tzx",
         cat({tzxheader(), tzxstandard(firstheader), tzxturbo(firstdata), tzxpure(seconddata)})},
        {"between.tzx",
         cat({tzxheader(), tzxtext("Two source images"),
              tzxarchive({{0x00, "Sources"}, {0x02, "korvel tests"}}), tzxgroup("sum"),
              tzxstandard(firstheader), tzxpause(500), tzxstandard(firstdata), tzxgroupend(),
              tzxtext("The second"), tzxstandard(secondheader), tzxstandard(seconddata)})},
        {"badsum.tap", cat({tapblock(firstheader), tapblock(framed(0xFF, aFirst, 0x5A)),
                            tapblock(framed(0x00, codeheader("messages", aSecond, 40000), 0x01)),
                            tapblock(seconddata)})},
        {"cut.tap", cut},
        {"cut.tzx", cuttzx},
        {"pastend.tzx", cat({tzxheader(),
                             tzxstandard(firstheader),
                             tzxstandard(firstdata),
                             {0x32},
                             word(5000),
                             {0x01, 0x00, 0x03},
                             text("abc")})},
        {"unknown.tzx", cat({tzxheader(),
                             tzxstandard(firstheader),
                             tzxstandard(firstdata),
                             {0x29, 0x00, 0x00},
                             tzxstandard(seconddata)})},
        {"revision.tzx", cat({tzxheader(2, 0), tzxstandard(firstdata)})},
        {"kinds.tzx", kinds},
        {"select.tzx", cat({tzxheader(), tzxstandard(firstheader),
                            tzxselect({{1, "sum"}, {2, "the rest"}}, 3), tzxstandard(firstdata),
                            tzxselect({{-1 & 0xFFFF, "back"}}), tzxstandard(seconddata)})},
    };
}

} // namespace zeb
