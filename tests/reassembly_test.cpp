// A real assembler as judge. An image holding every instruction that pasmo can
// assemble back into its own bytes, with operands in every notation, is listed
// by korvel; pasmo must turn that listing into exactly the machine code that
// the image encodes. The expected bytes are computed here from the prefix
// combination, the opcode and the operand values put into each record, never
// from korvel's output.
//
// Left out, by group:
// - pasmo has no form for them: ED 70 "in t,(c)", ED 71 "out (c),0", and the
//   DD CB / FD CB rotate, shift, res and set entries that copy the result into
//   a register (register field other than 6); the expression operators & ! @
//   and the unary > and <, which pasmo lacks or reads otherwise.
// - Not instructions: the ED entries listed with a leading "!", the prefix
//   markers (*cb* *ix* *ed* *iy* *ix*cb* *iy*cb*), and the byte dumps of
//   unknown line kinds.
// - ED 63 and ED 6B (ld (nn),hl and ld hl,(nn)): pasmo assembles their text to
//   the shorter 22 and 2A.
// - DD CB / FD CB bit entries with a register field other than 6: they share
//   the text of field 6, so their own bytes cannot come back.
// - DD / FD entries that fall back to the unprefixed text: the listing does not
//   show the prefix.
#include "imagebuilder.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zeb::Bytes;
using zeb::expr;
using zeb::ochar;
using zeb::odec;
using zeb::ohex;

constexpr int W = 2; // two-byte ids: symbol operands can then carry binary numbers

// --- Which instructions, and what operand each takes --------------------------

enum TShape { KNONE, KBYTE, KWORD, KREL, KDISP, KDISPBYTE, KLEFTOUT };

constexpr const char* KNO_FORM = "pasmo has no form for it";
constexpr const char* KNOT_INSTRUCTION = "not an instruction";
constexpr const char* KSHORTER = "assembled to a shorter encoding";
constexpr const char* KSHARED_BIT = "bit text shared with register field 6";
constexpr const char* KFALLBACK = "index entry falls back to the unprefixed text";

struct TClass {
    TShape iShape;
    const char* iWhy; // the group of a left-out entry
};

constexpr unsigned ufield(unsigned op) {
    return op >> 6U;
}
constexpr unsigned vfield(unsigned op) {
    return (op >> 3U) & 7U;
}
constexpr unsigned wfield(unsigned op) {
    return op & 7U;
}

TClass unprefixed(unsigned op) {
    const unsigned u = ufield(op);
    const unsigned v = vfield(op);
    const unsigned w = wfield(op);
    if (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD) {
        return {KLEFTOUT, KNOT_INSTRUCTION};
    }
    if (u == 0) {
        if (w == 0) {
            return {v >= 2 ? KREL : KNONE, nullptr};
        }
        if (w == 1) {
            return {v % 2 == 0 ? KWORD : KNONE, nullptr};
        }
        if (w == 2) {
            return {v >= 4 ? KWORD : KNONE, nullptr};
        }
        return {w == 6 ? KBYTE : KNONE, nullptr};
    }
    if (u == 3) {
        if (w == 2 || w == 4 || op == 0xC3 || op == 0xCD) {
            return {KWORD, nullptr};
        }
        if (w == 6 || op == 0xD3 || op == 0xDB) {
            return {KBYTE, nullptr};
        }
    }
    return {KNONE, nullptr};
}

TClass extended(unsigned op) {
    const unsigned u = ufield(op);
    const unsigned v = vfield(op);
    const unsigned w = wfield(op);
    if (u == 2 && v >= 4 && w <= 3) {
        return {KNONE, nullptr}; // block transfer, search, input and output
    }
    if (u != 1) {
        return {KLEFTOUT, KNOT_INSTRUCTION};
    }
    switch (w) {
    case 0:
    case 1:
        return v == 6 ? TClass{KLEFTOUT, KNO_FORM} : TClass{KNONE, nullptr};
    case 2:
        return {KNONE, nullptr};
    case 3:
        if (op == 0x63 || op == 0x6B) {
            return {KLEFTOUT, KSHORTER};
        }
        return {KWORD, nullptr};
    case 4:
        return v == 0 ? TClass{KNONE, nullptr} : TClass{KLEFTOUT, KNOT_INSTRUCTION};
    case 5:
        return v <= 1 ? TClass{KNONE, nullptr} : TClass{KLEFTOUT, KNOT_INSTRUCTION};
    case 6:
        return v == 0 || v == 2 || v == 3 ? TClass{KNONE, nullptr}
                                          : TClass{KLEFTOUT, KNOT_INSTRUCTION};
    default:
        return v <= 5 ? TClass{KNONE, nullptr} : TClass{KLEFTOUT, KNOT_INSTRUCTION};
    }
}

