// The page's entry: lists an image that the page has put into the module's
// memory, as the command line lists it, a window of lines at a time, and
// tells the page what it shows beside the text: where each symbol name stands
// in those lines, the names of the table with their labels and uses, and
// where a damaged image stopped the listing. Only the image is kept, never the
// whole text, which is larger. A tape put there instead is walked for its
// files, as korvel-tape lists them. An edited listing is encoded back into an
// image, and the image wrapped in a .tap.
//
// The page calls these functions one after the other on one thread; what they
// return stays valid until the next call of the same function, or of kvimage
// or kvlist.
#include "encode.h"
#include "filekind.h"
#include "find.h"
#include "hashtable.h"
#include "image.h"
#include "lineparser.h"
#include "listout.h"
#include "locator.h"
#include "symbol.h"
#include "tape.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// kvstopped when the listing did not stop at a record.
constexpr std::uint32_t KNOT_STOPPED = 0xFFFFFFFFU;

// The fields of a file in kvfoundtable and in kvtapetable.
constexpr std::uint32_t KFOUND_FIELDS = 9;
constexpr std::uint32_t KTAPE_FIELDS = 11;

// Why a result failed, for the page's message: kvwrap's, kvreplace's and
// kvlist's container results (what parsesource returns).
static_assert(KMAX_WRAP_SIZE == 65533 && KHEADER_NAME_SIZE == 10, "the texts below give them");
constexpr std::pair<int, const char*> KWRAP_TEXTS[] = {
    {KWRAP_TOO_LARGE, "the image is larger than a tape block holds (65,533 bytes)"},
    {KWRAP_PAST_MEMORY,
     "the image does not fit in memory from that load address (it would end past 65535)"},
    {KWRAP_NAME_TOO_LONG, "the name has more than 10 bytes"},
};
constexpr std::pair<int, const char*> KREPLACE_TEXTS[] = {
    {KREPLACE_FAULT, "the tape cannot be read to that file"},
    {KREPLACE_NO_FILE, "the tape holds no such file"},
    {KREPLACE_NO_DATA, "the file has a header but no data block"},
    {KREPLACE_NO_HEADER, "the file has no header to hold a name or load address"},
    {KREPLACE_TOO_LARGE, "the image is larger than the file's block holds"},
    {KREPLACE_NAME_TOO_LONG, "the name has more than 10 bytes"},
    {KREPLACE_PAST_MEMORY,
     "the image does not fit in memory from that load address (it would end past 65535)"},
};
constexpr std::pair<int, const char*> KSOURCE_TEXTS[] = {
    {KSOURCE_NO_LINES, "the image holds no line records"},
    {KSOURCE_BAD_WIDTH, "the size of its parts gives no symbol id width of 1 or 2"},
    {KSOURCE_BAD_COUNT, "its symbol count does not match its symbol table"},
    {KSOURCE_BAD_WALK, "a line record runs past the start of the image"},
};

// aResult's text in aTable; "" for a result that has none.
const char* resulttext(std::span<const std::pair<int, const char*>> aTable, int aResult) {
    for (const auto& [result, text] : aTable) {
        if (result == aResult) {
            return text;
        }
    }
    return "";
}

// Appends aFields to a table of fields, each ended by a zero byte.
void addfields(std::string* aTable, std::initializer_list<std::string> aFields) {
    for (const std::string& field : aFields) {
        *aTable += field;
        *aTable += '\0';
    }
}

struct TWebListing {
    std::vector<std::uint8_t> iImage; // the bytes put where an image goes
    // A tape: each file's fields (see kvtapetable), each file's name bytes
    // with the padding dropped, and why the walk stopped short ("offset N:
    // what"), or nothing.
    std::string iTapeTable;
    std::uint32_t iTapeCount;
    std::vector<std::string> iTapeNames;
    std::string iTapeFault;
    // Each file's warnings, as korvel-tape extract gives them after the
    // tape's name, one a line; nothing when its sums are right and its
    // header fits.
    std::vector<std::string> iTapeWarnings;
};

TWebListing iWeb;

// An edited listing, encoded.
struct TWebEdit {
    std::string iText;                 // the edited listing
    std::string iEncoded;              // what the image lists as: the text, lines normalised
    std::vector<std::uint32_t> iDiag;  // line, column and severity of each message
    std::string iDiagText;             // the messages' texts, each ended by a zero byte
    std::string iSummary;              // the counts, as korvel-encode sums them up
    std::vector<std::uint8_t> iImage;  // the image, when the listing has no errors
    std::string iName;                 // the tape's name for kvwrap and kvreplace
    std::vector<std::uint8_t> iTapeIn; // the tape whose file kvreplace replaces
    std::vector<std::uint8_t> iTape;   // the image wrapped by kvwrap, or the tape of kvreplace
};

TWebEdit iEdit;

