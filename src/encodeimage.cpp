#include "encodepass.h"

#include "memget.h"

#include "image.h"
#include "instrmatch.h"
#include "lineparser.h"
#include "listout.h"
#include "recordwrite.h"
#include "sourceline.h"
#include "symbol.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace encoding {

// --- The image -----------------------------------------------------------------

// Puts the table, the count and the terminator in front of the records and
// turns the records into the image's order. Returns the image's first byte,
// or null when it would be too large.
std::uint8_t* assemble(TPass* aPass, std::uint8_t aTerminator, std::size_t* aSize) {
    const TSymbolTable& table = aPass->iSymbols;
    const std::uint32_t count = symbolcount(&table);
    const auto width = static_cast<std::size_t>(table.iWidth);
    const std::size_t head = KENTRY_SIZE * count + width + 1;
    const std::size_t records = aPass->iRecords.iUsed - KMAX_HEAD;
    if (head + records > KMAX_IMAGE_SIZE) {
        return nullptr;
    }
    std::uint8_t* const image = aPass->iRecords.iData.get() + (KMAX_HEAD - head);
    // Entry k starts at 8(S - k): entry S first, entry 1 last.
    for (std::uint32_t k = 1; k <= count; ++k) {
        std::memcpy(image + KENTRY_SIZE * (count - k),
                    table.iEntries.data() + KENTRY_SIZE * (k - 1), KENTRY_SIZE);
    }
    std::uint8_t* at = image + KENTRY_SIZE * count;
    if (width == 2) {
        *at++ = static_cast<std::uint8_t>(count >> 8U);
    }
    *at++ = static_cast<std::uint8_t>(count & 0xFFU);
    *at = aTerminator;
    reverseinplace(aPass->iRecords.iData.get() + KMAX_HEAD, records);
    *aSize = head + records;
    return image;
}

// Lists the image record by record with the listing's own decoder and
// compares each record's text with the line or lines it stands for, the
// lines of aExpected. Appends the lines that differ to aBad.
void verify(TPass* aPass, std::uint8_t* aImage, std::size_t aSize, std::string_view aExpected,
            std::vector<std::uint32_t>* aBad) {
    const std::size_t table = KENTRY_SIZE * symbolcount(&aPass->iSymbols);
    // The listing cleans the names in place: they are put back afterwards.
    const std::vector<std::uint8_t> names(aImage, aImage + table);
    // The container is laid out as assemble wrote it; the walk below proves
    // its records, and that they end where the container says.
    const auto width = static_cast<std::uint32_t>(aPass->iSymbols.iWidth);
    const TSourceLayout layout{static_cast<std::uint32_t>(aSize - table) - width - 1U, width,
                               symbolcount(&aPass->iSymbols), static_cast<std::uint32_t>(table)};
    TMem mSource;
    TMem mSymbol;
    openlaidout(aImage, static_cast<std::uint32_t>(aSize), layout, &mSource, &mSymbol);
    outcapture(nullptr);
    std::size_t at = 0;
    std::uint32_t number = 1;
    std::uint32_t record = 0;
    std::size_t span = 0;
    while (meof(&mSource) == 0 && at < aExpected.size()) {
        std::uint32_t lines = 1;
        if (span < aPass->iSpans.size() && aPass->iSpans[span].first == record) {
            lines = aPass->iSpans[span++].second;
        }
        const bool listed = listone(&mSource, &mSymbol);
        const std::string_view text = outpending();
        // A record of one line that lists as its line needs no search for the
        // line's end: a line holds no newline, nor does its record's text. The
        // one comparison that finds it so is the proof.
        const bool oneline = listed && lines == 1 && !text.empty() && text.back() == '\n' &&
                             aExpected.size() - at >= text.size() &&
                             std::memcmp(aExpected.data() + at, text.data(), text.size()) == 0;
        const std::string_view expected =
            oneline ? text : linesfrom({aExpected.data(), aExpected.size()}, at, lines);
        // The listing's last line has its newline where the input may lack it.
        const bool same =
            oneline ||
            (listed && (text == expected || (at + expected.size() == aExpected.size() &&
                                             text.size() == expected.size() + 1 &&
                                             text.starts_with(expected) && text.back() == '\n')));
        if (!same) {
            const std::vector<std::uint32_t>& lineof = aPass->iNormalLine;
            aBad->push_back(number - 1 < lineof.size() ? lineof[number - 1] : number);
        }
        at += expected.size();
        number += lines;
        ++record;
        if (!listed) {
            break; // the walk cannot go on past a record it failed to read
        }
    }
    outdrop();
    if (record != aPass->iRecordCount || meof(&mSource) == 0) {
        aBad->push_back(number); // never seen: a container fault of our own
    }
    if (table != 0) {
        std::memcpy(aImage, names.data(), table);
    }
}

