#include "recordwrite.h"

#include "expresion.h"
#include "symbol.h"

#include <cassert>
#include <cstring>

namespace {

// A cleaned name as a key: its bytes in the low six bytes, its length above.
std::uint64_t namekey(const char* aText, std::size_t aLength) {
    assert(aLength >= 1 && aLength <= KMAX_SYMBOL_NAME);
    std::uint64_t key = 0;
    std::memcpy(&key, aText, aLength);
    return key | (std::uint64_t{aLength} << 56U);
}

std::size_t keyslot(std::uint64_t aKey, std::size_t aMask) {
    return static_cast<std::size_t>((aKey * 0x9E3779B97F4A7C15ULL) >> 32U) & aMask;
}

// The id of a key, 0 when it has none.
std::uint32_t findkey(const TSymbolTable* aTable, std::uint64_t aKey) {
    const std::size_t mask = aTable->iSlots.size() - 1;
    for (std::size_t slot = keyslot(aKey, mask); aTable->iSlots[slot] != 0;
         slot = (slot + 1) & mask) {
        const std::uint32_t id = aTable->iSlots[slot];
        if (aTable->iKeys[id - 1] == aKey) {
            return id;
        }
    }
    return 0;
}

void placekey(TSymbolTable* aTable, std::uint32_t aId) {
    const std::size_t mask = aTable->iSlots.size() - 1;
    std::size_t slot = keyslot(aTable->iKeys[aId - 1], mask);
    while (aTable->iSlots[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    aTable->iSlots[slot] = aId;
}

// Keeps the slots at most half full; they are placed again in the order of
// the ids, so that removing the newest ids first restores them exactly.
void roomforkey(TSymbolTable* aTable) {
    if (2 * (aTable->iKeys.size() + 1) <= aTable->iSlots.size()) {
        return;
    }
    aTable->iSlots.assign(aTable->iSlots.size() * 2, 0);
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
            const std::size_t mask = aTable->iSlots.size() - 1;
            std::size_t slot = keyslot(key, mask);
            while (aTable->iSlots[slot] != id) {
                slot = (slot + 1) & mask;
            }
            aTable->iSlots[slot] = 0;
        }
        if (aTable->iMissing == id) {
            aTable->iMissing = 0;
        }
        aTable->iKeys.pop_back();
        aTable->iEntries.resize(aTable->iEntries.size() - KENTRY_SIZE);
        aTable->iCleaned.resize(aTable->iCleaned.size() - KENTRY_SIZE);
    }
}

// The id of a name, added to the table when new.
int nameid(TSymbolTable* aTable, const TNameText& aName, std::uint16_t* aId) {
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
        id = findkey(aTable, namekey(aName.iText, aName.iLength));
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
        id = addentry(aTable, aName.iKind == KNAME_MISSING
                                  ? std::string_view{}
                                  : std::string_view{aName.iText, aName.iLength});
    }
    *aId = static_cast<std::uint16_t>(id);
    return KWRITE_OK;
}

// The ids of a line's names in the order of their first use.
struct TLineIds {
    std::uint16_t iLabel;
    std::uint16_t iIds[2 * KMAX_LIST_ITEMS]; // per expression its left and right operand
};

int operandid(TSymbolTable* aTable, const TOperandText& aOperand, std::uint16_t* aId,
              TRecordFault* aFault) {
    if (aOperand.iType != 1) {
        return KWRITE_OK;
    }
    const int result = nameid(aTable, aOperand.iName, aId);
    // An operand reads an id from 0xFF00 up as a binary number.
    if (result == KWRITE_OK && aOperand.iName.iKind != KNAME_BINARY && *aId >= KBINARY_ID) {
        aFault->iName = aOperand.iName;
        return KWRITE_NO_ID;
    }
    if (result == KWRITE_FULL) {
        aFault->iName = aOperand.iName;
    }
    return result;
}

int lineids(const TLineRecord& aLine, TSymbolTable* aTable, TLineIds* aIds, TRecordFault* aFault) {
    if (aLine.iLabelled) {
        const int result = nameid(aTable, aLine.iLabel, &aIds->iLabel);
        if (result != KWRITE_OK) {
            aFault->iName = aLine.iLabel;
            return result;
        }
    }
    for (std::size_t i = 0; i < aLine.iCount; ++i) {
        if (aLine.iShape == TShape::names) {
            const int result = nameid(aTable, aLine.iNames[i], &aIds->iIds[2 * i]);
            if (result != KWRITE_OK) {
                aFault->iName = aLine.iNames[i];
                return result;
            }
            continue;
        }
        const TExprText& expr = aLine.iExprs[i];
        if ((expr.iHead & 0x80U) != 0) {
            continue;
        }
        int result = operandid(aTable, expr.iLeft, &aIds->iIds[2 * i], aFault);
        if (result == KWRITE_OK && ((expr.iHead >> 2U) & 7U) != 0) {
            result = operandid(aTable, expr.iRight, &aIds->iIds[2 * i + 1], aFault);
        }
        if (result != KWRITE_OK) {
            return result;
        }
    }
    return KWRITE_OK;
}