// The images found in a disk, a snapshot or other bytes, as korvel-find
// finds them.
struct TWebFind {
    std::string iName; // the file's name, the locators' start
    std::vector<TFound> iFound;
    std::string iTable;               // kvfoundtable's fields
    std::string iWarnings;            // "LOCATOR: warning: at byte N: what", one a line
    std::vector<std::uint8_t> iImage; // the image kvresolve took out
};

TWebFind iFind;

// Sets bit 7 of every byte of each cleaned name: the listing is then the same
// length, each name's bytes at the same places, and differs from the plain one
// exactly there. A name that starts with "-" stays as it is, since a
// displacement that starts with "-" gets no "+" and the places would move.
void marksymbols(const TMem* mSymbol) {
    for (std::uint32_t k = 1; meofindex(mSymbol, k) == 0; ++k) {
        std::uint8_t* name = mgetptr(mSymbol, k);
        if (name[0] == '-') {
            continue;
        }
        for (std::size_t i = 0; i < KMAX_SYMBOL_NAME && name[i] != 0; ++i) {
            name[i] = static_cast<std::uint8_t>(name[i] | 0x80U);
        }
    }
}

// The largest symbol table: ids are at most two bytes wide.
constexpr std::size_t KMAX_TABLE_SIZE = std::size_t{8} * 0xFFFFU;

// A place where the listing may start again: a record's header byte, and the
// line and the text offset its text starts at. kvwalk keeps one at least
// every KMARK_LINES lines, so that the lines of a window are listed from the
// place before them and never from further back.
constexpr std::uint32_t KMARK_LINES = 64;
struct TMark {
    std::uint32_t iRecord; // offset in the image
    std::uint32_t iLine;
    std::uint32_t iText;
};

// kvsymbols' line of a name that has no label, or no use.
constexpr std::uint32_t KNO_LINE = 0xFFFFFFFFU;
// kvsymbols gives each id as its label's line, its first use's line and its
// uses.
constexpr std::uint32_t KSYMBOL_FIELDS = 3;

// A name of up to KMAX_SYMBOL_NAME bytes as one word, its first byte lowest:
// the key under which the first id of that name is found. 0 for no name.
std::uint64_t namekey(std::string_view aName) {
    if (aName.empty() || aName.size() > KMAX_SYMBOL_NAME) {
        return 0;
    }
    std::uint64_t key = 0;
    for (std::size_t i = aName.size(); i-- > 0;) {
        key = (key << 8U) | static_cast<unsigned char>(aName[i]);
    }
    return key;
}

struct TNameSlot {
    std::uint64_t iKey; // 0: free
    std::uint32_t iId;
};

std::size_t namehash(std::uint64_t aKey) {
    return static_cast<std::size_t>((aKey * 0x9E3779B97F4A7C15ULL) >> 32U);
}

// The listing shown: its image, listed a window at a time as the page
// scrolls, never kept as a whole text. kvlist takes the image from where the
// page put it, kvwalk goes through the listing once for the places of its
// lines and the uses of its names, and kvlines lists any lines again.
struct TWebView {
    std::vector<std::uint8_t> iImage;  // the image, its names cleaned
    std::vector<std::uint8_t> iTable;  // its symbol table as it came, for the encoder
    std::vector<std::uint8_t> iMarked; // the table cleaned and marked (marksymbols)
    int iWidth;                        // the id width, which other images change
    bool iOpened;
    TMem iStart;  // the first record
    TMem iSymbol; // the table
    TMem iMarkedSymbol;
    std::string iNames; // the table's names in id order, each ended by a zero byte
    // The first id of each name, under its namekey.
    std::vector<TNameSlot> iIds;
    // The walk: the record it has reached, the records, lines and bytes of
    // text before it, and whether that text ends a line.
    TMem iWalk;
    bool iWalked;
    std::uint32_t iRecords;
    std::uint32_t iLines;
    std::uint32_t iText;
    bool iEndsLine;
    std::vector<TMark> iMarks;
    std::vector<std::uint32_t> iSymbols; // KSYMBOL_FIELDS an id
    std::uint32_t iStopped;              // offset of the failing record's header byte
    std::uint32_t iRecord;               // 1-based number of that record
    // What kvlines listed: the text of its lines, where each starts in it,
    // and each symbol name in it as start, length and the first id with that
    // name (0 for none: a name cut short at the end of a long operand list).
    std::string iWindow;
    std::vector<std::uint32_t> iWindowStarts;
    std::vector<std::uint32_t> iWindowRuns;
};

TWebView iView;

// The first id named aName, or 0.
std::uint32_t nameid(std::string_view aName) {
    const std::uint64_t key = namekey(aName);
    if (key == 0 || iView.iIds.empty()) {
        return 0;
    }
    const std::size_t slot = probe(iView.iIds, namehash(key), [key](const TNameSlot& aSlot) {
        return aSlot.iKey == key || aSlot.iKey == 0;
    });
    return iView.iIds[slot].iId;
}

