#include "carve.h"

#include "exprread.h"
#include "image.h"
#include "instrmatch.h"
#include "instrtable.h"
#include "lineparser.h"
#include "symbol.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint32_t KNO_TERM = 0xFFFFFFFFU;
// A record's size is at most 127, so a chain looks back that far at most.
constexpr std::uint32_t KMAX_STEP = 0x7F;

// A chain's verdict for one id width.
constexpr std::uint8_t KCHAIN_UNKNOWN = 0;
constexpr std::uint8_t KCHAIN_GOOD = 1;
constexpr std::uint8_t KCHAIN_BAD = 2;

// What the walk above one terminator knows of each position p after it, at
// index p - terminator: the records on the chain from p down to the
// terminator (KNO_REACH when that chain does not reach it), and the verdict on
// that chain for width 1 (bits 0-1) and 2 (bits 2-3).
constexpr std::uint32_t KNO_REACH = 0xFFFFFFFFU;
struct TAbove {
    std::uint32_t iDepth;
    std::uint8_t iVerdicts;
};

std::uint8_t verdictof(const TAbove& aAbove, std::uint32_t aWidth) {
    return static_cast<std::uint8_t>((aAbove.iVerdicts >> (2U * (aWidth - 1))) & 3U);
}

void setverdict(TAbove* aAbove, std::uint32_t aWidth, std::uint8_t aState) {
    const unsigned shift = 2U * (aWidth - 1);
    aAbove->iVerdicts = static_cast<std::uint8_t>((aAbove->iVerdicts & ~(3U << shift)) |
                                                  (unsigned{aState} << shift));
}

// The symbol count below the terminator at aTerm for ids aWidth bytes wide.
std::uint32_t countat(std::span<const std::uint8_t> aBytes, std::uint32_t aTerm,
                      std::uint32_t aWidth) {
    if (aWidth == 1) {
        return aBytes[aTerm - 1];
    }
    // High byte first in memory.
    return aBytes[aTerm - 2] * 256U + aBytes[aTerm - 1];
}

// The bytes that may start a name and stand inside one, bit 7 aside, as
// isoperandname judges them: bit 0 start, bit 1 inside, bit 2 a space.
std::array<std::uint8_t, 256> nameclasses() {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b & 0x7FU);
        const char start[1] = {c};
        const char inside[2] = {'A', c};
        classes[b] = static_cast<std::uint8_t>((isoperandname({start, 1}) ? 1U : 0U) |
                                               (isoperandname({inside, 2}) ? 2U : 0U) |
                                               (c == ' ' ? 4U : 0U));
    }
    return classes;
}

const std::array<std::uint8_t, 256>& nameclass() {
    static const std::array<std::uint8_t, 256> KCLASSES = nameclasses();
    return KCLASSES;
}

// Words of eight bytes, tested a byte in each bit 7.
constexpr std::uint32_t KWORD = 8;
constexpr std::uint64_t KLOW_SEVEN = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t KBYTES_01 = 0x0101010101010101ULL;
constexpr std::uint64_t KBYTES_60 = 0x6060606060606060ULL;
constexpr std::uint64_t KBYTES_80 = 0x8080808080808080ULL;
// The name bytes of a table entry, read as a word from its first byte.
constexpr std::uint64_t KNAME_BYTES = KBYTES_80 >> (8 * (KWORD - KMAX_SYMBOL_NAME));
// The widest count: a terminator's count stands in the bytes this far below.
constexpr std::uint32_t KCOUNT_BELOW = 2;
// The word loop reads the two words below its word: entry 1 of the lowest
// terminator in it starts KWORD + KCOUNT_BELOW bytes below it.
constexpr std::uint32_t KWORDS_BELOW = 2 * KWORD;
static_assert(KWORD + KCOUNT_BELOW <= KWORDS_BELOW);
// The words are read with the first byte in the low bits.
static_assert(std::endian::native == std::endian::little);

std::uint64_t wordat(std::span<const std::uint8_t> aBytes, std::uint32_t aPos) {
    std::uint64_t word = 0;
    std::memcpy(&word, aBytes.subspan(aPos, KWORD).data(), KWORD);
    return word;
}

