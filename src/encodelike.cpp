#include "encodepass.h"

#include "listout.h"

namespace encoding {

// Lists the record that mSource stands on through the listing's line decoder;
// its text stays in the listing writer's buffer, what was there before is
// dropped.
bool listone(TMem* mSource, const TMem* mSymbol) {
    outdrop();
    return parseline(mSource, mSymbol) == 0;
}

bool loadlike(std::span<const std::uint8_t> aImage, TLike* aLike) {
    aLike->iImage = aImage;
    if (aImage.size() > KMAX_IMAGE_SIZE ||
        checksource(aImage.data(), static_cast<std::uint32_t>(aImage.size()), &aLike->iLayout) !=
            KSOURCE_OK) {
        return false;
    }
    // The names are cleaned in a copy; the records are read from it alike.
    std::vector<std::uint8_t> copy(aImage.begin(), aImage.end());
    TMem mSource;
    TMem mSymbol;
    (void)opensource(copy.data(), static_cast<std::uint32_t>(copy.size()), &mSource, &mSymbol);
    const TSourceLayout& layout = aLike->iLayout;
    aLike->iTerminator = aImage[layout.iTableSize + layout.iWidth];
    symbolsfrom(&aLike->iSymbols, aImage.data(), layout.iCount, &mSymbol,
                static_cast<int>(layout.iWidth));
    outcapture(nullptr);
    while (meof(&mSource) == 0) {
        const auto at = static_cast<std::uint32_t>(mSource.iPtr - copy.data());
        const std::uint32_t size = *mSource.iPtr & 0x7FU;
        if (!listone(&mSource, &mSymbol)) {
            break; // the records from a malformed one on have no listing to match
        }
        const std::string_view text = outpending();
        aLike->iRecords.push_back({at, size, static_cast<std::uint32_t>(aLike->iText.size()),
                                   static_cast<std::uint32_t>(text.size())});
        aLike->iText.append(text);
    }
    outdrop();
    for (std::uint32_t i = 0; i < aLike->iRecords.size(); ++i) {
        const TLikeRecord& record = aLike->iRecords[i];
        const std::string_view text{aLike->iText.data() + record.iTextAt, record.iTextSize};
        if (text.find('\n') == text.size() - 1) {
            aLike->iByText[text].push_back(i);
        }
    }
    return true;
}

// The record of --like's image to reuse for a line whose listing is aText
// (its newline included): the first at aCursor or after, else the first of
// all; -1 for none.
std::int64_t likefind(const TLike& aLike, std::string_view aText, std::uint32_t aCursor) {
    const auto found = aLike.iByText.find(aText);
    if (found == aLike.iByText.end()) {
        return -1;
    }
    const std::vector<std::uint32_t>& records = found->second;
    const auto next = std::lower_bound(records.begin(), records.end(), aCursor);
    return next != records.end() ? *next : records.front();
}

} // namespace encoding