// DD and FD: the unprefixed instructions that name hl, h, l or (hl).
TClass indexed(unsigned op) {
    const unsigned u = ufield(op);
    const unsigned v = vfield(op);
    const unsigned w = wfield(op);
    auto hlreg = [](unsigned r) { return r >= 4 && r <= 6; }; // h, l, (hl)
    if (op == 0xCB) {
        return {KLEFTOUT, KNOT_INSTRUCTION};
    }
    bool uses = false;
    bool memory = false;
    if (u == 0) {
        uses = op == 0x09 || op == 0x19 || op == 0x29 || op == 0x39 || op == 0x21 || op == 0x22 ||
               op == 0x2A || op == 0x23 || op == 0x2B || (w >= 4 && w <= 6 && hlreg(v));
        memory = op == 0x34 || op == 0x35 || op == 0x36;
    } else if (u == 1) {
        uses = op != 0x76 && (hlreg(v) || hlreg(w));
        memory = v == 6 || w == 6;
    } else if (u == 2) {
        uses = hlreg(w);
        memory = w == 6;
    } else {
        uses = op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 || op == 0xF9;
    }
    if (!uses) {
        return {KLEFTOUT, KFALLBACK};
    }
    if (op == 0x36) {
        return {KDISPBYTE, nullptr};
    }
    if (memory) {
        return {KDISP, nullptr};
    }
    if (op == 0x21 || op == 0x22 || op == 0x2A) {
        return {KWORD, nullptr};
    }
    if (op == 0x26 || op == 0x2E) {
        return {KBYTE, nullptr};
    }
    return {KNONE, nullptr};
}

TClass indexedbit(unsigned op) {
    if (wfield(op) == 6) {
        return {KDISP, nullptr};
    }
    return {KLEFTOUT, ufield(op) == 1 ? KSHARED_BIT : KNO_FORM};
}

TClass classify(unsigned aPrefix, unsigned op) {
    switch (aPrefix) {
    case 0:
        return unprefixed(op);
    case 1:
        return extended(op);
    case 2:
        return {KNONE, nullptr};
    case 4:
    case 8:
        return indexed(op);
    default: // 6 and 10
        return indexedbit(op);
    }
}

// The prefix bytes in front of the opcode (DD CB and FD CB put the
// displacement between them and the opcode).
Bytes prefixbytes(unsigned aPrefix) {
    switch (aPrefix) {
    case 1:
        return {0xED};
    case 2:
        return {0xCB};
    case 4:
        return {0xFD};
    case 8:
        return {0xDD};
    case 6:
        return {0xFD, 0xCB};
    case 10:
        return {0xDD, 0xCB};
    default:
        return {};
    }
}

// --- The program being built --------------------------------------------------

struct TValue {
    Bytes iExpr;
    int iValue;
};

struct TProgram {
    std::vector<std::string> iSymbols;
    std::map<std::uint16_t, int> iValues; // symbol id to its value
    std::vector<Bytes> iRecords;
    Bytes iCode;
    int iPc = 0x8000;
    std::uint16_t iLastLabel = 0;
    std::vector<std::size_t> iRecordOfByte; // for each code byte, its record
};

std::uint16_t addsymbol(TProgram* aProgram, const std::string& aName, int aValue) {
    aProgram->iSymbols.push_back(aName);
    const auto id = static_cast<std::uint16_t>(aProgram->iSymbols.size());
    aProgram->iValues[id] = aValue;
    return id;
}

void emit(TProgram* aProgram, const Bytes& aRecord, const Bytes& aCode) {
    aProgram->iRecords.push_back(aRecord);
    for (const std::uint8_t each : aCode) {
        aProgram->iCode.push_back(each);
        aProgram->iRecordOfByte.push_back(aProgram->iRecords.size() - 1);
    }
    aProgram->iPc += static_cast<int>(aCode.size());
}