// Reads the table's names into iNames and their first ids into iIds; returns
// the number of ids.
std::uint32_t addnames() {
    std::uint32_t count = 0;
    for (std::uint32_t k = 1; meofindex(&iView.iSymbol, k) == 0; ++k) {
        iView.iNames += symbolname(&iView.iSymbol, static_cast<std::uint16_t>(k));
        iView.iNames += '\0';
        ++count;
    }
    // Never more than half the slots taken.
    std::size_t slots = 16;
    while (slots < std::size_t{2} * count) {
        slots *= 2;
    }
    iView.iIds.assign(slots, TNameSlot{0, 0});
    std::uint32_t id = 1;
    for (std::size_t at = 0; at < iView.iNames.size(); ++id) {
        const std::size_t end = iView.iNames.find('\0', at);
        const std::uint64_t key = namekey(std::string_view(iView.iNames).substr(at, end - at));
        at = end + 1;
        if (key == 0) {
            continue;
        }
        const std::size_t slot = probe(iView.iIds, namehash(key), [key](const TNameSlot& aSlot) {
            return aSlot.iKey == key || aSlot.iKey == 0;
        });
        // The first id of a name stays.
        if (iView.iIds[slot].iKey == 0) {
            iView.iIds[slot] = TNameSlot{key, id};
        }
    }
    return count;
}

// A reader on the record whose header byte is at aOffset, as the walk from
// the first record reaches it.
TMem recordat(std::uint32_t aOffset) {
    TMem mSource = iView.iStart;
    const auto behind = static_cast<std::uint32_t>(mSource.iPtr - (iView.iImage.data() + aOffset));
    mSource.iPtr -= behind;
    mSource.iLength -= behind;
    return mSource;
}

// Lists the record at mSource with the plain names and with the marked ones:
// appends its text to aText and, when aRuns is given, the runs where the two
// differ (start in aText, length, first id of that name). Returns
// parseline's result; a malformed record leaves mSource on its header byte
// and what was written of it in aText, as listsource does.
int listrecord(TMem* mSource, std::string* aText, std::vector<std::uint32_t>* aRuns) {
    const TMem start = *mSource;
    outdrop();
    const int listed = parseline(mSource, &iView.iSymbol);
    const std::size_t size = outpending().size();
    if (aRuns != nullptr) {
        TMem marked = start;
        (void)parseline(&marked, &iView.iMarkedSymbol);
    }
    const std::string_view both = outpending();
    const std::string_view plain = both.substr(0, size);
    const std::string_view marked = both.substr(size);
    const std::size_t base = aText->size();
    aText->append(plain);
    if (aRuns != nullptr && marked.size() == plain.size()) {
        std::size_t i = 0;
        while (i < plain.size()) {
            if (plain[i] == marked[i]) {
                ++i;
                continue;
            }
            const std::size_t from = i;
            while (i < plain.size() && plain[i] != marked[i]) {
                ++i;
            }
            aRuns->push_back(static_cast<std::uint32_t>(base + from));
            aRuns->push_back(static_cast<std::uint32_t>(i - from));
            aRuns->push_back(nameid(plain.substr(from, i - from)));
        }
    }
    outdrop();
    if (listed != 0) {
        *mSource = start;
    }
    return listed;
}

// Walks on over up to aRecords records: keeps the marks, counts the lines and
// each name's label and uses. false once the listing is walked to its end.
bool walkrecords(std::uint32_t aRecords) {
    std::string text;
    std::vector<std::uint32_t> runs;
    for (std::uint32_t n = 0; n < aRecords && !iView.iWalked; ++n) {
        if (meof(&iView.iWalk) != 0) {
            iView.iWalked = true;
            break;
        }
        const TMark& last = iView.iMarks.back();
        if (iView.iEndsLine && iView.iLines - last.iLine >= KMARK_LINES) {
            iView.iMarks.push_back(
                TMark{static_cast<std::uint32_t>(iView.iWalk.iPtr - iView.iImage.data()),
                      iView.iLines, iView.iText});
        }
        text.clear();
        runs.clear();
        const int listed = listrecord(&iView.iWalk, &text, &runs);
        ++iView.iRecords;
        // Where each run stands: its line, and whether it starts the line.
        std::uint32_t line = iView.iLines;
        bool linestart = iView.iEndsLine;
        std::size_t at = 0;
        for (std::size_t k = 0; k < runs.size(); k += KSYMBOL_FIELDS) {
            for (; at < runs[k]; ++at) {
                if (text[at] == '\n') {
                    ++line;
                }
                linestart = text[at] == '\n';
            }
            const std::uint32_t id = runs[k + 2];
            if (id == 0) {
                continue;
            }
            std::uint32_t* const symbol = &iView.iSymbols[std::size_t{KSYMBOL_FIELDS} * id];
            if (linestart) {
                symbol[0] = std::min(symbol[0], line);
            } else {
                symbol[1] = std::min(symbol[1], line);
                ++symbol[2];
            }
        }
        for (const char c : text) {
            if (c == '\n') {
                ++iView.iLines;
            }
        }
        if (!text.empty()) {
            iView.iEndsLine = text.back() == '\n';
        }
        iView.iText += static_cast<std::uint32_t>(text.size());
        if (listed != 0) {
            iView.iStopped = static_cast<std::uint32_t>(iView.iWalk.iPtr - iView.iImage.data());
            iView.iRecord = iView.iRecords;
            iView.iWalked = true;
        }
    }
    return !iView.iWalked;
}