std::uint32_t operandsize(const TOperandText& aOperand, int aWidth) {
    switch (aOperand.iType) {
    case 0:
        return 1;
    case 1:
        return static_cast<std::uint32_t>(aWidth);
    default:
        return 2;
    }
}

std::uint32_t exprsize(const TExprText& aExpr, int aWidth) {
    if ((aExpr.iHead & 0x80U) != 0) {
        return 1 + (aExpr.iHead & 0x1FU);
    }
    std::uint32_t size = 1 + operandsize(aExpr.iLeft, aWidth);
    if (((aExpr.iHead >> 2U) & 7U) != 0) {
        size += operandsize(aExpr.iRight, aWidth);
    }
    return size;
}

// The bytes of a record after its kind byte and before its comment.
std::uint32_t bodysize(const TLineRecord& aLine, int aWidth) {
    switch (aLine.iShape) {
    case TShape::instruction: {
        std::uint32_t size = 1; // the opcode
        for (std::size_t i = 0; i < aLine.iCount; ++i) {
            size += exprsize(aLine.iExprs[i], aWidth);
        }
        return size;
    }
    case TShape::names:
        return aLine.iCount * static_cast<std::uint32_t>(aWidth);
    case TShape::expressions: {
        std::uint32_t size = 0;
        for (std::size_t i = 0; i < aLine.iCount; ++i) {
            size += exprsize(aLine.iExprs[i], aWidth);
        }
        return size;
    }
    case TShape::dump:
        return aLine.iDumpSize;
    default:
        return 0;
    }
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

void putoperand(TWriter* w, const TOperandText& aOperand, std::uint16_t aId) {
    switch (aOperand.iType) {
    case 0:
        put(w, aOperand.iValue);
        break;
    case 1:
        putid(w, aId);
        break;
    default:
        putword(w, aOperand.iValue);
        break;
    }
}

void putexpr(TWriter* w, const TExprText& aExpr, const std::uint16_t* aIds) {
    put(w, aExpr.iHead);
    if ((aExpr.iHead & 0x80U) != 0) {
        const unsigned length = aExpr.iHead & 0x1FU;
        std::memcpy(w->iAt, aExpr.iBytes, length);
        w->iAt += length;
        return;
    }
    putoperand(w, aExpr.iLeft, aIds[0]);
    if (((aExpr.iHead >> 2U) & 7U) != 0) {
        putoperand(w, aExpr.iRight, aIds[1]);
    }
}

} // namespace

void symbolsinit(TSymbolTable* aTable, int aWidth) {
    assert(aWidth == 1 || aWidth == 2);
    aTable->iWidth = aWidth;
    aTable->iEntries.clear();
    aTable->iCleaned.assign(KENTRY_SIZE, 0);
    aTable->iKeys.clear();
    aTable->iSlots.assign(64, 0);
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

int writerecord(const TLineRecord& aLine, TSymbolTable* aTable, std::uint8_t* aOut,
                std::uint32_t* aSize, TRecordFault* aFault) {
    const std::uint32_t before = symbolcount(aTable);
    TLineIds ids; // set where a name stands, read only there
    const int named = lineids(aLine, aTable, &ids, aFault);
    if (named != KWRITE_OK) {
        removeentries(aTable, before);
        return named;
    }
    const int width = aTable->iWidth;
    const auto tail = static_cast<std::uint32_t>(aLine.iTail.size());
    const std::uint64_t size = std::uint64_t{1} +
                               (aLine.iLabelled ? static_cast<unsigned>(width) : 0U) + 1 +
                               bodysize(aLine, width) + tail;
    if (size > KMAX_RECORD_SIZE) {
        removeentries(aTable, before);
        aFault->iSize = size > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<std::uint32_t>(size);
        aFault->iCommentSize = aLine.iShape == TShape::text ? 0 : tail;
        return KWRITE_LONG;
    }
    TWriter w{aOut, width};
    put(&w, static_cast<unsigned>(size) | (aLine.iLabelled ? 0x80U : 0U));
    if (aLine.iLabelled) {
        putid(&w, ids.iLabel);
    }
    put(&w, aLine.iKindByte);
    switch (aLine.iShape) {
    case TShape::instruction:
        put(&w, aLine.iOpcode);
        for (std::size_t i = 0; i < aLine.iCount; ++i) {
            putexpr(&w, aLine.iExprs[i], ids.iIds + 2 * i);
        }
        break;
    case TShape::names:
        for (std::size_t i = 0; i < aLine.iCount; ++i) {
            putid(&w, ids.iIds[2 * i]);
        }
        break;
    case TShape::expressions:
        for (std::size_t i = 0; i < aLine.iCount; ++i) {
            putexpr(&w, aLine.iExprs[i], ids.iIds + 2 * i);
        }
        break;
    case TShape::dump:
        std::memcpy(w.iAt, aLine.iDump, aLine.iDumpSize);
        w.iAt += aLine.iDumpSize;
        break;
    default:
        break;
    }
    if (tail != 0) {
        std::memcpy(w.iAt, aLine.iTail.data(), tail);
        w.iAt += tail;
    }
    *aSize = static_cast<std::uint32_t>(w.iAt - aOut);
    assert(*aSize == size);
    return KWRITE_OK;
}
