#include "lineparser.h"

#include "expresion.h"
#include "instrtable.h"
#include "listout.h"
#include "symbol.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr int KLINE_BAD = -1;

// Every operand text and operand list is cut at 67 characters.
constexpr std::size_t KOPERAND_MAX = 67;

// Bytes of one line written in place: a label of at most 17 characters, a tab,
// an instruction text of at most 14, two operands each written whole (up to
// KEXPR_TEXT_MAX) before the cut, a tab, the comment's "\t\t;" and at most
// 126 bytes, and the newline. A directive's operand list, at most 67
// characters plus one expression written whole, needs less.
constexpr std::size_t KLINE_ROOM = 17 + 1 + 14 + 2 * KEXPR_TEXT_MAX + 1 + 3 + 126 + 1;
static_assert(KLINE_ROOM <= KOUT_BUFFER_SIZE);

// An instruction text's pieces are copied in moves of this fixed size; the
// table pads every text so that a move from any of its positions stays in it.
constexpr std::size_t KTEXT_MOVE = 16;
static_assert(sizeof(TInstrText::iText) >= 14 + KTEXT_MOVE);

// Directive texts by line kind, without the operand list that follows them;
// the even kinds hold no directive.
constexpr std::array<std::string_view, 16> KDirective = {{{},
                                                          "ent\t",
                                                          {},
                                                          "ext\t",
                                                          {},
                                                          "db\t",
                                                          {},
                                                          "dw\t",
                                                          {},
                                                          "org\t",
                                                          {},
                                                          "ds\t",
                                                          {},
                                                          "equ\t",
                                                          {},
                                                          "end"}};

// Copies a piece to p and returns the end.
char* put(char* p, std::string_view aText) {
    outcopy(p, aText.data(), aText.size());
    return p + aText.size();
}

// Writes every byte left in the record as it stands.
char* putrest(TMemRecord* aRecord, char* p) {
    return p + rgetrest(aRecord, reinterpret_cast<std::uint8_t*>(p));
}

// A record of a kind that this listing does not know: its marker, the kind
// byte and every byte left, each followed by a space. What the line holds so
// far is committed and the dump written through the writer's own checks; the
// rest of the line is written in place again, at the returned position.
char* outdump(std::string_view aMarker, unsigned aKindByte, TMemRecord* aRecord, char* p) {
    outcommit(p);
    outtext(aMarker);
    outhex2(aKindByte);
    outchar(' ');
    while (!reof(aRecord)) {
        outhex2(rget(aRecord));
        outchar(' ');
    }
    return outreserve(KLINE_ROOM);
}

// Writes one expression at p, cut; returns the end, or null when it fails.
char* putexpr(TMemRecord* aRecord, const TMem* mSymbol, char* p) {
    const int length = exprwrite(aRecord, mSymbol, p);
    if (length < 0) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(length);
    return p + (size < KOPERAND_MAX ? size : KOPERAND_MAX);
}

// The displacement of an indexed instruction, signed: a text that does not
// start with "-" gets a "+" in front of it. The expression is cut first, the
// signed text after.
char* putdisplacement(TMemRecord* aRecord, const TMem* mSymbol, char* p) {
    char* const end = putexpr(aRecord, mSymbol, p + 1);
    if (end == nullptr) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(end - (p + 1));
    if (size != 0 && p[1] == '-') {
        std::memmove(p, p + 1, size);
        return p + size;
    }
    p[0] = '+';
    return p + (size + 1 < KOPERAND_MAX ? size + 1 : KOPERAND_MAX);
}

// Lists the kinds 0, 4, 6, 8 and 12, whose P is the prefix combination, at p;
// returns the end, or null for a malformed record.
char* listinstruction(TMemRecord* aRecord, const TMem* mSymbol, unsigned aKind, unsigned aPrefix,
                      char* p) {
    const TInstrText* instr = instrtext(aPrefix, rget(aRecord));
    if (instr == nullptr) {
        return nullptr;
    }
    *p++ = '\t';
    // The whole text goes in one move; the operands overwrite what follows
    // their placeholders.
    std::memcpy(p, instr->iText, KTEXT_MOVE);
    if (aKind == 0) {
        // No operand travels with the record: the text goes out as it stands,
        // a placeholder included, and a tab comes after it when a comment
        // follows. Written always and kept or not, which costs less than a
        // branch that the comments' random presence would mispredict.
        p += instr->iLength;
        *p = '\t';
        return p + (reof(aRecord) ? 0 : 1);
    }
    // A text that wants more operands than its kind carries (the indexed
    // "ld (ix+d),n" in a kind other than 12) cannot be listed truthfully.
    const unsigned supplied = aKind == 12 ? 2 : 1;
    if (instr->iPlaceholders > supplied) {
        return nullptr;
    }
    std::size_t from = 0; // start of the text not yet in place
    for (unsigned k = 0; k < supplied; ++k) {
        // An operand without a placeholder is read all the same, and written
        // where the next piece overwrites it.
        const bool placed = k < instr->iPlaceholders;
        if (placed) {
            const std::size_t at = instr->iAt[k];
            // The piece up to the placeholder, in one fixed move: what it
            // copies beyond the piece is overwritten by the operand.
            std::memcpy(p, instr->iText + from, KTEXT_MOVE);
            p += at - from;
            from = at + 2;
        }
        char* const end = (k == 0 && (aKind == 8 || aKind == 12))
                              ? putdisplacement(aRecord, mSymbol, p)
                              : putexpr(aRecord, mSymbol, p);
        if (end == nullptr) {
            return nullptr;
        }
        if (placed) {
            p = end;
        }
    }
    // The rest of the text, or the whole text again when no operand was
    // placed and the operand overwrote it.
    std::memcpy(p, instr->iText + from, KTEXT_MOVE);
    return p + (instr->iLength - from);
}

