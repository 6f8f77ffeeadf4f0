#include "lineparser.h"

#include "hexdigits.h"
#include "listout.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// A line is written in place, in the room that outreserve gives it, piece
// after piece: each writer returns the end of its text, where the next piece
// starts, and no writer writes before its start. So a writer may store more
// than its text, inside the room, and what lies past its text ends up under
// the next piece or past the end of the line: the operand writers store whole
// words, an instruction's pieces go in one fixed move each, and a tab, a comma
// or the comment's lead-in that a line may or may not need is written always
// and kept or not by where the line goes on. This spares branches on the
// records' random contents. Debug builds check after each line that nothing
// was written past its room.
//
// A malformed record is found by the mark its reader carries (TRecord): a
// read past its end, an id beyond the table or a fault of the decoder's own
// marks it and gives a harmless value, the line is written on to the end of
// the record, inside the room, and the mark is tested once there. So the
// writers have no failure result to pass on and the line has no test per
// operand.

namespace {

constexpr int KLINE_BAD = -1;

static_assert(KLINE_ROOM <= KOUT_BUFFER_SIZE);
static_assert(KMAX_EXPR_TEXT <= KMAX_OPERAND_LIST);

// Moves a piece of an instruction text to p, in one fixed move, and returns
// the end of the piece.
char* putpiece(char* p, const TInstrText* aInstr, unsigned aPiece) {
    std::memcpy(p, aInstr->iText + aInstr->iPieceAt[aPiece], KINSTR_PIECE_MOVE);
    return p + aInstr->iPieceSize[aPiece];
}

// Copies a piece of at most 16 bytes to p and returns the end.
char* put(char* p, std::string_view aText) {
    assert(aText.size() <= 16);
    outshortcopy(p, aText.data(), aText.size());
    return p + aText.size();
}

// Writes every byte left in the record as it stands.
char* putrest(TRecord* aRecord, char* p) {
    return p + rgetrest(aRecord, reinterpret_cast<std::uint8_t*>(p));
}

// Two lower-case hexadecimal digits and a space.
char* puthexbyte(char* p, unsigned aByte) {
    p = puthex(p, aByte & 0xFFU, 2);
    *p = ' ';
    return p + 1;
}

// A record of a kind that this listing does not know: its marker, the kind
// byte and every byte left.
char* putdump(std::string_view aMarker, unsigned aKindByte, TRecord* aRecord, char* p) {
    p = puthexbyte(put(p, aMarker), aKindByte);
    while (!reof(aRecord)) {
        p = puthexbyte(p, rget(aRecord));
    }
    return p;
}

// Writes one expression, its ids KWIDTH bytes wide, at p; returns the end.
template <int KWIDTH> char* putexpr(TRecord* aRecord, const TMem* mSymbol, char* p) {
    return p +
           exprwrite<KWIDTH>(aRecord, mSymbol, std::span<char, KMAX_EXPR_TEXT>{p, KMAX_EXPR_TEXT});
}

// The displacement of an indexed instruction, signed and cut at 67
// characters: a text that does not start with "-" gets a "+" in front of it.
template <int KWIDTH> char* putdisplacement(TRecord* aRecord, const TMem* mSymbol, char* p) {
    char* const end = putexpr<KWIDTH>(aRecord, mSymbol, p + 1);
    const auto size = static_cast<std::size_t>(end - (p + 1));
    if (size != 0 && p[1] == '-') {
        std::memmove(p, p + 1, size);
#ifdef KORVEL_NAME_MARKS
        outmarkshift(p + 1, -1);
#endif
        return p + size;
    }
    p[0] = '+';
    return p + std::min(size + 1, KMAX_OPERAND_LIST);
}

// Lists the kinds 0, 4, 6, 8 and 12, whose P is the prefix combination, at p;
// returns the end, with the record marked bad when it is malformed.
template <int KWIDTH>
char* listinstruction(TRecord* aRecord, const TMem* mSymbol, unsigned aKind, unsigned aPrefix,
                      char* p) {
    const TInstrText* instr = instrtext(aPrefix, rget(aRecord));
    if (instr == nullptr) {
        rfail(aRecord, KRECORD_BAD_FORM);
        return p;
    }
    *p++ = '\t';
    if (aKind == 0) {
        // No operand travels with the record: the text goes out as it stands,
        // a placeholder included, and a tab comes after it when a comment
        // follows.
        std::memcpy(p, instr->iText, KINSTR_PIECE_MOVE);
        p += instr->iLength;
        *p = '\t';
        return p + (reof(aRecord) ? 0 : 1);
    }
    // A text that wants more operands than its kind carries (the indexed
    // "ld (ix+d),n" in a kind other than 12) cannot be listed truthfully.
    const unsigned supplied = aKind == 12 ? 2 : 1;
    const unsigned placed = instr->iPlaceholders;
    if (placed > supplied) {
        rfail(aRecord, KRECORD_BAD_FORM);
        return p;
    }
    // An operand that the text has no placeholder for is read all the same,
    // and written aside. The first is the displacement of kinds 8 and 12;
    // kind 12 carries a second. The line moves on by the distance to the end
    // of an operand written in it, so that no pointer into the aside room
    // stands for the line's end.
    std::array<char, 1 + KMAX_EXPR_TEXT> aside;
    char* at = placed > 0 ? putpiece(p, instr, 0) : aside.data();
    char* end = (aKind == 8 || aKind == 12) ? putdisplacement<KWIDTH>(aRecord, mSymbol, at)
                                            : putexpr<KWIDTH>(aRecord, mSymbol, at);
    p += placed > 0 ? end - p : 0;
    if (supplied == 2) {
        at = placed > 1 ? putpiece(p, instr, 1) : aside.data();
        end = putexpr<KWIDTH>(aRecord, mSymbol, at);
        p += placed > 1 ? end - p : 0;
    }
    return putpiece(p, instr, placed);
}

// Lists the kinds 1 and 3 (P + 1 symbol names) and 5 to 13 odd (P + 1
// expressions) at p, joined by commas and cut at 67 characters; returns the
// end, with the record marked bad when it is malformed.
template <int KWIDTH>
char* listdirective(TRecord* aRecord, const TMem* mSymbol, unsigned aKind, unsigned aCount,
                    char* p) {
    *p++ = '\t';
    p = put(p, KDirective[aKind]);
    char* const limit = p + KMAX_OPERAND_LIST;
    for (unsigned left = aCount; left != 0; --left) {
        // Every item is read, and written whole, even past the cut.
        if (aKind == 1 || aKind == 3) {
            p += symbolwrite(mSymbol, rgetsymbolid<KWIDTH>(aRecord),
                             std::span<char, KMAX_SYMBOL_TEXT>{p, KMAX_SYMBOL_TEXT}, aRecord);
        } else {
            p = putexpr<KWIDTH>(aRecord, mSymbol, p);
        }
        p = std::min(p, limit);
        *p = ',';
        p += (left != 1 && p != limit) ? 1 : 0;
    }
    return p;
}

// Where a line goes: the listing writer, or a TLineText. reserve gives the
// start of a room of KLINE_ROOM bytes; commit takes the end of what is kept;
// check, in debug builds, that a line not kept stayed inside its room too.
struct TListingSink {
    static char* reserve() { return outreserve(KLINE_ROOM); }
    static void commit(const char* aEnd) { outcommit(aEnd); }
    static void check([[maybe_unused]] const char* aEnd) {
        assert(aEnd <= iOut.iRoomEnd);
        assert(outguardintact(iOut.iRoomEnd));
    }
};

struct TTextSink {
    TLineText* iLine;
    [[nodiscard]] char* reserve() const {
#ifndef NDEBUG
        outguardset(iLine->iText + KLINE_ROOM);
#endif
        iLine->iLength = 0;
        return iLine->iText;
    }
    void commit(const char* aEnd) const {
        assert(aEnd >= iLine->iText && aEnd <= iLine->iText + KLINE_ROOM);
        assert(outguardintact(iLine->iText + KLINE_ROOM));
        iLine->iLength = static_cast<std::size_t>(aEnd - iLine->iText);
    }
    void check([[maybe_unused]] const char* aEnd) const {
        assert(aEnd <= iLine->iText + KLINE_ROOM);
        assert(outguardintact(iLine->iText + KLINE_ROOM));
    }
};

// One line, its ids KWIDTH bytes wide, for either sink; each width and sink is
// compiled apart, so that the listing's path has neither a test of the width
// at each id nor a sink that it does not use.
template <int KWIDTH, typename TSink>
[[gnu::always_inline]] inline int listline(TMem* mSource, const TMem* mSymbol, TSink aSink) {
    const unsigned header = mget(mSource);
    const unsigned linesize = header & 0x7FU;
    if (linesize == 0) {
        return KLINE_BAD;
    }
    // The whole record is checked once to lie in the stretch, then read
    // through the record reader, and the stretch moves on past it.
    std::uint8_t copy[KMAX_RECORD_BODY];
    TRecord record{};
    if (!mgetrecord(mSource, linesize - 1, copy, &record)) {
        return KLINE_BAD;
    }

    char* p = aSink.reserve();
    if ((header & 0x80U) != 0) {
        // The label stays even when the rest of the line fails.
        p += symbolwrite(mSymbol, rgetsymbolid<KWIDTH>(&record),
                         std::span<char, KMAX_SYMBOL_TEXT>{p, KMAX_SYMBOL_TEXT}, &record);
        if (rbad(&record)) {
            return KLINE_BAD;
        }
        aSink.commit(p);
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
        p = listinstruction<KWIDTH>(&record, mSymbol, kind, prefix, p);
        break;
    case 1:
    case 3:
    case 5:
    case 7:
    case 9:
    case 11:
    case 13:
        p = listdirective<KWIDTH>(&record, mSymbol, kind, prefix + 1, p);
        break;
    case 14:
        if (prefix == 15) {
            // A line without instruction: the comment keeps its column.
            if (!reof(&record)) {
                p = put(p, "\t\t");
            }
        } else {
            p = putdump(KDUMP_BLOCK, kindbyte, &record, p);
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
            p = putdump(KDUMP_END, kindbyte, &record, p);
        }
        break;
    default: // 2 and 10
        p = putdump(KDUMP_UNKNOWN, kindbyte, &record, p);
        break;
    }
    std::memcpy(p, KCOMMENT_LEAD.data(), KCOMMENT_LEAD.size());
    p += reof(&record) ? 0 : KCOMMENT_LEAD.size();
    p = putrest(&record, p);
    *p++ = '\n';
    if (rbad(&record)) {
        aSink.check(p);
        return KLINE_BAD;
    }
    aSink.commit(p);
    return 0;
}

} // namespace

template <int KWIDTH> int parselineof(TMem* mSource, const TMem* mSymbol) {
    return listline<KWIDTH>(mSource, mSymbol, TListingSink{});
}

template int parselineof<1>(TMem* mSource, const TMem* mSymbol);
template int parselineof<2>(TMem* mSource, const TMem* mSymbol);

int parseline(TMem* mSource, const TMem* mSymbol) {
    assert(iSymbolIdSize == 1 || iSymbolIdSize == 2);
    return iSymbolIdSize == 2 ? parselineof<2>(mSource, mSymbol) : parselineof<1>(mSource, mSymbol);
}

int parselinetext(TMem* mSource, const TMem* mSymbol, int aWidth, TLineText* aLine) {
    assert(aWidth == 1 || aWidth == 2);
    return aWidth == 2 ? listline<2>(mSource, mSymbol, TTextSink{aLine})
                       : listline<1>(mSource, mSymbol, TTextSink{aLine});
}
