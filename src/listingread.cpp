#include "listingread.h"

#include "instrmatch.h"
#include "symbol.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace lineread {
namespace {

// --- The cut at 67 characters ----------------------------------------------

// What may complete the last item of a text cut at the limit, tried in turn:
// a quote that closes a run or makes an empty string, a character, the digits
// of a number, "$" for a symbol list's empty last name, and (added by the
// caller) the rest of the missing symbol's text.
constexpr std::array<std::string_view, 13> KCOMPLETIONS = {
    "'", "\"", "A'", "0", "f", "00", "000", "0000", "00000", "000000", "0000000", "00000000", "$"};

// A reading of a text that a cut may have shortened.
struct TCutRead {
    bool (*iRead)(TReader*, std::string_view, TLineRecord*, void*);
    void* iContext;
};

// Reads t, which may have been cut at the reader's cut: a text longer than
// that fails; when it has that many characters and does not read as it
// stands, completes its last item. On success the line is marked lossy when
// t reached the cut.
bool readatcut(TReader* r, std::string_view t, TLineRecord* aLine, const TCutRead& aRead) {
    if (t.size() != r->iCut) {
        return t.size() < r->iCut ? aRead.iRead(r, t, aLine, aRead.iContext)
                                  : fail(r, KERR_OPERAND, t.data(), t.size());
    }
    if (aRead.iRead(r, t, aLine, aRead.iContext)) {
        aLine->iLoss = KLOSS_AT_CUT;
        aLine->iLossAt = static_cast<std::uint32_t>(t.data() + t.size() - r->iBase);
        return true;
    }
    std::memcpy(aLine->iCompleted, t.data(), t.size());
    auto attempt = [&](std::string_view aSuffix) {
        if (aSuffix.size() > KMAX_COMPLETION) {
            return false;
        }
        std::memcpy(aLine->iCompleted + t.size(), aSuffix.data(), aSuffix.size());
        if (!aRead.iRead(r, {aLine->iCompleted, t.size() + aSuffix.size()}, aLine,
                         aRead.iContext)) {
            return false;
        }
        aLine->iLoss = KLOSS_CUT;
        aLine->iLossAt = static_cast<std::uint32_t>(t.data() + t.size() - r->iBase);
        aLine->iAddedSize = static_cast<std::uint8_t>(aSuffix.size());
        std::memcpy(aLine->iAdded, aSuffix.data(), aSuffix.size());
        return true;
    };
    for (const std::string_view suffix : KCOMPLETIONS) {
        if (attempt(suffix)) {
            return true;
        }
    }
    for (std::size_t k = 1; k < KMISSING_SYMBOL.size(); ++k) {
        if (t.ends_with(KMISSING_SYMBOL.substr(0, k)) && attempt(KMISSING_SYMBOL.substr(k))) {
            return true;
        }
    }
    return false;
}

// --- Directives --------------------------------------------------------------

// aContext: whether the list is db's, whose items may merge into strings.
bool readexprsinto(TReader* r, std::string_view t, TLineRecord* aLine, void* aContext) {
    return readexprlist(r, t, KMAX_LIST_ITEMS, *static_cast<const bool*>(aContext), aLine->iExprs,
                        &aLine->iCount);
}

bool readnamesinto(TReader* r, std::string_view t, TLineRecord* aLine, void* /*aContext*/) {
    return readnamelist(r, t, aLine->iNames, &aLine->iCount);
}

// The list of a directive of aKind; t is what follows its tab.
bool readdirective(TReader* r, unsigned aKind, std::string_view t, TLineRecord* aLine) {
    const bool names = aKind == 1 || aKind == 3;
    bool merge = aKind == 5;
    if (!readatcut(r, t, aLine, {names ? readnamesinto : readexprsinto, &merge})) {
        return false;
    }
    aLine->iShape = names ? TShape::names : TShape::expressions;
    aLine->iKindByte = static_cast<std::uint8_t>(((aLine->iCount - 1U) << 4U) | aKind);
    return true;
}

// --- Instructions ----------------------------------------------------------

// Reads one expression that stands alone: an instruction's operand.
bool readsingle(TReader* r, std::string_view t, TExprText* out) {
    // Most operands are one simple expression: no string's pieces to merge.
    unsigned pieces = 0;
    for (const char c : t) {
        pieces |= unsigned{KCLASSES[static_cast<unsigned char>(c)]} & unsigned{KC_PIECE};
    }
    if (!pieces) {
        return readsimple(r, t, out);
    }
    std::uint8_t count = 0;
    return readexprlist(r, t, 1, true, out, &count);
}

// Reads what stands at a placeholder: aSigned whether the text carries the
// sign a displacement gets ("+" in front of a text that has no "-" of its
// own). The signed text is cut at 67 characters as a list is.
bool readplaceholder(TReader* r, std::string_view t, bool aSigned, TExprText* out,
                     TLineRecord* aLine) {
    if (!aSigned) {
        return readsingle(r, t, out);
    }
    // A "+" stands only before a text of its own that does not start with
    // "-"; the completion of a cut text keeps its sign.
    struct TSigned {
        TExprText* iOut;
    };
    TSigned context{out};
    auto readsigned = [](TReader* aReader, std::string_view aText, TLineRecord* /*aLine*/,
                         void* aContext) {
        TExprText* target = static_cast<TSigned*>(aContext)->iOut;
        if (aText[0] == '+') {
            const std::string_view rest = aText.substr(1);
            if (rest.empty() || rest[0] == '-') {
                return fail(aReader, KERR_OPERAND, aText.data(), aText.size());
            }
            return readsingle(aReader, rest, target);
        }
        return readsingle(aReader, aText, target);
    };
    return readatcut(r, t, aLine, {readsigned, &context});
}

// Whether t starts with the sign of a displacement: "+", or the "-" that its
// own text starts with.
bool signedtext(std::string_view t, bool aDisplacement) {
    return !t.empty() && (t[0] == '+' || (aDisplacement && t[0] == '-'));
}

// Whether t ends in aPiece, a short piece of an instruction's text: compared
// in place, which costs less than a call.
bool endsin(std::string_view t, std::string_view aPiece) {
    if (t.size() < aPiece.size()) {
        return false;
    }
    const char* end = t.data() + t.size() - aPiece.size();
    for (std::size_t i = 0; i < aPiece.size(); ++i) {
        if (end[i] != aPiece[i]) {
            return false;
        }
    }
    return true;
}

// Tries one form whose first piece, aStart characters, t starts with.
bool readform(TReader* r, std::string_view t, std::size_t aStart, const TInstrForm& aForm,
              TLineRecord* aLine) {
    const TInstrText& text = *aForm.iText;
    const std::string_view last{text.iText + text.iPieceAt[text.iPlaceholders],
                                text.iPieceSize[text.iPlaceholders]};
    if (t.size() < aStart + last.size() || !endsin(t, last)) {
        return false;
    }
    const std::string_view middle = t.substr(aStart, t.size() - aStart - last.size());
    const bool displacement = (aForm.iFlags & KFORM_DISPLACEMENT) != 0;
    unsigned kind = 0;
    if (text.iPlaceholders == 1) {
        const bool sign = signedtext(middle, displacement);
        if (!readplaceholder(r, middle, sign, &aLine->iExprs[0], aLine)) {
            return false;
        }
        const bool byte = (aForm.iFlags & (KFORM_WIDE | KFORM_RELATIVE)) == 0;
        if ((displacement || byte) && !r->iValue(r, aLine->iExprs[0], middle, displacement)) {
            return false;
        }
        kind = sign ? 8 : ((aForm.iFlags & KFORM_WIDE) != 0 ? 6 : 4);
        aLine->iCount = 1;
    } else {
        // The indexed ld (ix+d),n: the displacement, the piece between, the
        // value; kind 12 alone lists both, and always signs the first.
        const std::string_view between{text.iText + text.iPieceAt[1], text.iPieceSize[1]};
        for (std::size_t at = middle.find(between); at != npos; at = middle.find(between, at + 1)) {
            const std::string_view first = middle.substr(0, at);
            const std::string_view second = middle.substr(at + between.size());
            // Of readings that all fail, the first one's error names the fault.
            if (signedtext(first, true) &&
                readplaceholder(r, first, true, &aLine->iExprs[0], aLine) &&
                r->iValue(r, aLine->iExprs[0], first, true) &&
                readsingle(r, second, &aLine->iExprs[1]) &&
                r->iValue(r, aLine->iExprs[1], second, false)) {
                kind = 12;
                aLine->iCount = 2;
                break;
            }
            aLine->iLoss = KLOSS_NONE;
        }
        if (kind != 12) {
            return false;
        }
    }
    aLine->iShape = TShape::instruction;
    aLine->iKindByte = static_cast<std::uint8_t>((unsigned{aForm.iPrefix} << 4U) | kind);
    aLine->iOpcode = aForm.iOpcode;
    return true;
}

// An instruction: t is its text with the operands. The forms with
// placeholders are tried the longest first piece first: "(ix" is read as the
// index register before "(" as a memory operand. Of forms that all fail, the
// error of the first that failed on its operands stands.
bool readinstruction(TReader* r, std::string_view t, TLineRecord* aLine) {
    if (const TInstrForm* form = instrbytext(t)) {
        aLine->iShape = TShape::instruction;
        aLine->iOpcode = form->iOpcode;
        aLine->iCount = 0;
        aLine->iKindByte = static_cast<std::uint8_t>(unsigned{form->iPrefix} << 4U);
        return true;
    }
    const std::size_t longest = t.size() < KMAX_PIECE_START ? t.size() : KMAX_PIECE_START;
    for (std::size_t size = longest; size != 0; --size) {
        if (!instrpieceend(t[size - 1])) {
            continue;
        }
        for (const TInstrForm& form : instrbypiece(t.substr(0, size))) {
            if (readform(r, t, size, form, aLine)) {
                return true;
            }
            aLine->iLoss = KLOSS_NONE;
        }
    }
    return false;
}

// Up to four characters, the first in the low byte: a directive's word and
// its tab as one word to compare.
constexpr std::uint32_t packdirective(std::string_view aText) {
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < aText.size(); ++i) {
        packed |= std::uint32_t{static_cast<unsigned char>(aText[i])} << (8U * i);
    }
    return packed;
}

