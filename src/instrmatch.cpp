#include "instrmatch.h"

#include "hashtable.h"
#include "instrcharts.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// Keys are put together as two 64-bit words, first character in the low byte.
static_assert(std::endian::native == std::endian::little);

constexpr std::size_t KROWS = KRowPrefix.size();
constexpr std::size_t KPAIRS = KROWS * 256;

// Texts of up to 16 characters as a key: both words and the length.
constexpr std::size_t KMAX_KEY = 16;
static_assert(KMAX_INSTR_TEXT <= KMAX_KEY);
// A text is zero-padded past its end, and long enough for two loads of eight.
static_assert(sizeof(TInstrText::iText) >= KMAX_KEY);

struct TKey {
    std::uint64_t iLow;
    std::uint64_t iHigh;
    std::size_t iLength;
};

constexpr TKey makekey(const char* aText, std::size_t aLength) {
    TKey key{0, 0, aLength};
    for (std::size_t i = 0; i < aLength && i < KMAX_KEY; ++i) {
        const std::uint64_t c = static_cast<unsigned char>(aText[i]);
        if (i < 8) {
            key.iLow |= c << (8 * i);
        } else {
            key.iHigh |= c << (8 * (i - 8));
        }
    }
    return key;
}

constexpr bool samekey(const TKey& a, const TKey& b) {
    return a.iLow == b.iLow && a.iHigh == b.iHigh && a.iLength == b.iLength;
}

// The slot of a key in a table of 2^aBits slots: a multiplicative hash.
constexpr std::size_t keyslot(const TKey& aKey, unsigned aBits) {
    std::uint64_t h =
        (aKey.iLow * 0x9E3779B97F4A7C15ULL) ^ ((aKey.iHigh + aKey.iLength) * 0xC2B2AE3D27D4EB4FULL);
    h ^= h >> 29U;
    return static_cast<std::size_t>((h * 0x165667B19E3779F9ULL) >> (64U - aBits));
}

std::uint64_t load8(const char* aAt) {
    std::uint64_t word = 0;
    std::memcpy(&word, aAt, 8);
    return word;
}

std::uint64_t load4(const char* aAt) {
    std::uint32_t word = 0;
    std::memcpy(&word, aAt, 4);
    return word;
}

// The key of a text at run time, the same as makekey gives at compile time:
// read in fixed loads that overlap rather than byte by byte.
TKey runkey(std::string_view aText) {
    const char* p = aText.data();
    const std::size_t n = aText.size();
    assert(n <= KMAX_KEY);
    TKey key{0, 0, n};
    if (n >= 8) {
        key.iLow = load8(p);
        // Bytes 8 to n - 1 from the last eight, the overlap shifted out.
        key.iHigh = n == 8 ? 0 : load8(p + n - 8) >> (8U * (KMAX_KEY - n));
    } else if (n >= 4) {
        key.iLow = load4(p) | (load4(p + n - 4) << (8U * (n - 4)));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            key.iLow |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8U * i);
        }
    }
    return key;
}

// Whether the first aKey.iLength characters of a zero-padded text are the
// key's.
bool textis(const TInstrText& aText, const TKey& aKey) {
    const std::size_t n = aKey.iLength;
    const std::uint64_t lowmask = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8U * n)) - 1;
    const std::uint64_t highmask = n >= KMAX_KEY ? ~std::uint64_t{0}
                                   : n <= 8      ? 0
                                                 : (std::uint64_t{1} << (8U * (n - 8))) - 1;
    return (load8(aText.iText) & lowmask) == aKey.iLow &&
           (load8(aText.iText + 8) & highmask) == aKey.iHigh;
}

constexpr const TInstrText& pairtext(std::size_t aPair) {
    return KInstrTexts[aPair / 256][aPair % 256];
}

constexpr TKey textkey(const TInstrText& aText) {
    return makekey(aText.iText, aText.iLength);
}

// The text before the first placeholder.
constexpr TKey piecekey(const TInstrText& aText) {
    return makekey(aText.iText, aText.iPieceSize[0]);
}

