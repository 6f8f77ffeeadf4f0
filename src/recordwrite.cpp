#include "recordwrite.h"

#include "expresion.h"
#include "hashtable.h"
#include "symbol.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace {

// A cleaned name as a key: its bytes in the low six bytes, its length above.
// A name of four characters or more is read in two loads of four that
// overlap, a shorter one byte by byte: a copy of a length known only at run
// time would be a call.
std::uint64_t namekey(const char* aText, std::size_t aLength) {
    assert(aLength >= 1 && aLength <= KMAX_SYMBOL_NAME);
    static_assert(KMAX_SYMBOL_NAME <= 8 && std::endian::native == std::endian::little);
    std::uint64_t key = 0;
    if (aLength >= 4) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, aText, 4);
        std::memcpy(&high, aText + aLength - 4, 4);
        key = low | (std::uint64_t{high} << (8U * (aLength - 4)));
    } else {
        for (std::size_t i = 0; i < aLength; ++i) {
            key |= std::uint64_t{static_cast<unsigned char>(aText[i])} << (8U * i);
        }
    }
    return key | (std::uint64_t{aLength} << 56U);
}

// The length of the name of a key; its characters are its low bytes.
std::size_t keylength(std::uint64_t aKey) {
    return static_cast<std::size_t>(aKey >> 56U);
}

// The characters of a key's name, into aText (room for a key's bytes).
void keytext(std::uint64_t aKey, char* aText) {
    std::memcpy(aText, &aKey, sizeof aKey);
}

std::size_t keyhash(std::uint64_t aKey) {
    return static_cast<std::size_t>((aKey * 0x9E3779B97F4A7C15ULL) >> 32U);
}

// The id of a key, 0 when it has none.
std::uint32_t findkey(const TSymbolTable* aTable, std::uint64_t aKey) {
    return aTable
        ->iSlots[probe(
            aTable->iSlots, keyhash(aKey),
            [&](const TSymbolSlot& aSlot) { return aSlot.iId == 0 || aSlot.iKey == aKey; })]
        .iId;
}

void placekey(TSymbolTable* aTable, std::uint32_t aId) {
    const std::uint64_t key = aTable->iKeys[aId - 1];
    aTable->iSlots[probe(aTable->iSlots, keyhash(key),
                         [](const TSymbolSlot& aSlot) { return aSlot.iId == 0; })] = {key, aId};
}

// Keeps the slots at most half full; they are placed again in the order of
// the ids, so that removing the newest ids first restores them exactly.
void roomforkey(TSymbolTable* aTable) {
    if (2 * (aTable->iKeys.size() + 1) <= aTable->iSlots.size()) {
        return;
    }
    aTable->iSlots.assign(aTable->iSlots.size() * 2, TSymbolSlot{});
    for (std::uint32_t id = 1; id <= aTable->iKeys.size(); ++id) {
        if (aTable->iKeys[id - 1] != 0 && findkey(aTable, aTable->iKeys[id - 1]) == 0) {
            placekey(aTable, id);
        }
    }
}

// Appends an entry; aName empty for the entry of spaces.
std::uint32_t addentry(TSymbolTable* aTable, std::string_view aName) {
    std::uint8_t raw[KENTRY_SIZE] = {' ', ' ', ' ', ' ', ' ', ' ', 0, 0};
    std::uint8_t cleaned[KENTRY_SIZE] = {};
    if (!aName.empty()) {
        std::memcpy(raw, aName.data(), aName.size());
        std::memcpy(cleaned, aName.data(), aName.size());
    }
    aTable->iEntries.insert(aTable->iEntries.end(), raw, raw + KENTRY_SIZE);
    aTable->iCleaned.insert(aTable->iCleaned.end(), cleaned, cleaned + KENTRY_SIZE);
    const std::uint64_t key = aName.empty() ? 0 : namekey(aName.data(), aName.size());
    roomforkey(aTable);
    aTable->iKeys.push_back(key);
    const auto id = static_cast<std::uint32_t>(aTable->iKeys.size());
    if (key != 0) {
        placekey(aTable, id);
    } else if (aTable->iMissing == 0) {
        aTable->iMissing = id;
    }
    return id;
}