zeb::TOperand sym(std::uint16_t aId) {
    return zeb::osym(aId, W);
}
// An id from 0xFF00 up is listed as the binary number of its low byte.
zeb::TOperand bin(int aValue) {
    return zeb::osym(static_cast<std::uint16_t>(0xFF00 | aValue), W);
}
std::uint16_t u16(int aValue) {
    return static_cast<std::uint16_t>(aValue);
}

// The symbols the operands use, defined by equ lines.
struct TSymbols {
    std::uint16_t iBval; // a byte
    std::uint16_t iWval; // a word
    std::uint16_t iOfs;  // a displacement
};

// Byte operands, by notation; k chooses the notation and varies the value.
TValue byteoperand(const TSymbols& aSym, const TProgram& aProgram, int k) {
    const int n = (k * 37 + 11) & 0x7F;
    switch (k % 14) {
    case 0:
        return {expr(odec(u16(n))), n};
    case 1:
        return {expr(ohex(u16(n + 128))), n + 128};
    case 2:
        return {expr(bin(n)), n};
    case 3: {
        const int c = 'A' + k % 26;
        return {expr(ochar(static_cast<std::uint8_t>(c))), c};
    }
    case 4:
        return {expr(sym(aSym.iBval)), aProgram.iValues.at(aSym.iBval)};
    case 5:
        return {expr(odec(u16(n)), '+', ohex(3)), n + 3};
    case 6:
        return {expr(ohex(u16(n + 100)), '-', odec(u16(n))), 100};
    case 7:
        return {expr(odec(u16(n % 16)), '*', odec(15)), (n % 16) * 15};
    case 8:
        return {expr(odec(u16(n + 200)), '/', odec(3)), (n + 200) / 3};
    case 9:
        return {expr(sym(aSym.iBval), '+', odec(u16(n % 32))),
                aProgram.iValues.at(aSym.iBval) + n % 32};
    case 10:
        return {expr('-', odec(u16(n + 1))), (256 - (n + 1)) & 0xFF};
    case 11:
        return {zeb::estr(std::string(1, static_cast<char>('a' + k % 26))), 'a' + k % 26};
    case 12:
        return {expr(ochar('0'), '+', odec(u16(k % 10))), '0' + k % 10};
    default:
        return {expr(bin(n), '*', odec(2)), n * 2};
    }
}

TValue wordoperand(const TSymbols& aSym, const TProgram& aProgram, int k) {
    const int n = (k * 2719 + 577) & 0xFFFF;
    const std::uint16_t label = aProgram.iLastLabel;
    const int labelValue = label != 0 ? aProgram.iValues.at(label) : aProgram.iPc;
    switch (k % 12) {
    case 0:
        return {expr(odec(u16(n))), n};
    case 1:
        return {expr(ohex(u16(n))), n};
    case 2:
        return {expr(ohex(u16(n & 0xFF))), n & 0xFF};
    case 3:
        return {expr(bin(n & 0xFF)), n & 0xFF};
    case 4:
        return {expr(sym(aSym.iWval)), aProgram.iValues.at(aSym.iWval)};
    case 5:
        return {expr(sym(label)), labelValue}; // id 0 before the first label: $
    case 6:
        return {expr(sym(0)), aProgram.iPc};
    case 7:
        return {expr(sym(0), '+', odec(u16(k % 50))), aProgram.iPc + k % 50};
    case 8:
        return {expr(sym(label), '-', ohex(u16(k % 40))), labelValue - k % 40};
    case 9:
        return {expr(odec(u16(k % 200)), '*', odec(300)), (k % 200) * 300};
    case 10:
        return {expr(ohex(u16(n)), '/', odec(7)), n / 7};
    default:
        return {expr(ochar(static_cast<std::uint8_t>('a' + k % 26))), 'a' + k % 26};
    }
}

// A relative jump target; the value is the offset byte, from the address
// after the two-byte instruction.
TValue reloperand(const TProgram& aProgram, int k) {
    const int pc = aProgram.iPc;
    const std::uint16_t label = aProgram.iLastLabel;
    switch (k % 5) {
    case 0:
        return {expr(zeb::osym(0, W), '+', odec(u16(2 + k % 100))), k % 100};
    case 1:
        return {expr(zeb::osym(0, W), '-', odec(u16(k % 100))), -(k % 100) - 2};
    case 2:
        return {expr(zeb::osym(0, W), '+', ohex(u16(2 + k % 120))), k % 120};
    case 3:
        if (label != 0 && aProgram.iValues.at(label) - (pc + 2) >= -128) {
            return {expr(sym(label)), aProgram.iValues.at(label) - (pc + 2)};
        }
        [[fallthrough]];
    default:
        return {expr(zeb::osym(0, W)), -2};
    }
}

