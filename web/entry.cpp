// The page's entry: lists an image that the page has put into the module's
// memory, as the command line lists it, and tells the page what it shows
// beside the text: where each symbol name stands in the listing, the names of
// the table, and where a damaged image stopped the listing. A tape put there
// instead is walked for its files, as korvel-tape lists them. An edited
// listing is encoded back into an image, and the image wrapped in a .tap.
//
// What is not a listing's text or a run of numbers comes to the page as JSON
// (kvconstants, kvtape, kvfind, kvdiagnostics): records that the page reads
// as they are, with the library's codes, limits and messages among them, so
// that the page keeps no copy of any.
//
// The page calls these functions one after the other on one thread; what they
// return stays valid until the next kvimage.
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

// kvruns gives each symbol name as this many numbers: start, length, id.
constexpr std::uint32_t KRUN = 3;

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
    std::vector<std::uint8_t> iImage; // the image, its names cleaned once listed
    std::string iText;                // the listing, as standard output gets it
    std::string iNames;               // the table's names in id order, each ended by a zero byte
    // Each symbol name in iText: its start, its length, and the first id of
    // the table with that name (0 for none: a name cut short at the end of a
    // long operand list).
    std::vector<std::uint32_t> iRuns;
    std::vector<TNameMark> iMarks; // where kvlist's listing wrote each name, for kvmark
    std::uint32_t iStopped;        // offset of the failing record's header byte
    std::uint32_t iRecord;         // 1-based number of that record
    std::string iTape;             // kvtape's JSON
};

TWebListing iWeb;