// Takes the entries from aCount + 1 up away again, newest first.
void removeentries(TSymbolTable* aTable, std::uint32_t aCount) {
    while (aTable->iKeys.size() > aCount) {
        const auto id = static_cast<std::uint32_t>(aTable->iKeys.size());
        const std::uint64_t key = aTable->iKeys.back();
        if (key != 0) {
            aTable->iSlots[probe(aTable->iSlots, keyhash(key),
                                 [&](const TSymbolSlot& aSlot) { return aSlot.iId == id; })] = {};
        }
        if (aTable->iMissing == id) {
            aTable->iMissing = 0;
        }
        aTable->iKeys.pop_back();
        aTable->iEntries.resize(aTable->iEntries.size() - KENTRY_SIZE);
        aTable->iCleaned.resize(aTable->iCleaned.size() - KENTRY_SIZE);
    }
}

// The id of a name of a draft, added to the table when new.
int nameid(TSymbolTable* aTable, const TDraftName& aName, std::uint16_t* aId) {
    std::uint32_t id = 0;
    switch (aName.iKind) {
    case KNAME_DOLLAR:
        *aId = 0;
        return KWRITE_OK;
    case KNAME_BINARY:
        if (aTable->iWidth != 2) {
            return KWRITE_WIDE;
        }
        *aId = aName.iBinary;
        return KWRITE_OK;
    case KNAME_MISSING:
        id = aTable->iMissing;
        break;
    default:
        id = findkey(aTable, aName.iKey);
        break;
    }
    if (id == 0) {
        const std::uint32_t count = symbolcount(aTable);
        if (count == KMAX_SYMBOLS) {
            return KWRITE_FULL;
        }
        if (aTable->iWidth == 1 && count == KMAX_NARROW_SYMBOLS) {
            return KWRITE_WIDE;
        }
        char text[sizeof aName.iKey];
        keytext(aName.iKey, text);
        id = addentry(aTable, aName.iKind == KNAME_MISSING
                                  ? std::string_view{}
                                  : std::string_view{text, keylength(aName.iKey)});
    }
    // An operand reads an id from 0xFF00 up as a binary number.
    if (aName.iOperand && aName.iKind != KNAME_BINARY && id >= KBINARY_ID) {
        return KWRITE_NO_ID;
    }
    *aId = static_cast<std::uint16_t>(id);
    return KWRITE_OK;
}

// Writes in reading order.
struct TWriter {
    std::uint8_t* iAt;
    int iWidth;
};

void put(TWriter* w, unsigned aByte) {
    *w->iAt++ = static_cast<std::uint8_t>(aByte);
}

// An id or a word, low byte first.
void putid(TWriter* w, unsigned aId) {
    put(w, aId & 0xFFU);
    if (w->iWidth == 2) {
        put(w, aId >> 8U);
    }
}

void putword(TWriter* w, unsigned aWord) {
    put(w, aWord & 0xFFU);
    put(w, aWord >> 8U);
}

// The names of a record being drafted.
struct TDraftNames {
    std::uint8_t* iBytes; // the record's first byte
    std::uint8_t iCount;
    TDraftName iName[KMAX_RECORD_NAMES];
};

// Leaves two bytes of room for the id of aName, which the draft notes.
void putname(TWriter* w, TDraftNames* aDraft, const TNameText& aName, bool aOperand) {
    TDraftName& name = aDraft->iName[aDraft->iCount++];
    name.iAt = static_cast<std::uint16_t>(w->iAt - aDraft->iBytes);
    name.iKind = aName.iKind;
    name.iBinary = aName.iBinary;
    name.iOperand = aOperand;
    name.iKey = aName.iKind == KNAME_PLAIN ? namekey(aName.iText, aName.iLength) : 0;
    w->iAt += 2;
}

void putoperand(TWriter* w, TDraftNames* aDraft, const TOperandText& aOperand) {
    switch (aOperand.iType) {
    case 0:
        put(w, aOperand.iValue);
        break;
    case 1:
        putname(w, aDraft, aOperand.iName, true);
        break;
    default:
        putword(w, aOperand.iValue);
        break;
    }
}

void putexpr(TWriter* w, TDraftNames* aDraft, const TExprText& aExpr) {
    put(w, aExpr.iHead);
    if ((aExpr.iHead & 0x80U) != 0) {
        const unsigned length = aExpr.iHead & 0x1FU;
        assert(length <= KMAX_STRING_LIT_SIZE);
        std::memcpy(w->iAt, aExpr.iBytes, length);
        w->iAt += length;
        return;
    }
    putoperand(w, aDraft, aExpr.iLeft);
    if (((aExpr.iHead >> 2U) & 7U) != 0) {
        putoperand(w, aDraft, aExpr.iRight);
    }
}

