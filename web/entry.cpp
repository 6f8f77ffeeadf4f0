// The page's entry: lists an image that the page has put into the module's
// memory, as the command line lists it, a window of lines at a time, and
// tells the page what it shows beside the text: where each symbol name stands
// in those lines, the names of the table with their labels and uses, and
// where a damaged image stopped the listing. Only the image is kept, never the
// whole text, which is larger. A tape put there instead is walked for its
// files, as korvel-tape lists them. An edited listing is encoded back into an
// image, and the image wrapped in a .tap.
//
// What is not a listing's text or a run of numbers comes to the page as JSON
// (kvconstants, kvtape, kvfind, kvdiagnostics): records that the page reads
// as they are, with the library's codes, limits and messages among them, so
// that the page keeps no copy of any.
//
// The page calls these functions one after the other on one thread; what they
// return stays valid until the next call of the same function, or of kvimage
// or kvlist.
#include "encode.h"
#include "encodepass.h"
#include "filekind.h"
#include "find.h"
#include "hexdigits.h"
#include "image.h"
#include "lineparser.h"
#include "listout.h"
#include "locator.h"
#include "symbol.h"
#include "tabstop.h"
#include "tape.h"
#include "tapepick.h"
#include "tapetext.h"
#include "tapewrite.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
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

// kvencode's result when memory ran out.
constexpr int KENCODE_NO_MEMORY = -1;

// What kvreplace changes besides the data.
constexpr std::uint32_t KREPLACE_NAME = 1;  // the header's name, to kvname's
constexpr std::uint32_t KREPLACE_START = 2; // its start, to aStart

// kvwindowruns gives each symbol name as this many numbers: start, length, id.
constexpr std::uint32_t KRUN = 3;

// kvsymbols' line of a name that has no label, or no use.
constexpr std::uint32_t KNO_LINE = 0xFFFFFFFFU;
// kvsymbols gives each id as its label's line, its first use's line and its
// uses.
constexpr std::uint32_t KSYMBOL_FIELDS = 3;

// kvwalk keeps a place to list from at least every KPLACE_LINES lines
// (TPlace); kvcount counts matches in blocks of as many.
constexpr std::uint32_t KPLACE_LINES = 64;

// A large image is not held whole (kvpaged): the page keeps it in its file
// and puts it into the module a page of KPAGE_SIZE bytes at a time, as the
// listing reaches it, KCACHE_PAGES pages at most; the listing reads a
// stretch of them copied together (kvlines, kvwalk).
constexpr std::uint32_t KPAGE_SIZE = 1024U * 1024U;
constexpr std::uint32_t KCACHE_PAGES = 8;
// The longest stretch a call asks for, so that its pages fit together.
constexpr std::uint32_t KMAX_STRETCH = (KCACHE_PAGES - 1) * KPAGE_SIZE;
// A record lies within this many bytes from its header byte down.
constexpr std::uint32_t KRECORD_REACH = KMAX_RECORD_BODY + 1;
// kvwalk's and kvscan's result when the bytes they reach next are not in the
// module: the page puts the pages of kvwantlo to kvwanthi there and calls
// again. kvwalk's other results: KWALK_DONE, KWALK_MORE.
constexpr int KNEED_BYTES = 100;
constexpr int KWALK_DONE = 0;
constexpr int KWALK_MORE = 1;

// A Find's query as the page puts it (kvquery): a sequence of elements, each
// a byte of flags and the set of bytes it matches (bit b % 8 of byte b / 8).
constexpr std::uint32_t KQUERY_RUN = 1; // the element matches one byte or more
constexpr std::size_t KBYTE_VALUES = 256;
constexpr std::size_t KQUERY_SET_SIZE = KBYTE_VALUES / 8;
constexpr std::size_t KQUERY_ELEMENT_SIZE = 1 + KQUERY_SET_SIZE;

// The text of id 0, as symbolname gives it.
constexpr std::string_view KNO_SYMBOL = "$";

// Why a result failed, for the page's message: kvwrap's, kvreplace's,
// kvlist's container results (what parsesource returns) and kvencode's.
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
constexpr std::pair<int, const char*> KENCODE_TEXTS[] = {
    {KENCODE_BAD_LIKE, "not a well-formed ZEB source image"},
    {KENCODE_TOO_LARGE, "the image would be over 4 GiB - 1 bytes"},
    {KENCODE_NO_MEMORY, "no memory!"},
};

// The codes and limits that the page acts on, and the texts it shows as the
// programs say them.
constexpr std::pair<const char*, std::int64_t> KPAGE_NUMBERS[] = {
    {"KSOURCE_OK", KSOURCE_OK},
    {"KSOURCE_BAD_RECORD", KSOURCE_BAD_RECORD},
    {"KENCODE_OK", KENCODE_OK},
    {"KENCODE_ERRORS", KENCODE_ERRORS},
    {"KENCODE_BAD_LIKE", KENCODE_BAD_LIKE},
    {"KENCODE_TOO_LARGE", KENCODE_TOO_LARGE},
    {"KENCODE_NO_MEMORY", KENCODE_NO_MEMORY},
    {"KREPLACE_NAME", KREPLACE_NAME},
    {"KREPLACE_START", KREPLACE_START},
    {"KRUN", KRUN},
    {"KSYMBOL_FIELDS", KSYMBOL_FIELDS},
    {"KNO_LINE", KNO_LINE},
    {"KNOT_STOPPED", KNOT_STOPPED},
    {"KCOUNT_LINES", KPLACE_LINES},
    {"KPAGE_SIZE", KPAGE_SIZE},
    {"KCACHE_PAGES", KCACHE_PAGES},
    {"KMAX_STRETCH", KMAX_STRETCH},
    {"KNEED_BYTES", KNEED_BYTES},
    {"KWALK_DONE", KWALK_DONE},
    {"KQUERY_RUN", KQUERY_RUN},
    {"KQUERY_ELEMENT_SIZE", KQUERY_ELEMENT_SIZE},
    {"KHEADER_NAME_SIZE", KHEADER_NAME_SIZE},
};
// KBAD_START's limit is that of parseaddress's 16 bits.
constexpr std::pair<const char*, std::string_view> KPAGE_TEXTS[] = {
    {"KNO_SYMBOL", KNO_SYMBOL},
    {"KMISSING_SYMBOL", KMISSING_SYMBOL},
    {"KDUMP_UNKNOWN", KDUMP_UNKNOWN},
    {"KDUMP_BLOCK", KDUMP_BLOCK},
    {"KDUMP_END", KDUMP_END},
    {"KPARSER_ERROR", KPARSER_ERROR_TEXT},
    {"KREAD_ERROR", KREAD_ERROR_TEXT},
    {"KBAD_START", "give the load address, 0 to 65535 (decimal, or hexadecimal after # or 0x)"},
    {"KBAD_NAME", "the name on the tape is at most 10 bytes (Latin-1)"},
};