// The directives' words by their second letter, which tells them apart: the
// kind, 0 for a letter that no directive has there.
constexpr std::array<std::uint8_t, 256> makebysecond() {
    std::array<std::uint8_t, 256> kinds{};
    for (std::size_t kind = 1; kind < 15; kind += 2) {
        const auto second = static_cast<unsigned char>(KDirective[kind][1]);
        kinds[second] = kinds[second] == 0 ? static_cast<std::uint8_t>(kind) : 0xFF;
    }
    return kinds;
}

constexpr std::array<std::uint8_t, 256> KDIRECTIVE_BY_SECOND = makebysecond();

constexpr std::array<std::uint32_t, 16> makepacked() {
    std::array<std::uint32_t, 16> packed{};
    for (std::size_t kind = 1; kind < 15; kind += 2) {
        packed[kind] = packdirective(KDirective[kind]);
    }
    return packed;
}

constexpr std::array<std::uint32_t, 16> KPACKED_DIRECTIVES = makepacked();

constexpr bool secondsdiffer() {
    int count = 0;
    for (const std::uint8_t kind : KDIRECTIVE_BY_SECOND) {
        if (kind == 0xFF) {
            return false;
        }
        count += kind != 0 ? 1 : 0;
    }
    return count == 7;
}
static_assert(secondsdiffer(), "the seven directives' words differ in their second letter");
static_assert(KMAX_DIRECTIVE_TEXT <= sizeof(std::uint32_t));

} // namespace

