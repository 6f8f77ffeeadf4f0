#include "encodepass.h"

#include "memget.h"

#include "image.h"
#include "instrmatch.h"
#include "lineparser.h"
#include "listout.h"
#include "pool.h"
#include "recordwrite.h"
#include "sourceline.h"
#include "symbol.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace encoding {

// --- The image -----------------------------------------------------------------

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

// --- The check -----------------------------------------------------------------

// The threads the check takes at most, and the slices that each thread more
// takes at least: a listing of a few slices is checked on the calling thread
// alone.
inline constexpr unsigned KMAX_CHECK_THREADS = 8;
inline constexpr std::size_t KSLICES_PER_THREAD = 4;

void markslice(TPass* aPass) {
    TSliceStart start{aPass->iRecordCount, aPass->iRecords.iUsed - KMAX_HEAD, 0, 0};
    if (aPass->iOptions->iEdit) {
        // Each line of the normal form follows its record.
        start.iText = aPass->iNormal.size();
        start.iLine = static_cast<std::uint32_t>(aPass->iNormalLine.size());
    } else {
        // A record stands for one line of the listing, a span for several.
        for (; aPass->iSpansCounted < aPass->iSpans.size(); ++aPass->iSpansCounted) {
            aPass->iSpanLines += aPass->iSpans[aPass->iSpansCounted].second - 1;
        }
        start.iLine = aPass->iRecordCount + aPass->iSpanLines;
        // The record is that of the line being written, which starts its
        // text: no need to count the lines since the last slice. (A line
        // without a record is an error, after which no slice is checked.)
        if (!aPass->iSlices.empty()) {
            [[maybe_unused]] const TSliceStart& last = aPass->iSlices.back();
            start.iText = aPass->iLineAt;
            assert(aPass->iOut->iErrors != 0 ||
                   start.iText ==
                       last.iText +
                           linesfrom(aPass->iListing, last.iText, start.iLine - last.iLine).size());
        }
    }
    aPass->iSlices.push_back(start);
}

// Gives the records written so far two-byte ids, which is what a pass started
// over with them would write, as long as each line's record stays the same:
// true when done. False where a record outgrows its room with them, so that
// its line becomes a text line, or where the pass is one whose lines a pass
// started over reads anew (--edit, --like); the pass is then of no use.
bool widenpass(TPass* aPass) {
    if (aPass->iOptions->iEdit || aPass->iLike != nullptr || aPass->iSymbols.iWidth != 1) {
        return false;
    }
    TBlock* const records = &aPass->iRecords;
    std::uint8_t scratch[KRECORD_ROOM];
    std::uint32_t size = 0;
    // First the room they take, from which none may outgrow a record.
    std::size_t growth = 0;
    for (std::size_t at = KMAX_HEAD; at < records->iUsed; at += records->iData.get()[at] & 0x7FU) {
        if (widenrecord(records->iData.get() + at, scratch, &size) != KWRITE_OK) {
            return false;
        }
        growth += size - (records->iData.get()[at] & 0x7FU);
    }
    // Then moved up by that much and written again from the front: a record
    // written ends where its old bytes, all read, ended or before.
    const std::size_t narrow = records->iUsed - KMAX_HEAD;
    (void)blockroom(records, growth + KRECORD_ROOM);
    std::uint8_t* const base = records->iData.get();
    std::memmove(base + KMAX_HEAD + growth, base + KMAX_HEAD, narrow);
    std::size_t to = KMAX_HEAD;
    std::uint32_t record = 0;
    for (std::size_t at = KMAX_HEAD + growth; at < KMAX_HEAD + growth + narrow; ++record) {
        // The check's slices start where their records now do.
        if (record % KSLICE_RECORDS == 0) {
            aPass->iSlices[record / KSLICE_RECORDS].iAt = to - KMAX_HEAD;
        }
        const std::size_t old = base[at] & 0x7FU;
        (void)widenrecord(base + at, scratch, &size);
        std::memcpy(base + to, scratch, size);
        to += size;
        at += old;
    }
    records->iUsed = to;
    aPass->iSymbols.iWidth = 2;
    return true;
}