// Bit 7 of each byte set where its low seven bits are 0: a terminator.
constexpr std::uint64_t terminatorflags(std::uint64_t aWord) {
    return ~((aWord & KLOW_SEVEN) + KLOW_SEVEN) & KBYTES_80;
}

// Bit 7 of each byte set where its low seven bits are a space or printable:
// what every byte of a name is.
constexpr std::uint64_t printableflags(std::uint64_t aWord) {
    const std::uint64_t low = aWord & KLOW_SEVEN;
    return (low + KBYTES_60) & ~(low + KBYTES_01) & KBYTES_80;
}

// Bit 7 of byte i set where the KMAX_SYMBOL_NAME bytes from byte i of aLow on
// are all flagged, given the flags of a word (aLow) and of the word above it
// (aHigh): where a name can start. Runs of two, then four, then six.
constexpr std::uint64_t namestarts(std::uint64_t aLow, std::uint64_t aHigh) {
    const std::uint64_t low2 = aLow & ((aLow >> 8U) | (aHigh << 56U));
    const std::uint64_t high2 = aHigh & (aHigh >> 8U);
    const std::uint64_t low4 = low2 & ((low2 >> 16U) | (high2 << 48U));
    return low4 & ((low2 >> 32U) | (high2 << 32U));
}
static_assert(KMAX_SYMBOL_NAME == 6);
static_assert(namestarts(0x8080808080808080ULL, 0x0000000080808080ULL) == 0x0080808080808080ULL);
static_assert(namestarts(0x8080800080808080ULL, 0x8080808080808000ULL) == 0x0000000000000000ULL);

static_assert(terminatorflags(0x8000017F80FF0000ULL) == 0x8080000080008080ULL);
static_assert(printableflags(0xA07E7F1F20FFC100ULL) == 0x8080000080008000ULL);

// Whether an entry's name is one a person typed: 0 no, 1 spaces alone, 2 a name.
int entrykind(const std::uint8_t* aEntry) {
    // Most bytes that are no table fail here, at their first byte.
    if ((nameclass()[aEntry[0]] & 5U) == 0) {
        return 0;
    }
    char name[KMAX_SYMBOL_NAME];
    std::size_t length = KMAX_SYMBOL_NAME;
    for (std::size_t i = 0; i < KMAX_SYMBOL_NAME; ++i) {
        name[i] = static_cast<char>(aEntry[i] & 0x7FU);
        if (name[i] == ' ' && length == KMAX_SYMBOL_NAME) {
            length = i;
        } else if (name[i] != ' ' && length != KMAX_SYMBOL_NAME) {
            return 0; // a space inside the name
        }
    }
    if (length == 0) {
        return 1;
    }
    return isoperandname(std::string_view{name, length}) ? 2 : 0;
}

// Whether the table below the terminator at aTerm holds names for width
// aWidth, and fits with the terminator in one image.
bool tablenames(std::span<const std::uint8_t> aBytes, std::uint32_t aTerm, std::uint32_t aWidth) {
    if (aTerm < aWidth) {
        return false;
    }
    const std::uint32_t count = countat(aBytes, aTerm, aWidth);
    const std::uint32_t below = aTerm - aWidth;
    if (count == 0 || count > below / 8 || 8 * count + aWidth + 1 > KMAX_CARVE_IMAGE) {
        return false;
    }
    // From entry 1 down, beside the count: on bytes that are no image the
    // first entry judged is almost always the last. First only whether the
    // name bytes are printable, a word's test, which the strings of a
    // binary's symbol names fail at their terminators.
    const std::uint32_t first = below - 8 * count;
    for (std::uint32_t i = count; i-- > 0;) {
        if ((printableflags(wordat(aBytes, first + 8 * i)) & KNAME_BYTES) != KNAME_BYTES) {
            return false;
        }
    }
    const std::uint8_t* const table = aBytes.data() + first;
    bool named = false;
    for (std::uint32_t i = count; i-- > 0;) {
        const int kind = entrykind(table + std::size_t{8} * i);
        if (kind == 0) {
            return false;
        }
        named = named || kind == 2;
    }
    return named;
}