// Appends aText to aOut as a JSON string of one character per byte, the
// byte's value its code: the bytes that JSON or plain ASCII cannot carry as
// they stand are written as escapes.
void appendjsonstring(std::string* aOut, std::string_view aText) {
    *aOut += '"';
    for (const char c : aText) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
            appendhex(aOut, "\\u00", byte, 2);
        } else {
            *aOut += c;
        }
    }
    *aOut += '"';
}

// Appends the name of an object's member, after a comma unless it is the
// first.
void appendjsonname(std::string* aOut, std::string_view aName) {
    if (aOut->back() != '{') {
        *aOut += ',';
    }
    appendjsonstring(aOut, aName);
    *aOut += ':';
}

void appendjson(std::string* aOut, std::string_view aName, std::string_view aText) {
    appendjsonname(aOut, aName);
    appendjsonstring(aOut, aText);
}

void appendjson(std::string* aOut, std::string_view aName, std::int64_t aNumber) {
    appendjsonname(aOut, aName);
    *aOut += std::to_string(aNumber);
}

void appendjson(std::string* aOut, std::string_view aName, bool aFlag) {
    appendjsonname(aOut, aName);
    *aOut += aFlag ? "true" : "false";
}

// A member that is a table of texts by result: {"1":"...",...}.
void appendjsontexts(std::string* aOut, std::string_view aName,
                     std::span<const std::pair<int, const char*>> aTable) {
    appendjsonname(aOut, aName);
    *aOut += '{';
    for (const auto& [result, text] : aTable) {
        appendjson(aOut, std::to_string(result), std::string_view(text));
    }
    *aOut += '}';
}

// A member that is an array of texts: each line of aLines, one a line.
void appendjsonlines(std::string* aOut, std::string_view aName, std::string_view aLines) {
    appendjsonname(aOut, aName);
    *aOut += '[';
    for (std::size_t at = 0; at < aLines.size();) {
        const std::size_t end = std::min(aLines.find('\n', at), aLines.size());
        if (aOut->back() != '[') {
            *aOut += ',';
        }
        appendjsonstring(aOut, aLines.substr(at, end - at));
        at = end + 1;
    }
    *aOut += ']';
}

// One file of a tape or of what korvel-find finds, as the page lists it: the
// columns of korvel-tape list as texts, then what the page acts on. index
// counts from 1; data and size are the data's place in the bytes opened (0
// and 0 without data, and for a file found); loadstart is a code file's
// start, or -1.
struct TPageFile {
    std::uint32_t iIndex;
    std::string iType;
    std::string iName; // as the list shows it
    std::string iLength;
    std::string iStart;
    std::string iCheck;
    std::string iImage;
    std::string iBytes; // the name's own bytes (namebytes): empty for none
    std::string iLocator;
    std::string iWarnings; // one a line
    std::uint32_t iData;
    std::uint32_t iSize;
    bool iHasData;
    bool iSource;
    bool iHeader;
    std::int64_t iLoadStart;
};

void appendfile(std::string* aOut, const TPageFile& aFile) {
    if (aOut->back() != '[') {
        *aOut += ',';
    }
    *aOut += '{';
    appendjson(aOut, "index", std::int64_t{aFile.iIndex});
    appendjson(aOut, "n", std::string_view(std::to_string(aFile.iIndex)));
    appendjson(aOut, "type", aFile.iType);
    appendjson(aOut, "name", aFile.iName);
    appendjson(aOut, "length", aFile.iLength);
    appendjson(aOut, "start", aFile.iStart);
    appendjson(aOut, "check", aFile.iCheck);
    appendjson(aOut, "image", aFile.iImage);
    appendjson(aOut, "bytename", aFile.iBytes);
    appendjson(aOut, "locator", aFile.iLocator);
    appendjsonlines(aOut, "warnings", aFile.iWarnings);
    appendjson(aOut, "data", std::int64_t{aFile.iData});
    appendjson(aOut, "size", std::int64_t{aFile.iSize});
    appendjson(aOut, "hasdata", aFile.iHasData);
    appendjson(aOut, "source", aFile.iSource);
    appendjson(aOut, "header", aFile.iHeader);
    appendjson(aOut, "loadstart", aFile.iLoadStart);
    *aOut += '}';
}

struct TWebListing {
    std::vector<std::uint8_t> iImage; // the bytes put where an image goes
    std::string iTape;                // kvtape's JSON
};

TWebListing iWeb;

