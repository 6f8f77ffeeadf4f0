/*
 * Turns locators into text and back. Writing escapes the path and then each step in turn. Reading
 * cuts the text at unescaped step characters, and unescapes a part only after its end and kind
 * have been judged on the raw text, so an escaped character can neither start a step nor turn a
 * name into a number. The writer and the parser share isspecial and alldigits, and the round trip
 * depends on both sides using the same tests.
 */
#include "locator.h"

#include "hexdigits.h"
#include <array>
#include <charconv>

namespace {

// The length of the well-formed UTF-8 sequence at aText[aAt] whose first byte
// is 0x80 or more, or 0 when there is none.
std::size_t utf8length(std::string_view aText, std::size_t aAt) {
    const auto first = static_cast<unsigned char>(aText[aAt]);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        // Only the second byte has a narrowed range. After 0xE0 it must be 0xA0 or more, which
        // refuses overlong forms, and after 0xED at most 0x9F, which refuses surrogates.
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        // The same for four bytes: after 0xF0 anything below 0x90 would be overlong, and after
        // 0xF4 anything above 0x8F would pass U+10FFFF.
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, so its first byte is escaped
    // alone and the scan resumes at the next byte.
    if (aText.size() - aAt < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(aText[aAt + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

void appendescaped(unsigned char aByte, std::string* aOut) {
    appendhex(aOut, std::string_view(&KLOC_ESCAPE, 1), aByte, 2);
}

bool isspecial(char aChar) {
    return aChar == KLOC_ENTRY || aChar == KLOC_FILE || aChar == KLOC_CARVE || aChar == KLOC_ESCAPE;
}

bool alldigits(std::string_view aText) {
    for (const char c : aText) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    // Empty text is not a number; locstep relies on this before it takes the first character of a
    // name.
    return !aText.empty();
}

// The text of one part (path or name), from aFrom up to the next unescaped
// step character; *aEnd is where it stopped.
int unescape(std::string_view aText, std::size_t aFrom, std::string* aOut, std::size_t* aEnd) {
    std::size_t i = aFrom;
    while (i < aText.size() && !(isspecial(aText[i]) && aText[i] != KLOC_ESCAPE)) {
        if (aText[i] != KLOC_ESCAPE) {
            aOut->push_back(aText[i++]);
            continue;
        }
        // A digit beyond the end of the text reads as -1, so a trailing "%" or "%4" fails like a
        // wrong digit, with *aEnd left on the "%".
        const int high = i + 1 < aText.size() ? hexvalue(aText[i + 1]) : -1;
        const int low = i + 2 < aText.size() ? hexvalue(aText[i + 2]) : -1;
        if (high < 0 || low < 0) {
            *aEnd = i;
            return KLOC_BAD_ESCAPE;
        }
        aOut->push_back(static_cast<char>(high * 16 + low));
        i += 3;
    }
    *aEnd = i;
    return KLOC_OK;
}

// A number of the given base, the whole of aText, at most 32 bits.
bool readnumber(std::string_view aText, int aBase, std::uint32_t* aValue) {
    if (aText.empty()) {
        return false;
    }
    const auto [end, error] =
        std::from_chars(aText.data(), aText.data() + aText.size(), *aValue, aBase);
    // The end test refuses trailing characters, such as "12x". from_chars takes no sign or leading
    // space for an unsigned value, and reports a number past 32 bits as an error.
    return error == std::errc{} && end == aText.data() + aText.size();
}

// The step's text runs to the next step character; "%" does not end it.
std::size_t stepend(std::string_view aText, std::size_t aFrom) {
    std::size_t i = aFrom;
    while (i < aText.size() && (!isspecial(aText[i]) || aText[i] == KLOC_ESCAPE)) {
        ++i;
    }
    return i;
}

int parsecarve(std::string_view aText, std::size_t aFrom, TLocStep* aStep, std::size_t* aEnd,
               std::size_t* aColumn) {
    const std::size_t end = stepend(aText, aFrom);
    const std::string_view body = aText.substr(aFrom, end - aFrom);
    *aEnd = end;
    *aColumn = aFrom + 1;
    const std::size_t plus = body.find('+');
    // The order of the tests matters: once the body starts with "0x" and holds a plus, the plus is
    // at index 2 or later, so plus - 2 cannot wrap. "0x+5" gives an empty offset, which readnumber
    // refuses.
    if (!(body.starts_with("0x") || body.starts_with("0X")) || plus == std::string_view::npos ||
        !readnumber(body.substr(2, plus - 2), 16, &aStep->iOffset)) {
        return KLOC_BAD_CARVE;
    }
    *aColumn = aFrom + plus + 2;
    if (!readnumber(body.substr(plus + 1), 10, &aStep->iLength)) {
        return KLOC_BAD_CARVE;
    }
    // Compares the last byte's distance with the room above the offset, because adding offset and
    // length could wrap. Offset 0xFFFFFFFF with length 1 passes (0 against 0); with length 2 it
    // fails (1 against 0).
    if (aStep->iLength == 0 || aStep->iLength - 1 > 0xFFFFFFFFU - aStep->iOffset) {
        return KLOC_BAD_LENGTH;
    }
    aStep->iKind = KSTEP_CARVE;
    return KLOC_OK;
}

} // namespace

void locescape(std::string_view aName, std::string* aOut) {
    std::size_t i = 0;
    while (i < aName.size()) {
        const auto byte = static_cast<unsigned char>(aName[i]);
        if (byte >= 0x80) {
            const std::size_t length = utf8length(aName, i);
            if (length == 0) {
                appendescaped(byte, aOut);
                ++i;
            } else {
                aOut->append(aName.substr(i, length));
                i += length;
            }
            continue;
        }
        if (byte < 0x20 || byte == 0x7F || isspecial(static_cast<char>(byte))) {
            appendescaped(byte, aOut);
        } else {
            aOut->push_back(static_cast<char>(byte));
        }
        ++i;
    }
}

void locstep(const TLocStep& aStep, std::string* aOut) {
    switch (aStep.iKind) {
    case KSTEP_ENTRY:
        aOut->push_back(KLOC_ENTRY);
        locescape(aStep.iName, aOut);
        break;
    case KSTEP_INDEX:
        aOut->push_back(KLOC_FILE);
        aOut->append(std::to_string(aStep.iIndex));
        break;
    case KSTEP_NAME:
        aOut->push_back(KLOC_FILE);
        // Without the escape, "12" would read back as file number 12. It is written as "#%312",
        // whose raw text is not all digits, and unescapes to "12" again.
        if (alldigits(aStep.iName)) {
            appendescaped(static_cast<unsigned char>(aStep.iName[0]), aOut);
            locescape(std::string_view{aStep.iName}.substr(1), aOut);
        } else {
            locescape(aStep.iName, aOut);
        }
        break;
    default: {
        // The longest step takes 22 characters: "@0x", eight hexadecimal digits, "+" and ten
        // decimal digits. The results of to_chars therefore need no error test.
        std::array<char, 32> text{};
        auto* at = text.data();
        *at++ = KLOC_CARVE;
        *at++ = '0';
        *at++ = 'x';
        at = std::to_chars(at, text.data() + text.size(), aStep.iOffset, 16).ptr;
        *at++ = '+';
        at = std::to_chars(at, text.data() + text.size(), aStep.iLength).ptr;
        aOut->append(text.data(), at);
        break;
    }
    }
}

std::string locformat(const TLocator& aLocator) {
    std::string text;
    locescape(aLocator.iPath, &text);
    for (const TLocStep& step : aLocator.iSteps) {
        locstep(step, &text);
    }
    return text;
}

// On failure aLocator keeps what was read before the fault, so its contents count only with
// KLOC_OK. *aColumn may be written on success as well and means nothing then.
int locparse(std::string_view aText, TLocator* aLocator, std::size_t* aColumn) {
    aLocator->iPath.clear();
    aLocator->iSteps.clear();
    std::size_t at = 0;
    int result = unescape(aText, 0, &aLocator->iPath, &at);
    if (result != KLOC_OK) {
        *aColumn = at + 1;
        return result;
    }
    if (aLocator->iPath.empty()) {
        *aColumn = 1;
        return KLOC_EMPTY_PATH;
    }
    // Here at is on a step character or at the end of the text, since unescape and stepend both
    // stop only there. Each pass consumes at least its mark, so the loop ends.
    while (at < aText.size()) {
        const char mark = aText[at];
        const std::size_t from = at + 1;
        // Cleared for each step, so the fields its kind does not use stay empty or zero, as
        // locequal expects.
        TLocStep step{};
        if (mark == KLOC_CARVE) {
            result = parsecarve(aText, from, &step, &at, aColumn);
            if (result != KLOC_OK) {
                return result;
            }
            aLocator->iSteps.push_back(step);
            continue;
        }
        // Judged before unescaping: "#12" is a number, while "#%312" is the name "12".
        const std::string_view raw = aText.substr(from, stepend(aText, from) - from);
        if (mark == KLOC_FILE && alldigits(raw)) {
            *aColumn = from + 1;
            // Digits alone never fall back to a name: "#4294967296" is an error, not a file of
            // that name.
            if (!readnumber(raw, 10, &step.iIndex) || step.iIndex == 0) {
                return KLOC_BAD_NUMBER;
            }
            step.iKind = KSTEP_INDEX;
            at = from + raw.size();
            aLocator->iSteps.push_back(step);
            continue;
        }
        result = unescape(aText, from, &step.iName, &at);
        if (result != KLOC_OK) {
            *aColumn = at + 1;
            return result;
        }
        if (step.iName.empty()) {
            *aColumn = from + 1;
            return KLOC_EMPTY_NAME;
        }
        step.iKind = mark == KLOC_ENTRY ? KSTEP_ENTRY : KSTEP_NAME;
        aLocator->iSteps.push_back(std::move(step));
    }
    return KLOC_OK;
}

bool locequal(const TLocator& aOne, const TLocator& aOther) {
    if (aOne.iPath != aOther.iPath || aOne.iSteps.size() != aOther.iSteps.size()) {
        return false;
    }
    for (std::size_t i = 0; i < aOne.iSteps.size(); ++i) {
        const TLocStep& x = aOne.iSteps[i];
        const TLocStep& y = aOther.iSteps[i];
        // Compares every field whatever the kind, so a step built by hand with leftovers in unused
        // fields differs from a parsed one.
        if (x.iKind != y.iKind || x.iName != y.iName || x.iIndex != y.iIndex ||
            x.iOffset != y.iOffset || x.iLength != y.iLength) {
            return false;
        }
    }
    return true;
}

const char* locerrortext(int aResult) {
    switch (aResult) {
    case KLOC_EMPTY_PATH:
        return "the locator names no file";
    case KLOC_BAD_ESCAPE:
        return "'%' must be followed by two hexadecimal digits";
    case KLOC_EMPTY_NAME:
        return "a step names nothing";
    case KLOC_BAD_NUMBER:
        return "a file number must be 1 to 4294967295";
    case KLOC_BAD_CARVE:
        return "'@' must be followed by 0xOFFSET+LENGTH";
    case KLOC_BAD_LENGTH:
        return "a carved length must be 1 or more and end inside 4 GiB";
    default:
        return "no error";
    }
}