// Pairs in the order of preference: rows by prefix combination as KRowPrefix
// has them (unprefixed first), opcodes upwards, but in the DD CB and FD CB rows
// those of register field 6 before the others.
constexpr std::array<std::uint16_t, KPAIRS> makeorder() {
    std::array<std::uint16_t, KPAIRS> order{};
    std::size_t at = 0;
    for (std::size_t row = 0; row < KROWS; ++row) {
        const bool indexcb = KRowPrefix[row] == 6 || KRowPrefix[row] == 10;
        for (int round = 0; round < 2; ++round) {
            for (unsigned opcode = 0; opcode < 256; ++opcode) {
                const bool first = !indexcb || (opcode & 7U) == 6;
                if (first == (round == 0)) {
                    order[at++] = static_cast<std::uint16_t>(row * 256 + opcode);
                }
            }
        }
    }
    return order;
}

// The canonical pairs, best first: each the first of its text in the order of
// preference.
struct TCanonical {
    std::array<std::uint16_t, KPAIRS> iPairs;
    std::size_t iCount;
};

constexpr unsigned KDEDUP_BITS = 12;

constexpr TCanonical makecanonical() {
    constexpr std::array<std::uint16_t, KPAIRS> order = makeorder();
    TCanonical out{};
    std::array<std::uint16_t, std::size_t{1} << KDEDUP_BITS> seen{}; // pair + 1, 0 free
    for (const std::uint16_t pair : order) {
        const TKey key = textkey(pairtext(pair));
        const std::size_t slot = probe(seen, keyslot(key, KDEDUP_BITS), [&](std::uint16_t aSlot) {
            return aSlot == 0 || samekey(textkey(pairtext(aSlot - 1U)), key);
        });
        if (seen[slot] == 0) {
            seen[slot] = static_cast<std::uint16_t>(pair + 1);
            out.iPairs[out.iCount++] = pair;
        }
    }
    return out;
}

constexpr TCanonical KCanonical = makecanonical();
static_assert(KCanonical.iCount == KINSTR_FORMS, "1792 pairs list as 1148 texts");

constexpr TInstrForm makeform(std::uint16_t aPair) {
    const std::size_t row = aPair / 256;
    const unsigned opcode = aPair % 256;
    const TInstrText& text = pairtext(aPair);
    const TInstrRoles& roles = KInstrRoles[row][opcode];
    std::uint8_t flags = 0;
    if (roles.iRole[0] == KROLE_WORD) {
        flags |= KFORM_WIDE;
    }
    if (roles.iRole[0] == KROLE_DISPLACEMENT) {
        flags |= KFORM_DISPLACEMENT;
    }
    if (roles.iRole[0] == KROLE_RELATIVE) {
        flags |= KFORM_RELATIVE;
    }
    return TInstrForm{&text, static_cast<std::uint8_t>(KRowPrefix[row]),
                      static_cast<std::uint8_t>(opcode), flags};
}

// The forms grouped by the text before their first placeholder, each group in
// the order of preference, then the forms without placeholder; and where each
// group starts.
constexpr unsigned KPIECE_BITS = 10;

struct TPieceSlot {
    std::uint16_t iStart; // first form of the group
    std::uint16_t iCount; // 0 for a free slot
};

struct TFormTables {
    std::array<TInstrForm, KINSTR_FORMS> iForms;
    std::array<TPieceSlot, std::size_t{1} << KPIECE_BITS> iPieces;
};

// The characters of a text that are not placeholders.
constexpr std::size_t fixedsize(const TInstrText& aText) {
    return aText.iLength - 2U * aText.iPlaceholders;
}