// An edited listing, encoded.
struct TWebEdit {
    std::string iListed;               // the listing as korvel listed it
    std::string iText;                 // the edited listing
    std::vector<std::uint8_t> iLike;   // the image it was listed from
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

// The runs of the names in kvlist's listing, from the places the writer
// marked: each name that stands in the text as it was written, with the first
// id whose name it is; the part of one that the end of a long operand list
// cut short, with id 0; one that later text overwrote, or that stands over the
// name before it, left out.
void findruns() {
    const std::string_view text = iWeb.iText;
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<std::string_view> names{std::string_view()};
    std::vector<std::uint32_t> firstids{0};
    for (std::size_t at = 0; at < iWeb.iNames.size();) {
        const std::size_t end = iWeb.iNames.find('\0', at);
        const std::string_view name = std::string_view(iWeb.iNames).substr(at, end - at);
        names.push_back(name);
        firstids.push_back(
            ids.emplace(name, static_cast<std::uint32_t>(names.size() - 1)).first->second);
        at = end + 1;
    }
    iWeb.iRuns.clear();
    std::size_t end = 0;
    for (const TNameMark& mark : iWeb.iMarks) {
        if (mark.iAt < end || mark.iAt >= text.size() || mark.iId >= names.size()) {
            continue;
        }
        const std::string_view name = names[mark.iId];
        const std::string_view there = text.substr(mark.iAt, name.size());
        std::size_t same = 0;
        while (same < there.size() && there[same] == name[same]) {
            ++same;
        }
        if (same == 0) {
            continue;
        }
        iWeb.iRuns.push_back(static_cast<std::uint32_t>(mark.iAt));
        iWeb.iRuns.push_back(static_cast<std::uint32_t>(same));
        iWeb.iRuns.push_back(same == name.size() ? firstids[mark.iId] : 0);
        end = mark.iAt + same;
    }
}

// The number of the record whose header byte stands at aAt, counted from the
// first record.
std::uint32_t recordnumber(TMem mWalk, const std::uint8_t* aAt) {
    std::uint32_t number = 1;
    while (mWalk.iPtr != aAt && meof(&mWalk) == 0) {
        (void)skipline(&mWalk);
        ++number;
    }
    return number;
}

// A file's checksum warnings, in korvel-tape extract's words after the
// tape's name: "offset N: file K: what", one a line.
std::string sumwarnings(const TTapeFile& aFile) {
    std::string text;
    for (const unsigned which : {KSUM_BAD_HEADER, KSUM_BAD_DATA}) {
        if ((aFile.iBadSums & which) != 0) {
            char line[KMAX_SUM_TEXT];
            tapesumtext(&aFile, which, line, sizeof line);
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
    TEncoded encoded;
    TEncodeOptions options{false, iEdit.iLike};
    options.iHasLike = true;
    const int result = encodelisting(text, options, &encoded);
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
// for 0 bytes.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kvimage(std::uint32_t aSize) {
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

// Lists the image; returns what parsesource returns for it.
EMSCRIPTEN_KEEPALIVE int kvlist() {
    std::uint8_t* const image = iWeb.iImage.data();
    const auto size = static_cast<std::uint32_t>(iWeb.iImage.size());
    iWeb.iStopped = KNOT_STOPPED;
    TMem mSource;
    TMem mSymbol;
    const int opened = opensource(image, size, &mSource, &mSymbol);
    if (opened != KSOURCE_OK) {
        return opened;
    }
    for (std::uint32_t k = 1; meofindex(&mSymbol, k) == 0; ++k) {
        iWeb.iNames += symbolname(&mSymbol, static_cast<std::uint16_t>(k));
        iWeb.iNames += '\0';
    }

    const TMem mStart = mSource;
    outcapture(&iWeb.iText);
    outmarks(&iWeb.iMarks);
    const int listed = listsource(&mSource, &mSymbol);
    // Each outcapture drains what the writer holds to the text it had before.
    outcapture(nullptr);
    outmarks(nullptr);
    if (listed != KSOURCE_OK) {
        iWeb.iStopped = static_cast<std::uint32_t>(mSource.iPtr - image);
        iWeb.iRecord = recordnumber(mStart, mSource.iPtr);
    }
    return listed;
}

// Finds the symbol names' places in the listing that kvlist made, from where
// the writer marked them: a call of its own, so that the page answers between
// the listing and its runs.
EMSCRIPTEN_KEEPALIVE void kvmark() {
    findruns();
    iWeb.iMarks = {};
}

// Lets go of the image, the listing and its runs once the page has taken
// them; the names, the stop and the record stay.
EMSCRIPTEN_KEEPALIVE void kvrelease() {
    iWeb.iImage = {};
    iWeb.iText = {};
    iWeb.iRuns = {};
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
                    start, check, file.iSource ? "zeb" : "-", bytes, "", sumwarnings(file),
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

// Room for an edited listing of aSize bytes, and for the listing and the
// image it was made from, which the page fills before kvencode.
EMSCRIPTEN_KEEPALIVE char* kvedited(std::uint32_t aSize) {
    iEdit = TWebEdit{};
    iEdit.iText.resize(aSize);
    return iEdit.iText.data();
}

EMSCRIPTEN_KEEPALIVE char* kvlisted(std::uint32_t aSize) {
    iEdit.iListed.resize(aSize);
    return iEdit.iListed.data();
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* kvlike(std::uint32_t aSize) {
    iEdit.iLike.resize(aSize);
    return iEdit.iLike.data();
}

// Encodes the edited listing against the listing it was made from:
// KENCODE_OK with the image in kvencoded, else the result; the messages in
// kvdiagnostics either way. -1 when memory ran out.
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

EMSCRIPTEN_KEEPALIVE const char* kvtext() {
    return iWeb.iText.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvtextsize() {
    return static_cast<std::uint32_t>(iWeb.iText.size());
}

// Triples of (start, length, id), kvruncount of them.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* kvruns() {
    return iWeb.iRuns.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvruncount() {
    return static_cast<std::uint32_t>(iWeb.iRuns.size() / 3);
}

EMSCRIPTEN_KEEPALIVE const char* kvnames() {
    return iWeb.iNames.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvnamessize() {
    return static_cast<std::uint32_t>(iWeb.iNames.size());
}

// Where a malformed record stopped the listing: the offset of its header
// byte in the image, or 0xFFFFFFFF; and its number.
EMSCRIPTEN_KEEPALIVE std::uint32_t kvstopped() {
    return iWeb.iStopped;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvrecord() {
    return iWeb.iRecord;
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