// Writes the record's bytes after its size byte and before its comment, in
// one walk over the line that notes its names in the order of their first
// use, which is the order of their ids.
void putbody(TWriter* w, TDraftNames* aDraft, const TLineRecord& aLine) {
    if (aLine.iLabelled) {
        putname(w, aDraft, aLine.iLabel, false);
    }
    put(w, aLine.iKindByte);
    switch (aLine.iShape) {
    case TShape::instruction:
        put(w, aLine.iOpcode);
        [[fallthrough]];
    case TShape::expressions:
        for (std::size_t i = 0; i < aLine.iCount; ++i) {
            putexpr(w, aDraft, aLine.iExprs[i]);
        }
        break;
    case TShape::names:
        for (std::size_t i = 0; i < aLine.iCount; ++i) {
            putname(w, aDraft, aLine.iNames[i], false);
        }
        break;
    case TShape::dump:
        std::memcpy(w->iAt, aLine.iDump, aLine.iDumpSize);
        w->iAt += aLine.iDumpSize;
        break;
    default:
        break;
    }
}

// Copies an operand of aType at aFrom, an id widened to two bytes; returns
// what follows it.
const std::uint8_t* widenoperand(const std::uint8_t* aFrom, unsigned aType, TWriter* w) {
    switch (aType) {
    case 0:
        put(w, aFrom[0]);
        return aFrom + 1;
    case 1:
        putid(w, aFrom[0]);
        return aFrom + 1;
    default:
        putword(w, aFrom[0] | (unsigned{aFrom[1]} << 8U));
        return aFrom + 2;
    }
}

// Copies the expression at aFrom, its ids widened; returns what follows it.
const std::uint8_t* widenexpr(const std::uint8_t* aFrom, TWriter* w) {
    const unsigned head = *aFrom++;
    put(w, head);
    if ((head & 0x80U) != 0) {
        const unsigned length = head & 0x1FU;
        std::memcpy(w->iAt, aFrom, length);
        w->iAt += length;
        return aFrom + length;
    }
    aFrom = widenoperand(aFrom, (head >> 5U) & 3U, w);
    if (((head >> 2U) & 7U) != 0) {
        aFrom = widenoperand(aFrom, head & 3U, w);
    }
    return aFrom;
}

// The expressions of a record of aKind: an instruction's none for kind 0,
// two for kind 12, one for kinds 4, 6 and 8; a list's of expressions (kinds 5
// to 13 odd) its aItems; none for any other kind.
unsigned exprcount(unsigned aKind, unsigned aItems) {
    if (aKind == 4 || aKind == 6 || aKind == 8) {
        return 1;
    }
    if (aKind == 12) {
        return 2;
    }
    return aKind >= 5 && aKind <= 13 && aKind % 2 == 1 ? aItems : 0;
}

} // namespace

int widenrecord(const std::uint8_t* aRecord, std::uint8_t* aOut, std::uint32_t* aSize) {
    const bool labelled = (aRecord[0] & 0x80U) != 0;
    const std::uint8_t* const end = aRecord + (aRecord[0] & 0x7FU);
    const std::uint8_t* from = aRecord + 1;
    TWriter w{aOut + 1, 2};
    if (labelled) {
        putid(&w, *from++);
    }
    const unsigned kindbyte = *from++;
    put(&w, kindbyte);
    // An instruction (kinds 0, 4, 6, 8 and 12) has its opcode before its
    // expressions; a list of names (kinds 1 and 3) P + 1 ids. The other kinds
    // end in bytes without ids: a dump's, a comment or a text.
    const unsigned kind = kindbyte & 0x0FU;
    const unsigned items = (kindbyte >> 4U) + 1U;
    const bool instruction = kind == 0 || kind == 4 || kind == 6 || kind == 8 || kind == 12;
    const bool names = kind == 1 || kind == 3;
    const unsigned exprs = exprcount(kind, items);
    if (instruction) {
        put(&w, *from++);
    }
    for (unsigned i = 0; names && i < items; ++i) {
        putid(&w, *from++);
    }
    for (unsigned i = 0; i < exprs; ++i) {
        from = widenexpr(from, &w);
    }
    assert(from <= end);
    const auto tail = static_cast<std::uint32_t>(end - from);
    const auto size = static_cast<std::uint32_t>(w.iAt - aOut) + tail;
    if (size > KMAX_RECORD_SIZE) {
        return KWRITE_LONG;
    }
    std::memcpy(w.iAt, from, tail);
    aOut[0] = static_cast<std::uint8_t>(size | (labelled ? 0x80U : 0U));
    *aSize = size;
    return KWRITE_OK;
}