constexpr TFormTables makeforms() {
    TFormTables out{};
    // Each slot first counts its group, then hands out its places.
    std::array<std::uint16_t, KINSTR_FORMS> groupof{};
    for (std::size_t i = 0; i < KCanonical.iCount; ++i) {
        const TInstrText& text = pairtext(KCanonical.iPairs[i]);
        if (text.iPlaceholders == 0) {
            continue;
        }
        const TKey key = piecekey(text);
        const std::size_t slot =
            probe(out.iPieces, keyslot(key, KPIECE_BITS), [&](const TPieceSlot& aSlot) {
                return aSlot.iCount == 0 ||
                       samekey(piecekey(pairtext(KCanonical.iPairs[aSlot.iStart])), key);
            });
        if (out.iPieces[slot].iCount == 0) {
            out.iPieces[slot].iStart = static_cast<std::uint16_t>(i); // a member, for the key
        }
        ++out.iPieces[slot].iCount;
        groupof[i] = static_cast<std::uint16_t>(slot);
    }
    // Groups in the order of their slots; the places of each group.
    std::array<std::uint16_t, std::size_t{1} << KPIECE_BITS> next{};
    std::uint16_t at = 0;
    for (std::size_t slot = 0; slot < out.iPieces.size(); ++slot) {
        if (out.iPieces[slot].iCount != 0) {
            out.iPieces[slot].iStart = at;
            next[slot] = at;
            at = static_cast<std::uint16_t>(at + out.iPieces[slot].iCount);
        }
    }
    for (std::size_t i = 0; i < KCanonical.iCount; ++i) {
        const std::uint16_t pair = KCanonical.iPairs[i];
        if (pairtext(pair).iPlaceholders == 0) {
            out.iForms[at++] = makeform(pair);
        } else {
            out.iForms[next[groupof[i]]++] = makeform(pair);
        }
    }
    // Within a group, the forms with more fixed text first: "ld (ix+d),b"
    // names the register b before "ld (ix+d),n" takes b for a symbol. An
    // insertion sort keeps the order of preference among equals.
    for (const TPieceSlot& group : out.iPieces) {
        for (std::size_t i = group.iStart + 1U; i < std::size_t{group.iStart} + group.iCount; ++i) {
            const TInstrForm form = out.iForms[i];
            std::size_t j = i;
            while (j > group.iStart &&
                   fixedsize(*out.iForms[j - 1].iText) < fixedsize(*form.iText)) {
                out.iForms[j] = out.iForms[j - 1];
                --j;
            }
            out.iForms[j] = form;
        }
    }
    return out;
}

constexpr TFormTables KTables = makeforms();
constexpr const std::array<TInstrForm, KINSTR_FORMS>& KForms = KTables.iForms;
static_assert(takenslots(KTables.iPieces,
                         [](const TPieceSlot& aSlot) { return aSlot.iCount != 0; }) == 160,
              "160 texts before a first placeholder");

// Every form by its whole text.
constexpr unsigned KTEXT_BITS = 12;

constexpr std::array<std::uint16_t, std::size_t{1} << KTEXT_BITS> maketextslots() {
    std::array<std::uint16_t, std::size_t{1} << KTEXT_BITS> slots{}; // form + 1, 0 free
    for (std::size_t i = 0; i < KForms.size(); ++i) {
        const std::size_t slot = probe(slots, keyslot(textkey(*KForms[i].iText), KTEXT_BITS),
                                       [](std::uint16_t aSlot) { return aSlot == 0; });
        slots[slot] = static_cast<std::uint16_t>(i + 1);
    }
    return slots;
}

constexpr std::array<std::uint16_t, std::size_t{1} << KTEXT_BITS> KTextSlots = maketextslots();
static_assert(takenslots(KTextSlots, [](std::uint16_t aSlot) { return aSlot != 0; }) ==
              KINSTR_FORMS);

constexpr std::array<bool, 256> makepieceends() {
    std::array<bool, 256> ends{};
    for (const TInstrForm& form : KForms) {
        if (form.iText->iPlaceholders != 0) {
            ends[static_cast<unsigned char>(form.iText->iText[form.iText->iPieceSize[0] - 1])] =
                true;
        }
    }
    return ends;
}

constexpr std::array<bool, 256> KPieceEnds = makepieceends();

// The mnemonics: the text before the tab, by a form that has it.
constexpr unsigned KMNEMONIC_BITS = 9;

constexpr std::size_t mnemonicsize(const TInstrText& aText) {
    std::size_t size = 0;
    while (size < aText.iLength && aText.iText[size] != '\t') {
        ++size;
    }
    return size;
}

constexpr std::array<std::uint16_t, std::size_t{1} << KMNEMONIC_BITS> makemnemonics() {
    std::array<std::uint16_t, std::size_t{1} << KMNEMONIC_BITS> slots{}; // form + 1
    for (std::size_t i = 0; i < KForms.size(); ++i) {
        const TInstrText& text = *KForms[i].iText;
        const TKey key = makekey(text.iText, mnemonicsize(text));
        const std::size_t slot =
            probe(slots, keyslot(key, KMNEMONIC_BITS), [&](std::uint16_t aSlot) {
                if (aSlot == 0) {
                    return true;
                }
                const TInstrText& other = *KForms[aSlot - 1U].iText;
                return samekey(makekey(other.iText, mnemonicsize(other)), key);
            });
        if (slots[slot] == 0) {
            slots[slot] = static_cast<std::uint16_t>(i + 1);
        }
    }
    return slots;
}