// An edited listing, encoded.
struct TWebEdit {
    std::string iText;                 // the edited listing
    std::string iEncoded;              // what the image lists as: the text, lines normalised
    std::string iDiag;                 // the messages, as kvdiagnostics gives them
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
    std::string iJson;                // kvfind's JSON
    std::vector<std::uint8_t> iImage; // the image kvresolve took out
};

// A line of text whose columns kvcolumnof and kvcolumnat count.
std::string iLine;

// The text kvhex writes.
std::string iHex;

// kvconstants' JSON, made once.
std::string iConstants;

TWebFind iFind;

// The largest symbol table: ids are at most two bytes wide.
constexpr std::size_t KMAX_TABLE_SIZE = std::size_t{8} * 0xFFFFU;

// A page of the image: its number (its first byte's offset over
// KPAGE_SIZE), when it was last used, its bytes.
struct TWebPage {
    std::uint32_t iIndex;
    std::uint64_t iUsed;
    std::vector<std::uint8_t> iBytes;
};

// The pages of a large image, and the stretch copied from them that the
// listing reads: bytes iLo on of the image.
struct TWebPages {
    bool iOn;
    std::uint32_t iSize; // the image's
    std::vector<TWebPage> iPages;
    std::uint64_t iClock;
    std::vector<std::uint8_t> iStretch; // from iView.iLo on
    // What the last call lacked (iNeeds): bytes iWantLo to iWantHi.
    bool iNeeds;
    std::uint32_t iWantLo;
    std::uint32_t iWantHi;
    // The walk over the records' headers that finds their end (kvscan): the
    // bytes of the image above the next header, and the records' bytes.
    std::uint32_t iScanAbove;
    std::uint32_t iScanned;
    // The image's start, up to its records: the table, the count and the
    // terminator, its names cleaned.
    std::vector<std::uint8_t> iHead;
    // The whole image for the encoder (kvlike), while it encodes.
    std::vector<std::uint8_t> iLike;
};

TWebPages iPages;

// A place where the listing may start again: a record's header byte, and the
// line and the text offset its text starts at. kvwalk keeps one at least
// every KPLACE_LINES lines, so that the lines of a window are listed from the
// place before them and never from further back.
struct TPlace {
    std::uint32_t iRecord; // offset in the image
    std::uint32_t iLine;
    std::uint32_t iText;
};

