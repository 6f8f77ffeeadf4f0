/*
 * Runs the encoder and the listing in process for tests, and draws random images meant to survive
 * a trip through both. canonicalimage calls drawimage again and again until the listing completes
 * and atcut finds no overlong operand column. drawimage works in stages that cannot change places:
 * it draws records whose names are still text, gives the names ids in order of first use, picks
 * one id width for the whole image, and only then writes bytes. The randomness comes from the
 * caller's generator, which is passed along by reference and moves on with each draw.
 */
#include "encode_support.h"

#include "encodepass.h"

#include "expresion.h"
#include "image.h"
#include "imagecheck.h"
#include "instrtable.h"
#include "lineparser.h"
#include "listout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>

namespace zebtest {

using zeb::Bytes;

// Without aLike the options keep an empty span. The image is copied out only on KENCODE_OK, so
// iImage is empty after a failure while iEncoded still holds the diagnostics.
TEncodeRun encodetext(std::string_view aText, bool aEdit, const Bytes* aLike) {
    TEncodeOptions options{aEdit, {}};
    if (aLike != nullptr) {
        options.iLike = {aLike->data(), aLike->size()};
    }
    TEncodeRun run{};
    run.iResult = encodelisting({aText.data(), aText.size()}, options, &run.iEncoded);
    if (run.iResult == KENCODE_OK) {
        const std::span<const std::uint8_t> image = run.iEncoded.iImage.bytes();
        run.iImage.assign(image.begin(), image.end());
    }
    return run;
}

std::string listing(const Bytes& aImage) {
    const TListing listed = listimage(aImage);
    return listed.iResult == 0 ? listed.iText : std::string();
}

std::vector<TRecordView> records(const Bytes& aImage) {
    std::vector<TRecordView> out;
    // The source is opened over a copy, so the caller's image stays as it is whatever opening or
    // parsing writes. The copy must live as long as mSource, which reads from it.
    Bytes copy = aImage;
    TMem mSource;
    TMem mSymbol;
    if (opensource(copy.data(), static_cast<std::uint32_t>(copy.size()), &mSource, &mSymbol) != 0) {
        return out;
    }
    outcapture(nullptr);
    while (meof(&mSource) == 0) {
        // A record is stored backwards: iPtr stands on its size byte and the rest lies at lower
        // addresses. The low seven bits count the size byte too, so a size of 3 takes first[0],
        // first[-1] and first[-2]. This has to be read before parseline moves the reader on.
        const std::uint8_t* first = mSource.iPtr;
        TRecordView view;
        for (unsigned i = 0; i < (first[0] & 0x7FU); ++i) {
            view.iBytes.push_back(*(first - i));
        }
        // Dropping what is pending before each parse leaves outpending with this record's text
        // alone. A record that fails to parse ends the loop and is left out, but those before it
        // are still returned.
        outdrop();
        if (parseline(&mSource, &mSymbol) != 0) {
            break;
        }
        view.iText = std::string(outpending());
        out.push_back(view);
    }
    outdrop();
    return out;
}

std::string messages(const TEncoded& aEncoded) {
    std::string out;
    for (const TDiagnostic& each : aEncoded.iDiagnostics) {
        out += std::to_string(each.iLine) + ":" + std::to_string(each.iColumn) +
               (each.iSeverity == KDIAG_ERROR     ? ": error: "
                : each.iSeverity == KDIAG_WARNING ? ": warning: "
                                                  : ": note: ") +
               each.iText + "\n";
    }
    return out;
}

namespace {

// The distribution's upper end is inclusive, hence the - 1. aBound must be at least 1, since 0 - 1
// wraps to the largest unsigned value.
unsigned below(std::mt19937& aRandom, unsigned aBound) {
    return std::uniform_int_distribution<unsigned>(0, aBound - 1)(aRandom);
}

bool chance(std::mt19937& aRandom, unsigned aIn) {
    return below(aRandom, aIn) == 0;
}

// --- Instruction forms ---------------------------------------------------------

struct TForm {
    // Goes into the upper four bits of the kind byte, so it has to stay below 16; the largest one
    // used is 10.
    unsigned iPrefix;
    unsigned iOpcode;
    int iPlaceholders;
    bool iDisplacement; // the first placeholder stands in "(ix%s" or "(iy%s"
    bool iWide;         // a 16-bit operand: kind 6
};

// The Z80's instructions with a 16-bit operand nn, as a table of their own.
bool wideoperand(unsigned aPrefix, unsigned aOpcode) {
    static const std::array<std::uint8_t, 26> main = {
        0x01, 0x11, 0x21, 0x31, 0x22, 0x2A, 0x32, 0x3A, 0xC2, 0xCA, 0xD2, 0xDA, 0xE2,
        0xEA, 0xF2, 0xFA, 0xC3, 0xC4, 0xCC, 0xD4, 0xDC, 0xE4, 0xEC, 0xF4, 0xFC, 0xCD};
    static const std::array<std::uint8_t, 8> ed = {0x43, 0x4B, 0x53, 0x5B, 0x63, 0x6B, 0x73, 0x7B};
    static const std::array<std::uint8_t, 3> index = {0x21, 0x22, 0x2A};
    const auto has = [&](const auto& aSet) {
        return std::find(aSet.begin(), aSet.end(), aOpcode) != aSet.end();
    };
    switch (aPrefix) {
    case 0:
        return has(main);
    case 1:
        return has(ed);
    // Both index prefixes take the same three opcodes. The CB prefixes 2, 6 and 10 reach the
    // default, as no Z80 instruction behind them has a 16-bit operand.
    case 4:
    case 8:
        return has(index);
    default:
        return false;
    }
}

// One pair for each instruction text: the unprefixed one, else the lowest
// opcode, but among DD CB and FD CB the one of register field 6.
const std::vector<TForm>& canonicalforms() {
    // Built once, on the first call, and shared by later ones. The forms come out sorted by text,
    // because they are read from a map keyed by it.
    static const std::vector<TForm> forms = [] {
        struct TBest {
            unsigned iPrefix;
            unsigned iOpcode;
        };
        std::map<std::string, TBest> best;
        // The order decides which pair is kept: the first to produce a text holds it, so prefix 0
        // goes first and opcodes rise.
        for (const unsigned prefix : {0U, 1U, 2U, 4U, 8U, 6U, 10U}) {
            for (unsigned opcode = 0; opcode < 256; ++opcode) {
                char text[68];
                instrtostr(prefix, opcode, text, sizeof text);
                const auto found = best.find(text);
                if (found == best.end()) {
                    best.emplace(text, TBest{prefix, opcode});
                    continue;
                }
                TBest& held = found->second;
                const bool indexcb = prefix == 6 || prefix == 10;
                // The low three opcode bits are the register field. Where 0x40 to 0x47 share a
                // text, 0x40 is held first, 0x46 replaces it and 0x47 changes nothing.
                if (held.iPrefix == prefix && indexcb && (opcode & 7U) == 6) {
                    held.iOpcode = opcode;
                } else if (held.iPrefix != 0 && prefix == 0) {
                    held = TBest{prefix, opcode};
                }
            }
        }
        std::vector<TForm> out;
        for (const auto& [text, pair] : best) {
            int placeholders = 0;
            for (std::size_t at = text.find("%s"); at != std::string::npos;
                 at = text.find("%s", at + 2)) {
                ++placeholders;
            }
            const bool displacement =
                text.find("(ix%s") != std::string::npos || text.find("(iy%s") != std::string::npos;
            out.push_back({pair.iPrefix, pair.iOpcode, placeholders, displacement,
                           placeholders == 1 && wideoperand(pair.iPrefix, pair.iOpcode)});
        }
        // A change in the instruction charts stops the tests here instead of quietly changing
        // which forms the random images cover.
        if (out.size() != 1148) {
            throw std::logic_error("the charts no longer list as 1148 texts");
        }
        return out;
    }();
    return forms;
}

// --- Operands, before their symbols have ids ---------------------------------------

constexpr int KN_PLAIN = 0;
constexpr int KN_DOLLAR = 1;
constexpr int KN_MISSING = 2;
// An id from 0xFF00 to 0xFFFF that stands for no table entry: its low byte is the value, so 0xFF05
// lists as %00000101.
constexpr int KN_BINARY = 3;

// A name stays in this form until drawimage has seen them all, as its id depends on what was used
// before it. iText counts only for KN_PLAIN and iBinary only for KN_BINARY.
struct TName {
    int iKind;
    std::string iText;
    std::uint16_t iBinary;
};

// Type 0 is a character, 1 a symbol, 2 a decimal and 3 a hexadecimal number. A symbol uses iName
// and ignores iValue; the others do the reverse.
struct TOp {
    int iType; // 0 to 3
    std::uint16_t iValue;
    TName iName;
};

// With iString set only iStringType and iBytes count. Otherwise iLeft is in use, at most one of
// iUnary and iOp is non-zero, and iRight counts only when iOp is.
struct TEx {
    bool iString;
    unsigned iStringType; // 4 or 6
    std::string iBytes;
    int iUnary; // 0, or 1 to 3 for > - <
    int iOp;    // 0, or 1 to 7 for + - * / & ! @
    TOp iLeft;
    TOp iRight;
};

// State shared by the draws of one image. iBinary is set by somename and not cleared again, so
// that drawimage can read it once the records are complete.
struct TGen {
    std::mt19937& iRandom;
    bool iPersonal;
    std::vector<std::string> iPool; // names to draw from
    bool iBinary;                   // an operand only two-byte ids carry
};

// One draw in 16 each gives "$", the missing symbol and, for operands only, a binary id; labels
// and name lists fall through to a plain name there. The pool must not be empty.
TName somename(TGen* g, bool aOperand) {
    switch (below(g->iRandom, 16)) {
    case 0:
        return {KN_DOLLAR, {}, 0};
    case 1:
        return {KN_MISSING, {}, 0};
    case 2:
        if (aOperand) {
            g->iBinary = true;
            return {KN_BINARY, {}, static_cast<std::uint16_t>(0xFF00U | below(g->iRandom, 256))};
        }
        [[fallthrough]];
    default:
        return {KN_PLAIN, g->iPool[below(g->iRandom, static_cast<unsigned>(g->iPool.size()))], 0};
    }
}

// Draws from 0x20 to 0x7E. Quotes are drawn again because the listing shows them as hexadecimal: a
// character 0x27 and a number 0x27 would both read #27, and the record could not come back as
// itself.
char printable(std::mt19937& aRandom) {
    char c = 0;
    do {
        c = static_cast<char>(0x20 + below(aRandom, 95));
    } while (c == '\'' || c == '"');
    return c;
}

TOp someop(TGen* g) {
    switch (below(g->iRandom, 4)) {
    case 0:
        return {0, static_cast<std::uint16_t>(printable(g->iRandom)), {}};
    case 1:
        return {1, 0, somename(g, true)};
    case 2:
        return {2, static_cast<std::uint16_t>(below(g->iRandom, 65536)), {}};
    default:
        // Hexadecimal takes two digits below 0x100 and four from there on. Half the draws are kept
        // to a byte, which an even draw over 65536 values would give only once in 256.
        return {3,
                static_cast<std::uint16_t>(chance(g->iRandom, 2) ? below(g->iRandom, 256)
                                                                 : below(g->iRandom, 65536)),
                {}};
    }
}

// Without aMinus a drawn unary minus becomes ">", for places where a leading "-" would make the
// text read as another kind.
TEx someexpr(TGen* g, bool aMinus = true) {
    TEx out{};
    if (chance(g->iRandom, 6)) {
        // 0 bytes, or 2 to 17: one byte reads as a character or a number.
        const unsigned length = chance(g->iRandom, 6) ? 0 : 2 + below(g->iRandom, 16);
        for (unsigned i = 0; i < length; ++i) {
            out.iBytes.push_back(chance(g->iRandom, 3) ? static_cast<char>(below(g->iRandom, 256))
                                                       : printable(g->iRandom));
        }
        const bool endsquoted =
            out.iBytes.empty() || isspecialchar(static_cast<std::uint8_t>(out.iBytes.back())) == 0;
        // Only a string that ends in a quoted run shows its quote.
        out.iString = true;
        // In a string ending in hexadecimal, types 4 and 6 list alike: 0x0D, 'A', 0x0A gives
        // #0d,'A',#0a under both. Type 4 is the one kept there.
        out.iStringType = endsquoted && chance(g->iRandom, 2) ? 6 : 4;
        return out;
    }
    out.iLeft = someop(g);
    switch (below(g->iRandom, 4)) {
    case 0:
        out.iUnary = 1 + static_cast<int>(below(g->iRandom, 3));
        if (!aMinus && out.iUnary == 2) {
            out.iUnary = 1;
        }
        break;
    case 1:
        out.iOp = 1 + static_cast<int>(below(g->iRandom, 7));
        out.iRight = someop(g);
        break;
    default:
        break;
    }
    return out;
}

// An item that a string's pieces could take in: a string with bytes, a
// character, or a number that reads as a byte a string writes in hexadecimal.
bool stringlike(const TEx& aExpr) {
    if (aExpr.iString) {
        return !aExpr.iBytes.empty();
    }
    if (aExpr.iUnary != 0 || aExpr.iOp != 0) {
        return false;
    }
    // A number #0d counts, as a string writes that byte the same way; #41 does not, since a string
    // would show it quoted. Decimals never count.
    return aExpr.iLeft.iType == 0 ||
           (aExpr.iLeft.iType == 3 && aExpr.iLeft.iValue < 0x100 &&
            isspecialchar(static_cast<std::uint8_t>(aExpr.iLeft.iValue)) != 0);
}

// A string that a list other than db reads as one item: empty, or one
// quoted run of more than one byte, or of one in double quotes.
bool onerun(const TEx& aExpr) {
    for (const char byte : aExpr.iBytes) {
        if (isspecialchar(static_cast<std::uint8_t>(byte)) != 0) {
            return false;
        }
    }
    // 'A' in apostrophes would read back as a character, not a string. An empty string passes, as
    // its size is 0.
    return aExpr.iBytes.size() != 1 || aExpr.iStringType == 6;
}

std::string sometext(TGen* g, unsigned aMaxLength) {
    std::string out(1 + below(g->iRandom, aMaxLength), ' ');
    for (char& each : out) {
        if (g->iPersonal) {
            each = static_cast<char>(0x20 + below(g->iRandom, 95));
        } else {
            // A newline would end the listing line in the middle of the text. Other control bytes,
            // zero included, are let through.
            do {
                each = static_cast<char>(below(g->iRandom, 256));
            } while (each == '\n');
        }
    }
    return out;
}

// --- Records ---------------------------------------------------------------------

enum class TKind { instruction, names, expressions, end, blank, text, dump };

struct TRec {
    TKind iKind;
    bool iLabelled;
    TName iLabel;
    // The low four bits choose the kind; the upper four hold an instruction's prefix, or the count
    // less one for names and expressions. 0xFE and 0xFF are whole values for a blank and a text
    // line.
    std::uint8_t iKindByte;
    std::uint8_t iOpcode;
    std::vector<TEx> iExprs;
    std::vector<TName> iNames;
    std::string iTail; // comment, or a text line's bytes
    Bytes iDump;
};

// Of 20 draws, on average 10 give instructions, 1 names, 3 expressions, 1 end, 2 blanks, 1 text
// and 2 dumps. Names remain unresolved in the result.
TRec somerecord(TGen* g) {
    TRec rec{};
    std::mt19937& r = g->iRandom;
    const unsigned pick = below(r, 20);
    if (pick < 10) {
        const std::vector<TForm>& forms = canonicalforms();
        const TForm& form = forms[below(r, static_cast<unsigned>(forms.size()))];
        rec.iKind = TKind::instruction;
        rec.iOpcode = static_cast<std::uint8_t>(form.iOpcode);
        unsigned kind = 0;
        if (form.iPlaceholders == 1) {
            // A displacement signs its text; a "-" of its own needs no "+".
            // Elsewhere a signed text comes only from kind 8, and a text with a
            // "-" of its own reads as kind 4 or 6.
            const bool signs = form.iDisplacement ? !chance(r, 4) : chance(r, 4);
            kind = signs ? 8 : (form.iWide ? 6 : 4);
            // The comparison permits a leading minus in two of the four cases: a displacement that
            // signs its text, and another operand that does not.
            rec.iExprs.push_back(someexpr(g, form.iDisplacement == signs));
        } else if (form.iPlaceholders == 2) {
            kind = 12;
            rec.iExprs.push_back(someexpr(g));
            rec.iExprs.push_back(someexpr(g));
        }
        // A person's number where a byte or a displacement stands is in its
        // range, as a person's source checks.
        for (TEx& each : rec.iExprs) {
            if (g->iPersonal && !form.iWide && !each.iString && each.iOp == 0 &&
                each.iLeft.iType >= 2) {
                // 0 to 127 fits a byte and a signed displacement alike, so 200 becomes 72. Unary
                // expressions are reduced too, but those with two operands are left alone.
                each.iLeft.iValue = static_cast<std::uint16_t>(each.iLeft.iValue % 128);
            }
        }
        // Prefix 4 with kind 6 gives 0x46.
        rec.iKindByte = static_cast<std::uint8_t>((form.iPrefix << 4U) | kind);
    } else if (pick < 11) {
        rec.iKind = TKind::names;
        const unsigned count = 1 + below(r, 4);
        for (unsigned i = 0; i < count; ++i) {
            rec.iNames.push_back(somename(g, false));
        }
        // Three names with low bits 1 give 0x21.
        rec.iKindByte = static_cast<std::uint8_t>(((count - 1) << 4U) | (chance(r, 2) ? 1U : 3U));
    } else if (pick < 14) {
        rec.iKind = TKind::expressions;
        const unsigned count = 1 + below(r, 4);
        constexpr std::array<unsigned, 5> lists = {5, 7, 9, 11, 13};
        const unsigned list = lists[below(r, 5)];
        for (unsigned i = 0; i < count; ++i) {
            TEx item = someexpr(g);
            // In db two items that a string could both take in would read as
            // one; elsewhere every piece of a string is an item of its own.
            while ((list == 5 && i != 0 && stringlike(rec.iExprs.back()) && stringlike(item)) ||
                   (list != 5 && item.iString && !onerun(item))) {
                // Only neighbours can merge, so the last item kept is the one compared. In db,
                // 'AB' followed by #0d would list as 'AB',#0d, which is also how a single string
                // looks.
                item = someexpr(g);
            }
            rec.iExprs.push_back(item);
        }
        rec.iKindByte = static_cast<std::uint8_t>(((count - 1) << 4U) | list);
    } else if (pick < 15) {
        rec.iKind = TKind::end;
        rec.iKindByte = 0x0F;
    } else if (pick < 17) {
        rec.iKind = TKind::blank;
        rec.iKindByte = 0xFE;
    } else if (pick < 18) {
        // A text line that reads as nothing else: "; " cannot start a label.
        rec.iKind = TKind::text;
        rec.iKindByte = 0xFF;
        rec.iTail = "; " + sometext(g, 40);
        // Leaves before the label and comment draws: a text line has no label, and its iTail
        // already holds the line itself.
        return rec;
    } else {
        rec.iKind = TKind::dump;
        unsigned kindbyte = 0;
        switch (below(r, 3)) {
        case 0:
            kindbyte = (below(r, 16) << 4U) | (chance(r, 2) ? 2U : 10U);
            break;
        case 1:
            // The upper bits stop at 14, because 15 would give 0xFE, the blank line.
            kindbyte = (below(r, 15) << 4U) | 14U;
            break;
        default:
            // The upper bits run from 1 to 14, which keeps clear of 0x0F, the end record, and
            // 0xFF, the text line.
            kindbyte = ((1 + below(r, 14)) << 4U) | 15U;
            break;
        }
        rec.iKindByte = static_cast<std::uint8_t>(kindbyte);
        rec.iDump.resize(below(r, 20));
        for (std::uint8_t& each : rec.iDump) {
            each = static_cast<std::uint8_t>(below(r, 256));
        }
    }
    if (chance(r, 2)) {
        rec.iLabelled = true;
        rec.iLabel = somename(g, false);
    }
    if (rec.iKind != TKind::dump && chance(r, 2)) {
        rec.iTail = sometext(g, 30);
    }
    return rec;
}

// --- Ids in the order of first use, and the bytes ----------------------------------

struct TIds {
    // An id is the entry's position plus one, which leaves 0 free for "$" and lets iMissing use 0
    // for "no entry yet".
    std::map<std::string, std::uint16_t> iByName;
    std::vector<std::string> iEntries; // by id - 1; "" for the entry of spaces
    std::uint16_t iMissing = 0;
};

// Adds an entry on first use only; "$" and binary ids need none. LOOP, a missing name and LOOP
// again give ids 1, 2 and 1, the size being read after the push.
void use(TIds* aIds, const TName& aName) {
    if (aName.iKind == KN_MISSING && aIds->iMissing == 0) {
        aIds->iEntries.emplace_back();
        aIds->iMissing = static_cast<std::uint16_t>(aIds->iEntries.size());
    } else if (aName.iKind == KN_PLAIN && aIds->iByName.count(aName.iText) == 0) {
        aIds->iEntries.push_back(aName.iText);
        aIds->iByName[aName.iText] = static_cast<std::uint16_t>(aIds->iEntries.size());
    }
}

// The name must have gone through use first. A plain one that has not makes at() throw, while a
// missing one would give 0 and pass for "$".
std::uint16_t idof(const TIds& aIds, const TName& aName) {
    switch (aName.iKind) {
    case KN_DOLLAR:
        return 0;
    case KN_MISSING:
        return aIds.iMissing;
    case KN_BINARY:
        return aName.iBinary;
    default:
        return aIds.iByName.at(aName.iText);
    }
}

zeb::TOperand operand(const TIds& aIds, const TOp& aOp, int aWidth) {
    switch (aOp.iType) {
    case 0:
        return zeb::ochar(static_cast<std::uint8_t>(aOp.iValue));
    case 1:
        return zeb::osym(idof(aIds, aOp.iName), aWidth);
    case 2:
        return zeb::odec(aOp.iValue);
    default:
        return zeb::ohex(aOp.iValue);
    }
}

Bytes exprbytes(const TIds& aIds, const TEx& aExpr, int aWidth) {
    // The leading space fills index 0, which means no operator, so that codes index directly:
    // unary 2 is "-" and binary 7 is "@".
    constexpr std::string_view unary = " >-<";
    constexpr std::string_view binary = " +-*/&!@";
    if (aExpr.iString) {
        return aExpr.iStringType == 4 ? zeb::estr(aExpr.iBytes) : zeb::edqstr(aExpr.iBytes);
    }
    const zeb::TOperand left = operand(aIds, aExpr.iLeft, aWidth);
    if (aExpr.iUnary != 0) {
        return zeb::expr(unary[static_cast<std::size_t>(aExpr.iUnary)], left);
    }
    if (aExpr.iOp != 0) {
        return zeb::expr(left, binary[static_cast<std::size_t>(aExpr.iOp)],
                         operand(aIds, aExpr.iRight, aWidth));
    }
    return zeb::expr(left);
}

// Builds the body from the kind byte on and leaves label, tail and framing to zeb::record. End,
// blank and text records have no body beyond the kind byte.
Bytes recordbytes(const TIds& aIds, const TRec& aRec, int aWidth) {
    Bytes body{aRec.iKindByte};
    switch (aRec.iKind) {
    case TKind::instruction:
        body.push_back(aRec.iOpcode);
        for (const TEx& each : aRec.iExprs) {
            const Bytes bytes = exprbytes(aIds, each, aWidth);
            body.insert(body.end(), bytes.begin(), bytes.end());
        }
        break;
    case TKind::names:
        for (const TName& each : aRec.iNames) {
            const std::uint16_t id = idof(aIds, each);
            // Low byte first: id 0x0102 is written 02 01. With one-byte ids the upper byte is
            // dropped, which loses nothing because drawimage widens the ids once the table passes
            // 255 entries.
            body.push_back(static_cast<std::uint8_t>(id & 0xFFU));
            if (aWidth == 2) {
                body.push_back(static_cast<std::uint8_t>(id >> 8U));
            }
        }
        break;
    case TKind::expressions:
        for (const TEx& each : aRec.iExprs) {
            const Bytes bytes = exprbytes(aIds, each, aWidth);
            body.insert(body.end(), bytes.begin(), bytes.end());
        }
        break;
    case TKind::dump:
        body.insert(body.end(), aRec.iDump.begin(), aRec.iDump.end());
        break;
    default:
        break;
    }
    // An absent label needs a value of its own, as id 0 is a real label here, "$".
    return zeb::record(body, aRec.iLabelled ? idof(aIds, aRec.iLabel) : zeb::KNO_LABEL, aRec.iTail,
                       aWidth);
}

// Whether a line of the listing shows a list or a displacement at its cut of
// 67 characters, which the encoder warns of.
bool atcut(const std::string& aListing) {
    std::size_t start = 0;
    while (start < aListing.size()) {
        const std::size_t end = aListing.find('\n', start);
        const std::string line = aListing.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        // Two tabs and a semicolon set off the comment. Without one, stop is npos and the count so
        // large that substr takes the rest of the line.
        const std::size_t stop = line.find("\t\t;", second + 1);
        const std::string operands = line.substr(second + 1, stop - second - 1);
        if (operands.size() >= 66) {
            return true; // near enough to be sure: the generator draws again
        }
    }
    return false;
}

Bytes drawimage(std::mt19937& aRandom, bool aPersonal) {
    TGen g{aRandom, aPersonal, {}, false};
    // Now and then more names than one-byte ids can tell apart.
    const bool many = chance(aRandom, 20);
    // 300 names are too many for one-byte ids, while 1 to 12 make the same name turn up
    // repeatedly.
    const unsigned pool = many ? 300 : 1 + below(aRandom, 12);
    for (unsigned i = 0; i < pool; ++i) {
        g.iPool.push_back("S" + std::to_string(i) + (chance(aRandom, 2) ? "x" : ""));
    }
    std::vector<TRec> records(1 + below(aRandom, 40));
    for (TRec& each : records) {
        each = somerecord(&g);
    }
    if (many) {
        // The random records may use few of the 300 names, so a labelled blank line for each one
        // makes sure that the table really passes 255 entries.
        for (const std::string& name : g.iPool) {
            TRec blank{};
            blank.iKind = TKind::blank;
            blank.iKindByte = 0xFE;
            blank.iLabelled = true;
            blank.iLabel = {KN_PLAIN, name, 0};
            records.push_back(blank);
        }
    }
    TIds ids;
    // Label, then names, then operands from left to right: ids have to follow the order in which a
    // reader of the listing meets the names, or the encoder would number them differently and the
    // bytes would not match.
    for (const TRec& each : records) {
        if (each.iLabelled) {
            use(&ids, each.iLabel);
        }
        for (const TName& name : each.iNames) {
            use(&ids, name);
        }
        for (const TEx& expr : each.iExprs) {
            if (!expr.iString) {
                if (expr.iLeft.iType == 1) {
                    use(&ids, expr.iLeft.iName);
                }
                if (expr.iOp != 0 && expr.iRight.iType == 1) {
                    use(&ids, expr.iRight.iName);
                }
            }
        }
    }
    // Ids start at 1, so 255 entries still fit one byte and 256 do not. A single binary operand
    // also forces two bytes, for the whole image.
    const int width = (g.iBinary || ids.iEntries.size() > 255) ? 2 : 1;
    std::vector<Bytes> bytes;
    for (const TRec& each : records) {
        bytes.push_back(recordbytes(ids, each, width));
    }
    return zeb::buildimage(width, ids.iEntries, bytes);
}

} // namespace

Bytes canonicalimage(std::mt19937& aRandom, bool aPersonal) {
    for (;;) {
        Bytes image = drawimage(aRandom, aPersonal);
        const std::string text = listing(image);
        // An empty text means that the listing failed. Rejected images still use up random
        // numbers, so the generator moves on by a varying amount per call.
        if (!text.empty() && !atcut(text)) {
            return image;
        }
    }
}

void beginpass(const std::string& aText, const TEncodeOptions& aOptions,
               const encoding::TLike* aLike, TEncoded* aOut, encoding::TPass* aPass) {
    using namespace encoding;
    // Static because the pass keeps its address after this function returns. aOptions, aLike and
    // aOut are kept by address too and must outlive the pass.
    static const std::vector<std::uint32_t> none;
    aPass->iListing = {aText.data(), aText.size()};
    aPass->iOptions = &aOptions;
    aPass->iLike = aLike;
    aPass->iReuse = aLike != nullptr;
    aPass->iForced = &none;
    aPass->iSourceLines = &none;
    aPass->iOut = aOut;
    if (aLike != nullptr) {
        aPass->iSymbols = aLike->iSymbols;
    } else {
        symbolsinit(&aPass->iSymbols, 1);
    }
    blockroom(&aPass->iRecords, KMAX_HEAD + aText.size() + KRECORD_ROOM);
    // Records start after KMAX_HEAD bytes, which leaves space in front of them for a head of the
    // largest size.
    aPass->iRecords.iUsed = KMAX_HEAD;
}

} // namespace zebtest