unsigned bodydirective(std::string_view t, std::size_t* aTab) {
    // The directives are two or three letters long.
    const std::size_t tab = t.size() > 2 && t[2] == '\t'   ? 2
                            : t.size() > 3 && t[3] == '\t' ? 3
                                                           : npos;
    if (tab == npos) {
        return 0;
    }
    const unsigned kind = KDIRECTIVE_BY_SECOND[static_cast<unsigned char>(t[1])];
    // Three or four characters to pack, read as such rather than in a loop.
    std::uint32_t word = std::uint32_t{static_cast<unsigned char>(t[0])} |
                         std::uint32_t{static_cast<unsigned char>(t[1])} << 8U |
                         std::uint32_t{static_cast<unsigned char>(t[2])} << 16U;
    if (tab == 3) {
        word |= std::uint32_t{static_cast<unsigned char>(t[3])} << 24U;
    }
    if (kind == 0 || word != KPACKED_DIRECTIVES[kind]) {
        return 0;
    }
    *aTab = tab;
    return kind;
}

// What follows the label's tab, up to the comment.
bool readbody(TReader* r, std::string_view t, TLineRecord* aLine) {
    if (t.size() == KDirective[15].size() && t == KDirective[15]) {
        aLine->iShape = TShape::end;
        aLine->iKindByte = 0x0F;
        return true;
    }
    std::size_t tab = 0;
    if (const unsigned kind = bodydirective(t, &tab)) {
        return readdirective(r, kind, t.substr(tab + 1), aLine);
    }
    return readinstruction(r, t, aLine);
}