// Whether a listing went through a DOS editor: every line ends in CR LF,
// and for some line the CR is what keeps it from being a record, making it
// a text line or a label that ends in a CR. A listing of text records that
// end in CRs has no such line.
bool dosline(std::span<const char> aListing) {
    const std::string_view text{aListing.data(), aListing.size()};
    bool damaged = false;
    std::size_t start = 0;
    TLineRecord line;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') {
            return false;
        }
        if (!damaged) {
            const std::string_view withcr = text.substr(start, at - start);
            const bool record = readlistingline(withcr, &line);
            const bool crlabel = record && line.iLabelled && line.iLabel.iKind == KNAME_PLAIN &&
                                 line.iLabel.iText[line.iLabel.iLength - 1] == '\r';
            damaged = (!record || crlabel) &&
                      readlistingline(withcr.substr(0, withcr.size() - 1), &line) &&
                      line.iShape != TShape::text;
        }
        start = at + 1;
    }
    return damaged;
}

// Whether a line read in korvel's layout names a register as a symbol, as
// "ld a,(ix)" reads: a person's change means the register.
bool namesregister(const TLineRecord& aLine) {
    const auto isregister = [](const TNameText& aName) {
        const std::string_view name{aName.iText, aName.iLength};
        return aName.iKind == KNAME_PLAIN && name != "t" && instroperandword(name);
    };
    for (std::uint8_t i = 0; i < aLine.iCount; ++i) {
        const TExprText& expr = aLine.iExprs[i];
        const bool pair = (expr.iHead & 0x80U) == 0 && ((expr.iHead >> 2U) & 7U) != 0;
        if (aLine.iShape == TShape::names
                ? isregister(aLine.iNames[i])
                : (expr.iHead & 0x80U) == 0 &&
                      ((expr.iLeft.iType == 1 && isregister(expr.iLeft.iName)) ||
                       (pair && expr.iRight.iType == 1 && isregister(expr.iRight.iName)))) {
            return true;
        }
    }
    return false;
}

// --like without --edit: the listing with each line that no record of the
// image lists as (a person's change) in korvel's layout. A changed line in
// that layout stays; one that the layout would only keep as text, or would
// read with a register for a symbol, is read as a person's source and
// replaced by its normal form; one that neither reads is an error. aSourceLines receives the lines
// so replaced. False when nothing changed: the listing stands as it is.
bool readchanges(std::string_view aListing, const TLike& aLike, TPass* aPass, std::string* aText,
                 std::vector<std::uint32_t>* aSourceLines) {
    std::unordered_set<std::string_view> listed;
    const std::string_view original = aLike.iText;
    for (std::size_t at = 0; at < original.size();) {
        const std::size_t end = std::min(original.find('\n', at), original.size());
        listed.emplace(original.substr(at, end - at));
        at = end + 1;
    }
    TLineRecord line;
    std::string normal;
    bool changed = false;
    std::uint32_t number = 0;
    for (std::size_t at = 0; at < aListing.size(); ++number) {
        const std::size_t end = std::min(aListing.find('\n', at), aListing.size());
        const std::string_view text = aListing.substr(at, end - at);
        std::string_view kept = text;
        TParseError error{};
        std::uint8_t notes = 0;
        if (!listed.contains(text) && (!readlistingline(text, &line) || namesregister(line))) {
            if (!readsourceline(text, nullptr, &line, &normal, &error, &notes)) {
                diagnose(aPass, KDIAG_ERROR, number + 1, columnof(text, error.iAt),
                         parsemessage(error));
            } else if ((notes & (KNOTE_SPLIT | KNOTE_END)) == 0 && line.iShape != TShape::text) {
                kept = normal;
                aSourceLines->push_back(number + 1);
                changed = true;
            }
        }
        aText->append(kept);
        if (end < aListing.size()) {
            aText->push_back('\n');
        }
        at = end + 1;
    }
    return changed;
}