void symbolsinit(TSymbolTable* aTable, int aWidth) {
    assert(aWidth == 1 || aWidth == 2);
    aTable->iWidth = aWidth;
    aTable->iEntries.clear();
    aTable->iCleaned.assign(KENTRY_SIZE, 0);
    aTable->iKeys.clear();
    aTable->iSlots.assign(64, TSymbolSlot{});
    aTable->iMissing = 0;
}

void symbolsfrom(TSymbolTable* aTable, const std::uint8_t* aEntries, std::uint32_t aCount,
                 const TMem* mSymbol, int aWidth) {
    symbolsinit(aTable, aWidth);
    // Entry 1 stands last in the image, entry S first.
    for (std::uint32_t k = 1; k <= aCount; ++k) {
        const std::uint8_t* raw = aEntries + KENTRY_SIZE * (aCount - k);
        const std::uint8_t* cleaned = mgetptr(mSymbol, k);
        std::size_t length = 0;
        while (length < KMAX_SYMBOL_NAME && cleaned[length] != 0) {
            ++length;
        }
        std::uint8_t name[KENTRY_SIZE] = {};
        std::memcpy(name, cleaned, length);
        aTable->iEntries.insert(aTable->iEntries.end(), raw, raw + KENTRY_SIZE);
        aTable->iCleaned.insert(aTable->iCleaned.end(), name, name + KENTRY_SIZE);
        const std::uint64_t key =
            length == 0 ? 0 : namekey(reinterpret_cast<const char*>(name), length);
        roomforkey(aTable);
        aTable->iKeys.push_back(key);
        if (key == 0) {
            if (aTable->iMissing == 0) {
                aTable->iMissing = k;
            }
        } else if (findkey(aTable, key) == 0) {
            placekey(aTable, k);
        }
    }
}

std::uint32_t symbolcount(const TSymbolTable* aTable) {
    return static_cast<std::uint32_t>(aTable->iKeys.size());
}

TMem symbolreader(TSymbolTable* aTable) {
    TMem mSymbol;
    minit(&mSymbol, aTable->iCleaned.data(), static_cast<std::uint32_t>(aTable->iCleaned.size()),
          static_cast<std::int32_t>(KENTRY_SIZE));
    return mSymbol;
}

std::size_t draftrecord(const TLineRecord& aLine, std::uint8_t* aDraft) {
    TDraftNames names;
    names.iBytes = aDraft + KDRAFT_HEAD;
    names.iCount = 0;
    names.iBytes[0] = 0;
    // The size byte goes in front once the size is known.
    TWriter w{names.iBytes + 1, 2};
    putbody(&w, &names, aLine);
    assert(w.iAt - names.iBytes <= static_cast<std::ptrdiff_t>(KRECORD_ROOM));
    const auto body = static_cast<std::uint32_t>(w.iAt - names.iBytes);
    const auto tail = static_cast<std::uint32_t>(aLine.iTail.size());
    // A tail that does not fit makes a record too long with ids of either width.
    const bool fits = tail != 0 && tail <= KRECORD_ROOM - body;
    if (fits) {
        std::memcpy(w.iAt, aLine.iTail.data(), tail);
    }
    const TDraftHead head{body,
                          tail,
                          static_cast<std::uint16_t>(fits ? body + tail : body),
                          names.iCount,
                          aLine.iLabelled,
                          aLine.iShape == TShape::text};
    std::memcpy(aDraft, &head, sizeof head);
    const std::size_t at = draftnamesat(head.iBytes);
    // One by one: a copy of a size known only at run time is slow to start.
    for (std::uint32_t i = 0; i < names.iCount; ++i) {
        std::memcpy(aDraft + at + sizeof(TDraftName) * i, &names.iName[i], sizeof(TDraftName));
    }
    return at + sizeof(TDraftName) * names.iCount;
}

