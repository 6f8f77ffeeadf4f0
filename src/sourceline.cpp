#include "sourceline.h"

#include "instrmatch.h"
#include "symbol.h"

#include <algorithm>
#include <array>
#include <vector>

namespace lineread {
namespace {

// --- A person's source ---------------------------------------------------------

// A name of a person's source never names a register.
bool sourcename(TReader* r, std::string_view aName) {
    return !registerword(aName) || fail(r, KERR_REGISTER, aName.data(), aName.size());
}

// The value of an expression that is a plain number or a character, negated
// or not; false for any other, whose value is known only when assembled.
bool plainvalue(const TExprText& aExpr, std::int32_t* aValue) {
    constexpr unsigned KNEGATE = 2;
    const unsigned op = (aExpr.iHead >> 2U) & 7U;
    const unsigned unary = aExpr.iHead & 3U;
    if ((aExpr.iHead & 0x80U) != 0 || op != 0 || (unary != 0 && unary != KNEGATE) ||
        aExpr.iLeft.iType == 1) {
        return false;
    }
    *aValue = unary == KNEGATE ? -std::int32_t{aExpr.iLeft.iValue} : aExpr.iLeft.iValue;
    return true;
}

// A person's number where a byte stands: -128 to 255, or a displacement
// -128 to 127. t is the operand's text, for the message.
bool sourcevalue(TReader* r, const TExprText& aExpr, std::string_view t, bool aDisplacement) {
    constexpr std::int32_t KMIN_BYTE = -128;
    constexpr std::int32_t KMAX_BYTE = 255;
    constexpr std::int32_t KMAX_DISPLACEMENT = 127;
    std::int32_t value = 0;
    if (!plainvalue(aExpr, &value)) {
        return true;
    }
    if (value >= KMIN_BYTE && value <= (aDisplacement ? KMAX_DISPLACEMENT : KMAX_BYTE)) {
        return true;
    }
    return fail(r, aDisplacement ? KERR_DISPLACEMENT : KERR_BYTE, t.data(), t.size());
}

// A reader of a person's source: never cut, its names as a source starts
// them and no register among them, its numbers where they fit.
TReader sourcereader(const char* aBase, TParseError* aError) {
    return {aBase, aError, npos, KC_SOURCESTART, sourcename, sourcevalue};
}

// The index register halves as a stock assembler names them.
std::string_view halfalias(std::string_view aWord) {
    for (const std::string_view half : {"ixh", "ixl", "iyh", "iyl"}) {
        if (aWord == half) {
            return half.substr(1);
        }
    }
    return {};
}

// A word of a source's operand field at t[i] in the listing's form, into
// aText: a register or a condition in lower case, an index register's half
// as the listing names it, a name as it stands. Returns where it ends.
std::size_t normalword(std::string_view t, std::size_t i, std::string* aText) {
    // A word of a source stops at a number sign, so that "ix%s" and "ix#05"
    // name the register.
    std::size_t j = i + 1;
    while (j < t.size() && is(t[j], KC_NAME) && t[j] != '#' && t[j] != '%' && t[j] != '$') {
        ++j;
    }
    std::string word(t.substr(i, j - i));
    for (char& each : word) {
        each = lower(each);
    }
    if (word == "af" && j < t.size() && t[j] == '\'') {
        *aText = "af'";
        return j + 1;
    }
    // "t" is a register only in "in t,(c)"; anywhere else a name.
    std::string rest;
    for (std::size_t k = j; word == "t" && k < t.size(); ++k) {
        if (!isblank(t[k])) {
            rest.push_back(lower(t[k]));
        }
    }
    if (!halfalias(word).empty()) {
        *aText = halfalias(word);
    } else if (registerword(word) || (word == "t" && rest == ",(c)")) {
        *aText = word;
    } else {
        // A name, or the index register with the rest of a displacement
        // that has no sign ("(ix5)"); the reading of the body tells them
        // apart.
        *aText = t.substr(i, j - i);
    }
    return j;
}

// Writes a source's operand field t in the listing's form to aOut: blanks
// dropped outside quotes, registers and conditions in lower case, numbers in
// the listing's forms. aMap receives, for each character written, the offset
// in the line it comes from.
bool normaloperands(TReader* r, std::string_view t, std::string* aOut,
                    std::basic_string<std::uint32_t>* aMap) {
    const auto offset = [&](std::size_t i) {
        return static_cast<std::uint32_t>(t.data() + i - r->iBase);
    };
    auto emit = [&](std::string_view aText, std::size_t aFrom) {
        aOut->append(aText);
        aMap->append(aText.size(), offset(aFrom));
    };
    // Where the last token written began: a blank after it and another token
    // right after the blank would join two parts of one operand.
    std::size_t token = 0;
    const auto joins = [](char aChar) {
        return is(aChar, KC_NAME) || aChar == '\'' || aChar == '"';
    };
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (isblank(c)) {
            std::size_t next = i;
            while (next < t.size() && isblank(t[next])) {
                ++next;
            }
            if (next < t.size() && !aOut->empty() && joins(aOut->back()) && joins(t[next])) {
                std::size_t end = next;
                while (end < t.size() && joins(t[end])) {
                    ++end;
                }
                return fail(r, KERR_BLANK, t.data() + token, end - token);
            }
            i = next;
            continue;
        }
        token = i;
        if (c == '\'' || c == '"') {
            const std::size_t close = t.find(c, i + 1);
            if (close == npos) {
                return fail(r, KERR_STRING_OPEN, t.data() + i, t.size() - i);
            }
            // Each character of a string keeps its own column.
            aOut->append(t.substr(i, close + 1 - i));
            for (std::size_t k = i; k <= close; ++k) {
                aMap->push_back(offset(k));
            }
            i = close + 1;
            continue;
        }
        if (is(c, KC_NAMESTART)) {
            std::string word;
            const std::size_t end = normalword(t, i, &word);
            emit(word, i);
            i = end;
            continue;
        }
        const bool number = isdigit(c) || (c == '#' && i + 1 < t.size()) ||
                            (c == '$' && i + 1 < t.size() && is(lower(t[i + 1]), KC_HEX)) ||
                            (c == '%' && i + 1 < t.size() && (t[i + 1] == '0' || t[i + 1] == '1'));
        if (number) {
            const std::size_t before = aOut->size();
            const std::size_t end = normalnumber(r, t, i, aOut);
            if (end == npos) {
                return false;
            }
            aMap->append(aOut->size() - before, offset(i));
            i = end;
            continue;
        }
        if (c == '!' && t.substr(i).starts_with(KMISSING_SYMBOL)) {
            emit(KMISSING_SYMBOL, i);
            i += KMISSING_SYMBOL.size();
            continue;
        }
        emit(t.substr(i, 1), i);
        ++i;
    }
    return true;
}

// Where a source's operand field ends: at a ";" outside quotes, the
// apostrophe of af' being no quote.
std::size_t operandsend(std::string_view aLine, std::size_t aFrom) {
    std::size_t i = aFrom;
    while (i < aLine.size() && aLine[i] != ';') {
        const char c = aLine[i];
        if (c == '\'' && i >= aFrom + 2 && lower(aLine[i - 1]) == 'f' &&
            lower(aLine[i - 2]) == 'a' && (i == aFrom + 2 || !is(aLine[i - 3], KC_NAME))) {
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            const std::size_t close = aLine.find(c, i + 1);
            if (close == npos) {
                return aLine.size(); // normaloperands reports the open string
            }
            i = close + 1;
            continue;
        }
        ++i;
    }
    return i;
}

// The listing's directive word for a source's directive ("DEFW" is dw),
// or an empty text for a word that is none.
std::string_view sourcedirective(std::string_view aWord) {
    struct TAlias {
        std::string_view iWord;
        unsigned iKind;
    };
    constexpr std::array<TAlias, 13> KALIASES = {{{"ent", 1},
                                                  {"ext", 3},
                                                  {"db", 5},
                                                  {"defb", 5},
                                                  {"defm", 5},
                                                  {"dm", 5},
                                                  {"dw", 7},
                                                  {"defw", 7},
                                                  {"org", 9},
                                                  {"ds", 11},
                                                  {"defs", 11},
                                                  {"equ", 13},
                                                  {"end", 15}}};
    constexpr std::size_t KMAX_ALIAS = 4;
    std::array<char, KMAX_ALIAS> room{};
    const std::string_view lowered = lowerword(aWord, room);
    for (const TAlias& alias : KALIASES) {
        if (!lowered.empty() && alias.iWord == lowered) {
            const std::string_view text = KDirective[alias.iKind];
            return text.substr(0, text.find('\t'));
        }
    }
    return {};
}

// Whether a word of a source, in any case, is an instruction's mnemonic.
bool sourcemnemonic(std::string_view aWord) {
    constexpr std::size_t KMAX_MNEMONIC = 5;
    std::array<char, KMAX_MNEMONIC> room{};
    const std::string_view lowered = lowerword(aWord, room);
    return !lowered.empty() && instrmnemonic(lowered);
}

// A source line's body in the listing's form, the mnemonic, a tab and the
// operands, and for each of its characters the offset in the line it comes
// from (one more at the end, where the operands end).
struct TSourceBody {
    std::string_view iMnemonic; // as the line has it
    std::string iText;
    std::basic_string<std::uint32_t> iMap;

