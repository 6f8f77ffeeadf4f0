/*
 * Builds each text as a finished string and writes nothing itself, which leaves the choice of
 * stream and moment to the caller. An image's record is made in one place, findline, and the
 * manifest reuses its tab-separated form behind the extraction path. No state is kept between
 * calls.
 */
#include "findreport.h"

#include "findextract.h"
#include "hexdigits.h"
#include "locator.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// JSON text of bytes that are UTF-8 already (locators and name texts are).
void jsonstring(std::string_view aText, std::string* aOut) {
    aOut->push_back('"');
    for (const char c : aText) {
        if (c == '"' || c == '\\') {
            // The backslash goes first, then the character itself: a"b becomes a\"b.
            aOut->push_back('\\');
            aOut->push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            appendhex(aOut, "\\u", static_cast<unsigned char>(c), 4);
        } else {
            aOut->push_back(c);
        }
    }
    aOut->push_back('"');
}

// Only 1 takes the singular, so 0 gives "0 files"; aOne must be a word whose plural just adds an
// s.
std::string counted(std::uint64_t aCount, std::string_view aOne) {
    return std::to_string(aCount) + " " + std::string(aOne) + (aCount == 1 ? "" : "s");
}

} // namespace

std::string findline(const TFound& aFound, bool aJson) {
    std::string line;
    const std::string how = findhowtext(aFound.iHow);
    if (!aJson) {
        line = aFound.iLocator + '\t' + std::to_string(aFound.iBytes) + '\t' +
               std::to_string(aFound.iLines) + '\t' + std::to_string(aFound.iSymbols) + '\t' + how +
               '\n';
        return line;
    }
    line = "{\"locator\":";
    jsonstring(aFound.iLocator, &line);
    // The text of how goes between the quotes unescaped, so findhowtext must not return anything
    // that JSON would need escaped.
    line += ",\"bytes\":" + std::to_string(aFound.iBytes) +
            ",\"lines\":" + std::to_string(aFound.iLines) +
            ",\"symbols\":" + std::to_string(aFound.iSymbols) + ",\"how\":\"" + how + '"';
    // An empty iType leaves out all four container fields together, so a reader finds either all
    // of them or none.
    if (!aFound.iType.empty()) {
        line += ",\"name\":";
        jsonstring(aFound.iName, &line);
        line += ",\"type\":";
        jsonstring(aFound.iType, &line);
        line += ",\"start\":" +
                (aFound.iStart < 0 ? std::string("null") : std::to_string(aFound.iStart));
        line += ",\"check\":";
        jsonstring(aFound.iCheck, &line);
    }
    line += "}\n";
    return line;
}

std::string manifestline(const TFound& aFound) {
    TLocator locator;
    std::size_t column = 0;
    (void)locparse(aFound.iLocator, &locator, &column);
    // Passes false whatever --json says: the manifest is tab-separated in both modes.
    return extractpath(locator) + '\t' + findline(aFound, false);
}

std::string warningtext(const TFindWarning& aWarning) {
    return aWarning.iLocator + ": warning: at byte " + std::to_string(aWarning.iOffset) + ": " +
           aWarning.iText;
}

std::string progresstext(const TFindProgress& aProgress) {
    // Room for the text with every count at its widest.
    constexpr std::size_t KROOM = 160;
    char text[KROOM];
    // Can be zero at the first tick, hence the test before the division; 20 files in 4 seconds
    // show as 5 files/s.
    const double seconds = aProgress.iSeconds;
    const int length = std::snprintf(
        text, sizeof text, "\r%zu/%zu files, %.1f MiB, %llu images, %.0f files/s\033[K",
        aProgress.iFiles, aProgress.iTotal,
        static_cast<double>(aProgress.iBytes) / (1024.0 * 1024.0),
        static_cast<unsigned long long>(aProgress.iImages),
        seconds > 0 ? static_cast<double>(aProgress.iFiles) / seconds : 0.0);
    // snprintf returns the length the whole text would need, which may exceed the buffer: 200 is
    // cut to the 159 characters that were stored. A negative return, an error, gives an empty
    // string.
    return {text, length > 0 ? std::min(static_cast<std::size_t>(length), sizeof text - 1) : 0};
}

std::string summarytext(std::size_t aFiles, std::uint64_t aImages, std::uint64_t aUnreadable) {
    return counted(aFiles, "file") + " searched, " + counted(aImages, "image") + " found, " +
           std::to_string(aUnreadable) + " could not be read";
}