namespace {

// The names of the draft at aDraft, whose head is aHead.
const std::uint8_t* draftnames(const std::uint8_t* aDraft, const TDraftHead& aHead) {
    return aDraft + draftnamesat(aHead.iBytes);
}

// Writes the record of a draft whose ids are aIds and whose names, of one-byte
// ids, leave their rooms' second bytes out.
void putdrafted(const std::uint8_t* aBytes, std::uint32_t aSize, const TDraftName* aNames,
                const std::uint16_t* aIds, std::uint32_t aCount, int aWidth, std::uint8_t* aOut) {
    if (aWidth == 2) {
        // In words: the draft's bytes are padded to a word, and a record
        // that fits leaves the room a word more. A call for a few bytes
        // costs more.
        static_assert(KDRAFT_ALIGN == 8 && KMAX_RECORD_SIZE + 8 <= KRECORD_ROOM);
        for (std::uint32_t at = 0; at < aSize; at += 8) {
            std::memcpy(aOut + at, aBytes + at, 8);
        }
        for (std::uint32_t i = 0; i < aCount; ++i) {
            TWriter w{aOut + aNames[i].iAt, 2};
            putid(&w, aIds[i]);
        }
        return;
    }
    TWriter w{aOut, 1};
    std::uint32_t from = 0;
    for (std::uint32_t i = 0; i < aCount; ++i) {
        std::memcpy(w.iAt, aBytes + from, aNames[i].iAt - from);
        w.iAt += aNames[i].iAt - from;
        putid(&w, aIds[i]);
        from = aNames[i].iAt + 2U;
    }
    std::memcpy(w.iAt, aBytes + from, aSize - from);
}

// The name of a draft that a fault tells of, its characters in the fault.
void faultname(const TDraftName& aName, TRecordFault* aFault) {
    static_assert(sizeof aFault->iText == sizeof aName.iKey);
    keytext(aName.iKey, aFault->iText);
    aFault->iName = {
        aFault->iText,
        static_cast<std::uint8_t>(aName.iKind == KNAME_PLAIN ? keylength(aName.iKey) : 0),
        aName.iKind, aName.iBinary};
}

} // namespace

int finishrecord(const std::uint8_t* aDraft, TSymbolTable* aTable, std::uint8_t* aOut,
                 std::uint32_t* aSize, TRecordFault* aFault) {
    TDraftHead head;
    std::memcpy(&head, aDraft, sizeof head);
    const std::uint8_t* const drafted = draftnames(aDraft, head);
    TDraftName names[KMAX_RECORD_NAMES];
    const std::uint32_t before = symbolcount(aTable);
    std::uint16_t ids[KMAX_RECORD_NAMES];
    for (std::uint32_t i = 0; i < head.iNames; ++i) {
        std::memcpy(&names[i], drafted + sizeof(TDraftName) * i, sizeof(TDraftName));
        const int result = nameid(aTable, names[i], &ids[i]);
        if (result != KWRITE_OK) {
            removeentries(aTable, before);
            faultname(names[i], aFault);
            return result;
        }
    }
    const auto narrowed = static_cast<std::uint32_t>(head.iNames * (2 - aTable->iWidth));
    const std::uint64_t size = std::uint64_t{head.iBody - narrowed} + head.iTail;
    if (size > KMAX_RECORD_SIZE) {
        removeentries(aTable, before);
        aFault->iSize = size > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<std::uint32_t>(size);
        aFault->iCommentSize = head.iText ? 0 : head.iTail;
        return KWRITE_LONG;
    }
    // Any record that fits had its tail drafted.
    static_assert(KMAX_RECORD_SIZE + KMAX_RECORD_NAMES <= KRECORD_ROOM);
    assert(head.iBytes == head.iBody + head.iTail);
    putdrafted(aDraft + KDRAFT_HEAD, head.iBytes, names, ids, head.iNames, aTable->iWidth, aOut);
    aOut[0] = static_cast<std::uint8_t>(size | (head.iLabelled ? 0x80U : 0U));
    *aSize = static_cast<std::uint32_t>(size);
    return KWRITE_OK;
}

void prefetchnames(const TSymbolTable* aTable, const std::uint8_t* aDraft) {
    TDraftHead head;
    std::memcpy(&head, aDraft, sizeof head);
    const std::uint8_t* at = draftnames(aDraft, head);
    const std::size_t mask = aTable->iSlots.size() - 1;
    for (std::uint32_t i = 0; i < head.iNames; ++i, at += sizeof(TDraftName)) {
        std::uint64_t key = 0;
        std::memcpy(&key, at + offsetof(TDraftName, iKey), sizeof key);
        __builtin_prefetch(&aTable->iSlots[keyhash(key) & mask]);
    }
}

int writerecord(const TLineRecord& aLine, TSymbolTable* aTable, std::uint8_t* aOut,
                std::uint32_t* aSize, TRecordFault* aFault) {
    alignas(KDRAFT_ALIGN) std::uint8_t draft[KMAX_DRAFT];
    (void)draftrecord(aLine, draft);
    return finishrecord(draft, aTable, aOut, aSize, aFault);
}