    std::uint32_t at(std::size_t aOffset) const {
        return iMap[aOffset < iMap.size() ? aOffset : iMap.size() - 1];
    }
    // The source's own text of the body's characters aFrom to the end.
    std::string_view source(const TReader* r, std::size_t aFrom) const {
        const std::uint32_t from = at(aFrom);
        return {r->iBase + from, iMap.back() - from};
    }
};

// The value of an operand that must be known as the line is read: a number
// in the listing's form, or a name that an equ before it gave one.
bool knownvalue(std::string_view t, const TSourceValues* aValues, std::uint32_t* aValue) {
    if (bodynumber(t, aValue)) {
        return true;
    }
    if (aValues == nullptr || !isoperandname(t)) {
        return false;
    }
    const auto found = aValues->iValues.find(std::string(t));
    if (found == aValues->iValues.end()) {
        return false;
    }
    *aValue = found->second;
    return true;
}

// Fails a source line at a body's characters from aFrom on, quoting the
// source's own text of them, or of aSize of them.
bool bodyfail(TReader* r, const TSourceBody& aBody, int aCode, std::size_t aFrom,
              std::size_t aSize = npos) {
    const std::string_view text = aBody.source(r, aFrom);
    const std::size_t size =
        aSize == npos
            ? text.size()
            : std::min<std::size_t>(text.size(), aBody.at(aFrom + aSize) - aBody.at(aFrom));
    return fail(r, aCode, text.data(), size);
}

// The spellings of a source that name a form of the image in another way:
// "(ix)" for "(ix+0)", "rst 16" or a restart's equ for "rst #10", "bit 07h,a"
// for "bit 7,a".
bool sourceforms(TReader* r, const TSourceValues* aValues, TSourceBody* aBody) {
    std::string& text = aBody->iText;
    const std::size_t tab = text.find('\t');
    if (tab == npos) {
        return true;
    }
    if (instrbytext(text) == nullptr) {
        // "jp (ix)" is a text of its own; any other "(ix)" is "(ix+0)".
        for (std::size_t at = text.find("(i", tab); at != npos; at = text.find("(i", at + 1)) {
            if (at + 3 < text.size() && (text[at + 2] == 'x' || text[at + 2] == 'y') &&
                text[at + 3] == ')') {
                text.insert(at + 3, "+0");
                aBody->iMap.insert(at + 3, 2, aBody->iMap[at + 3]);
            }
        }
    }
    const std::string_view word{text.data(), tab};
    const std::string_view operands = std::string_view{text}.substr(tab + 1);
    if (word == "rst") {
        constexpr std::uint32_t KRESTART_STEP = 8;
        constexpr std::uint32_t KMAX_RESTART = 0x38;
        std::uint32_t value = 0;
        const bool known = knownvalue(operands, aValues, &value);
        if (!known || value % KRESTART_STEP != 0 || value > KMAX_RESTART) {
            return bodyfail(r, *aBody, KERR_RESTART, tab + 1);
        }
        // The restart's own text in the charts, "rst\t#10".
        constexpr unsigned KRST = 0xC7;
        const TInstrText* form = instrtext(0, KRST + value);
        const std::uint32_t from = aBody->iMap[tab + 1];
        const std::uint32_t end = aBody->iMap.back();
        text.assign(form->iText, form->iLength);
        aBody->iMap.resize(tab + 1);
        aBody->iMap.append(text.size() - tab - 1, from);
        aBody->iMap.push_back(end);
        return true;
    }
    // A bit number or an interrupt mode in hexadecimal, "#07", or named by
    // an equ, is its digit.
    if (word == "bit" || word == "res" || word == "set" || word == "im") {
        constexpr std::uint32_t KMAX_BIT = 7;
        const std::size_t comma = operands.find(',');
        const std::string_view number = operands.substr(0, comma);
        std::uint32_t value = 0;
        const bool known = knownvalue(number, aValues, &value);
        if (known && value <= KMAX_BIT &&
            number != std::string_view("0123456789").substr(value, 1)) {
            const std::uint32_t from = aBody->iMap[tab + 1];
            text.replace(tab + 1, number.size(), 1, static_cast<char>('0' + value));
            aBody->iMap.replace(tab + 1, number.size(), 1, from);
        }
    }
    return true;
}

// The pieces of a list's text at its commas outside quotes: where each
// starts.
std::vector<std::size_t> listpieces(std::string_view t) {
    std::vector<std::size_t> starts{0};
    for (std::size_t end = pieceend(t, 0, nullptr); end < t.size();
         end = pieceend(t, end + 1, nullptr)) {
        starts.push_back(end + 1);
    }
    return starts;
}

// Reads a body of a person's source in the listing's form. Where no form of
// an instruction reads it, the error of the first form that failed on its
// operands names the fault, unless it read a register as a name: then no form
// takes these operands. A directive without its list, or an end with one, is
// an error of its own; korvel's layout reads either as an instruction's text.
bool readsourcebody(TReader* r, std::string_view t, TLineRecord* aLine) {
    if (readbody(r, t, aLine)) {
        return true;
    }
    std::size_t tab = 0;
    const int code = r->iError->iCode;
    if (bodydirective(t, &tab) != 0 || (code != KERR_NONE && code != KERR_REGISTER)) {
        return false;
    }
    const std::size_t end = t.find('\t');
    const std::string_view word = t.substr(0, end);
    const std::string_view operands = end == npos ? std::string_view{} : t.substr(end + 1);
    *r->iError = TParseError{};
    if (instrmnemonic(word)) {
        r->iError->iAux = word;
        return fail(r, KERR_FORM, operands.empty() ? word.data() + word.size() : operands.data(),
                    operands.size());
    }
    const unsigned kind = directivekind(word);
    if (kind == 15) {
        r->iError->iAux = word;
        return fail(r, KERR_FORM, t.data() + end + 1, t.size() - end - 1);
    }
    return fail(r, kind != 0 ? KERR_EMPTY : KERR_INSTRUCTION, word.data(), word.size());
}

// Reads each line of aNormal from aFirst on, "label\tword\tlist" or
// "\tword\tlist" and perhaps a comment, as a person's source: its errors at
// the columns of the source. aListAt gives, for each line, where its list
// starts in the body.
bool readparts(TReader* r, const TSourceBody& aBody, std::string_view aNormal,
               const std::vector<std::size_t>& aListAt, TLineRecord* aOut) {
    std::size_t at = 0;
    for (const std::size_t listat : aListAt) {
        std::size_t end = aNormal.find('\n', at);
        end = end == npos ? aNormal.size() : end;
        const std::string_view line = aNormal.substr(at, end - at);
        std::string_view part = line.substr(line.find('\t') + 1);
        part = part.substr(0, findlead(part));
        TParseError error{};
        TReader reader = sourcereader(part.data(), &error);
        startline(aOut);
        if (!readsourcebody(&reader, part, aOut)) {
            const std::size_t word = part.find('\t') + 1;
            *r->iError = error;
            r->iError->iAt = error.iAt < word ? aBody.at(0) : aBody.at(listat + error.iAt - word);
            return false;
        }
        at = end + 1;
    }
    return true;
}

// "end START": the entry point as the image holds it, an ent line, then end.
bool sourceend(TReader* r, std::string_view aLabel, std::string_view aComment,
               const TSourceBody& aBody, TLineRecord* aOut, std::string* aNormal,
               std::uint8_t* aNotes) {
    const std::size_t tab = aBody.iText.find('\t');
    aNormal->assign(aLabel);
    aNormal->append("\t").append(KDirective[1].substr(0, 4));
    aNormal->append(std::string_view{aBody.iText}.substr(tab + 1));
    aNormal->append("\n\t").append(KDirective[15]);
    if (!aComment.empty()) {
        aNormal->append("\t").append(KCOMMENT_LEAD).append(aComment);
    }
    *aNotes |= KNOTE_END;
    return readparts(r, aBody, *aNormal, {tab + 1, tab + 1}, aOut);
}

// A db, dw, ent or ext list longer than one record lists: as many lines of
// the same directive as it needs, the label on the first, each below the cut
// at 67 characters and within 16 items. Any other directive's list means
// another thing in two lines: an error.
bool sourcesplit(TReader* r, std::string_view aLabel, std::string_view aComment,
                 const TSourceBody& aBody, TLineRecord* aOut, std::string* aNormal,
                 std::uint8_t* aNotes) {
    const std::size_t tab = aBody.iText.find('\t');
    const std::string_view word = std::string_view{aBody.iText}.substr(0, tab);
    const std::string_view list = std::string_view{aBody.iText}.substr(tab + 1);
    const std::vector<std::size_t> pieces = listpieces(list);
    if (word != "db" && word != "dw" && word != "ent" && word != "ext") {
        const std::size_t at = pieces.size() > KMAX_LIST_ITEMS ? pieces[KMAX_LIST_ITEMS] : 0;
        const std::size_t next = list.find(',', at);
        r->iError->iAux = aBody.iMnemonic;
        return bodyfail(r, aBody, KERR_NO_SPLIT, tab + 1 + at, next == npos ? npos : next - at);
    }
    aNormal->assign(aLabel);
    std::vector<std::size_t> listat;
    std::size_t first = 0;
    while (first < pieces.size()) {
        std::size_t last = first + 1;
        // The piece after the last one starts one past its comma.
        const auto size = [&](std::size_t aEnd) {
            return (aEnd < pieces.size() ? pieces[aEnd] - 1 : list.size()) - pieces[first];
        };
        while (last < pieces.size() && last - first < KMAX_LIST_ITEMS &&
               size(last + 1) < KMAX_OPERAND_LIST) {
            ++last;
        }
        if (first != 0) {
            aNormal->push_back('\n');
        }
        aNormal->append("\t").append(word).append("\t");
        aNormal->append(list.substr(pieces[first], size(last)));
        if (first == 0 && !aComment.empty()) {
            aNormal->append(KCOMMENT_LEAD).append(aComment);
        }
        listat.push_back(tab + 1 + pieces[first]);
        first = last;
    }
    *aNotes |= KNOTE_SPLIT;
    return readparts(r, aBody, *aNormal, listat, aOut);
}

// A label in the label's column of a source line, which ends at a blank, a
// ":" or a ";": read into aOut, with where the line goes on after it. False
// with the error when it is no name a label can be.
bool sourcelabel(TReader* r, std::string_view aLine, TLineRecord* aOut, std::string_view* aLabel,
                 std::size_t* aNext, std::uint8_t* aNotes) {
    std::size_t end = 0;
    while (end < aLine.size() && !isblank(aLine[end]) && aLine[end] != ':' && aLine[end] != ';') {
        ++end;
    }
    const std::string_view label = aLine.substr(0, end);
    *aLabel = label;
    const bool read = readlabel(label, &aOut->iLabel);
    if (!read || (aOut->iLabel.iKind == KNAME_PLAIN &&
                  (!isoperandname(label) || !sourcenamestart(label[0])))) {
        const bool name = !label.empty() && sourcenamestart(label[0]) &&
                          isoperandname(label.substr(0, KMAX_SYMBOL_NAME));
        return fail(r, name && label.size() > KMAX_SYMBOL_NAME ? KERR_NAME_LONG : KERR_LABEL,
                    label.data(), label.size());
    }
    if (registerword(label)) {
        r->iError->iAux = "label";
        return fail(r, KERR_REGISTER, label.data(), label.size());
    }
    aOut->iLabelled = true;
    // "loop:" is a plain spelling of the label; without the colon a
    // mnemonic in the label's column is most likely an instruction that
    // lost its indent.
    if (end < aLine.size() && aLine[end] == ':') {
        ++end;
    } else if (sourcemnemonic(label) || !sourcedirective(label).empty()) {
        *aNotes |= KNOTE_MNEMONIC;
    }
    while (end < aLine.size() && isblank(aLine[end])) {
        ++end;
    }
    *aNext = end;
    return true;
}

// The mnemonic or directive at aLine[i] and its operand field as a body in
// the listing's form, and the comment after them.
bool sourcebody(TReader* r, std::string_view aLine, std::size_t i, const TSourceValues* aValues,
                TSourceBody* aBody, std::string_view* aComment) {
    std::size_t end = i;
    while (end < aLine.size() && !isblank(aLine[end]) && aLine[end] != ';') {
        ++end;
    }
    const std::string_view mnemonic = aLine.substr(i, end - i);
    while (end < aLine.size() && isblank(aLine[end])) {
        ++end;
    }
    const std::size_t stop = operandsend(aLine, end);
    std::size_t fieldend = stop;
    while (fieldend > end && isblank(aLine[fieldend - 1])) {
        --fieldend;
    }
    const std::string_view operands = aLine.substr(end, fieldend - end);
    *aComment = stop < aLine.size() ? aLine.substr(stop + 1) : std::string_view{};

    aBody->iMnemonic = mnemonic;
    aBody->iMap.append(mnemonic.size(), static_cast<std::uint32_t>(i));
    const std::string_view directive = sourcedirective(mnemonic);
    if (!directive.empty()) {
        aBody->iText = directive;
    } else {
        for (const char c : mnemonic) {
            aBody->iText.push_back(lower(c));
        }
    }
    if (!operands.empty()) {
        aBody->iText.push_back('\t');
        aBody->iMap.push_back(static_cast<std::uint32_t>(end));
        if (!normaloperands(r, operands, &aBody->iText, &aBody->iMap)) {
            return false;
        }
    }
    aBody->iMap.push_back(static_cast<std::uint32_t>(fieldend));
    return sourceforms(r, aValues, aBody);
}

// Reads a body in the listing's form as the line's normal form after its
// label: one line, or several where its list is too long for one record.
bool readnormalbody(TReader* r, std::string_view aLabel, std::string_view aComment,
                    const TSourceBody& aBody, TLineRecord* aOut, std::string* aNormal,
                    std::uint8_t* aNotes) {
    const std::size_t tab = aBody.iText.find('\t');
    const std::string_view word = std::string_view{aBody.iText}.substr(0, tab);
    if (word == KDirective[15] && tab != npos) {
        return sourceend(r, aLabel, aComment, aBody, aOut, aNormal, aNotes);
    }
    // The names read from the body point into aNormal, which must not move
    // once the body is in it.
    aNormal->reserve(aLabel.size() + 1 + aBody.iText.size() + 1 + KCOMMENT_LEAD.size() +
                     aComment.size());
    aNormal->push_back('\t');
    const std::size_t bodyat = aNormal->size();
    aNormal->append(aBody.iText);
    const std::string_view normalbody{aNormal->data() + bodyat, aBody.iText.size()};
    TParseError bodyerror{};
    TReader bodyreader = sourcereader(normalbody.data(), &bodyerror);
    const bool read = readsourcebody(&bodyreader, normalbody, aOut);
    // A body that did not read has no shape.
    const bool list =
        read && (aOut->iShape == TShape::expressions || aOut->iShape == TShape::names);
    if ((list && tab != npos && normalbody.size() - tab - 1 > KMAX_OPERAND_LIST) ||
        (!read && bodyerror.iCode == KERR_ITEMS)) {
        return sourcesplit(r, aLabel, aComment, aBody, aOut, aNormal, aNotes);
    }
    if (!read) {
        // Offsets in the body back to columns of the line.
        *r->iError = bodyerror;
        r->iError->iAt = aBody.at(bodyerror.iAt);
        return false;
    }
    if (aOut->iShape == TShape::instruction || aOut->iShape == TShape::end) {
        if (!aComment.empty() && (aOut->iShape == TShape::end || (aOut->iKindByte & 0x0FU) == 0)) {
            aNormal->push_back('\t');
        }
    }
    if (!aComment.empty()) {
        aNormal->append(KCOMMENT_LEAD).append(aComment);
        aOut->iTail = aComment;
    }
    return true;
}

} // namespace
} // namespace lineread