TValue dispoperand(const TSymbols& aSym, const TProgram& aProgram, int k) {
    const int d = (k * 53 + 5) % 128;
    const int ofs = aProgram.iValues.at(aSym.iOfs);
    switch (k % 10) {
    case 0:
        return {expr(odec(u16(d))), d};
    case 1:
        return {expr('-', odec(u16(d + 1))), -(d + 1)};
    case 2:
        return {expr(ohex(u16(d))), d};
    case 3:
        return {expr(sym(aSym.iOfs)), ofs};
    case 4:
        return {expr('-', sym(aSym.iOfs)), -ofs};
    case 5:
        return {expr(odec(u16(d % 11)), '*', odec(11)), (d % 11) * 11};
    case 6:
        // pasmo reads "(ix+a-b)" only where a-b is not negative.
        return {expr(odec(30), '-', odec(u16(d % 20))), 30 - d % 20};
    case 7:
        return {expr(bin(d)), d};
    case 8:
        return {expr(ochar('0')), '0'};
    default: // the extremes
        if (k % 20 < 10) {
            return {expr(odec(127)), 127};
        }
        return {expr('-', odec(128)), -128};
    }
}

std::uint8_t lowbyte(int aValue) {
    return static_cast<std::uint8_t>(aValue & 0xFF);
}

// Builds one instruction record and its expected machine code.
void addinstruction(TProgram* aProgram, const TSymbols& aSym, unsigned aPrefix, unsigned op,
                    TShape aShape, int k) {
    const auto opcode = static_cast<std::uint8_t>(op);
    Bytes body;
    Bytes code = prefixbytes(aPrefix);
    switch (aShape) {
    case KNONE:
        body = zeb::kinstr(aPrefix, opcode);
        code.push_back(opcode);
        break;
    case KBYTE: {
        const TValue value = byteoperand(aSym, *aProgram, k);
        body = zeb::kinstr(aPrefix, opcode, value.iExpr);
        code.push_back(opcode);
        code.push_back(lowbyte(value.iValue));
        break;
    }
    case KWORD: {
        // Kind 6 for the word operands, listed as kind 4 is.
        const TValue value = wordoperand(aSym, *aProgram, k);
        body = zeb::kinstr(aPrefix, opcode, value.iExpr);
        body[0] = static_cast<std::uint8_t>((body[0] & 0xF0U) | 6U);
        code.push_back(opcode);
        code.push_back(lowbyte(value.iValue));
        code.push_back(lowbyte(value.iValue >> 8));
        break;
    }
    case KREL: {
        const TValue value = reloperand(*aProgram, k);
        body = zeb::kinstr(aPrefix, opcode, value.iExpr);
        code.push_back(opcode);
        code.push_back(lowbyte(value.iValue));
        break;
    }
    case KDISP:
    case KDISPBYTE: {
        const TValue disp = dispoperand(aSym, *aProgram, k);
        if (aShape == KDISP) {
            body = zeb::kindexed(aPrefix, opcode, disp.iExpr);
        } else {
            const TValue value = byteoperand(aSym, *aProgram, k + 5);
            body = zeb::kindexed(aPrefix, opcode, disp.iExpr, value.iExpr);
            code.push_back(opcode);
            code.push_back(lowbyte(disp.iValue));
            code.push_back(lowbyte(value.iValue));
            break;
        }
        if (aPrefix == 6 || aPrefix == 10) {
            code.push_back(lowbyte(disp.iValue));
            code.push_back(opcode);
        } else {
            code.push_back(opcode);
            code.push_back(lowbyte(disp.iValue));
        }
        break;
    }
    case KLEFTOUT:
        return;
    }
    // A label on every sixth instruction, a comment on every seventh.
    int label = zeb::KNO_LABEL;
    if (k % 6 == 0) {
        const std::string name = "L" + std::to_string(k / 6);
        label = addsymbol(aProgram, name, aProgram->iPc);
        aProgram->iLastLabel = static_cast<std::uint16_t>(label);
    }
    const std::string comment = k % 7 == 0 ? "instruction " + std::to_string(k) : "";
    emit(aProgram, zeb::record(body, label, comment, W), code);
}

