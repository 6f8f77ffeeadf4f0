// A judge of the encoder's images: an assembler of an image's line records
// into machine code, written from the image format alone (zeb(5)) and the
// operand roles of the Z80 opcode charts, sharing nothing else with the
// encoder or the listing. An image that lists right but holds another program
// assembles to other bytes than the source did under a stock assembler.
//
// It reads the container itself (records walked from the last byte, the
// width from what remains, the table in reverse), evaluates expressions with
// + - * / & over 16 bits, and assembles two passes, so that a name may be
// used before its line. It refuses what it cannot give a meaning: the
// operators whose meaning the format leaves open, dumps, a second org that
// leaves a gap.
#include "encode_support.h"
#include "instrcharts.h"

#include <array>
#include <map>
#include <string>

namespace zebtest {

namespace {

using zeb::Bytes;

// The image keeps a record's size byte at its highest address, so the bytes are stored here turned
// round and the parsers can walk forward from index 0.
struct TRecord {
    Bytes iBytes; // in reading order, size byte first
};

// The names are in id order, the reverse of their order in the table, and the records are in
// program order, which runs from the image's end towards its start.
struct TImage {
    int iWidth;
    std::vector<std::string> iNames; // by id - 1
    std::vector<TRecord> iRecords;
};

// Fills aOut by walking down from the last byte: records, terminator, name count, table. On
// failure it sets aError and returns false, and aOut may then hold the records read so far.
bool readcontainer(const Bytes& aImage, TImage* aOut, std::string* aError) {
    const std::size_t n = aImage.size();
    std::size_t records = 0;
    std::size_t pos = n;
    for (;;) {
        if (pos == 0) {
            *aError = "no terminator";
            return false;
        }
        // The size counts its own byte, so a nop of size, kind and opcode has 3 here. Bit 7 is not
        // part of it: it tells line() that a label id follows. A size of zero is the terminator.
        const unsigned size = aImage[pos - 1] & 0x7FU;
        if (size == 0) {
            break;
        }
        if (size > pos) {
            *aError = "a record runs past the start";
            return false;
        }
        TRecord record;
        for (unsigned i = 0; i < size; ++i) {
            record.iBytes.push_back(aImage[pos - 1 - i]);
        }
        aOut->iRecords.push_back(record);
        pos -= size;
        records += size;
    }
    // What remains below the terminator is 8 bytes a name plus the count, and the count is as wide
    // as an id. Two names with one-byte ids leave 17 bytes, and 17 % 8 gives 1. Other remainders
    // fit neither width.
    const std::size_t width = (n - records - 1) % 8;
    if (width != 1 && width != 2) {
        *aError = "a width of " + std::to_string(width);
        return false;
    }
    aOut->iWidth = static_cast<int>(width);
    // This cannot wrap: pos - 1 equals the remainder's dividend, so it is at least width.
    const std::size_t countat = pos - 1 - width; // the terminator is at pos - 1
    const std::size_t count = width == 1
                                  ? std::size_t{aImage[countat]}
                                  : (std::size_t{aImage[countat]} << 8U) | aImage[countat + 1];
    // The table must fill the image from offset 0 right up to the count, which also keeps the
    // reads of names below within bounds.
    if (count * 8 != countat) {
        *aError = "a count that does not fit the table";
        return false;
    }
    // Id 1 is the slot next to the count and the highest id is at offset 0. With three names, id 1
    // is read at offset 16 and id 3 at offset 0.
    for (std::size_t k = 1; k <= count; ++k) {
        std::string name;
        for (std::size_t i = 0; i < 6; ++i) {
            // Bit 7 is masked off each character, and a space or a zero ends a name shorter than
            // six. The slot's last two bytes are not read.
            const char c = static_cast<char>(aImage[8 * (count - k) + i] & 0x7FU);
            if (c == ' ' || c == 0) {
                break;
            }
            name.push_back(c);
        }
        aOut->iNames.push_back(name);
    }
    return true;
}

// The state of one assembly. iValues lives on from pass to pass, while iPc, iOrigin and iCode
// start afresh in each. iImage is a reference, so the image must outlive this object.
struct TAssembler {
    const TImage& iImage;
    std::map<std::string, std::uint16_t> iValues;
    bool iFinal; // the second pass: every name must have its value
    std::uint16_t iPc;
    bool iOrigin; // an org was met
    Bytes iCode;
    std::string iError;
    bool iString; // the last expression was a string
};

// Reads an id of the image's width, low byte first, and returns the position after it. The checked
// at() throws when the record is too short for it.
std::size_t idat(const TAssembler& a, const Bytes& b, std::size_t at, unsigned* aId) {
    *aId = a.iImage.iWidth == 1 ? unsigned{b.at(at)}
                                : unsigned{b.at(at)} | (unsigned{b.at(at + 1)} << 8U);
    return at + static_cast<std::size_t>(a.iImage.iWidth);
}

// Ids count from 1, so 0 is refused here; callers that give 0 a meaning of its own must test for
// it first.
bool nameof(TAssembler* a, unsigned aId, std::string* aName) {
    if (aId == 0 || aId > a->iImage.iNames.size()) {
        a->iError = "symbol id " + std::to_string(aId) + " outside the table";
        return false;
    }
    *aName = a->iImage.iNames[aId - 1];
    return true;
}

// One operand of type aType at b[at]; its value, $ being aHere.
bool operand(TAssembler* a, const Bytes& b, std::size_t* at, unsigned aType, std::uint16_t aHere,
             std::int32_t* aValue) {
    switch (aType) {
    case 0:
        *aValue = b.at((*at)++);
        return true;
    case 1: {
        unsigned id = 0;
        *at = idat(*a, b, *at, &id);
        // With two-byte ids, those from 0xFF00 up are no names but byte values: 0xFF41 gives 0x41.
        // A one-byte id never reaches this range.
        if (id >= 0xFF00U) {
            *aValue = static_cast<std::int32_t>(id & 0xFFU);
            return true;
        }
        if (id == 0) {
            *aValue = aHere;
            return true;
        }
        std::string name;
        if (!nameof(a, id, &name)) {
            return false;
        }
        const auto found = a->iValues.find(name);
        // A name not met yet counts as 0 until the last pass, so that the earlier passes can go on
        // and collect the values of later lines.
        if (found == a->iValues.end()) {
            if (a->iFinal) {
                a->iError = "name '" + name + "' has no value";
                return false;
            }
            *aValue = 0;
            return true;
        }
        *aValue = found->second;
        return true;
    }
    case 2:
    case 3:
        *aValue = b.at(*at) | (b.at(*at + 1) << 8U);
        *at += 2;
        return true;
    default:
        a->iError = "operand type " + std::to_string(aType);
        return false;
    }
}

// One expression at b[at]: its value, or for a string its bytes.
bool expression(TAssembler* a, const Bytes& b, std::size_t* at, std::uint16_t aHere,
                std::int32_t* aValue, Bytes* aString) {
    const unsigned head = b.at((*at)++);
    aString->clear();
    // Bit 7 of the head marks a string with its length in the low five bits. A string of one
    // character also has that character's code as its value; other lengths give -1.
    a->iString = (head & 0x80U) != 0;
    if (a->iString) {
        const unsigned length = head & 0x1FU;
        for (unsigned i = 0; i < length; ++i) {
            aString->push_back(b.at((*at)++));
        }
        *aValue = length == 1 ? (*aString)[0] : -1;
        return true;
    }
    // Without bit 7 the head holds the left operand's type in bits 5-6, the operator in bits 2-4
    // and the right operand's type in bits 0-1. So 0x44 is a word plus a byte: types 2 and 0,
    // operator 1.
    std::int32_t left = 0;
    if (!operand(a, b, at, head >> 5U, aHere, &left)) {
        return false;
    }
    const unsigned op = (head >> 2U) & 7U;
    const unsigned low = head & 3U;
    // Operator 0 means there is no right operand, and the low two bits then choose the unary
    // operator: 0 for none, 2 for minus.
    if (op == 0) {
        if (low == 0) {
            *aValue = left;
        } else if (low == 2) {
            *aValue = -left;
        } else {
            a->iError = "a unary operator of no known meaning";
            return false;
        }
        return true;
    }
    std::int32_t right = 0;
    if (!operand(a, b, at, low, aHere, &right)) {
        return false;
    }
    switch (op) {
    case 1:
        *aValue = left + right;
        return true;
    case 2:
        *aValue = left - right;
        return true;
    case 3:
        *aValue = left * right;
        return true;
    // A divisor of zero gives 0 instead of trapping; a name without a value yet can be such a
    // divisor in an early pass.
    case 4:
        *aValue = right == 0 ? 0 : left / right;
        return true;
    case 5:
        *aValue = left & right;
        return true;
    default:
        a->iError = "a binary operator of no known meaning";
        return false;
    }
}

// Keeps only the low byte, so negative values come out in two's complement: -2 is emitted as 0xFE.
// iPc moves with each byte and wraps at 65536.
void emit(TAssembler* a, std::int32_t aByte) {
    a->iCode.push_back(static_cast<std::uint8_t>(aByte & 0xFF));
    ++a->iPc;
}

void emitword(TAssembler* a, std::int32_t aWord) {
    emit(a, aWord);
    emit(a, aWord >> 8);
}

// Assembles one record: the size byte, a label id if bit 7 is set, the kind byte, then what the
// kind calls for. aEnd is set only by the record that ends the program.
bool line(TAssembler* a, const TRecord& aRecord, bool* aEnd) {
    const Bytes& b = aRecord.iBytes;
    std::size_t at = 1;
    std::string label;
    if ((b[0] & 0x80U) != 0) {
        unsigned id = 0;
        at = idat(*a, b, at, &id);
        if (id != 0 && !nameof(a, id, &label)) {
            return false;
        }
    }
    const unsigned kindbyte = b.at(at++);
    const unsigned kind = kindbyte & 0x0FU;
    const unsigned p = kindbyte >> 4U;
    // Taken before anything is emitted, so $ means the line's first byte in each of its
    // expressions, even after earlier items have moved iPc.
    const std::uint16_t here = a->iPc;
    std::int32_t value = 0;
    Bytes string;
    // Here the label takes the expression's value instead of the address, so this must return
    // before the general label step below.
    if (kind == 13) {
        if (!expression(a, b, &at, here, &value, &string)) {
            return false;
        }
        if (!label.empty()) {
            a->iValues[label] = static_cast<std::uint16_t>(value);
        }
        return true;
    }
    if (kind == 9) {
        if (!expression(a, b, &at, here, &value, &string)) {
            return false;
        }
        // iCode is one unbroken run of bytes, so once it holds code a further org may only name
        // the address already reached.
        if (a->iOrigin && !a->iCode.empty() && value != a->iPc) {
            a->iError = "an org that leaves a gap";
            return false;
        }
        a->iOrigin = true;
        a->iPc = static_cast<std::uint16_t>(value);
    }
    // This comes after the org step so that a label on an org line gets the new address, and
    // before any code so that other labels get their line's start.
    if (!label.empty()) {
        a->iValues[label] = a->iPc;
    }
    switch (kind) {
    case 0:
    case 4:
    case 6:
    case 8:
    case 12: {
        const unsigned opcode = b.at(at++);
        // With both an index prefix and 0xCB, the displacement comes before the opcode: bit
        // 0,(ix+5) is DD CB 05 46. Otherwise it follows, as in ld (ix+5),7, which is DD 36 05 07.
        const bool indexcb = p == 6 || p == 10;
        if ((p & 8U) != 0) {
            emit(a, 0xDD);
        }
        if ((p & 4U) != 0) {
            emit(a, 0xFD);
        }
        if ((p & 1U) != 0) {
            emit(a, 0xED);
        }
        if ((p & 2U) != 0) {
            emit(a, 0xCB);
        }
        if (kind == 8 || kind == 12) {
            std::int32_t displacement = 0;
            if (!expression(a, b, &at, here, &displacement, &string)) {
                return false;
            }
            if (!indexcb) {
                emit(a, static_cast<std::int32_t>(opcode));
            }
            emit(a, displacement);
            if (indexcb) {
                emit(a, static_cast<std::int32_t>(opcode));
            }
            if (kind == 12) {
                if (!expression(a, b, &at, here, &value, &string)) {
                    return false;
                }
                emit(a, value);
            }
            return true;
        }
        emit(a, static_cast<std::int32_t>(opcode));
        if (kind == 0) {
            return true;
        }
        if (!expression(a, b, &at, here, &value, &string)) {
            return false;
        }
        // The operand is the text's only one: its role in the opcode chart
        // says how it is assembled.
        if (KPrefixRow[p] < 0) {
            a->iError = "a prefix combination that no instruction has";
            return false;
        }
        const TOperandRole role =
            KInstrRoles[static_cast<std::size_t>(KPrefixRow[p])][opcode].iRole[0];
        if (role == KROLE_BYTE) {
            emit(a, value);
        } else if (role == KROLE_WORD) {
            emitword(a, value);
        } else if (role == KROLE_RELATIVE) {
            // A relative jump counts from the end of its two bytes: from 0x8000 to 0x8010 the byte
            // is 0x0E, and a jump to itself gives 0xFE.
            emit(a, value - (here + 2));
        }
        return true;
    }
    case 5:
    case 7:
    case 11:
        // The high half of the kind byte is the number of items less one, so 0 still means one
        // item.
        for (unsigned i = 0; i <= p; ++i) {
            if (!expression(a, b, &at, here, &value, &string)) {
                return false;
            }
            // The whole ds is handled in the loop's first turn, which reads the fill itself and
            // returns. Without a second item the fill is 0.
            if (kind == 11) {
                // ds count[,fill]
                std::int32_t fill = 0;
                if (p == 1 && !expression(a, b, &at, here, &fill, &string)) {
                    return false;
                }
                for (std::int32_t k = 0; k < value; ++k) {
                    emit(a, fill);
                }
                if (p > 1) {
                    a->iError = "ds of more than two items";
                    return false;
                }
                return true;
            }
            if (kind == 5 && a->iString) {
                for (const std::uint8_t byte : string) {
                    emit(a, byte);
                }
            } else if (kind == 5) {
                emit(a, value);
            } else {
                emitword(a, value);
            }
        }
        return true;
    // These emit nothing; kind 9 has already moved iPc above.
    case 1:
    case 3:
    case 9:
        return true;
    case 14:
        // The comma expression sets the error and yields false in one step; a p of 15 is accepted
        // and emits nothing.
        return p == 15 || (a->iError = "a dump", false);
    case 15:
        if (p == 0) {
            *aEnd = true;
            return true;
        }
        return p == 15 || (a->iError = "a dump", false);
    default:
        a->iError = "a dump";
        return false;
    }
}

} // namespace

// Returns the code of the last pass in aCode, which is left untouched on failure. aError then
// names the record, counted from 1 in program order.
bool assembleimage(const zeb::Bytes& aImage, zeb::Bytes* aCode, std::string* aError) {
    TImage image{};
    if (!readcontainer(aImage, &image, aError)) {
        return false;
    }
    TAssembler a{image, {}, false, 0, false, {}, {}, false};
    // Names used before their line have their values from the first pass.
    for (int pass = 0; pass < 3; ++pass) {
        // Sizes can depend on later names, so one collecting pass is not enough. With jp L, ds N,
        // L, and N set to 5 at the end, the first pass puts L at 3, the second at 8, and only the
        // third emits the jump to 8.
        a.iFinal = pass == 2;
        a.iPc = 0;
        a.iOrigin = false;
        a.iCode.clear();
        std::size_t number = 0;
        for (const TRecord& record : image.iRecords) {
            ++number;
            bool end = false;
            if (!line(&a, record, &end)) {
                *aError = "record " + std::to_string(number) + ": " + a.iError;
                return false;
            }
            // Records after the end are not assembled, in any pass, so their labels get no values.
            if (end) {
                break;
            }
        }
    }
    *aCode = a.iCode;
    return true;
}

} // namespace zebtest