bool readsourceline(std::string_view aLine, const TSourceValues* aValues, TLineRecord* aOut,
                    std::string* aNormal, TParseError* aError, std::uint8_t* aNotes) {
    using namespace lineread;
    *aError = TParseError{};
    *aNotes = 0;
    if (!aLine.empty() && aLine.back() == '\r') {
        aLine.remove_suffix(1);
    }
    TReader r = sourcereader(aLine.data(), aError);
    startline(aOut);
    aNormal->clear();
    std::size_t i = 0;
    while (i < aLine.size() && isblank(aLine[i])) {
        ++i;
    }
    if (i == aLine.size()) {
        blankline(aOut, {});
        return true;
    }
    // A line that starts with ";" is kept as it stands, as the listing writes
    // a text line; a dump as the listing writes it.
    if (aLine[0] == ';') {
        textline(aOut, aLine);
        aNormal->assign(aLine);
        return true;
    }
    if (aLine.substr(0, KMAX_SYMBOL_TEXT + 1).find('?') != npos && readdump(aLine, aOut)) {
        aNormal->assign(aLine);
        return true;
    }
    std::string_view label;
    if (i == 0 && !sourcelabel(&r, aLine, aOut, &label, &i, aNotes)) {
        return false;
    }
    aNormal->assign(label);
    if (i == aLine.size() || aLine[i] == ';') {
        const std::string_view comment =
            i == aLine.size() ? std::string_view{} : aLine.substr(i + 1);
        blankline(aOut, comment);
        if (!comment.empty()) {
            aNormal->append("\t\t\t\t;").append(comment);
        }
        return true;
    }
    TSourceBody body;
    std::string_view comment;
    if (!sourcebody(&r, aLine, i, aValues, &body, &comment)) {
        return false;
    }
    return readnormalbody(&r, label, comment, body, aOut, aNormal, aNotes);
}