constexpr std::array<std::uint16_t, std::size_t{1} << KMNEMONIC_BITS> KMnemonics = makemnemonics();
static_assert(takenslots(KMnemonics, [](std::uint16_t aSlot) { return aSlot != 0; }) == 78,
              "78 mnemonics, the markers such as !nop among them");

// The operand words: runs of letters and the apostrophe of af' after the tab,
// "%s" left out.
constexpr unsigned KWORD_BITS = 7;
constexpr std::size_t KMAX_WORD = 3;

struct TWordSlot {
    std::uint32_t iWord; // its characters, first in the low byte; 0 for a free slot
};

constexpr bool wordchar(char c) {
    return (c >= 'a' && c <= 'z') || c == '\'';
}

constexpr std::uint32_t packword(const char* aText, std::size_t aLength) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < aLength; ++i) {
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(aText[i])) << (8 * i);
    }
    return word;
}

constexpr std::size_t wordslot(std::uint32_t aWord) {
    return static_cast<std::size_t>((aWord * 0x9E3779B1U) >> (32U - KWORD_BITS));
}

// The slot of aWord, or the free one where it would go.
constexpr std::size_t wordat(const std::array<TWordSlot, std::size_t{1} << KWORD_BITS>& aSlots,
                             std::uint32_t aWord) {
    return probe(aSlots, wordslot(aWord),
                 [&](const TWordSlot& aSlot) { return aSlot.iWord == 0 || aSlot.iWord == aWord; });
}