// The listing shown: its image, listed a window at a time as the page
// scrolls, never kept as a whole text. kvlist takes the image from where the
// page put it, kvwalk goes through the listing once for the places of its
// lines and the uses of its names, and kvlines lists any lines again.
struct TWebView {
    std::vector<std::uint8_t> iImage; // the image, its names cleaned
    std::vector<std::uint8_t> iTable; // its symbol table as it came, for the encoder
    int iWidth;                       // the id width, which other images change
    bool iOpened;
    TMem iStart; // the first record (not for a paged image)
    // The bytes of the records at hand: iBase holds those from offset iLo
    // of the image on (the whole image, or iPages' stretch), of which the
    // records are those from iRecordsLow on.
    std::uint8_t* iBase;
    std::uint32_t iLo;
    std::uint32_t iRecordsLow;
    TMem iSymbol;       // the table
    std::string iNames; // the table's names in id order, each ended by a zero byte
    // Each id's name (in iNames) and the first id with that name, from id 0.
    std::vector<std::string_view> iIdNames;
    std::vector<std::uint32_t> iFirstIds;
    // Where the writer put each name of the record listed (outmarks), in its
    // buffer: each record is taken from there and dropped.
    std::vector<TNameMark> iNameMarks;
    // The walk: the offset of the record it has reached, the records, lines
    // and bytes of text before it, and whether that text ends a line.
    std::uint32_t iWalkAt;
    bool iWalked;
    std::uint32_t iRecords;
    std::uint32_t iLines;
    std::uint32_t iText;
    bool iEndsLine;
    std::vector<TPlace> iPlaces;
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

// A Find: its query as kvquery's room holds it, and the matches kvcount
// counted in each block of KPLACE_LINES lines.
struct TWebSearch {
    std::vector<std::uint8_t> iQuery;
    std::vector<std::uint32_t> iCounts;
};

TWebSearch iSearch;

// Whether element aElement of the query matches aByte.
bool querymatches(std::size_t aElement, char aByte) {
    const auto byte = static_cast<unsigned char>(aByte);
    const std::uint8_t set = iSearch.iQuery[aElement * KQUERY_ELEMENT_SIZE + 1 + byte / 8U];
    return ((set >> (byte % 8U)) & 1U) != 0;
}

// The end of the query's match at aAt in aText, or npos. An element that
// matches a run takes all of it: the page makes runs only of blanks, and the
// element after one matches no blank, so giving a byte back never helps.
std::size_t matchat(std::string_view aText, std::size_t aAt) {
    const std::size_t elements = iSearch.iQuery.size() / KQUERY_ELEMENT_SIZE;
    for (std::size_t e = 0; e < elements; ++e) {
        if (aAt >= aText.size() || !querymatches(e, aText[aAt])) {
            return std::string_view::npos;
        }
        ++aAt;
        if ((iSearch.iQuery[e * KQUERY_ELEMENT_SIZE] & KQUERY_RUN) != 0) {
            while (aAt < aText.size() && querymatches(e, aText[aAt])) {
                ++aAt;
            }
        }
    }
    return aAt;
}

// Reads the table's names into iNames, iIdNames and iFirstIds; returns the
// number of ids.
std::uint32_t addnames() {
    std::uint32_t count = 0;
    for (std::uint32_t k = 1; meofindex(&iView.iSymbol, k) == 0; ++k) {
        iView.iNames += symbolname(&iView.iSymbol, static_cast<std::uint16_t>(k));
        iView.iNames += '\0';
        ++count;
    }
    std::unordered_map<std::string_view, std::uint32_t> ids;
    iView.iIdNames.assign(1, std::string_view());
    iView.iFirstIds.assign(1, 0);
    for (std::size_t at = 0; at < iView.iNames.size();) {
        const std::size_t end = iView.iNames.find('\0', at);
        const std::string_view name = std::string_view(iView.iNames).substr(at, end - at);
        iView.iIdNames.push_back(name);
        // The first id of a name stays.
        iView.iFirstIds.push_back(
            ids.emplace(name, static_cast<std::uint32_t>(iView.iIdNames.size() - 1)).first->second);
        at = end + 1;
    }
    return count;
}

// Whether page aIndex of the paged image is here.
bool pagehere(std::uint32_t aIndex) {
    return std::any_of(iPages.iPages.begin(), iPages.iPages.end(),
                       [aIndex](const TWebPage& aPage) { return aPage.iIndex == aIndex; });
}

// Whether the bytes at hand hold the records whose header bytes lie from
// aOffset down to aLow, each whole. With aNeed, the stretch of a paged image
// is made to hold them when their pages are there; when they are not,
// kvwantlo and kvwanthi say which bytes are lacking.
bool holds(std::uint32_t aOffset, std::uint32_t aLow, bool aNeed) {
    const std::uint32_t lo = aLow - std::min(aLow - iView.iRecordsLow, KRECORD_REACH - 1);
    const std::uint32_t hi = aOffset + 1;
    const std::size_t size = iPages.iOn ? iPages.iStretch.size() : iView.iImage.size();
    if (lo >= iView.iLo && hi <= iView.iLo + size) {
        return true;
    }
    if (!iPages.iOn || !aNeed) {
        return false;
    }
    for (std::uint32_t page = lo / KPAGE_SIZE; page <= (hi - 1) / KPAGE_SIZE; ++page) {
        if (!pagehere(page)) {
            iPages.iNeeds = true;
            iPages.iWantLo = lo;
            iPages.iWantHi = hi;
            return false;
        }
    }
    iPages.iStretch.resize(hi - lo);
    ++iPages.iClock;
    for (TWebPage& page : iPages.iPages) {
        const std::uint32_t start = page.iIndex * KPAGE_SIZE;
        const auto end = static_cast<std::uint32_t>(start + page.iBytes.size());
        if (end > lo && start < hi) {
            const std::uint32_t from = std::max(start, lo);
            const std::uint32_t to = std::min(end, hi);
            std::copy_n(page.iBytes.data() + (from - start), to - from,
                        iPages.iStretch.data() + (from - lo));
            page.iUsed = iPages.iClock;
        }
    }
    iView.iBase = iPages.iStretch.data();
    iView.iLo = lo;
    return true;
}

// A reader on the records from the one whose header byte is at aOffset on,
// as far as the bytes at hand hold them (holds).
TMem recordat(std::uint32_t aOffset) {
    const std::uint32_t low = std::max(iView.iLo, iView.iRecordsLow);
    TMem mSource;
    minit(&mSource, iView.iBase + (aOffset - iView.iLo), aOffset - low + 1, -1);
    return mSource;
}

// Lists the record at mSource: appends its text to aText and, when aRuns is
// given, the runs of the names in it from the places the writer marked (start
// in aText, length, first id of that name): each name that stands in the text
// as it was written; the part of one that the end of a long operand list cut
// short, with id 0; one that later text overwrote, or that stands over the
// name before it, left out. Returns parseline's result; a malformed record
// leaves mSource on its header byte and what was written of it in aText, as
// listsource does. The writer keeps the marks in iNameMarks (startlisting).
int listrecord(TMem* mSource, std::string* aText, std::vector<std::uint32_t>* aRuns) {
    const TMem start = *mSource;
    outdrop();
    iView.iNameMarks.clear();
    const int listed = parseline(mSource, &iView.iSymbol);
    const std::string_view text = outpending();
    const std::size_t base = aText->size();
    aText->append(text);
    std::size_t end = 0;
    for (const TNameMark& mark : iView.iNameMarks) {
        if (aRuns == nullptr || mark.iAt < end || mark.iAt >= text.size() ||
            mark.iId >= iView.iIdNames.size()) {
            continue;
        }
        const std::string_view name = iView.iIdNames[mark.iId];
        const std::string_view there = text.substr(mark.iAt, name.size());
        std::size_t same = 0;
        while (same < there.size() && there[same] == name[same]) {
            ++same;
        }
        if (same == 0) {
            continue;
        }
        aRuns->push_back(static_cast<std::uint32_t>(base + mark.iAt));
        aRuns->push_back(static_cast<std::uint32_t>(same));
        aRuns->push_back(same == name.size() ? iView.iFirstIds[mark.iId] : 0);
        end = mark.iAt + same;
    }
    outdrop();
    if (listed != 0) {
        *mSource = start;
    }
    return listed;
}

// The writer set for listrecord, and set back.
void startlisting() {
    setsymbolidsize(iView.iWidth);
    outcapture(nullptr);
    outmarks(&iView.iNameMarks);
}

void endlisting() {
    outdrop();
    outcapture(nullptr);
    outmarks(nullptr);
}

// Walks on over up to aRecords records: keeps the marks, counts the lines and
// each name's label and uses. KWALK_DONE once the listing is walked to its
// end, KNEED_BYTES when the next record's bytes are not at hand, else
// KWALK_MORE.
int walkrecords(std::uint32_t aRecords) {
    std::string text;
    std::vector<std::uint32_t> runs;
    for (std::uint32_t n = 0; n < aRecords && !iView.iWalked; ++n) {
        const std::uint32_t record = iView.iWalkAt;
        if (record < iView.iRecordsLow) {
            iView.iWalked = true;
            break;
        }
        // A paged image's stretch goes on a page further down at a time.
        if (!holds(record, record, false) &&
            !holds(record, record - std::min(record - iView.iRecordsLow, KPAGE_SIZE), true)) {
            return KNEED_BYTES;
        }
        const TPlace& last = iView.iPlaces.back();
        if (iView.iEndsLine && iView.iLines - last.iLine >= KPLACE_LINES) {
            iView.iPlaces.push_back(TPlace{record, iView.iLines, iView.iText});
        }
        text.clear();
        runs.clear();
        TMem mWalk = recordat(record);
        const std::uint32_t left = mWalk.iLength;
        const int listed = listrecord(&mWalk, &text, &runs);
        // Once the reader is used up it stands still: the next record's
        // offset is counted from what it read.
        iView.iWalkAt = record - (left - mWalk.iLength);
        ++iView.iRecords;
        // Where each run stands: its line, and whether it starts the line.
        std::uint32_t line = iView.iLines;
        bool linestart = iView.iEndsLine;
        std::size_t at = 0;
        for (std::size_t k = 0; k < runs.size(); k += KRUN) {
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
            iView.iStopped = record;
            iView.iRecord = iView.iRecords;
            iView.iWalked = true;
        }
    }
    return iView.iWalked ? KWALK_DONE : KWALK_MORE;
}

// The walk set to start at the first record, at the last byte of the image
// of aSize bytes.
void startwalk(std::uint32_t aSize) {
    iView.iOpened = true;
    iView.iWalkAt = aSize - 1;
    iView.iEndsLine = true;
    iView.iPlaces.push_back(TPlace{iView.iWalkAt, 0, 0});
}

// The ids' names and their fields for the walk, once the table is open.
void opentable() {
    iView.iWidth = iSymbolIdSize;
    const std::uint32_t ids = addnames();
    for (std::uint32_t id = 0; id <= ids; ++id) {
        iView.iSymbols.insert(iView.iSymbols.end(), {KNO_LINE, KNO_LINE, 0});
    }
}

// The rest of kvscan once the records' headers are walked: the checks of the
// layout, then the image's start taken as its head and opened.
int openpaged() {
    const std::uint32_t size = iPages.iSize;
    const std::uint32_t lines = iPages.iScanned;
    if (lines == 0) {
        return KSOURCE_NO_LINES;
    }
    // The count's bytes lie below the terminator (at offset size - lines - 1);
    // with fewer than two bytes below the records the layout gives no width,
    // and checklayout reads nothing.
    TMem mCount{};
    const std::uint32_t terminator = size - lines - 1;
    if (size - lines >= 2) {
        const std::uint32_t below = std::min(terminator, 2U);
        if (!holds(terminator - 1, terminator - below, true)) {
            return KNEED_BYTES;
        }
        minit(&mCount, iView.iBase + (terminator - 1 - iView.iLo), below, -1);
    }
    TSourceLayout layout{};
    const int checked = checklayout(size, lines, &mCount, &layout);
    if (checked != KSOURCE_OK) {
        return checked;
    }
    if (!holds(terminator, 0, true)) {
        return KNEED_BYTES;
    }
    iPages.iHead.assign(iView.iBase, iView.iBase + (size - lines));
    // The head alone: its reader over the records stands on the terminator.
    TSourceLayout head = layout;
    head.iLineSize = 1;
    TMem mTerminator;
    openlaidout(iPages.iHead.data(), size - lines, head, &mTerminator, &iView.iSymbol);
    opentable();
    iView.iRecordsLow = size - lines;
    startwalk(size);
    return KSOURCE_OK;
}

// The last mark at or before line aLine.
std::size_t placebefore(std::uint32_t aLine) {
    const auto after = std::upper_bound(
        iView.iPlaces.begin(), iView.iPlaces.end(), aLine,
        [](std::uint32_t aValue, const TPlace& aMark) { return aValue < aMark.iLine; });
    return static_cast<std::size_t>(after - iView.iPlaces.begin()) - 1;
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
    std::string* out = &iEdit.iDiag;
    *out += out->size() == 1 ? "{" : ",{";
    appendjson(out, "line", std::int64_t{aLine});
    appendjson(out, "column", std::int64_t{aLine != 0 ? aDiagnostic.iColumn : 0});
    appendjson(out, "error", aDiagnostic.iSeverity == KDIAG_ERROR);
    appendjson(out, "text", aDiagnostic.iText);
    *out += '}';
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
    // cleaned again after; a paged image's bytes as the page put them
    // (kvlike), let go after.
    std::vector<std::uint8_t>* const like = iPages.iOn ? &iPages.iLike : &iView.iImage;
    if (!iPages.iOn) {
        std::copy(iView.iTable.begin(), iView.iTable.end(), iView.iImage.begin());
    }
    TEncoded encoded;
    TEncodeOptions options{false, *like};
    options.iHasLike = true;
    const int result = encodelisting(text, options, &encoded);
    if (iView.iOpened && !iPages.iOn) {
        normalizesymbols(&iView.iSymbol);
    }
    iPages.iLike = {};
    iEdit.iDiag = "[";
    for (const TDiagnostic& each : encoded.iDiagnostics) {
        adddiagnostic(each, each.iLine);
    }
    iEdit.iDiag += ']';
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
    iPages = TWebPages{};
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
    iPages = TWebPages{};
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
    // The table lies before the count: the reader starts on entry 0's place.
    const auto tablesize = static_cast<std::size_t>(iView.iSymbol.iPtr - image);
    iView.iTable.resize(tablesize);
    opentable();
    iView.iBase = image;
    iView.iRecordsLow = size - iView.iStart.iLength;
    startwalk(size);
    return opened;
}

// A paged image of aSize bytes, which the page keeps in its file and puts
// here a page at a time (kvpage) as kvscan, kvwalk and kvlines ask for them
// (kvneeds): the listing shown and every image put here before are let go.
EMSCRIPTEN_KEEPALIVE void kvpaged(std::uint32_t aSize) {
    iView = TWebView{};
    iView.iStopped = KNOT_STOPPED;
    iFind.iImage = {};
    iWeb = TWebListing{};
    iPages = TWebPages{};
    iPages.iOn = true;
    iPages.iSize = aSize;
    iPages.iScanAbove = aSize;
}

// Walks a paged image's record headers from its end, as checksource walks
// them, and opens it: KNEED_BYTES while bytes are lacking, else what kvlist
// returns for the image.
EMSCRIPTEN_KEEPALIVE int kvscan() {
    iPages.iNeeds = false;
    if (!iPages.iOn || iView.iOpened) {
        return KSOURCE_NO_LINES;
    }
    while (iPages.iScanAbove > 0) {
        const std::uint32_t at = iPages.iScanAbove - 1;
        if (!holds(at, at, false) && !holds(at, at - std::min(at, KPAGE_SIZE), true)) {
            return KNEED_BYTES;
        }
        TMem mHeader;
        minit(&mHeader, iView.iBase + (at - iView.iLo), 1, -1);
        // The header's size, as skipline takes it: 0 ends the records, and
        // one that runs past the image's start is refused.
        const std::uint32_t size = mget(&mHeader) & 0x7FU;
        if (size == 0) {
            break;
        }
        if (at < size - 1) {
            return KSOURCE_BAD_WALK;
        }
        iPages.iScanned += size;
        iPages.iScanAbove = at + 1 - size;
    }
    return openpaged();
}

// Whether page aIndex of the paged image is here.
EMSCRIPTEN_KEEPALIVE bool kvhaspage(std::uint32_t aIndex) {
    return pagehere(aIndex);
}

// Room for page aIndex of the paged image, aSize bytes (KPAGE_SIZE, less for
// the last), which the page fills: the page used longest ago gives way when
// KCACHE_PAGES are here, but not one of the bytes lacking.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kvpage(std::uint32_t aIndex, std::uint32_t aSize) {
    TWebPage* room = nullptr;
    if (iPages.iPages.size() < KCACHE_PAGES) {
        room = &iPages.iPages.emplace_back();
    } else {
        for (TWebPage& page : iPages.iPages) {
            const std::uint32_t start = page.iIndex * KPAGE_SIZE;
            const bool wanted =
                iPages.iNeeds && start < iPages.iWantHi && start + KPAGE_SIZE > iPages.iWantLo;
            if (!wanted && (room == nullptr || page.iUsed < room->iUsed)) {
                room = &page;
            }
        }
    }
    // The page asks for no stretch of more than KMAX_STRETCH bytes, so that
    // some page is always free to give way; should none be, the first does.
    if (room == nullptr) {
        room = &iPages.iPages.front();
    }
    room->iIndex = aIndex;
    room->iUsed = ++iPages.iClock;
    room->iBytes.resize(aSize);
    return room->iBytes.data();
}

