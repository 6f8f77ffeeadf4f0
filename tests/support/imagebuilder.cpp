/*
 * Encodes operands, expressions and line records as byte vectors, then lays them out as one source
 * image. The pieces nest: operands go into expr, expressions into a record body such as kinstr or
 * klist, the body into record, and the records into buildimage. Everything before buildimage is in
 * reading order; only there are the record bytes reversed. No state is shared, but the id size is
 * passed separately to osym, ksymbols, record and buildimage, so a caller has to give them all the
 * same one.
 */
#include "imagebuilder.h"

#include <algorithm>
#include <stdexcept>

namespace zeb {

namespace {

std::uint8_t byte(std::size_t aValue) {
    return static_cast<std::uint8_t>(aValue & 0xFFU);
}

// Low byte first in reading order: 0x1234 gives 34 12, which the reversal in buildimage turns into
// 12 34.
Bytes word(std::uint16_t aValue) {
    return {byte(aValue), byte(aValue >> 8U)};
}

Bytes id(std::uint16_t aId, int aIdSize) {
    if (aIdSize == 2) {
        return word(aId);
    }
    return {byte(aId)};
}

// The position in aChars is the operator's code. Position 0 is a blank that keeps code 0 for no
// operator, so passing a space throws too.
unsigned indexof(std::string_view aChars, char c) {
    const auto at = aChars.find(c);
    if (at == std::string_view::npos || at == 0) {
        throw std::invalid_argument("unknown operator");
    }
    return static_cast<unsigned>(at);
}

Bytes stringexpr(unsigned aType, std::string_view aText) {
    // The length shares the head byte with the type and has only its low five bits: "AB" as type 4
    // gives 0x82.
    if (aText.size() > 31) {
        throw std::invalid_argument("string operand over 31 bytes");
    }
    Bytes out{byte((aType << 5U) | aText.size())};
    out.insert(out.end(), aText.begin(), aText.end());
    return out;
}

} // namespace

Bytes cat(std::initializer_list<Bytes> aParts) {
    Bytes out;
    for (const Bytes& part : aParts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TOperand ochar(std::uint8_t c) {
    return {0, {c}};
}
TOperand osym(std::uint16_t aId, int aIdSize) {
    return {1, id(aId, aIdSize)};
}
TOperand odec(std::uint16_t aValue) {
    return {2, word(aValue)};
}
TOperand ohex(std::uint16_t aValue) {
    return {3, word(aValue)};
}

Bytes expr(const TOperand& aOperand) {
    return cat({{byte(static_cast<unsigned>(aOperand.iType) << 5U)}, aOperand.iBytes});
}

Bytes expr(char aUnary, const TOperand& aOperand) {
    // The unary code takes the low two bits and leaves bits 2 to 4 zero, where a binary operator
    // has its nonzero code: '-' on type 2 gives 0x42.
    const unsigned head = (static_cast<unsigned>(aOperand.iType) << 5U) | indexof(" >-<", aUnary);
    return cat({{byte(head)}, aOperand.iBytes});
}

Bytes expr(const TOperand& aLeft, char aOperator, const TOperand& aRight) {
    // The right type has two bits; a larger one would run into the operator's.
    if (aRight.iType > 3) {
        throw std::invalid_argument("right operand of type over 3");
    }
    // Type 2 '+' type 1 gives 0x40, 0x04 and 0x01, so 0x45.
    const unsigned head = (static_cast<unsigned>(aLeft.iType) << 5U) |
                          (indexof(" +-*/&!@", aOperator) << 2U) |
                          static_cast<unsigned>(aRight.iType);
    return cat({{byte(head)}, aLeft.iBytes, aRight.iBytes});
}

Bytes estr(std::string_view aText) {
    return stringexpr(4, aText);
}
Bytes edqstr(std::string_view aText) {
    return stringexpr(6, aText);
}

Bytes kinstr(unsigned aPrefix, std::uint8_t aOpcode) {
    return {byte(aPrefix << 4U), aOpcode};
}

Bytes kinstr(unsigned aPrefix, std::uint8_t aOpcode, const Bytes& aExpr) {
    return cat({{byte((aPrefix << 4U) | 4U), aOpcode}, aExpr});
}

Bytes kindexed(unsigned aPrefix, std::uint8_t aOpcode, const Bytes& aDisp) {
    return cat({{byte((aPrefix << 4U) | 8U), aOpcode}, aDisp});
}

Bytes kindexed(unsigned aPrefix, std::uint8_t aOpcode, const Bytes& aDisp, const Bytes& aValue) {
    return cat({{byte((aPrefix << 4U) | 12U), aOpcode}, aDisp, aValue});
}

Bytes ksymbols(int aKind, const std::vector<std::uint16_t>& aIds, int aIdSize) {
    if (aIds.empty() || aIds.size() > 16) {
        throw std::invalid_argument("a symbol list holds 1 to 16 ids");
    }
    // The count is stored less one so that 16 fits in four bits: three ids of kind 1 give 0x21.
    Bytes out{byte(((aIds.size() - 1) << 4U) | static_cast<unsigned>(aKind))};
    for (const std::uint16_t each : aIds) {
        const Bytes bytes = id(each, aIdSize);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

Bytes klist(int aKind, const std::vector<Bytes>& aItems) {
    if (aItems.empty() || aItems.size() > 16) {
        throw std::invalid_argument("a list holds 1 to 16 expressions");
    }
    Bytes out{byte(((aItems.size() - 1) << 4U) | static_cast<unsigned>(aKind))};
    for (const Bytes& item : aItems) {
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

Bytes kend() {
    return {0x0F};
}
Bytes kblank() {
    return {0xFE};
}

// No terminator is written, so only the record's size marks where the text ends.
Bytes ktext(std::string_view aText) {
    Bytes out{0xFF};
    out.insert(out.end(), aText.begin(), aText.end());
    return out;
}

Bytes record(const Bytes& aBody, int aLabel, std::string_view aComment, int aIdSize) {
    Bytes rest;
    if (aLabel != KNO_LABEL) {
        rest = id(static_cast<std::uint16_t>(aLabel), aIdSize);
    }
    rest.insert(rest.end(), aBody.begin(), aBody.end());
    rest.insert(rest.end(), aComment.begin(), aComment.end());
    // The size counts the header byte itself and leaves bit 7 free for the label flag. A two-byte
    // body with a one-byte label and the comment "back" makes 8, so the header is 0x88.
    const std::size_t size = rest.size() + 1;
    if (size > 127) {
        throw std::invalid_argument("record over 127 bytes");
    }
    Bytes out{byte(size | (aLabel != KNO_LABEL ? 0x80U : 0U))};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes buildimage(int aIdSize, const std::vector<std::string>& aSymbols,
                 const std::vector<Bytes>& aRecords) {
    Bytes out;
    // Entry S starts the image, entry 1 stands last before the count.
    for (auto name = aSymbols.rbegin(); name != aSymbols.rend(); ++name) {
        std::string entry = *name;
        if (entry.size() != 8) {
            if (entry.size() > 6) {
                throw std::invalid_argument("symbol name over six characters");
            }
            entry.resize(6, ' ');
            entry.append(2, '\0');
        }
        out.insert(out.end(), entry.begin(), entry.end());
    }
    const auto count = static_cast<std::uint16_t>(aSymbols.size());
    // High byte first, unlike word, because the count is not reversed with the records.
    if (aIdSize == 2) {
        out.push_back(byte(count >> 8U));
        out.push_back(byte(count));
    } else {
        out.push_back(byte(count));
    }
    // Read downwards from the end, this zero stands where the next record's header would; no
    // record has size 0, as each counts its header.
    out.push_back(0x00);
    Bytes lines;
    for (const Bytes& each : aRecords) {
        lines.insert(lines.end(), each.begin(), each.end());
    }
    // Reversing the joined records at once flips both their order and their bytes, so the first
    // record's header becomes the last byte of the image.
    std::reverse(lines.begin(), lines.end());
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
}

} // namespace zeb