// Bit W-1 set when the table below the terminator at aTerm holds names for
// ids W bytes wide.
unsigned tablesat(std::span<const std::uint8_t> aBytes, std::uint32_t aTerm) {
    return (tablenames(aBytes, aTerm, 1) ? 1U : 0U) | (tablenames(aBytes, aTerm, 2) ? 2U : 0U);
}

// The directives whose operands a person writes few of: org and equ take one,
// ds a size and a fill byte.
struct TFewOperands {
    std::string_view iDirective; // with its tab
    std::size_t iMost;
};
constexpr std::array<TFewOperands, 3> KFEW_OPERANDS = {{{"org\t", 1}, {"equ\t", 1}, {"ds\t", 2}}};
constexpr std::size_t KANY_OPERANDS = ~std::size_t{0};

// The operands of a directive line, split at commas outside quotes: whether
// their count is one a person writes (KFEW_OPERANDS), and whether no name of
// ent or ext is "$".
bool typeddirective(std::string_view aLine) {
    const std::size_t tab = aLine.find('\t');
    if (tab == std::string_view::npos) {
        return true;
    }
    const std::string_view rest = aLine.substr(tab + 1);
    const bool names = rest.starts_with("ent\t") || rest.starts_with("ext\t");
    std::size_t most = names ? KANY_OPERANDS : 0;
    for (const TFewOperands& few : KFEW_OPERANDS) {
        most = rest.starts_with(few.iDirective) ? few.iMost : most;
    }
    if (most == 0) {
        return true;
    }
    // The list ends at the comment's tabs or at the newline.
    const std::size_t start = rest.find('\t') + 1;
    const std::string_view list = rest.substr(start, rest.find_first_of("\t\n", start) - start);
    std::size_t items = 1;
    char quote = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        const char c = i < list.size() ? list[i] : ',';
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            if (names && list.substr(from, i - from) == "$") {
                return false;
            }
            items += i < list.size() ? 1U : 0U;
            from = i + 1;
        }
    }
    return items <= most;
}

