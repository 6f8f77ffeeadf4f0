/*
 * Turns what an encoding pass finds into text for a person. While the pass runs, its lines report
 * through diagnose, which appends to the shared iOut, keeps the error and warning counts and sets
 * iStopped at the error limit. The wording comes from helpers that build strings from parse
 * errors, names and normal forms, with source text put through one quoting function. The functions
 * outside the namespace then render the collected counts and diagnostics, and change nothing in
 * them.
 */
#include "encodepass.h"

#include "hexdigits.h"
#include "tabstop.h"

namespace encoding {

// The column of aAt in aLine, from 1, with tab stops every 8 columns.
std::uint32_t columnof(std::string_view aLine, std::size_t aAt) {
    std::uint32_t column = 0;
    // The second bound lets a position past the end, even npos from a name that sourcechecks did
    // not find, give the column just after the line.
    for (std::size_t i = 0; i < aAt && i < aLine.size(); ++i) {
        // column counts from 0 here, so a tab at the start moves it from 0 to 8 and the character
        // after it is reported in column 9.
        column = aLine[i] == '\t' ? tabstop(column) : column + 1;
    }
    return column + 1;
}

// A text as a message quotes it: printable characters as they are, others
// escaped, a long one shortened.
std::string quoted(std::string_view aText) {
    constexpr std::size_t KMAX_QUOTE = 40;
    std::string out = "'";
    for (std::size_t i = 0; i < aText.size(); ++i) {
        // The limit counts bytes of the source, not of the output: exactly 40 bytes are quoted in
        // full, and 41 give the first 40 and the dots.
        if (i == KMAX_QUOTE) {
            out += "...";
            break;
        }
        // Where char is signed, a byte from 0x80 up would otherwise reach appendhex as a negative
        // value.
        const auto c = static_cast<unsigned char>(aText[i]);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            // The backslash is escaped as well, so a backslash followed by t in the source cannot
            // pass for an escaped tab.
            out += "\\r";
        } else if (c < 0x20 || c > 0x7E || c == '\\') {
            appendhex(&out, "\\x", c, 2);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

// Only the default case reads iText: a missing name can carry a null pointer there, as the label
// that keepastext builds does.
std::string nametext(const TNameText& aName) {
    switch (aName.iKind) {
    case KNAME_DOLLAR:
        return "$";
    case KNAME_MISSING:
        return std::string(KMISSING_SYMBOL);
    default:
        return std::string(aName.iText, aName.iLength);
    }
}

// Once iStopped is set, messages are dropped uncounted; the loops over the lines test the same
// flag before they take the next one. readsource compares iErrors before and after writeline to
// learn whether a line failed, so each error kept must raise it.
void diagnose(TPass* aPass, int aSeverity, std::uint32_t aLine, std::uint32_t aColumn,
              std::string aText) {
    if (aPass->iStopped) {
        return;
    }
    aPass->iOut->iDiagnostics.push_back({aSeverity, aLine, aColumn, std::move(aText)});
    if (aSeverity == KDIAG_ERROR) {
        ++aPass->iOut->iErrors;
        const std::uint32_t limit = aPass->iOptions->iMaxErrors;
        // A limit of 0 means none. With a limit of 3, the third error is stored, the closing
        // message follows it, and iErrors stays 3 although four error entries are listed.
        if (limit != 0 && aPass->iOut->iErrors >= limit) {
            // Appended directly because a call to diagnose would find the limit reached again,
            // before iStopped is set, and recurse without end.
            aPass->iOut->iDiagnostics.push_back(
                {KDIAG_ERROR, aLine, aColumn,
                 "too many errors: stopped after " + std::to_string(limit)});
            aPass->iStopped = true;
        }
    } else if (aSeverity == KDIAG_WARNING) {
        ++aPass->iOut->iWarnings;
    }
}

// iText is the piece of source at fault; iAux and iNumber have a meaning only for some codes. The
// position is not part of the text: readsource derives the column from iAt.
std::string parsemessage(const TParseError& aError) {
    const std::string text = quoted(aError.iText);
    switch (aError.iCode) {
    case KERR_INSTRUCTION:
        return "unknown instruction " + text;
    case KERR_FORM:
        if (aError.iText.empty()) {
            return "no form of " + quoted(aError.iAux) + " is without operands";
        }
        return "no form of " + quoted(aError.iAux) + " takes " + text;
    case KERR_REGISTER:
        if (aError.iAux == "label") {
            return "label " + text + " is the name of a register: a register is never a symbol";
        }
        return "register " + text + " where a value stands: a register is never a symbol";
    case KERR_BLANK:
        return "a blank inside the operand " + text +
               ": operands are parted by commas, and a name or a number holds no blank";
    case KERR_BYTE:
        return "number " + text + " is out of range for a byte: -128 to 255";
    case KERR_DISPLACEMENT:
        return "displacement " + text + " is out of range: -128 to 127";
    case KERR_RESTART:
        return "no form of 'rst' takes " + text +
               ": a restart is 0, 8, 16, 24, 32, 40, 48 or 56 (#00 to #38), as a number or a "
               "name that an equ before it gave";
    case KERR_NO_SPLIT:
        return quoted(aError.iAux) +
               " holds at most 16 items in 67 characters, and a second line would change what "
               "it means: give each value a line of its own, from " +
               text;
    case KERR_NAME_LONG:
        return "name " + text + " is longer than six characters";
    case KERR_NUMBER:
        return "number " + text + " is out of range: at most 65535 (#ffff)";
    case KERR_BINARY:
        return "binary number " + text + " is out of range: at most %11111111";
    case KERR_OPERATORS:
        return "a second operator " + text + ": an operand holds one at most";
    case KERR_PARENTHESIS:
        return "parenthesis " + text + " that the image cannot hold";
    case KERR_ITEMS:
        return "more than 16 items in the list, from " + text;
    case KERR_STRING_LONG:
        // Drops the quotes at both ends before quoting anew. substr throws when its start lies
        // past the end, so iText must not be empty here.
        return "a string of " + std::to_string(aError.iNumber) + " bytes, " +
               quoted(aError.iText.substr(1, aError.iText.size() - 2)) +
               ": a string holds 17 at most";
    case KERR_STRING_OPEN:
        // Only the opening quote is dropped, as there is no closing one.
        return "no closing quote for the string " + quoted(aError.iText.substr(1));
    case KERR_STRING_BYTE: {
        const std::string byte = hexbyte("#", static_cast<unsigned>(aError.iNumber));
        return "byte " + byte + " in a string: write it as " + byte + " outside the quotes";
    }
    case KERR_LABEL:
        return "label " + text + " is not a name";
    case KERR_EMPTY:
        if (!aError.iText.empty()) {
            return quoted(aError.iText) + " needs at least one item";
        }
        return "an operand is missing";
    case KERR_NUMBER_FORM:
        return text + " is not a number";
    default:
        return "cannot read " + text + " as an operand";
    }
}

// A normal form as a message quotes it: its first line without the
// comment, the label and each field parted by one blank.
std::string normalshown(std::string_view aNormal) {
    // Without a newline find gives npos and the whole text is taken; a list split into several
    // lines shows its first.
    std::string_view line = aNormal.substr(0, aNormal.find('\n'));
    line = line.substr(0, line.find(KCOMMENT_LEAD));
    std::string shown;
    for (const char c : line) {
        if (c != '\t') {
            // Leading tabs vanish and a run of them becomes one blank: tab, ld, tab, a,b is shown
            // as "ld a,b".
            shown.push_back(c);
        } else if (!shown.empty() && shown.back() != ' ') {
            shown.push_back(' ');
        }
    }
    // Tabs that stood before the removed comment leave a blank at the end.
    while (!shown.empty() && shown.back() == ' ') {
        shown.pop_back();
    }
    return shown;
}

} // namespace encoding

using namespace encoding;

std::string encodesummary(const TEncoded& aEncoded, bool aLike) {
    const auto count = [](std::uint32_t aCount, std::string_view aOne, std::string_view aMany) {
        return std::to_string(aCount) + " " + std::string(aCount == 1 ? aOne : aMany);
    };
    std::string summary = count(aEncoded.iLines, "line", "lines") + ", " +
                          std::to_string(aEncoded.iLossy) + " lossy, " +
                          std::to_string(aEncoded.iKeptAsText) + " kept as text";
    if (aLike) {
        summary += ", " + count(aEncoded.iReused, "record reused", "records reused");
    }
    return summary + "; " + count(aEncoded.iErrors, "error", "errors") + ", " +
           count(aEncoded.iWarnings, "warning", "warnings");
}

// Empty when there is nothing to hint at; sourcelike raises the count for each line it warns would
// read differently with --edit.
std::string encodehint(const TEncoded& aEncoded) {
    if (aEncoded.iSourceLike == 0) {
        return {};
    }
    return "hint: the listing is written as a person writes a source, not as korvel lists "
           "it: --edit reads it so";
}

std::string encodemessage(std::string_view aListing, const TDiagnostic& aDiagnostic) {
    std::string text = std::string(aListing) + ":";
    if (aDiagnostic.iLine != 0) {
        text += std::to_string(aDiagnostic.iLine) + ":" + std::to_string(aDiagnostic.iColumn) + ":";
    }
    return text +
           (aDiagnostic.iSeverity == KDIAG_ERROR     ? " error: "
            : aDiagnostic.iSeverity == KDIAG_WARNING ? " warning: "
                                                     : " note: ") +
           aDiagnostic.iText;
}