constexpr std::array<TWordSlot, std::size_t{1} << KWORD_BITS> makewords() {
    std::array<TWordSlot, std::size_t{1} << KWORD_BITS> slots{};
    for (const TInstrForm& form : KForms) {
        const TInstrText& text = *form.iText;
        std::size_t i = mnemonicsize(text);
        while (i < text.iLength) {
            if (text.iText[i] == '%') {
                i += 2;
                continue;
            }
            if (!wordchar(text.iText[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.iLength && wordchar(text.iText[end])) {
                ++end;
            }
            if (end - i > KMAX_WORD) {
                return {}; // a longer word would need a wider slot
            }
            const std::uint32_t word = packword(text.iText + i, end - i);
            slots[wordat(slots, word)].iWord = word;
            i = end;
        }
    }
    return slots;
}

constexpr std::array<TWordSlot, std::size_t{1} << KWORD_BITS> KWords = makewords();
static_assert(takenslots(KWords, [](const TWordSlot& aSlot) { return aSlot.iWord != 0; }) == 29,
              "29 operand words");

constexpr bool hasword(std::string_view aWord) {
    return KWords[wordat(KWords, packword(aWord.data(), aWord.size()))].iWord != 0;
}

static_assert(hasword("a") && hasword("hl") && hasword("af'") && hasword("ix") && hasword("yl") &&
              hasword("nz") && hasword("po") && hasword("t") && !hasword("s") && !hasword("ld"));

// A few forms that the listing's examples hold, as a check of the order of
// preference and of the flags.
constexpr const TInstrForm* findtext(std::string_view aText) {
    for (const TInstrForm& form : KForms) {
        if (std::string_view(form.iText->iText, form.iText->iLength) == aText) {
            return &form;
        }
    }
    return nullptr;
}

constexpr bool formis(std::string_view aText, unsigned aPrefix, unsigned aOpcode, unsigned aFlags) {
    const TInstrForm* form = findtext(aText);
    return form != nullptr && form->iPrefix == aPrefix && form->iOpcode == aOpcode &&
           form->iFlags == aFlags;
}

static_assert(formis("nop", 0, 0x00, 0) && formis("!nop", 1, 0x00, 0) &&
              formis("!neg", 1, 0x4C, 0));
static_assert(formis("ld\t(%s),hl", 0, 0x22, KFORM_WIDE) &&
              formis("ld\thl,(%s)", 0, 0x2A, KFORM_WIDE));
static_assert(formis("bit\t0,(ix%s)", 10, 0x46, KFORM_DISPLACEMENT) &&
              formis("bit\t7,(iy%s)", 6, 0x7E, KFORM_DISPLACEMENT));
static_assert(formis("ld\tix,%s", 8, 0x21, KFORM_WIDE) && formis("ld\tb,%s", 0, 0x06, 0) &&
              formis("jp\tnz,%s", 0, 0xC2, KFORM_WIDE) && formis("out\t(%s),a", 0, 0xD3, 0));
static_assert(formis("ld\t(ix%s),%s", 8, 0x36, KFORM_DISPLACEMENT) &&
              formis("ld\ta,(iy%s)", 4, 0x7E, KFORM_DISPLACEMENT) && formis("*iy*", 0, 0xFD, 0));

constexpr bool widefit() {
    int count = 0;
    for (const TInstrForm& form : KForms) {
        if ((form.iFlags & KFORM_WIDE) != 0) {
            if (form.iText->iPlaceholders != 1 || (form.iFlags & KFORM_DISPLACEMENT) != 0) {
                return false;
            }
            ++count;
        }
    }
    // 26 unprefixed, 6 ED (63 and 6B list as 22 and 2A), 3 each for DD and FD.
    return count == 26 + 6 + 3 + 3;
}
static_assert(widefit());

// djnz and the six jr forms, unprefixed.
constexpr bool relativefit() {
    int count = 0;
    for (const TInstrForm& form : KForms) {
        if ((form.iFlags & KFORM_RELATIVE) != 0) {
            const std::string_view text{form.iText->iText, form.iText->iLength};
            if (form.iPrefix != 0 || !(text.starts_with("jr\t") || text.starts_with("djnz\t"))) {
                return false;
            }
            ++count;
        }
    }
    return count == 6;
}
static_assert(relativefit());
static_assert(formis("jr\tnz,%s", 0, 0x20, KFORM_RELATIVE) &&
              formis("djnz\t%s", 0, 0x10, KFORM_RELATIVE));

} // namespace

const TInstrForm* instrbytext(std::string_view aText) {
    if (aText.size() > KMAX_INSTR_TEXT) {
        return nullptr;
    }
    const TKey key = runkey(aText);
    const std::uint16_t found =
        KTextSlots[probe(KTextSlots, keyslot(key, KTEXT_BITS), [&](std::uint16_t aSlot) {
            if (aSlot == 0) {
                return true;
            }
            const TInstrText& text = *KForms[aSlot - 1U].iText;
            return text.iLength == aText.size() && textis(text, key);
        })];
    return found != 0 ? &KForms[found - 1U] : nullptr;
}

std::span<const TInstrForm> instrbypiece(std::string_view aPiece) {
    if (aPiece.size() > KMAX_PIECE_START) {
        return {};
    }
    const TKey key = runkey(aPiece);
    const auto& pieces = KTables.iPieces;
    const TPieceSlot& found =
        pieces[probe(pieces, keyslot(key, KPIECE_BITS), [&](const TPieceSlot& aSlot) {
            if (aSlot.iCount == 0) {
                return true;
            }
            const TInstrText& text = *KForms[aSlot.iStart].iText;
            return text.iPieceSize[0] == aPiece.size() && textis(text, key);
        })];
    if (found.iCount == 0) {
        return {};
    }
    return {KForms.data() + found.iStart, found.iCount};
}

bool instrpieceend(char aChar) {
    return KPieceEnds[static_cast<unsigned char>(aChar)];
}

bool instrmnemonic(std::string_view aWord) {
    if (aWord.empty() || aWord.size() > KMAX_INSTR_TEXT) {
        return false;
    }
    const TKey key = runkey(aWord);
    const std::size_t slot =
        probe(KMnemonics, keyslot(key, KMNEMONIC_BITS), [&](std::uint16_t aSlot) {
            if (aSlot == 0) {
                return true;
            }
            const TInstrText& text = *KForms[aSlot - 1U].iText;
            return mnemonicsize(text) == aWord.size() &&
                   std::memcmp(text.iText, aWord.data(), aWord.size()) == 0;
        });
    return KMnemonics[slot] != 0;
}

bool instroperandword(std::string_view aWord) {
    return !aWord.empty() && aWord.size() <= KMAX_WORD && hasword(aWord);
}