namespace {

// Whether a body read stands as korvel lays its record out, aTab whether a
// tab stood before the comment's lead-in, aComment whether a comment
// follows: the tab marks an instruction or an end that carries no operand
// and has a comment. Only a record that carries an operand lists a text
// without placeholder with the comment's lead-in right after it: the
// operand it does not show is taken as 0.
bool laidout(std::string_view t, bool aTab, bool aComment, const TReader& r, TLineRecord* aLine) {
    switch (aLine->iShape) {
    case TShape::end:
        return aTab == aComment;
    case TShape::instruction:
        break;
    default:
        return !aTab;
    }
    if (aLine->iCount != 0 || aTab == aComment) {
        return !aTab || aLine->iCount == 0;
    }
    const unsigned prefix = aLine->iKindByte >> 4U;
    if (aTab || instrtext(prefix, aLine->iOpcode)->iPlaceholders != 0) {
        return false;
    }
    aLine->iKindByte = static_cast<std::uint8_t>((prefix << 4U) | 4U);
    aLine->iCount = 1;
    aLine->iExprs[0].iHead = 0x00;
    aLine->iExprs[0].iLeft = {0, 0, {}};
    aLine->iLoss = KLOSS_HIDDEN;
    aLine->iLossAt = static_cast<std::uint32_t>(t.data() + t.size() - r.iBase);
    return true;
}

struct TDumpMarker {
    std::string_view iText;
    std::uint8_t iKind;
};

constexpr std::array<TDumpMarker, 3> KDUMPS = {
    {{KDUMP_UNKNOWN, 2}, {KDUMP_BLOCK, 14}, {KDUMP_END, 15}}};

// Whether a kind byte is one the marker dumps.
bool dumps(const TDumpMarker& aMarker, unsigned aKindByte) {
    const unsigned kind = aKindByte & 0x0FU;
    const unsigned p = aKindByte >> 4U;
    switch (aMarker.iKind) {
    case 2:
        return kind == 2 || kind == 10;
    case 14:
        return kind == 14 && p != 15;
    default:
        return kind == 15 && p != 0 && p != 15;
    }
}

} // namespace

// A dump: the label, the marker, the kind byte and every byte after it, each
// as two digits and a space.
bool readdump(std::string_view aLine, TLineRecord* aLine2) {
    // The label is at most the missing symbol's text long.
    const std::size_t last =
        aLine.size() < KMAX_SYMBOL_TEXT + 1 ? aLine.size() : KMAX_SYMBOL_TEXT + 1;
    for (std::size_t at = aLine.find('?'); at != npos && at < last; at = aLine.find('?', at + 1)) {
        for (const TDumpMarker& marker : KDUMPS) {
            if (aLine.substr(at, marker.iText.size()) != marker.iText) {
                continue;
            }
            TNameText label{};
            if (at != 0 && !readlabel(aLine.substr(0, at), &label)) {
                continue;
            }
            const std::string_view bytes = aLine.substr(at + marker.iText.size());
            if (bytes.empty() || bytes.size() % 3 != 0 || bytes.size() / 3 > KMAX_RECORD_BODY) {
                continue;
            }
            bool good = true;
            for (std::size_t i = 0; i < bytes.size() && good; i += 3) {
                good = is(bytes[i], KC_HEX) && is(bytes[i + 1], KC_HEX) && bytes[i + 2] == ' ';
            }
            if (!good) {
                continue;
            }
            const auto kindbyte =
                static_cast<std::uint8_t>(digitvalue(bytes[0]) * 16 + digitvalue(bytes[1]));
            if (!dumps(marker, kindbyte)) {
                continue;
            }
            aLine2->iShape = TShape::dump;
            aLine2->iLabelled = at != 0;
            aLine2->iLabel = label;
            aLine2->iKindByte = kindbyte;
            aLine2->iDumpSize = static_cast<std::uint8_t>(bytes.size() / 3 - 1);
            for (std::size_t i = 0; i < aLine2->iDumpSize; ++i) {
                aLine2->iDump[i] = static_cast<std::uint8_t>(digitvalue(bytes[3 * i + 3]) * 16 +
                                                             digitvalue(bytes[3 * i + 4]));
            }
            return true;
        }
    }
    return false;
}

void startline(TLineRecord* out) {
    out->iLabelled = false;
    out->iCount = 0;
    out->iTail = {};
    out->iLoss = KLOSS_NONE;
    out->iAddedSize = 0;
}

void blankline(TLineRecord* out, std::string_view aComment) {
    out->iShape = TShape::blank;
    out->iKindByte = 0xFE;
    out->iTail = aComment;
}