// Whether the last kvscan, kvwalk, kvlines or kvcount lacked bytes of the
// paged image: those from kvwantlo to kvwanthi (not included).
EMSCRIPTEN_KEEPALIVE bool kvneeds() {
    return iPages.iNeeds;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvwantlo() {
    return iPages.iWantLo;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvwanthi() {
    return iPages.iWantHi;
}

// Room for the whole of the paged image, for kvencode, which lets it go.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kvlike(std::uint32_t aSize) {
    iPages.iLike.resize(aSize);
    return iPages.iLike.data();
}

// Goes on through the listing for up to aRecords records (the page answers
// between the calls): KWALK_MORE while records are left, KNEED_BYTES when a
// paged image's next bytes are lacking (kvwantlo), KWALK_DONE at the end.
// Then kvlinecount, kvtextsize, kvsymbols, kvstopped and kvrecord give what
// it found.
EMSCRIPTEN_KEEPALIVE int kvwalk(std::uint32_t aRecords) {
    iPages.iNeeds = false;
    if (!iView.iOpened) {
        return KWALK_DONE;
    }
    startlisting();
    const int more = walkrecords(aRecords);
    endlisting();
    return more;
}

// Whether the bytes of lines aFirst to aLast (not included) of the listing
// walked are at hand: false when it is not walked, or when a paged image's
// bytes are lacking (kvneeds).
EMSCRIPTEN_KEEPALIVE bool kvhold(std::uint32_t aFirst, std::uint32_t aLast) {
    iPages.iNeeds = false;
    if (!iView.iOpened || !iView.iWalked) {
        return false;
    }
    if (aFirst >= aLast) {
        return true;
    }
    const std::size_t before = placebefore(aFirst);
    const std::uint32_t high = iView.iPlaces[before].iRecord;
    // The records listed lie above the first place at aLast or past it.
    const auto beyond = std::lower_bound(
        iView.iPlaces.begin() + static_cast<std::ptrdiff_t>(before), iView.iPlaces.end(), aLast,
        [](const TPlace& aMark, std::uint32_t aValue) { return aMark.iLine < aValue; });
    const std::uint32_t low =
        beyond == iView.iPlaces.end() ? iView.iRecordsLow : beyond->iRecord + 1;
    return holds(high, std::min(low, high), true);
}

// Lists lines aFirst to aLast (not included) of the listing walked: their
// text in kvwindow, where each starts in it in kvwindowstarts (one more, its
// end, after the last) and the symbol names in them in kvwindowruns; the
// names only when aRuns is true. A search asks for no names.
EMSCRIPTEN_KEEPALIVE void kvlines(std::uint32_t aFirst, std::uint32_t aLast, bool aRuns) {
    iView.iWindow.clear();
    iView.iWindowStarts.clear();
    iView.iWindowRuns.clear();
    if (!kvhold(aFirst, aLast) || aFirst >= aLast) {
        return;
    }
    startlisting();
    const TPlace& place = iView.iPlaces[placebefore(aFirst)];
    TMem mSource = recordat(place.iRecord);
    std::string text;
    std::vector<std::uint32_t> runs;
    std::uint32_t line = place.iLine;
    std::size_t from = aFirst == place.iLine ? 0 : std::string::npos;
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
    endlisting();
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
    for (std::size_t k = 0; k < runs.size(); k += KRUN) {
        if (runs[k] >= from && runs[k] < to) {
            iView.iWindowRuns.push_back(static_cast<std::uint32_t>(runs[k] - from));
            iView.iWindowRuns.push_back(runs[k + 1]);
            iView.iWindowRuns.push_back(runs[k + 2]);
        }
    }
}

// Room for a Find's query of aSize bytes (KQUERY_ELEMENT_SIZE an element;
// bytes past the last whole one are not read), which the page fills before
// kvcount.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kvquery(std::uint32_t aSize) {
    iSearch.iQuery.assign(aSize, 0);
    return iSearch.iQuery.data();
}