namespace {

// Where a walk over the records stands: the record it reads next and the
// text that record stands for.
struct TWalk {
    TMem mSource;
    std::size_t iText;   // the offset in the text checked against
    std::uint32_t iLine; // the lines of that text before it
    std::uint32_t iRecord;
    std::size_t iSpan; // the first span of iRecord or after
};

// What a walk found: the lines that differ, in order, and where it ended.
struct TWalked {
    std::vector<std::uint32_t> iBad;
    TWalk iEnd;
    bool iFailed; // a record failed to list: the walk cannot go on past it
};

// What every walk reads: the records from their first, the names, and the
// text checked against.
struct TCheck {
    const TPass* iPass;
    TMem mSource;
    TMem mSymbol;
    std::string_view iExpected;
};

// A walk's end past every record: it ends where the records or the text do.
inline constexpr std::uint32_t KNO_END = std::numeric_limits<std::uint32_t>::max();

// Lists the records from aWalked->iEnd on, up to record aEnd, and compares
// each record's text with the line or lines it stands for.
void walk(const TCheck& aCheck, std::uint32_t aEnd, TWalked* aWalked) {
    const TPass& pass = *aCheck.iPass;
    const std::string_view all = aCheck.iExpected;
    const int width = pass.iSymbols.iWidth;
    TWalk& at = aWalked->iEnd;
    TLineText line;
    while (at.iRecord < aEnd && meof(&at.mSource) == 0 && at.iText < all.size()) {
        std::uint32_t lines = 1;
        if (at.iSpan < pass.iSpans.size() && pass.iSpans[at.iSpan].first == at.iRecord) {
            lines = pass.iSpans[at.iSpan++].second;
        }
        const bool listed = parselinetext(&at.mSource, &aCheck.mSymbol, width, &line) == 0;
        const std::string_view text{line.iText, line.iLength};
        // A record of one line that lists as its line needs no search for the
        // line's end: a line holds no newline, nor does its record's text. The
        // one comparison that finds it so is the proof.
        const bool oneline = listed && lines == 1 && !text.empty() && text.back() == '\n' &&
                             all.size() - at.iText >= text.size() &&
                             std::memcmp(all.data() + at.iText, text.data(), text.size()) == 0;
        const std::string_view expected =
            oneline ? text : linesfrom({all.data(), all.size()}, at.iText, lines);
        // The listing's last line has its newline where the input may lack it.
        const bool same =
            oneline ||
            (listed && (text == expected || (at.iText + expected.size() == all.size() &&
                                             text.size() == expected.size() + 1 &&
                                             text.starts_with(expected) && text.back() == '\n')));
        if (!same) {
            const std::vector<std::uint32_t>& lineof = pass.iNormalLine;
            aWalked->iBad.push_back(at.iLine < lineof.size() ? lineof[at.iLine] : at.iLine + 1);
        }
        at.iText += expected.size();
        at.iLine += lines;
        ++at.iRecord;
        if (!listed) {
            aWalked->iFailed = true;
            return;
        }
    }
}

// Whether a walk ended where the pass noted that the next slice starts, the
// slice's walk taking on from it as the one walk would have.
bool endsat(const TWalk& aEnd, const TSliceStart& aNext, const TCheck& aCheck) {
    return aEnd.iRecord == aNext.iRecord && aEnd.iText == aNext.iText &&
           aEnd.iLine == aNext.iLine && aEnd.mSource.iLength + aNext.iAt == aCheck.mSource.iLength;
}

} // namespace

// The slices are walked on as many threads as share them, and what each
// found is taken in order up to the end of the one walk the records make: a
// record that fails to list ends it, and the slices after it count for
// nothing. The result is the one walk's, whatever the threads.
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
    TCheck check{aPass, {}, {}, aExpected};
    openlaidout(aImage, static_cast<std::uint32_t>(aSize), layout, &check.mSource, &check.mSymbol);
    if (aPass->iSlices.empty()) {
        aPass->iSlices.push_back(TSliceStart{});
    }
    const std::vector<TSliceStart>& slices = aPass->iSlices;
    std::vector<TWalked> walked(slices.size());
    std::atomic<std::size_t> taken{0};
    const auto work = [&](unsigned /*aWorker*/) {
        for (std::size_t k = taken++; k < slices.size(); k = taken++) {
            const TSliceStart& start = slices[k];
            TWalk& at = walked[k].iEnd;
            at = TWalk{check.mSource, start.iText, start.iLine, start.iRecord, 0};
            mskip(&at.mSource, static_cast<std::uint32_t>(start.iAt));
            at.iSpan = static_cast<std::size_t>(
                std::lower_bound(aPass->iSpans.begin(), aPass->iSpans.end(), start.iRecord,
                                 [](const std::pair<std::uint32_t, std::uint32_t>& aSpan,
                                    std::uint32_t aRecord) { return aSpan.first < aRecord; }) -
                aPass->iSpans.begin());
            walk(check, k + 1 < slices.size() ? slices[k + 1].iRecord : KNO_END, &walked[k]);
        }
    };
    const std::size_t share = (slices.size() + KSLICES_PER_THREAD - 1) / KSLICES_PER_THREAD;
    // A small image asks nothing of the system: the cores are counted only
    // where there are slices to share.
    const auto threads = static_cast<unsigned>(
        share <= 1 ? 1 : std::min<std::size_t>({jobcount(0), KMAX_CHECK_THREADS, share}));
    if (!runpool(threads - 1, work, [&] { work(0); })) {
        work(0); // no thread could be started: every slice is walked here
    }
    // The one walk goes from slice to slice while each ends where the next
    // starts.
    std::size_t last = 0;
    while (!walked[last].iFailed && last + 1 < slices.size() &&
           endsat(walked[last].iEnd, slices[last + 1], check)) {
        ++last;
    }
    for (std::size_t k = 0; k <= last; ++k) {
        aBad->insert(aBad->end(), walked[k].iBad.begin(), walked[k].iBad.end());
    }
    TWalked* end = &walked[last];
    if (!end->iFailed && last + 1 < slices.size() &&
        end->iEnd.iRecord == slices[last + 1].iRecord) {
        // The walk came to the next slice elsewhere than the pass noted: it
        // goes on from where it is, on this thread.
        TWalked rest{{}, end->iEnd, false};
        walk(check, KNO_END, &rest);
        aBad->insert(aBad->end(), rest.iBad.begin(), rest.iBad.end());
        walked.push_back(std::move(rest));
        end = &walked.back();
    }
    if (end->iEnd.iRecord != aPass->iRecordCount || meof(&end->iEnd.mSource) == 0) {
        aBad->push_back(end->iEnd.iLine + 1); // never seen: a container fault of our own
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