// The last mark at or before line aLine.
std::size_t markbefore(std::uint32_t aLine) {
    const auto after = std::upper_bound(
        iView.iMarks.begin(), iView.iMarks.end(), aLine,
        [](std::uint32_t aValue, const TMark& aMark) { return aValue < aMark.iLine; });
    return static_cast<std::size_t>(after - iView.iMarks.begin()) - 1;
}

// A file's warnings, in korvel-tape extract's words after the tape's name:
// "offset N: file K: what", one a line; its checksums, then how its header
// misfits its data.
std::string filewarnings(const TTapeFile& aFile) {
    std::string text;
    char line[KMAX_SUM_TEXT];
    for (const unsigned which : {KSUM_BAD_HEADER, KSUM_BAD_DATA}) {
        if ((aFile.iBadSums & which) != 0) {
            tapesumtext(&aFile, which, line, sizeof line);
            text += line;
            text += '\n';
        }
    }
    for (const unsigned which : {KFIT_LENGTH, KFIT_FLAG}) {
        if ((aFile.iMisfits & which) != 0) {
            tapefittext(&aFile, which, line, sizeof line);
            text += line;
            text += '\n';
        }
    }
    return text;
}

void adddiagnostic(const TDiagnostic& aDiagnostic, std::uint32_t aLine) {
    iEdit.iDiag.push_back(aLine);
    iEdit.iDiag.push_back(aLine != 0 ? aDiagnostic.iColumn : 0);
    iEdit.iDiag.push_back(static_cast<std::uint32_t>(aDiagnostic.iSeverity));
    iEdit.iDiagText += aDiagnostic.iText;
    iEdit.iDiagText += '\0';
}

// Encodes the edited listing against the image it was listed from, as
// korvel-encode --like does: every line that lists as one of the image's
// records keeps its bytes, and a changed one is read in korvel's layout or as
// a person's source. KENCODE_OK with the image, or the result with its
// messages.
int encodeedited() {
    std::string text = iEdit.iText;
    // A listing's lines end in newlines; a cut last line gets one.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    // The image shown, as it came: its table put back for the encoder, and
    // cleaned again after.
    std::copy(iView.iTable.begin(), iView.iTable.end(), iView.iImage.begin());
    TEncoded encoded;
    TEncodeOptions options{false, iView.iImage};
    options.iHasLike = true;
    const int result = encodelisting(text, options, &encoded);
    if (iView.iOpened) {
        normalizesymbols(&iView.iSymbol);
    }
    for (const TDiagnostic& each : encoded.iDiagnostics) {
        adddiagnostic(each, each.iLine);
    }
    iEdit.iEncoded = encoded.iNormal.empty() ? text : encoded.iNormal;
    iEdit.iSummary = encodesummary(encoded, true);
    if (result == KENCODE_OK) {
        const std::span<const std::uint8_t> image = encoded.iImage.bytes();
        iEdit.iImage.assign(image.begin(), image.end());
    }
    return result;
}

} // namespace

extern "C" {

// Room for an image of aSize bytes, which the page fills before kvlist; null
// for 0 bytes. The listing shown and the image kvresolve took out are let go
// first, so that the memory they held takes the new bytes.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kvimage(std::uint32_t aSize) {
    iView = TWebView{};
    iFind.iImage = {};
    iWeb = TWebListing{};
    iWeb.iImage.resize(aSize);
    return iWeb.iImage.data();
}

// The way the page opens the bytes put where an image goes, told from the
// bytes alone: "tape" (.tap, .tzx: its files listed), "find" (a disk, file
// set, snapshot or .pzx: the images korvel-find finds), "archive" (not read
// here) or "image" (anything else, a .zeb having no signature).
EMSCRIPTEN_KEEPALIVE const char* kvway() {
    const TFileKind kind = filekind(iWeb.iImage);
    switch (filekindgroup(kind)) {
    case KGROUP_TAPE:
        return kind == KFILE_PZX ? "find" : "tape";
    case KGROUP_DISK:
    case KGROUP_SNAPSHOT:
        return "find";
    case KGROUP_ARCHIVE:
        return "archive";
    case KGROUP_NONE:
    case KGROUP_AUDIO:
        break;
    }
    return "image";
}