// Whether a listed line is text a person typed: no label "$" (id 0, which
// names no line), no "%s" that a record of an operandless kind left in its
// instruction's text, directives with the operands a person writes.
bool typedline(std::string_view aLine) {
    if (aLine.starts_with('$') || aLine.find("%s") != std::string_view::npos ||
        !typeddirective(aLine)) {
        return false;
    }
    for (const char c : aLine) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte > 0x7E) {
            return false;
        }
    }
    for (const std::string_view marker : {KDUMP_UNKNOWN, KDUMP_BLOCK, KDUMP_END, KMISSING_SYMBOL}) {
        if (aLine.find(marker) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The decoder's state of one search: the bytes, the table in use and the line
// each record lists as, all its own, so that searches run on many threads at
// once without touching the listing's writer or id width.
struct TDecode {
    std::span<const std::uint8_t> iBytes;
    std::vector<std::uint8_t> iTable; // the names, cleaned, of the table in use
    std::uint32_t iTerm = KNO_TERM;   // whose table, for which width
    std::uint32_t iWidth = 0;
    TMem mSymbol{};
    TLineText iLine;
};

// Makes the table below aTerm the one in use: a copy, since cleaning the names
// changes them.
void usetable(TDecode* aDecode, std::uint32_t aTerm, std::uint32_t aWidth) {
    if (aDecode->iTerm == aTerm && aDecode->iWidth == aWidth) {
        return;
    }
    const std::uint32_t count = countat(aDecode->iBytes, aTerm, aWidth);
    const std::uint32_t size = 8 * count;
    aDecode->iTable.assign(size + 8, 0);
    std::copy_n(aDecode->iBytes.data() + (aTerm - aWidth - size), size, aDecode->iTable.data());
    minit(&aDecode->mSymbol, aDecode->iTable.data() + size, size + 8, -8);
    normalizesymbols(&aDecode->mSymbol);
    aDecode->iTerm = aTerm;
    aDecode->iWidth = aWidth;
}

// Whether an instruction record that listed is one the assembler writes for
// a line a person typed: no prefix byte listed as an instruction ("*ed*"), an
// operand for each placeholder of its text and none hidden, and a
// displacement (kinds 8 and 12) exactly where the text has "(ix" or "(iy".
// Other kinds pass. mSource holds the record, which has the bytes it listed
// with ids aWidth bytes wide.
bool typedinstruction(TMem* mSource, std::uint32_t aWidth) {
    std::uint8_t copy[KMAX_RECORD_BODY];
    TRecord record{};
    const unsigned header = mget(mSource);
    mgetrecord(mSource, (header & KMAX_STEP) - 1, copy, &record);
    for (std::uint32_t i = 0; (header & 0x80U) != 0 && i < aWidth; ++i) {
        (void)rget(&record); // the label's id
    }
    const unsigned kindbyte = rget(&record);
    const unsigned kind = kindbyte & 0x0FU;
    if (kind != 0 && kind != 4 && kind != 6 && kind != 8 && kind != 12) {
        return true;
    }
    const TInstrText* const text = instrtext(kindbyte >> 4U, rget(&record));
    const std::string_view shown{text->iText, text->iLength};
    if (shown.starts_with('*')) {
        return false;
    }
    if (kind == 0) {
        return true;
    }
    const TInstrForm* const form = instrbytext(shown);
    const bool indexed = form != nullptr && (form->iFlags & KFORM_DISPLACEMENT) != 0;
    return text->iPlaceholders == (kind == 12 ? 2U : 1U) && indexed == (kind == 8 || kind == 12);
}

// Lists the record whose header is at aHeader; true when it lists without
// fault (and, with aTyped, as typed text).
bool recordlists(TDecode* aDecode, std::uint32_t aHeader, bool aTyped) {
    const std::uint32_t size = aDecode->iBytes[aHeader] & 0x7FU;
    TMem mSource;
    // The decoder only reads the records; the reader type takes a writable
    // pointer for the names that are cleaned in place.
    minit(&mSource, const_cast<std::uint8_t*>(aDecode->iBytes.data()) + aHeader, size, -1);
    const TMem mRecord = mSource;
    TLineText& line = aDecode->iLine;
    if (parselinetext(&mSource, &aDecode->mSymbol, static_cast<int>(aDecode->iWidth), &line) != 0) {
        return false;
    }
    if (!aTyped) {
        return true;
    }
    TMem mAgain = mRecord;
    return typedline({line.iText, line.iLength}) && typedinstruction(&mAgain, aDecode->iWidth);
}

struct TWalk {
    std::span<const std::uint8_t> iBytes;
    std::uint32_t iTerm;         // the terminator whose chains are walked
    unsigned iTables;            // tablesat of it
    std::vector<TAbove>* iAbove; // from the terminator on
    std::vector<std::uint32_t>* iPath;
    TDecode iDecode;
    std::vector<TCarveHit>* iHits;
    std::size_t iFirstHit;
};

TAbove& aboveat(TWalk* aWalk, std::uint32_t aPos) {
    return (*aWalk->iAbove)[aPos - aWalk->iTerm];
}

// Whether every record of the chain from aHeader down to the terminator lists
// as typed text, each record judged once.
bool chaingood(TWalk* aWalk, std::uint32_t aHeader, std::uint32_t aWidth) {
    std::vector<std::uint32_t>& path = *aWalk->iPath;
    path.clear();
    std::uint32_t at = aHeader;
    while (at != aWalk->iTerm && verdictof(aboveat(aWalk, at), aWidth) == KCHAIN_UNKNOWN) {
        path.push_back(at);
        at -= aWalk->iBytes[at] & KMAX_STEP;
    }
    std::uint8_t state = at == aWalk->iTerm ? KCHAIN_GOOD : verdictof(aboveat(aWalk, at), aWidth);
    if (state == KCHAIN_GOOD && !path.empty()) {
        usetable(&aWalk->iDecode, aWalk->iTerm, aWidth);
        for (std::size_t i = path.size(); i-- > 0;) {
            if (state == KCHAIN_GOOD && !recordlists(&aWalk->iDecode, path[i], true)) {
                state = KCHAIN_BAD;
            }
            setverdict(&aboveat(aWalk, path[i]), aWidth, state);
        }
    } else {
        for (const std::uint32_t header : path) {
            setverdict(&aboveat(aWalk, header), aWidth, state);
        }
    }
    return state == KCHAIN_GOOD;
}

// Adds a hit, dropping the hits just before it that lie inside it; the rest
// of the nesting is settled at the end.
void addhit(TWalk* aWalk, std::uint32_t aOffset, std::uint32_t aLength, std::uint32_t aSymbols) {
    std::vector<TCarveHit>& hits = *aWalk->iHits;
    const std::uint64_t end = std::uint64_t{aOffset} + aLength;
    while (hits.size() > aWalk->iFirstHit && hits.back().iOffset >= aOffset &&
           std::uint64_t{hits.back().iOffset} + hits.back().iLength <= end) {
        hits.pop_back();
    }
    hits.push_back(TCarveHit{aOffset, aLength, 0, aSymbols});
}

void candidate(TWalk* aWalk, std::uint32_t aHeader) {
    for (std::uint32_t width = 1; width <= 2; ++width) {
        if ((aWalk->iTables & width) == 0) {
            continue;
        }
        const std::uint32_t count = countat(aWalk->iBytes, aWalk->iTerm, width);
        const std::uint32_t start = aWalk->iTerm - width - 8 * count;
        if (aHeader + 1 - start > KMAX_CARVE_IMAGE) {
            continue;
        }
        if (chaingood(aWalk, aHeader, width)) {
            addhit(aWalk, start, aHeader + 1 - start, count);
        }
    }
}

// The chains that reach the terminator at aWalk->iTerm: the chain from p
// continues the chain from the header below it, so each position is settled
// from one before it. Past the image's reach, or once a whole record's span
// holds no position that reaches the terminator, no later one can.
void walkabove(TWalk* aWalk) {
    const std::span<const std::uint8_t> bytes = aWalk->iBytes;
    const std::uint32_t term = aWalk->iTerm;
    const auto last = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(bytes.size() - 1, std::uint64_t{term} + KMAX_CARVE_IMAGE));
    // Each position is written before any later one reads it.
    std::vector<TAbove>& above = *aWalk->iAbove;
    if (above.size() < KMAX_CARVE_IMAGE + 1) {
        above.resize(KMAX_CARVE_IMAGE + 1);
    }
    above[0] = TAbove{0, 0};
    std::uint32_t reached = term;
    for (std::uint32_t p = term + 1; p <= last && p - reached <= KMAX_STEP; ++p) {
        const std::uint32_t step = bytes[p] & KMAX_STEP;
        above[p - term] = TAbove{KNO_REACH, 0};
        if (step == 0 || step > p - term || above[p - step - term].iDepth == KNO_REACH) {
            continue;
        }
        const std::uint32_t depth = above[p - step - term].iDepth + 1;
        above[p - term].iDepth = depth;
        reached = p;
        if (depth >= KMIN_CARVE_RECORDS) {
            candidate(aWalk, p);
        }
    }
}

// Records on the chain from the image's last byte to its terminator.
std::uint32_t countlines(std::span<const std::uint8_t> aBytes, const TCarveHit& aHit) {
    std::uint32_t lines = 0;
    std::uint32_t at = aHit.iOffset + aHit.iLength - 1;
    while ((aBytes[at] & 0x7FU) != 0) {
        at -= aBytes[at] & 0x7FU;
        ++lines;
    }
    return lines;
}

} // namespace

