// A person's source (korvel-encode --edit) read: free blanks, any case, the
// usual number forms, turned into korvel's layout, its normal form, and read
// as that layout is (listingread.h).
#pragma once

#include "listingread.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// What readsourceline notes beside a line it reads.
inline constexpr std::uint8_t KNOTE_MNEMONIC = 1; // a label spelt as a mnemonic or directive
inline constexpr std::uint8_t KNOTE_SPLIT = 2;    // a list split into several lines
inline constexpr std::uint8_t KNOTE_END = 4;      // end with an entry point: ent, then end

// The values of names that a source's equ lines gave a plain number, for the
// operands that must be known as it is read (a restart's address).
struct TSourceValues {
    std::unordered_map<std::string, std::uint16_t> iValues;
};

// Reads one line of a source as a person writes it, without its newline (a
// CR before it is dropped). True with aOut filled and aNormal holding the
// line as korvel would list it, which aOut's names point into; false with
// aError. aNotes receives KNOTE_ flags. With KNOTE_SPLIT or KNOTE_END the
// line needs more than one record: aNormal holds their lines, separated by
// newlines, each in korvel's layout for readlistingline, and aOut is of no
// use. aValues, which may be null, names the values known so far.
bool readsourceline(std::string_view aLine, const TSourceValues* aValues, TLineRecord* aOut,
                    std::string* aNormal, TParseError* aError, std::uint8_t* aNotes);