// The kind of the bytes kvway was asked about, for a message: "ZIP archive".
EMSCRIPTEN_KEEPALIVE const char* kvkindname() {
    return filekindname(filekind(iWeb.iImage));
}

// Takes the image put where an image goes as the listing shown and opens it;
// returns what parsesource returns before its first line (KSOURCE_OK to go
// on with kvwalk). The bytes put there before are gone.
EMSCRIPTEN_KEEPALIVE int kvlist() {
    iView = TWebView{};
    iView.iImage = std::move(iWeb.iImage);
    iWeb.iImage = {};
    iView.iStopped = KNOT_STOPPED;
    std::uint8_t* const image = iView.iImage.data();
    const auto size = static_cast<std::uint32_t>(iView.iImage.size());
    iView.iTable.assign(image, image + std::min<std::size_t>(size, KMAX_TABLE_SIZE));
    const int opened = opensource(image, size, &iView.iStart, &iView.iSymbol);
    if (opened != KSOURCE_OK) {
        iView.iTable = {};
        return opened;
    }
    iView.iWidth = iSymbolIdSize;
    // The table lies before the count: the reader starts on entry 0's place.
    const auto tablesize = static_cast<std::size_t>(iView.iSymbol.iPtr - image);
    iView.iTable.resize(tablesize);
    iView.iMarked.assign(image, image + tablesize);
    iView.iMarked.resize(tablesize + 8, 0);
    iView.iMarkedSymbol = iView.iSymbol;
    iView.iMarkedSymbol.iPtr = iView.iMarked.data() + tablesize;
    marksymbols(&iView.iMarkedSymbol);
    const std::uint32_t ids = addnames();
    for (std::uint32_t id = 0; id <= ids; ++id) {
        iView.iSymbols.insert(iView.iSymbols.end(), {KNO_LINE, KNO_LINE, 0});
    }
    iView.iOpened = true;
    iView.iWalk = iView.iStart;
    iView.iEndsLine = true;
    iView.iMarks.push_back(TMark{static_cast<std::uint32_t>(iView.iStart.iPtr - image), 0, 0});
    return opened;
}

// Goes on through the listing for up to aRecords records (the page answers
// between the calls): true while records are left. Then kvlinecount,
// kvtextsize, kvsymbols, kvstopped and kvrecord give what it found.
EMSCRIPTEN_KEEPALIVE bool kvwalk(std::uint32_t aRecords) {
    if (!iView.iOpened) {
        return false;
    }
    setsymbolidsize(iView.iWidth);
    outcapture(nullptr);
    return walkrecords(aRecords);
}

// Lists lines aFirst to aLast (not included) of the listing walked: their
// text in kvwindow, where each starts in it in kvwindowstarts (one more, its
// end, after the last) and the symbol names in them in kvwindowruns; the
// names only when aRuns is true. A search asks for no names.
EMSCRIPTEN_KEEPALIVE void kvlines(std::uint32_t aFirst, std::uint32_t aLast, bool aRuns) {
    iView.iWindow.clear();
    iView.iWindowStarts.clear();
    iView.iWindowRuns.clear();
    if (!iView.iOpened || !iView.iWalked || aFirst >= aLast) {
        return;
    }
    setsymbolidsize(iView.iWidth);
    outcapture(nullptr);
    const TMark& mark = iView.iMarks[markbefore(aFirst)];
    TMem mSource = recordat(mark.iRecord);
    std::string text;
    std::vector<std::uint32_t> runs;
    std::uint32_t line = mark.iLine;
    std::size_t from = aFirst == mark.iLine ? 0 : std::string::npos;
    std::size_t scanned = 0;
    while (line < aLast && meof(&mSource) == 0) {
        const int listed = listrecord(&mSource, &text, aRuns ? &runs : nullptr);
        for (; scanned < text.size() && line < aLast; ++scanned) {
            if (text[scanned] == '\n') {
                ++line;
                if (line == aFirst) {
                    from = scanned + 1;
                }
            }
        }
        if (listed != 0) {
            break;
        }
    }
    if (from == std::string::npos || from >= text.size()) {
        return;
    }
    const std::size_t to = scanned;
    iView.iWindow.assign(text, from, to - from);
    iView.iWindowStarts.push_back(0);
    for (std::size_t at = from; at < to; ++at) {
        if (text[at] == '\n' && at + 1 < to) {
            iView.iWindowStarts.push_back(static_cast<std::uint32_t>(at + 1 - from));
        }
    }
    iView.iWindowStarts.push_back(static_cast<std::uint32_t>(to - from));
    for (std::size_t k = 0; k < runs.size(); k += KSYMBOL_FIELDS) {
        if (runs[k] >= from && runs[k] < to) {
            iView.iWindowRuns.push_back(static_cast<std::uint32_t>(runs[k] - from));
            iView.iWindowRuns.push_back(runs[k + 1]);
            iView.iWindowRuns.push_back(runs[k + 2]);
        }
    }
}