// Lists the kinds 1 and 3 (P + 1 symbol names) and 5 to 13 odd (P + 1
// expressions) at p, joined by commas and cut at 67 characters; returns the
// end, or null for a malformed record.
char* listdirective(TMemRecord* aRecord, const TMem* mSymbol, unsigned aKind, unsigned aCount,
                    char* p) {
    *p++ = '\t';
    p = put(p, KDirective[aKind]);
    char* const limit = p + KOPERAND_MAX;
    for (unsigned i = 0; i < aCount; ++i) {
        if (aKind == 1 || aKind == 3) {
            p += symbolwrite(mSymbol, rgetsymbolid(aRecord), p);
        } else {
            p = putexpr(aRecord, mSymbol, p);
            if (p == nullptr) {
                return nullptr;
            }
        }
        if (p > limit) {
            p = limit;
        }
        // The comma is written always and kept only between operands and
        // before the cut, without a branch on the list's random length.
        *p = ',';
        p += (i + 1 != aCount && p != limit) ? 1 : 0;
    }
    return p;
}

int listline(TMem* mSource, const TMem* mSymbol) {
    const unsigned header = mget(mSource);
    const unsigned linesize = header & 0x7FU;
    if (linesize == 0) {
        return KLINE_BAD;
    }
    // The whole record is checked to lie in the stretch and then read as one.
    msetsizelimit(mSource, linesize - 1);
    std::uint8_t body[KMAX_RECORD_BODY];
    TMemRecord record{};
    mgetrecord(mSource, body, &record);
    char* p = outreserve(KLINE_ROOM);
    if ((header & 0x80U) != 0) {
        // The label stays even when the rest of the line fails.
        p += symbolwrite(mSymbol, rgetsymbolid(&record), p);
        outcommit(p);
    }
    const unsigned kindbyte = rget(&record);
    const unsigned kind = kindbyte & 0x0FU;
    const unsigned prefix = kindbyte >> 4U;
    switch (kind) {
    case 0:
    case 4:
    case 6:
    case 8:
    case 12:
        p = listinstruction(&record, mSymbol, kind, prefix, p);
        break;
    case 1:
    case 3:
    case 5:
    case 7:
    case 9:
    case 11:
    case 13:
        p = listdirective(&record, mSymbol, kind, prefix + 1, p);
        break;
    case 14:
        if (prefix == 15) {
            // A line without instruction: the comment keeps its column.
            if (!reof(&record)) {
                p = put(p, "\t\t");
            }
        } else {
            p = outdump("?BLK:", kindbyte, &record, p);
        }
        break;
    case 15:
        if (prefix == 0) {
            *p++ = '\t';
            p = put(p, KDirective[15]);
            if (!reof(&record)) {
                *p++ = '\t';
            }
        } else if (prefix == 15) {
            // A line kept as text: its bytes go out as they are.
            p = putrest(&record, p);
        } else {
            p = outdump("?END:", kindbyte, &record, p);
        }
        break;
    default: // 2 and 10
        p = outdump("????:", kindbyte, &record, p);
        break;
    }
    if (p == nullptr) {
        return KLINE_BAD;
    }
    // The comment's lead-in is written always and kept only when a comment
    // follows: the comments' random presence would mispredict a branch.
    constexpr std::string_view KCOMMENT_LEAD = "\t\t;";
    std::memcpy(p, KCOMMENT_LEAD.data(), KCOMMENT_LEAD.size());
    p += reof(&record) ? 0 : KCOMMENT_LEAD.size();
    p = putrest(&record, p);
    *p++ = '\n';
    outcommit(p);
    return 0;
}

} // namespace

int parseline(TMem* mSource, const TMem* mSymbol) {
    try {
        return listline(mSource, mSymbol);
    } catch (const TMemError&) {
        // A read past the record or the image, or an id beyond the table.
        return KLINE_BAD;
    }
}
