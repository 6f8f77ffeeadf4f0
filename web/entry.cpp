// The page's entry: lists an image that the page has put into the module's
// memory, as the command line lists it, and tells the page what it shows
// beside the text: where each symbol name stands in the listing, the names of
// the table, and where a damaged image stopped the listing. A tape put there
// instead is walked for its files, as korvel-tape lists them. An edited
// listing is encoded back into an image, and the image wrapped in a .tap.
//
// The page calls these functions one after the other on one thread; what they
// return stays valid until the next kvimage.
#include "encode.h"
#include "filekind.h"
#include "find.h"
#include "image.h"
#include "lineparser.h"
#include "listout.h"
#include "locator.h"
#include "symbol.h"
#include "tape.h"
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
    std::vector<std::uint8_t> iImage; // the image, its names cleaned once listed
    std::string iText;                // the listing, as standard output gets it
    std::string iNames;               // the table's names in id order, each ended by a zero byte
    // Each symbol name in iText: its start, its length, and the first id of
    // the table with that name (0 for none: a name cut short at the end of a
    // long operand list).
    std::vector<std::uint32_t> iRuns;
    // The image as kvlist opened it, for kvmark's second listing.
    bool iOpened;
    TMem iStart;
    TMem iSymbol;
    std::uint32_t iStopped; // offset of the failing record's header byte
    std::uint32_t iRecord;  // 1-based number of that record
    // A tape: each file's fields (see kvtapetable), each file's name bytes
    // with the padding dropped, and why the walk stopped short ("offset N:
    // what"), or nothing.
    std::string iTapeTable;
    std::uint32_t iTapeCount;
    std::vector<std::string> iTapeNames;
    std::string iTapeFault;
    // Each file's checksum warnings, as korvel-tape extract gives them after
    // the tape's name, one a line; nothing when its sums are right.
    std::vector<std::string> iTapeWarnings;
};

TWebListing iWeb;

// An edited listing, encoded.
struct TWebEdit {
    std::string iListed;               // the listing as korvel listed it
    std::string iText;                 // the edited listing
    std::vector<std::uint8_t> iLike;   // the image it was listed from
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
void marksymbols(const TMem* mSymbol, std::uint8_t aBit) {
    for (std::uint32_t k = 1; meofindex(mSymbol, k) == 0; ++k) {
        std::uint8_t* name = mgetptr(mSymbol, k);
        if ((name[0] & 0x7FU) == '-') {
            continue;
        }
        for (std::size_t i = 0; i < KMAX_SYMBOL_NAME && name[i] != 0; ++i) {
            name[i] = static_cast<std::uint8_t>((name[i] & 0x7FU) | aBit);
        }
    }
}

// The runs of bytes where the two listings differ: the symbol names, each
// with the first id whose name it is.
void findruns(const std::string& aPlain, const std::string& aMarked) {
    iWeb.iRuns.clear();
    if (aPlain.size() != aMarked.size()) {
        return;
    }
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::uint32_t id = 1;
    for (std::size_t at = 0; at < iWeb.iNames.size(); ++id) {
        const std::size_t end = iWeb.iNames.find('\0', at);
        ids.emplace(std::string_view(iWeb.iNames).substr(at, end - at), id);
        at = end + 1;
    }
    std::size_t i = 0;
    while (i < aPlain.size()) {
        if (aPlain[i] == aMarked[i]) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < aPlain.size() && aPlain[i] != aMarked[i]) {
            ++i;
        }
        const auto found = ids.find(std::string_view(aPlain).substr(start, i - start));
        iWeb.iRuns.push_back(static_cast<std::uint32_t>(start));
        iWeb.iRuns.push_back(static_cast<std::uint32_t>(i - start));
        iWeb.iRuns.push_back(found != ids.end() ? found->second : 0);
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
    TEncoded encoded;
    TEncodeOptions options{false, iEdit.iLike};
    options.iHasLike = true;
    const int result = encodelisting(text, options, &encoded);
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
    iWeb.iOpened = true;
    iWeb.iStart = mSource;
    iWeb.iSymbol = mSymbol;
    outcapture(&iWeb.iText);
    const int listed = listsource(&mSource, &mSymbol);
    // Each outcapture drains what the writer holds to the text it had before.
    outcapture(nullptr);
    if (listed != KSOURCE_OK) {
        iWeb.iStopped = static_cast<std::uint32_t>(mSource.iPtr - image);
        iWeb.iRecord = recordnumber(mStart, mSource.iPtr);
    }
    return listed;
}

// Finds the symbol names' places in the listing that kvlist made, by listing
// the image again with the names marked: a second call, so that the page
// answers between the two listings.
EMSCRIPTEN_KEEPALIVE void kvmark() {
    if (!iWeb.iOpened) {
        return;
    }
    TMem mSource = iWeb.iStart;
    TMem mSymbol = iWeb.iSymbol;
    std::string marked;
    marked.reserve(iWeb.iText.size() + KOUT_BUFFER_SIZE);
    outcapture(&marked);
    marksymbols(&mSymbol, 0x80U);
    (void)listsource(&mSource, &mSymbol);
    outcapture(nullptr);
    marksymbols(&mSymbol, 0);
    findruns(iWeb.iText, marked);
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
        iWeb.iTapeWarnings.push_back(sumwarnings(file));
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

// The checksum warnings of file aIndex (0-based), as sumwarnings gives them.
EMSCRIPTEN_KEEPALIVE const char* kvtapewarnings(std::uint32_t aIndex) {
    return aIndex < iWeb.iTapeWarnings.size() ? iWeb.iTapeWarnings[aIndex].c_str() : "";
}

EMSCRIPTEN_KEEPALIVE const char* kvtapefault() {
    return iWeb.iTapeFault.c_str();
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

} // extern "C"