Bytes stringbytes(std::string_view aText) {
    return {aText.begin(), aText.end()};
}

void adddata(TProgram* aProgram, const TSymbols& aSym) {
    using zeb::edqstr;
    using zeb::estr;
    using zeb::klist;
    using zeb::record;
    emit(aProgram, record(zeb::kblank(), zeb::KNO_LABEL, "data follows", W), {});
    emit(aProgram, record(zeb::kblank(), zeb::KNO_LABEL, {}, W), {});
    const std::uint16_t table = addsymbol(aProgram, "TABLE", aProgram->iPc);
    emit(aProgram, record(zeb::kblank(), table, {}, W), {}); // a label alone
    emit(aProgram,
         record(klist(5, {estr("Hello"), expr(ochar(0x0D)), expr(odec(10)), expr(ohex(0))}),
                zeb::KNO_LABEL, "text and control bytes", W),
         zeb::cat({stringbytes("Hello"), {0x0D, 0x0A, 0x00}}));
    emit(
        aProgram,
        record(klist(5, {edqstr("World"), estr("it's"), edqstr("A\rB\"C")}), zeb::KNO_LABEL, {}, W),
        stringbytes("Worldit'sA\rB\"C"));
    emit(aProgram,
         record(klist(5, {estr("\x01\x02"), expr(bin(0xA5)), expr(ochar('z')),
                          expr(sym(aSym.iBval), '*', odec(2)), expr('-', odec(1))}),
                zeb::KNO_LABEL, {}, W),
         {0x01, 0x02, 0xA5, 'z', lowbyte(aProgram->iValues.at(aSym.iBval) * 2), 0xFF});
    const int tableValue = aProgram->iValues.at(table);
    const int wval = aProgram->iValues.at(aSym.iWval);
    emit(aProgram,
         record(
             klist(7, {expr(sym(table)), expr(sym(table), '+', odec(5)), expr(ohex(0xBEEF)),
                       expr(odec(65535)), expr(sym(aSym.iWval), '/', odec(16)), expr(ochar('Q'))}),
             zeb::KNO_LABEL, "words", W),
         {lowbyte(tableValue), lowbyte(tableValue >> 8), lowbyte(tableValue + 5),
          lowbyte((tableValue + 5) >> 8), 0xEF, 0xBE, 0xFF, 0xFF, lowbyte(wval / 16),
          lowbyte((wval / 16) >> 8), 'Q', 0x00});
    const std::uint16_t buffer = addsymbol(aProgram, "BUFFER", aProgram->iPc);
    emit(aProgram, record(klist(11, {expr(odec(4))}), buffer, {}, W), Bytes(4, 0));
    emit(aProgram, record(klist(11, {expr(ohex(3)), expr(ochar('*'))}), zeb::KNO_LABEL, {}, W),
         Bytes(3, '*'));
    emit(aProgram, record(klist(5, {expr(sym(buffer), '-', sym(table))}), zeb::KNO_LABEL, {}, W),
         {lowbyte(aProgram->iValues.at(buffer) - tableValue)});
    emit(aProgram, record(zeb::ktext(";\ta text line, kept as it stands"), zeb::KNO_LABEL, {}, W),
         {});
    emit(aProgram, record(zeb::kend(), zeb::KNO_LABEL, "the end", W), {});
}

TProgram buildprogram(std::size_t* aInstructions) {
    TProgram program;
    emit(&program, zeb::record(zeb::klist(9, {expr(ohex(0x8000))}), zeb::KNO_LABEL, "start", W),
         {});
    TSymbols symbols{};
    symbols.iBval = addsymbol(&program, "BVAL", 0x5A);
    emit(&program, zeb::record(zeb::klist(13, {expr(bin(0x5A))}), symbols.iBval, {}, W), {});
    symbols.iWval = addsymbol(&program, "WVAL", 0x4321);
    emit(&program, zeb::record(zeb::klist(13, {expr(ohex(0x4321))}), symbols.iWval, {}, W), {});
    symbols.iOfs = addsymbol(&program, "OFS", 7);
    emit(&program,
         zeb::record(zeb::klist(13, {expr(odec(3), '+', odec(4))}), symbols.iOfs, "a displacement",
                     W),
         {});
    // pasmo knows neither directive: the listing keeps them, the edits drop them.
    emit(&program,
         zeb::record(zeb::ksymbols(1, {symbols.iBval, symbols.iWval}, W), zeb::KNO_LABEL, {}, W),
         {});
    emit(&program, zeb::record(zeb::ksymbols(3, {symbols.iOfs}, W), zeb::KNO_LABEL, {}, W), {});

    int k = 0;
    for (const unsigned prefix : {0U, 1U, 2U, 8U, 4U, 10U, 6U}) {
        for (unsigned op = 0; op < 256; ++op) {
            const TClass what = classify(prefix, op);
            if (what.iShape == KLEFTOUT) {
                continue;
            }
            addinstruction(&program, symbols, prefix, op, what.iShape, k);
            ++k;
        }
    }
    *aInstructions = static_cast<std::size_t>(k);
    adddata(&program, symbols);
    return program;
}