// Counts the query's matches in lines aFirst to aLast (not included; aFirst a
// multiple of KPLACE_LINES) as a search from the start of the text does,
// each under the block of KPLACE_LINES lines that its line is in: kvcounts
// gives the counts of the blocks from aFirst's on. A match does not run past
// the end of its line: no element matches a newline. Leaves kvlines' window
// to these lines.
EMSCRIPTEN_KEEPALIVE std::uint32_t kvcount(std::uint32_t aFirst, std::uint32_t aLast) {
    kvlines(aFirst, aLast, false);
    iSearch.iCounts.clear();
    if (iSearch.iQuery.size() < KQUERY_ELEMENT_SIZE || iView.iWindowStarts.empty()) {
        return 0;
    }
    // The bytes that may start a match, looked up at every byte of the text.
    std::array<bool, KBYTE_VALUES> startbytes{};
    for (std::size_t byte = 0; byte < KBYTE_VALUES; ++byte) {
        startbytes[byte] = querymatches(0, static_cast<char>(byte));
    }
    const std::string_view text = iView.iWindow;
    const std::size_t lines = iView.iWindowStarts.size() - 1;
    iSearch.iCounts.assign((lines + KPLACE_LINES - 1) / KPLACE_LINES, 0);
    std::size_t block = 0;
    std::size_t blockend = iView.iWindowStarts[std::min<std::size_t>(KPLACE_LINES, lines)];
    for (std::size_t at = 0; at < text.size();) {
        if (!startbytes[static_cast<unsigned char>(text[at])]) {
            ++at;
            continue;
        }
        const std::size_t end = matchat(text, at);
        if (end == std::string_view::npos) {
            ++at;
            continue;
        }
        while (at >= blockend && block + 1 < iSearch.iCounts.size()) {
            ++block;
            blockend = iView.iWindowStarts[std::min((block + 1) * KPLACE_LINES, lines)];
        }
        ++iSearch.iCounts[block];
        at = end;
    }
    return static_cast<std::uint32_t>(iSearch.iCounts.size());
}