// The whole listing of the image shown, in kvwindow: for a save, a copy or
// the editor.
EMSCRIPTEN_KEEPALIVE void kvwhole() {
    iView.iWindow = {};
    iView.iWindowStarts.clear();
    iView.iWindowRuns.clear();
    if (!iView.iOpened) {
        return;
    }
    setsymbolidsize(iView.iWidth);
    iView.iWindow.reserve(iView.iText);
    TMem mSource = iView.iStart;
    outcapture(&iView.iWindow);
    (void)listsource(&mSource, &iView.iSymbol);
    outcapture(nullptr);
}

// Lets go of kvwhole's text once the page has taken it.
EMSCRIPTEN_KEEPALIVE void kvrelease() {
    iView.iWindow = {};
}

EMSCRIPTEN_KEEPALIVE const char* kvwindow() {
    return iView.iWindow.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvwindowsize() {
    return static_cast<std::uint32_t>(iView.iWindow.size());
}

EMSCRIPTEN_KEEPALIVE const std::uint32_t* kvwindowstarts() {
    return iView.iWindowStarts.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvwindowlines() {
    return iView.iWindowStarts.empty() ? 0
                                       : static_cast<std::uint32_t>(iView.iWindowStarts.size() - 1);
}

// Triples of (start, length, id), kvwindowruncount of them.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* kvwindowruns() {
    return iView.iWindowRuns.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvwindowruncount() {
    return static_cast<std::uint32_t>(iView.iWindowRuns.size() / KSYMBOL_FIELDS);
}

// The lines of the listing walked: a last line without its newline counts.
EMSCRIPTEN_KEEPALIVE std::uint32_t kvlinecount() {
    return iView.iText == 0 ? 0U : iView.iLines + (iView.iEndsLine ? 0U : 1U);
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvtextsize() {
    return iView.iText;
}

// Whether the listing's text ends with a newline (an empty one does not).
EMSCRIPTEN_KEEPALIVE bool kvendsline() {
    return iView.iText != 0 && iView.iEndsLine;
}

// KSYMBOL_FIELDS for each id from 0, kvnamessize's names and one more: the line
// of its first label and of its first other use (KNO_LINE for none), and its
// uses, counted under the first id of each name.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* kvsymbols() {
    return iView.iSymbols.data();
}

// Room for the name of the file that kvfind searches.
EMSCRIPTEN_KEEPALIVE char* kvfindname(std::uint32_t aSize) {
    iFind.iName.resize(aSize);
    return iFind.iName.data();
}

// Searches the bytes put where an image goes through their containers, as
// korvel-find does; returns the number of images found.
EMSCRIPTEN_KEEPALIVE std::uint32_t kvfind() {
    iFind.iFound.clear();
    iFind.iTable.clear();
    iFind.iWarnings.clear();
    std::vector<TFindWarning> warnings;
    std::string locator;
    locescape(iFind.iName, &locator);
    findin(iWeb.iImage, locator, &iFind.iFound, &warnings);
    // KFOUND_FIELDS fields a file, each ended by a zero byte: the locator, how it was
    // found, its name, type, start (empty: none) and checksums as the
    // container gives them, its bytes, lines and symbols.
    for (const TFound& found : iFind.iFound) {
        addfields(&iFind.iTable,
                  {found.iLocator, std::string(findhowtext(found.iHow)), found.iName, found.iType,
                   found.iStart < 0 ? std::string() : std::to_string(found.iStart), found.iCheck,
                   std::to_string(found.iBytes), std::to_string(found.iLines),
                   std::to_string(found.iSymbols)});
    }
    for (const TFindWarning& warning : warnings) {
        iFind.iWarnings += warning.iLocator + ": warning: at byte " +
                           std::to_string(warning.iOffset) + ": " + warning.iText + "\n";
    }
    return static_cast<std::uint32_t>(iFind.iFound.size());
}

EMSCRIPTEN_KEEPALIVE const char* kvfoundtable() {
    return iFind.iTable.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvfoundtablesize() {
    return static_cast<std::uint32_t>(iFind.iTable.size());
}

EMSCRIPTEN_KEEPALIVE const char* kvfindwarnings() {
    return iFind.iWarnings.c_str();
}

// Takes image aIndex (0-based) of kvfind's out of the bytes searched, which
// must still be where an image goes: true with its bytes in kvresolved.
EMSCRIPTEN_KEEPALIVE bool kvresolve(std::uint32_t aIndex) {
    iFind.iImage.clear();
    if (aIndex >= iFind.iFound.size()) {
        return false;
    }
    TLocator locator;
    std::size_t column = 0;
    if (locparse(iFind.iFound[aIndex].iLocator, &locator, &column) != KLOC_OK) {
        return false;
    }
    std::string error;
    return findresolve(iWeb.iImage, locator.iSteps, &iFind.iImage, &error);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kvresolved() {
    return iFind.iImage.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvresolvedsize() {
    return static_cast<std::uint32_t>(iFind.iImage.size());
}

// Walks the tape put where an image goes; returns KTAPE_END, or KTAPE_FAULT
// when the walk stopped short.
EMSCRIPTEN_KEEPALIVE int kvtape() {
    TTape tape{};
    int result =
        tapeopen(&tape, iWeb.iImage.data(), static_cast<std::uint32_t>(iWeb.iImage.size()));
    iWeb.iTapeTable.clear();
    iWeb.iTapeCount = 0;
    iWeb.iTapeNames.clear();
    iWeb.iTapeWarnings.clear();
    iWeb.iTapeFault.clear();
    TTapeFile file{};
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        iWeb.iTapeWarnings.push_back(filewarnings(file));
        char type[KMAX_TAPE_TYPE_TEXT];
        tapetypetext(&file, type, sizeof type);
        char name[KMAX_NAME_TEXT] = "-";
        std::string bytes;
        if (file.iHasHeader) {
            tapenametext(&file.iHeader, name, sizeof name);
            bytes.assign(std::begin(file.iHeader.iName), std::end(file.iHeader.iName));
            bytes.erase(bytes.find_last_not_of(' ') + 1);
        }
        char start[KMAX_TAPE_START_TEXT];
        tapestarttext(&file, start, sizeof start);
        char check[KMAX_TAPE_CHECK_TEXT];
        tapechecktext(&file, check, sizeof check);
        const auto flag = [](bool aSet) { return std::string(aSet ? "1" : ""); };
        addfields(&iWeb.iTapeTable,
                  {std::to_string(file.iIndex), type, name,
                   file.iHasData ? std::to_string(file.iLength) : "-", start, check,
                   file.iSource ? "zeb" : "-", std::to_string(file.iHasData ? file.iData : 0),
                   flag(file.iHasData), flag(file.iSource), flag(file.iHasHeader)});
        iWeb.iTapeNames.push_back(std::move(bytes));
        ++iWeb.iTapeCount;
    }
    if (result == KTAPE_FAULT) {
        char text[KMAX_FAULT_TEXT];
        tapefaulttext(&tape.iFault, text, sizeof text);
        iWeb.iTapeFault = tapefaulthasoffset(&tape.iFault)
                              ? "offset " + std::to_string(tape.iFault.iOffset) + ": " + text
                              : std::string(text);
    }
    return result;
}

// KTAPE_FIELDS fields a file, each ended by a zero byte, as korvel-tape list
// shows them: N, TYPE, NAME, LENGTH, START, CHECK and IMAGE; then the data's
// offset (0 without data), and "1" or "" for whether it has data, whether
// the data passes the container check and whether it has a header.
EMSCRIPTEN_KEEPALIVE const char* kvtapetable() {
    return iWeb.iTapeTable.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvtapetablesize() {
    return static_cast<std::uint32_t>(iWeb.iTapeTable.size());
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvtapefilecount() {
    return iWeb.iTapeCount;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvtapefields() {
    return KTAPE_FIELDS;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvfoundfields() {
    return KFOUND_FIELDS;
}

// The name bytes of file aIndex (0-based), its padding dropped: empty
// without a header.
EMSCRIPTEN_KEEPALIVE const char* kvtapename(std::uint32_t aIndex) {
    return aIndex < iWeb.iTapeNames.size() ? iWeb.iTapeNames[aIndex].data() : "";
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvtapenamesize(std::uint32_t aIndex) {
    return aIndex < iWeb.iTapeNames.size()
               ? static_cast<std::uint32_t>(iWeb.iTapeNames[aIndex].size())
               : 0;
}

EMSCRIPTEN_KEEPALIVE const char* kvwrapmessage(int aResult) {
    return resulttext(KWRAP_TEXTS, aResult);
}

EMSCRIPTEN_KEEPALIVE const char* kvreplacemessage(int aResult) {
    return resulttext(KREPLACE_TEXTS, aResult);
}

EMSCRIPTEN_KEEPALIVE const char* kvsourcemessage(int aResult) {
    return resulttext(KSOURCE_TEXTS, aResult);
}

// The warnings of file aIndex (0-based), as filewarnings gives them.
EMSCRIPTEN_KEEPALIVE const char* kvtapewarnings(std::uint32_t aIndex) {
    return aIndex < iWeb.iTapeWarnings.size() ? iWeb.iTapeWarnings[aIndex].c_str() : "";
}

EMSCRIPTEN_KEEPALIVE const char* kvtapefault() {
    return iWeb.iTapeFault.c_str();
}

// Room for an edited listing of aSize bytes, which the page fills before
// kvencode.
EMSCRIPTEN_KEEPALIVE char* kvedited(std::uint32_t aSize) {
    iEdit = TWebEdit{};
    iEdit.iText.resize(aSize);
    return iEdit.iText.data();
}

// Encodes the edited listing against the image shown, which it was listed
// from: KENCODE_OK with the image in kvencoded, else the result; the messages
// in kvdiagnostics either way. -1 when memory ran out.
EMSCRIPTEN_KEEPALIVE int kvencode() {
    try {
        return encodeedited();
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kvencoded() {
    return iEdit.iImage.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvencodedsize() {
    return static_cast<std::uint32_t>(iEdit.iImage.size());
}

// The text the image lists as: the edited listing with the person's lines in
// their normal form.
EMSCRIPTEN_KEEPALIVE const char* kvencodedtext() {
    return iEdit.iEncoded.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvencodedtextsize() {
    return static_cast<std::uint32_t>(iEdit.iEncoded.size());
}

EMSCRIPTEN_KEEPALIVE const char* kvsummary() {
    return iEdit.iSummary.c_str();
}

// Triples of (line, column, KDIAG_ERROR or KDIAG_WARNING), kvdiagnosticcount
// of them, line 0 for the listing as a whole; their texts in kvdiagnostictexts.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* kvdiagnostics() {
    return iEdit.iDiag.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvdiagnosticcount() {
    return static_cast<std::uint32_t>(iEdit.iDiag.size() / 3);
}

EMSCRIPTEN_KEEPALIVE const char* kvdiagnostictexts() {
    return iEdit.iDiagText.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvdiagnostictextssize() {
    return static_cast<std::uint32_t>(iEdit.iDiagText.size());
}

// Room for the name of the tape that kvwrap makes.
EMSCRIPTEN_KEEPALIVE char* kvname(std::uint32_t aSize) {
    iEdit.iName.resize(aSize);
    return iEdit.iName.data();
}

// Wraps the encoded image in a .tap of one code file, named as kvname's room
// holds and loaded at aStart: KWRAP_OK with the tape in kvtapebytes, or why
// not.
EMSCRIPTEN_KEEPALIVE int kvwrap(std::uint32_t aStart) {
    iEdit.iTape.clear();
    if (aStart > 0xFFFFU) {
        return KWRAP_PAST_MEMORY;
    }
    std::vector<std::uint8_t> tape(iEdit.iImage.size() + KWRAP_EXTRA);
    const int wrapped =
        tapewrap(iEdit.iImage, iEdit.iName, static_cast<std::uint16_t>(aStart), tape);
    if (wrapped == KWRAP_OK) {
        iEdit.iTape = std::move(tape);
    }
    return wrapped;
}

// Room for the tape of which kvreplace replaces a file.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kvtapein(std::uint32_t aSize) {
    iEdit.iTapeIn.resize(aSize);
    return iEdit.iTapeIn.data();
}

// What kvreplace changes besides the data.
constexpr std::uint32_t KREPLACE_NAME = 1;  // the header's name, to kvname's
constexpr std::uint32_t KREPLACE_START = 2; // its start, to aStart

// The tape of kvtapein with file aIndex (1-based, as kvtapefiles counts) made
// the encoded image, its header's name and start changed as aWhat says:
// KREPLACE_OK with the tape in kvtapebytes, or why not.
EMSCRIPTEN_KEEPALIVE int kvreplace(std::uint32_t aIndex, std::uint32_t aStart,
                                   std::uint32_t aWhat) {
    iEdit.iTape.clear();
    if (aStart > 0xFFFFU) {
        return KREPLACE_PAST_MEMORY;
    }
    const TTapeChange change{iEdit.iImage, (aWhat & KREPLACE_NAME) != 0, iEdit.iName,
                             (aWhat & KREPLACE_START) != 0, static_cast<std::uint16_t>(aStart)};
    TTape walk{};
    TTapeFile file{};
    return tapereplace(iEdit.iTapeIn, aIndex, &change, &walk, &file, &iEdit.iTape);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kvtapebytes() {
    return iEdit.iTape.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvtapesize() {
    return static_cast<std::uint32_t>(iEdit.iTape.size());
}

EMSCRIPTEN_KEEPALIVE const char* kvnames() {
    return iView.iNames.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvnamessize() {
    return static_cast<std::uint32_t>(iView.iNames.size());
}

// Where a malformed record stopped the listing: the offset of its header
// byte in the image, or 0xFFFFFFFF; and its number.
EMSCRIPTEN_KEEPALIVE std::uint32_t kvstopped() {
    return iView.iStopped;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvrecord() {
    return iView.iRecord;
}

} // extern "C"
