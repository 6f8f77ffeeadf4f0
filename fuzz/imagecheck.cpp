#include "imagecheck.h"

#include "image.h"
#include "listout.h"

#include <algorithm>
#include <vector>

namespace {

// Images listed one record at a time cost the table's bytes once per record;
// beyond this many bytes in all the comparison is skipped to keep runs fast.
constexpr std::size_t KMAX_SPLIT_BYTES = std::size_t{1} << 18;

struct TListedRecord {
    std::size_t iOffset; // lowest address of the record
    std::size_t iSize;
};

// The container read straight from the bytes, without the reader: the record
// walk from the last byte down, the id width, the count against the table.
struct TLayout {
    int iRejected;           // 0, or the result that rejects the container
    std::size_t iTableSize;  // 8S
    std::size_t iPrefixSize; // table, count and terminator: N - L
    std::vector<TListedRecord> iRecords;
};

TLayout layout(std::span<const std::uint8_t> aImage) {
    TLayout out{0, 0, 0, {}};
    if (aImage.empty()) {
        out.iRejected = KSOURCE_NO_LINES;
        return out;
    }
    // The next header is the byte below the records walked so far.
    std::size_t below = aImage.size();
    while (below != 0) {
        const std::size_t size = aImage[below - 1] & 0x7FU;
        if (size == 0) {
            break;
        }
        if (size > below) {
            out.iRejected = KSOURCE_BAD_WALK;
            return out;
        }
        below -= size;
        out.iRecords.push_back({below, size});
    }
    if (out.iRecords.empty()) {
        out.iRejected = KSOURCE_NO_LINES;
        return out;
    }
    // Unsigned 32-bit, so that a walk that used up the image gives 7.
    const auto width = static_cast<std::uint32_t>(below - 1U) % 8U;
    if (width != 1 && width != 2) {
        out.iRejected = KSOURCE_BAD_WIDTH;
        return out;
    }
    // The count stands below the terminator, its low byte first going down.
    const std::size_t terminator = below - 1;
    std::size_t count = aImage[terminator - 1];
    if (width == 2) {
        count |= std::size_t{aImage[terminator - 2]} << 8U;
    }
    out.iTableSize = below & ~std::size_t{7};
    if (count * 8 != out.iTableSize) {
        out.iRejected = KSOURCE_BAD_COUNT;
        return out;
    }
    out.iPrefixSize = below;
    return out;
}

// parsesource sets the module-wide id width itself before it reads an id, so
// nothing of one run reaches the next; the record-by-record comparison below
// would show it if it did.
TListing listbuffer(std::vector<std::uint8_t>* aBuffer) {
    TListing out{0, {}};
    outcapture(&out.iText);
    out.iResult = parsesource(aBuffer->data(), static_cast<std::uint32_t>(aBuffer->size()));
    (void)outflush();
    outcapture(nullptr);
    return out;
}

// What the image must hold once its names are cleaned: bytes 0-5 of each
// entry without bit 7 and a space turned into the terminator, byte 6 the
// terminator, everything else as it was.
bool cleanedasexpected(std::span<const std::uint8_t> aImage, std::size_t aTableSize,
                       const std::vector<std::uint8_t>& aBuffer) {
    for (std::size_t i = 0; i < aImage.size(); ++i) {
        std::uint8_t expected = aImage[i];
        if (i < aTableSize && i % 8 < 6) {
            expected &= 0x7FU;
            if (expected == 0x20) {
                expected = 0;
            }
        } else if (i < aTableSize && i % 8 == 6) {
            expected = 0;
        }
        if (aBuffer[i] != expected) {
            return false;
        }
    }
    return true;
}

std::string result(const char* aWhat, int aGot) {
    return aWhat + std::to_string(aGot);
}

} // namespace

TListing listimage(std::span<const std::uint8_t> aImage) {
    // Exactly the image's size, so that a read or write past either end lands
    // outside the allocation where the sanitizers and valgrind see it.
    std::vector<std::uint8_t> buffer(aImage.begin(), aImage.end());
    return listbuffer(&buffer);
}

std::string checkimage(std::span<const std::uint8_t> aImage) {
    if (aImage.size() > 0xFFFFFFFFU) {
        return {};
    }
    const TLayout expected = layout(aImage);
    std::vector<std::uint8_t> buffer(aImage.begin(), aImage.end());
    const TListing got = listbuffer(&buffer);

    if (expected.iRejected != 0) {
        if (got.iResult != expected.iRejected) {
            return result("rejected container: parsesource returned ", got.iResult) +
                   result(", the layout gives ", expected.iRejected);
        }
        if (!got.iText.empty()) {
            return "rejected container wrote a listing";
        }
        if (!cleanedasexpected(aImage, 0, buffer)) {
            return "rejected container changed the image";
        }
        return {};
    }
    if (got.iResult != KSOURCE_OK && got.iResult != KSOURCE_BAD_RECORD) {
        return result("valid container: parsesource returned ", got.iResult);
    }
    if (got.iResult == KSOURCE_OK && (got.iText.empty() || got.iText.back() != '\n')) {
        return "complete listing does not end with a newline";
    }
    if (!cleanedasexpected(aImage, expected.iTableSize, buffer)) {
        return "the image changed outside what cleaning the names rewrites";
    }

    // parseline keeps nothing between records, so the listing must be the
    // records listed one by one behind the same table, up to the first that
    // fails, whose part-written line ends it.
    const std::size_t splitBytes =
        expected.iRecords.size() * expected.iPrefixSize + (aImage.size() - expected.iPrefixSize);
    if (splitBytes > KMAX_SPLIT_BYTES) {
        return {};
    }
    std::string joined;
    int joinedResult = KSOURCE_OK;
    for (const TListedRecord& each : expected.iRecords) {
        std::vector<std::uint8_t> single(expected.iPrefixSize + each.iSize);
        std::copy_n(aImage.begin(), expected.iPrefixSize, single.begin());
        std::copy_n(aImage.begin() + static_cast<std::ptrdiff_t>(each.iOffset), each.iSize,
                    single.begin() + static_cast<std::ptrdiff_t>(expected.iPrefixSize));
        const TListing line = listbuffer(&single);
        joined += line.iText;
        if (line.iResult == KSOURCE_OK) {
            if (line.iText.empty() || line.iText.back() != '\n') {
                return "a listed record does not end with a newline";
            }
        } else if (line.iResult == KSOURCE_BAD_RECORD) {
            joinedResult = KSOURCE_BAD_RECORD;
            break;
        } else {
            return result("one record behind a valid table: parsesource returned ", line.iResult);
        }
    }
    if (joinedResult != got.iResult) {
        return result("listing ended with ", got.iResult) +
               result(", its records one by one with ", joinedResult);
    }
    if (joined != got.iText) {
        return "listing differs from its records listed one by one";
    }
    return {};
}