EMSCRIPTEN_KEEPALIVE const std::uint32_t* kvcounts() {
    return iSearch.iCounts.data();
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
    return static_cast<std::uint32_t>(iView.iWindowRuns.size() / KRUN);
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
// korvel-find does: {"files":[FILE...],"warnings":[TEXT...]}, each FILE as
// appendfile writes it, named by what the container says of it (else by
// its locator after the file's own name), each warning
// "LOCATOR: warning: at byte N: what".
EMSCRIPTEN_KEEPALIVE const char* kvfind() {
    iFind.iFound.clear();
    std::vector<TFindWarning> warnings;
    std::string locator;
    locescape(iFind.iName, &locator);
    findin(iWeb.iImage, locator, &iFind.iFound, &warnings);
    std::string* out = &iFind.iJson;
    *out = "{";
    appendjsonname(out, "files");
    *out += '[';
    std::uint32_t index = 0;
    for (const TFound& found : iFind.iFound) {
        // The locator after the file's own, where the container names nothing.
        const std::string_view rest = std::string_view(found.iLocator)
                                          .substr(std::min(locator.size(), found.iLocator.size()));
        appendfile(out, {++index,
                         found.iType.empty() ? std::string(findhowtext(found.iHow)) : found.iType,
                         found.iName.empty() ? std::string(rest) : found.iName,
                         std::to_string(found.iBytes),
                         found.iStart < 0 ? "-" : std::to_string(found.iStart),
                         found.iCheck.empty() ? "-" : found.iCheck, "zeb", found.iNameBytes,
                         found.iLocator, "", 0, found.iBytes, true, true, false, found.iStart});
    }
    *out += ']';
    std::string lines;
    for (const TFindWarning& warning : warnings) {
        lines += warning.iLocator + ": warning: at byte " + std::to_string(warning.iOffset) + ": " +
                 warning.iText + "\n";
    }
    appendjsonlines(out, "warnings", lines);
    *out += '}';
    return out->c_str();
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

// Walks the tape put where an image goes: {"files":[FILE...],"fault":TEXT,
// "extension":".tap" or ".tzx"}, each FILE as appendfile writes it, with
// its checksum warnings as korvel-tape extract gives them after the tape's
// name, and the fault why the walk stopped short ("offset N: what"), or "".
EMSCRIPTEN_KEEPALIVE const char* kvtape() {
    TTape tape{};
    int result =
        tapeopen(&tape, iWeb.iImage.data(), static_cast<std::uint32_t>(iWeb.iImage.size()));
    std::string* out = &iWeb.iTape;
    *out = "{";
    appendjsonname(out, "files");
    *out += '[';
    TTapeFile file{};
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        char type[KMAX_TAPE_TYPE_TEXT];
        tapetypetext(&file, type, sizeof type);
        char name[KMAX_NAME_TEXT] = "-";
        std::string bytes;
        if (file.iHasHeader) {
            tapenametext(&file.iHeader, name, sizeof name);
            bytes = namebytes(file.iHeader.iName);
        }
        char start[KMAX_TAPE_START_TEXT];
        tapestarttext(&file, start, sizeof start);
        char check[KMAX_TAPE_CHECK_TEXT];
        tapechecktext(&file, check, sizeof check);
        const bool code = file.iHasHeader && file.iHeader.iType == KHEADER_CODE;
        appendfile(out,
                   {file.iIndex, type, name, file.iHasData ? std::to_string(file.iLength) : "-",
                    start, check, file.iSource ? "zeb" : "-", bytes, "", filewarnings(file),
                    file.iHasData ? file.iData : 0, file.iHasData ? file.iLength : 0, file.iHasData,
                    file.iSource, file.iHasHeader, code ? std::int64_t{file.iHeader.iParam1} : -1});
    }
    *out += ']';
    std::string fault;
    if (result == KTAPE_FAULT) {
        char text[KMAX_FAULT_TEXT];
        tapefaulttext(&tape.iFault, text, sizeof text);
        fault = tapefaulthasoffset(&tape.iFault)
                    ? "offset " + std::to_string(tape.iFault.iOffset) + ": " + text
                    : std::string(text);
    }
    appendjson(out, "fault", fault);
    appendjson(out, "extension",
               std::string_view(filekind(iWeb.iImage) == KFILE_TZX ? ".tzx" : ".tap"));
    *out += '}';
    return out->c_str();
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

// The messages of kvencode: [{"line":N,"column":N,"error":true or false,
// "text":TEXT}...], line 0 (and column 0) for the listing as a whole.
EMSCRIPTEN_KEEPALIVE const char* kvdiagnostics() {
    return iEdit.iDiag.c_str();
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

// The page's constants: {"NAME":VALUE...} of KPAGE_NUMBERS and KPAGE_TEXTS,
// and the texts of each result of kvlist, kvencode, kvwrap and kvreplace
// ({"RESULT":TEXT...} as KSOURCE_TEXTS, KENCODE_TEXTS, KWRAP_TEXTS and
// KREPLACE_TEXTS).
EMSCRIPTEN_KEEPALIVE const char* kvconstants() {
    if (iConstants.empty()) {
        iConstants = "{";
        for (const auto& [name, value] : KPAGE_NUMBERS) {
            appendjson(&iConstants, name, value);
        }
        for (const auto& [name, text] : KPAGE_TEXTS) {
            appendjson(&iConstants, name, text);
        }
        appendjsontexts(&iConstants, "KSOURCE_TEXTS", KSOURCE_TEXTS);
        appendjsontexts(&iConstants, "KENCODE_TEXTS", KENCODE_TEXTS);
        appendjsontexts(&iConstants, "KWRAP_TEXTS", KWRAP_TEXTS);
        appendjsontexts(&iConstants, "KREPLACE_TEXTS", KREPLACE_TEXTS);
        iConstants += '}';
    }
    return iConstants.c_str();
}

// Room for a line of aSize bytes, which the page fills before kvaddress,
// kvcolumnof or kvcolumnat.
EMSCRIPTEN_KEEPALIVE char* kvline(std::uint32_t aSize) {
    iLine.resize(aSize);
    return iLine.data();
}

// The line as a load address, as korvel-tape's --start takes it; -1 for
// none.
EMSCRIPTEN_KEEPALIVE std::int32_t kvaddress() {
    std::uint16_t address = 0;
    return parseaddress(iLine, &address) ? address : -1;
}

// The column (from 1, tab stops every 8 columns, as the messages count them)
// of byte aAt of the line.
EMSCRIPTEN_KEEPALIVE std::uint32_t kvcolumnof(std::uint32_t aAt) {
    return encoding::columnof(iLine, aAt);
}

// The first byte of the line that stands at column aColumn or past it, as
// kvcolumnof counts; the line's length when none does.
EMSCRIPTEN_KEEPALIVE std::uint32_t kvcolumnat(std::uint32_t aColumn) {
    std::uint32_t column = 0;
    std::uint32_t at = 0;
    for (; at < iLine.size() && column + 1 < aColumn; ++at) {
        column = iLine[at] == '\t' ? tabstop(column) : column + 1;
    }
    return at;
}

// aValue in hexadecimal after "0x", as few digits as it takes.
EMSCRIPTEN_KEEPALIVE const char* kvhex(std::uint32_t aValue) {
    int digits = 1;
    while (digits < KMAX_HEX_DIGITS && (aValue >> (4U * static_cast<unsigned>(digits))) != 0) {
        ++digits;
    }
    iHex.clear();
    appendhex(&iHex, "0x", aValue, digits);
    return iHex.c_str();
}

} // extern "C"