void textline(TLineRecord* out, std::string_view aText) {
    out->iShape = TShape::text;
    out->iKindByte = 0xFF;
    out->iTail = aText;
}

// Where the comment's lead-in starts in a line's text after the label's tab:
// the first "\t\t;". A ";" is rare before the comment, so the search goes
// from one ";" to the next and looks back at the two tabs.
std::size_t findlead(std::string_view t) {
    static_assert(KCOMMENT_LEAD == "\t\t;");
    for (std::size_t at = t.find(';', 2); at != npos; at = t.find(';', at + 1)) {
        if (t[at - 1] == '\t' && t[at - 2] == '\t') {
            return at - 2;
        }
    }
    return npos;
}

} // namespace lineread

// --- Labels and dumps ---------------------------------------------------------

// A label as the listing writes it: "$", the missing symbol, or a cleaned name.
unsigned directivekind(std::string_view aWord) {
    for (unsigned kind = 1; kind < KDirective.size(); kind += 2) {
        const std::string_view directive = KDirective[kind];
        if (aWord == directive.substr(0, directive.find('\t'))) {
            return kind;
        }
    }
    return 0;
}

bool readlabel(std::string_view t, TNameText* out) {
    using namespace lineread;
    if (t == "$") {
        *out = specialname(KNAME_DOLLAR);
        return true;
    }
    if (t == KMISSING_SYMBOL) {
        *out = specialname(KNAME_MISSING);
        return true;
    }
    // A line that starts with ";" is a comment line, as a person's source
    // has it: a text line, never a label.
    if (t.empty() || t.size() > KMAX_SYMBOL_NAME || t[0] == ';') {
        return false;
    }
    for (const char c : t) {
        if (!is(c, KC_LABEL)) {
            return false;
        }
    }
    *out = plainname(t.data(), t.size());
    return true;
}

namespace {

// The first tab of a line: the label's, which stands within the missing
// symbol's text and one more, so that a short loop finds it without a call
// to a search; a line with no tab there (a dump, a text line) is searched on.
std::size_t labeltab(std::string_view aLine) {
    const std::size_t near = std::min(aLine.size(), KMAX_SYMBOL_TEXT + 1);
    for (std::size_t i = 0; i < near; ++i) {
        if (aLine[i] == '\t') {
            return i;
        }
    }
    return aLine.find('\t', near);
}

} // namespace

bool readlistingline(std::string_view aLine, TLineRecord* aOut) {
    using namespace lineread;
    TParseError error{};
    TReader r = listingreader(aLine.data(), &error);
    startline(aOut);
    const std::size_t tab = labeltab(aLine);
    if (tab == npos) {
        // A dump holds no tab.
        if (aLine.empty()) {
            blankline(aOut, {});
            return true;
        }
        if (aLine.substr(0, KMAX_SYMBOL_TEXT + 1).find('?') != npos && readdump(aLine, aOut)) {
            return true;
        }
        if (readlabel(aLine, &aOut->iLabel)) {
            aOut->iLabelled = true;
            blankline(aOut, {});
            return true;
        }
        return false;
    }
    if (tab != 0) {
        if (!readlabel(aLine.substr(0, tab), &aOut->iLabel)) {
            return false;
        }
        aOut->iLabelled = true;
    }
    const std::string_view rest = aLine.substr(tab);
    constexpr std::string_view KBLANK_LEAD = "\t\t\t\t;";
    if (rest.size() >= KBLANK_LEAD.size() && rest[1] == '\t' && rest.starts_with(KBLANK_LEAD)) {
        // A line without instruction keeps its comment's column.
        if (rest.size() == KBLANK_LEAD.size()) {
            return false;
        }
        blankline(aOut, rest.substr(KBLANK_LEAD.size()));
        return true;
    }
    std::string_view body = rest.substr(1);
    const std::size_t lead = findlead(body);
    bool comment = false;
    if (lead != npos) {
        // Bytes remain in the record exactly when a comment is written, so a
        // comment is never empty.
        aOut->iTail = body.substr(lead + KCOMMENT_LEAD.size());
        if (aOut->iTail.empty()) {
            return false;
        }
        body = body.substr(0, lead);
        comment = true;
    }
    const bool tabbed = !body.empty() && body.back() == '\t';
    if (tabbed) {
        body.remove_suffix(1);
    }
    return readbody(&r, body, aOut) && laidout(body, tabbed, comment, r, aOut);
}
