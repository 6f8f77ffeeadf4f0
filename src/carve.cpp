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
// Entry 1's name ends this many bytes below a terminator with one-byte ids,
// one more with two: below the count and the entry's two unnamed bytes.
constexpr std::uint32_t KNAME_END_BELOW = 1 + KWORD - KMAX_SYMBOL_NAME + 1;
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

// Bit i of the result set where bit 7 of byte i of aFlags is.
constexpr std::uint64_t packflags(std::uint64_t aFlags) {
    return ((aFlags >> 7U) * 0x0102040810204080ULL) >> 56U;
}
static_assert(packflags(0x8000008000000080ULL) == 0x91U);

// Bytes tested at once: a bit for each in a word.
constexpr std::uint32_t KBLOCK = 64;

// A block's terminators and printable bytes, a bit for each byte.
struct TBlockFlags {
    std::uint64_t iTerms;
    std::uint64_t iPrinted;
};

TBlockFlags blockflags(std::span<const std::uint8_t> aBytes, std::uint32_t aPos) {
    TBlockFlags flags{0, 0};
    for (std::uint32_t k = 0; k < KBLOCK / KWORD; ++k) {
        const std::uint64_t word = wordat(aBytes, aPos + KWORD * k);
        flags.iTerms |= packflags(terminatorflags(word)) << (KWORD * k);
        flags.iPrinted |= packflags(printableflags(word)) << (KWORD * k);
    }
    return flags;
}

// Where runs of printable bytes end in a block: bit i of iSix set where the
// KMAX_SYMBOL_NAME bytes up to byte i are printable, iTwo where two are,
// given those of the block below (for the runs that start there).
struct TRuns {
    std::uint64_t iPrinted;
    std::uint64_t iTwo;
    std::uint64_t iSix;
};
static_assert(KMAX_SYMBOL_NAME == 6);

constexpr TRuns runsof(std::uint64_t aPrinted, const TRuns& aBelow) {
    const std::uint64_t two = aPrinted & ((aPrinted << 1U) | (aBelow.iPrinted >> 63U));
    const std::uint64_t four = two & ((two << 2U) | (aBelow.iTwo >> 62U));
    return TRuns{aPrinted, two, four & ((two << 4U) | (aBelow.iTwo >> 60U))};
}
static_assert(runsof(0xFF0, TRuns{}).iSix == 0xE00);
static_assert(runsof(0x7, TRuns{~0ULL, ~0ULL, ~0ULL}).iSix == 0x7);
static_assert(runsof(0x7, TRuns{0xEFFFFFFFFFFFFFFFULL, 0xCFFFFFFFFFFFFFFFULL, 0}).iSix == 0x4);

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
    // Sixty-four bytes at a time, a bit for each: a terminator with six
    // printable bytes where entry 1's name would start, KWORD + width bytes
    // below it. Real binaries hold long runs of zeros and of terminated
    // strings, each byte of which would otherwise be tested alone; the count
    // and the other entries are left to tablesat, which few terminators reach.
    // The runs of printable bytes continue from the block below.
    std::uint32_t p = 0;
    TRuns below{0, 0, 0}; // no byte below the first block is printable
    for (; size - p >= KBLOCK; p += KBLOCK) {
        const TBlockFlags flags = blockflags(walk.iBytes, p);
        const TRuns runs = runsof(flags.iPrinted, below);
        constexpr std::uint32_t KEND = KNAME_END_BELOW;
        const std::uint64_t named = (runs.iSix << KEND) | (below.iSix >> (KBLOCK - KEND)) |
                                    (runs.iSix << (KEND + 1)) | (below.iSix >> (KBLOCK - KEND - 1));
        for (std::uint64_t found = flags.iTerms & named; found != 0; found &= found - 1) {
            terminator(p + static_cast<std::uint32_t>(std::countr_zero(found)));
        }
        below = runs;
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