// --- The only changes between korvel's listing and pasmo's input --------------

struct TEdit {
    const char* iWhy;
    std::regex iPattern;
    const char* iReplacement; // null drops the line
};

const std::vector<TEdit>& edits() {
    static const std::vector<TEdit> table{
        {"pasmo has no ent and ext directives", std::regex("^[^\t;]*\t(ent|ext)\t.*$"), nullptr},
        {"pasmo reads escapes inside double quotes", std::regex("\"([^\"]*)\""), "'$1'"},
        {"pasmo names the index register halves ixh ixl iyh iyl",
         std::regex("([\t,])([xy][hl])(?=$|[,\t])"), "$1i$2"},
    };
    return table;
}

std::vector<std::string> splitlines(const std::string& aText) {
    std::vector<std::string> lines;
    std::istringstream in(aText);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string forpasmo(const std::vector<std::string>& aLines) {
    std::string out;
    for (std::string line : aLines) {
        bool drop = false;
        for (const TEdit& edit : edits()) {
            if (edit.iReplacement == nullptr) {
                drop = drop || std::regex_match(line, edit.iPattern);
            } else {
                line = std::regex_replace(line, edit.iPattern, edit.iReplacement);
            }
        }
        if (!drop) {
            out += line + "\n";
        }
    }
    return out;
}

using zeb::writefile;

TEST(Reassembly, PasmoTurnsTheListingBackIntoTheImagesCode) {
    const std::string pasmo = zeb::findprogram("pasmo");
    ASSERT_FALSE(pasmo.empty()) << "pasmo not found on PATH: install the Debian package pasmo";

    std::size_t instructions = 0;
    const TProgram program = buildprogram(&instructions);
    const Bytes image = zeb::buildimage(W, program.iSymbols, program.iRecords);
    const zeb::TScratchDir scratch("korvel-reassembly");
    const fs::path& dir = scratch.iPath;
    writefile(dir / "all.zeb", image);

    const zeb::TRun listed = zeb::runprogram({KORVEL_PROGRAM, (dir / "all.zeb").string()});
    ASSERT_EQ(listed.iStatus, 0) << listed.iErr;
    const std::vector<std::string> lines = splitlines(listed.iOut);
    ASSERT_EQ(lines.size(), program.iRecords.size());

    writefile(dir / "all.asm", forpasmo(lines));
    const zeb::TRun assembled =
        zeb::runprogram({pasmo, "--bin", (dir / "all.asm").string(), (dir / "all.bin").string()});
    ASSERT_EQ(assembled.iStatus, 0) << assembled.iOut << assembled.iErr;
    const std::string binary = zeb::readfile(dir / "all.bin");
    const Bytes code(binary.begin(), binary.end());

    std::size_t at = 0;
    while (at < code.size() && at < program.iCode.size() && code[at] == program.iCode[at]) {
        ++at;
    }
    if (at < program.iCode.size()) {
        ADD_FAILURE() << "first difference at byte " << at << ", in the line \""
                      << lines[program.iRecordOfByte[at]] << "\"";
    }
    EXPECT_EQ(code.size(), program.iCode.size());
    // 252 unprefixed, 56 ED, 256 CB, 85 for each of DD and FD, 32 for each of
    // DD CB and FD CB.
    EXPECT_EQ(instructions, 252U + 56U + 256U + 2 * 85U + 2 * 32U);
    std::printf("%zu instructions in %zu records re-assembled to %zu bytes\n", instructions,
                program.iRecords.size(), program.iCode.size());
}

} // namespace