void carve(std::span<const std::uint8_t> aBytes, std::vector<TCarveHit>* aHits) {
    // Offsets are 32-bit; a larger buffer is carved in its first 4 GiB.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(aBytes.size(), KNO_TERM));
    thread_local std::vector<TAbove> above;
    thread_local std::vector<std::uint32_t> path;
    TWalk walk{aBytes.first(size), 0, 0, &above, &path, {}, aHits, aHits->size()};
    walk.iDecode.iBytes = walk.iBytes;
    // Only a terminator below a table of names can end an image: those are
    // few, and the chains above each are walked.
    const auto terminator = [&](std::uint32_t aPos) {
        if ((walk.iBytes[aPos] & KMAX_STEP) != 0) {
            return;
        }
        walk.iTables = tablesat(walk.iBytes, aPos);
        if (walk.iTables != 0) {
            walk.iTerm = aPos;
            walkabove(&walk);
        }
    };
    // Eight bytes at a time, a test of each byte of a word at once: a
    // terminator with six printable bytes where entry 1's name would start,
    // KWORD + width bytes below it. Real binaries hold long runs of zeros and
    // of terminated strings, each byte of which would otherwise be tested
    // alone; the count and the other entries are left to tablesat, which few
    // terminators reach. Where names can start is carried from the word below.
    std::uint32_t p = 0;
    for (; p < size && p < KWORDS_BELOW; ++p) {
        terminator(p);
    }
    bool known = false;        // whether the two below hold p - KWORD's state
    std::uint64_t printed = 0; // printableflags of the word below p
    std::uint64_t starts = 0;  // namestarts of the word two below p
    for (; size - p >= KWORD; p += KWORD) {
        const std::uint64_t word = wordat(walk.iBytes, p);
        const std::uint64_t terms = terminatorflags(word);
        if (terms == 0) {
            known = false;
            continue;
        }
        if (!known) {
            printed = printableflags(wordat(walk.iBytes, p - KWORD));
            starts = namestarts(printableflags(wordat(walk.iBytes, p - 2 * KWORD)), printed);
        }
        const std::uint64_t current = printableflags(word);
        const std::uint64_t below = namestarts(printed, current);
        // Entry 1 at p + i - 9 (ids of one byte) or p + i - 10 (two).
        const std::uint64_t named =
            (starts >> 56U) | (below << 8U) | (starts >> 48U) | (below << 16U);
        for (std::uint64_t flags = terms & named; flags != 0; flags &= flags - 1) {
            terminator(p + (static_cast<std::uint32_t>(std::countr_zero(flags)) >> 3U));
        }
        printed = current;
        starts = below;
        known = true;
    }
    for (; p < size; ++p) {
        terminator(p);
    }
    // Of hits one inside another, the largest: by offset, the longest first,
    // each kept only when it ends past every hit kept before it.
    const auto first = aHits->begin() + static_cast<std::ptrdiff_t>(walk.iFirstHit);
    std::sort(first, aHits->end(), [](const TCarveHit& a, const TCarveHit& b) {
        return a.iOffset != b.iOffset ? a.iOffset < b.iOffset : a.iLength > b.iLength;
    });
    std::uint64_t reach = 0;
    auto kept = first;
    for (auto hit = first; hit != aHits->end(); ++hit) {
        const std::uint64_t end = std::uint64_t{hit->iOffset} + hit->iLength;
        if (end > reach) {
            reach = end;
            hit->iLines = countlines(walk.iBytes, *hit);
            *kept++ = *hit;
        }
    }
    aHits->erase(kept, aHits->end());
}

bool checkimage(std::span<const std::uint8_t> aBytes, bool aTyped, TCarveHit* aHit) {
    if (aBytes.size() > (aTyped ? KMAX_CARVE_IMAGE : KNO_TERM)) {
        return false;
    }
    const auto size = static_cast<std::uint32_t>(aBytes.size());
    TSourceLayout layout{};
    if (checksource(aBytes.data(), size, &layout) != KSOURCE_OK) {
        return false;
    }
    const std::uint32_t term = size - layout.iLineSize - 1;
    if (aTyped && !tablenames(aBytes, term, layout.iWidth)) {
        return false;
    }
    TDecode decode;
    decode.iBytes = aBytes;
    std::uint32_t lines = 0;
    usetable(&decode, term, layout.iWidth);
    for (std::uint32_t at = size - 1; at != term; at -= aBytes[at] & 0x7FU) {
        if (!recordlists(&decode, at, aTyped)) {
            return false;
        }
        ++lines;
    }
    if (aTyped && lines < KMIN_CARVE_RECORDS) {
        return false;
    }
    *aHit = TCarveHit{0, size, lines, layout.iCount};
    return true;
}