// What is said before any line is encoded, at the head of every pass's
// messages, and the texts the listing is read from in place of its own.
struct TEarly {
    TEncoded iOut;
    std::string iCrlfless; // a DOS editor's listing without its CRs
    std::string iChanges;  // --like without --edit: the person's changes read
    std::vector<std::uint32_t> iSourceLines;
};

// A listing of CR LF lines is read without the CRs, and --like's changes in
// a person's source in korvel's layout; aListing becomes the text to encode.
// False when the changes hold errors.
bool readearly(const TEncodeOptions& aOptions, const TLike* aLike, std::span<const char>* aListing,
               TEarly* aEarly) {
    TPass earlypass{};
    earlypass.iOptions = &aOptions;
    earlypass.iOut = &aEarly->iOut;
    if (!aOptions.iEdit && dosline(*aListing)) {
        aEarly->iCrlfless.reserve(aListing->size());
        for (const char c : *aListing) {
            if (c != '\r') {
                aEarly->iCrlfless.push_back(c);
            }
        }
        diagnose(&earlypass, KDIAG_WARNING, 1, 1,
                 "every line ends in CR LF, which no line of korvel's does: read without the CRs");
        ++aEarly->iOut.iSourceLike;
        *aListing = {aEarly->iCrlfless.data(), aEarly->iCrlfless.size()};
    }
    if (aLike == nullptr || aOptions.iEdit) {
        return true;
    }
    if (readchanges({aListing->data(), aListing->size()}, *aLike, &earlypass, &aEarly->iChanges,
                    &aEarly->iSourceLines)) {
        *aListing = {aEarly->iChanges.data(), aEarly->iChanges.size()};
    } else {
        aEarly->iChanges.clear();
    }
    if (aEarly->iOut.iErrors != 0) {
        aEarly->iOut.iLines =
            static_cast<std::uint32_t>(std::count(aListing->begin(), aListing->end(), '\n') +
                                       (!aListing->empty() && aListing->back() != '\n' ? 1 : 0));
        return false;
    }
    return true;
}

// A pass over aListing with ids of aWidth bytes, its messages after the
// early ones.
void startpass(std::span<const char> aListing, const TEncodeOptions& aOptions, const TLike* aLike,
               int aWidth, bool aReusing, const TEarly& aEarly,
               const std::vector<std::uint32_t>* aForced, TEncoded* aResult, TPass* aPass) {
    aResult->iDiagnostics = aEarly.iOut.iDiagnostics;
    aResult->iWarnings = aEarly.iOut.iWarnings;
    aResult->iSourceLike = aEarly.iOut.iSourceLike;
    aPass->iSourceLines = &aEarly.iSourceLines;
    aPass->iListing = aListing;
    aPass->iOptions = &aOptions;
    aPass->iLike = aLike;
    aPass->iReuse = aReusing;
    aPass->iForced = aForced;
    aPass->iOut = aResult;
    if (aLike != nullptr) {
        aPass->iSymbols = aLike->iSymbols;
        aPass->iSymbols.iWidth = aWidth;
    } else {
        symbolsinit(&aPass->iSymbols, aWidth);
    }
    if (aListing.empty()) {
        diagnose(aPass, KDIAG_ERROR, 1, 1,
                 "the listing is empty: an image holds one line at least");
    }
    // An image is mostly smaller than its listing; it grows past it only
    // where lines are short, as empty lines are.
    blockroom(&aPass->iRecords, KMAX_HEAD + aListing.size() + KRECORD_ROOM);
    aPass->iRecords.iUsed = KMAX_HEAD;
}

// Keeps the lines that did not list as themselves as text from now on: true
// when one of them is new, so that a pass more may mend it.
bool keepbad(const std::vector<std::uint32_t>& aBad, std::vector<std::uint32_t>* aForced) {
    bool repaired = false;
    for (const std::uint32_t line : aBad) {
        if (!std::binary_search(aForced->begin(), aForced->end(), line)) {
            aForced->insert(std::upper_bound(aForced->begin(), aForced->end(), line), line);
            repaired = true;
        }
    }
    return repaired;
}

// The image of a pass that lists as its listing into aResult, with the text
// checked where it is not the listing as given: the normal form of --edit,
// or with aChanged (--like, the CRs dropped) the listing as read.
void takeimage(TPass* aPass, std::uint8_t* aImage, std::size_t aSize, bool aChanged,
               TEncoded* aResult) {
    aResult->iImage.iOffset = static_cast<std::size_t>(aImage - aPass->iRecords.iData.get());
    aResult->iImage.iBlock = std::move(aPass->iRecords.iData);
    aResult->iImage.iSize = aSize;
    const std::span<const char> listing = aPass->iListing;
    aResult->iNormal = aPass->iOptions->iEdit ? std::move(aPass->iNormal)
                       : aChanged             ? std::string(listing.data(), listing.size())
                                              : std::string{};
}

} // namespace encoding

using namespace encoding;

int encodelisting(std::span<const char> aListing, const TEncodeOptions& aOptions, TEncoded* aOut) {
    // The checks list into the listing writer's buffer: what the caller had
    // there goes to its target first, and the target is the caller's again
    // afterwards.
    outdrain();
    struct TWriterGuard {
        TOut iSaved;
        ~TWriterGuard() {
            iOut = iSaved;
            iOut.iUsed = 0;
        }
    } guard{iOut};
    *aOut = TEncoded{};
    TLike like{};
    const bool haslike = aOptions.iHasLike || !aOptions.iLike.empty();
    if (haslike && !loadlike(aOptions.iLike, &like)) {
        return KENCODE_BAD_LIKE;
    }
    TEarly early{};
    if (!readearly(aOptions, haslike ? &like : nullptr, &aListing, &early)) {
        *aOut = std::move(early.iOut);
        return KENCODE_ERRORS;
    }
    std::vector<std::uint32_t> forced;
    int width = haslike ? static_cast<int>(like.iLayout.iWidth) : 1;
    bool reusing = haslike;
    for (;;) {
        TEncoded result{};
        TPass pass{};
        startpass(aListing, aOptions, haslike ? &like : nullptr, width, reusing, early, &forced,
                  &result, &pass);
        const int ran = runpass(&pass);
        // A pass may have widened its ids on the way; the next starts so.
        width = pass.iSymbols.iWidth;
        if (ran == KPASS_WIDEN) {
            assert(width == 1);
            width = 2;
            // Records of one-byte ids cannot stand in a table of two-byte ids.
            reusing = false;
            continue;
        }
        if (haslike && !reusing) {
            diagnose(&pass, KDIAG_WARNING, 0, 0,
                     "the symbol table outgrows one-byte ids: no record of the image is reused");
        }
        std::stable_sort(
            result.iDiagnostics.begin(), result.iDiagnostics.end(),
            [](const TDiagnostic& a, const TDiagnostic& b) { return a.iLine < b.iLine; });
        if (result.iErrors != 0) {
            *aOut = std::move(result);
            return KENCODE_ERRORS;
        }
        std::size_t size = 0;
        std::uint8_t* image = assemble(&pass, haslike ? like.iTerminator : 0, &size);
        if (image == nullptr) {
            *aOut = std::move(result);
            return KENCODE_TOO_LARGE;
        }
        std::vector<std::uint32_t> bad;
        const std::string_view expected = aOptions.iEdit
                                              ? std::string_view{pass.iNormal}
                                              : std::string_view{aListing.data(), aListing.size()};
        verify(&pass, image, size, expected, &bad);
        // A line kept as text lists as itself; one that does not is beyond
        // repair.
        if (!bad.empty()) {
            if (keepbad(bad, &forced)) {
                continue;
            }
            diagnose(&pass, KDIAG_ERROR, bad.front(), 1, "the line cannot be encoded as itself");
            *aOut = std::move(result);
            return KENCODE_ERRORS;
        }
        takeimage(&pass, image, size, haslike || !early.iCrlfless.empty(), &result);
        *aOut = std::move(result);
        return KENCODE_OK;
    }
}
