// The encoder: turns a listing back into a ZEB source image that lists as the
// same text.
//
// Each line becomes one record, read by readlistingline (or readsourceline
// for a person's source) and written by writerecord; a line of no other
// shape is kept as a text record. The image is then listed with the
// listing's own code, record by record, and each record's text checked
// against its line: the line itself, or in edit mode its normal form. A line
// that does not list as itself is kept as a text record, with a warning, and
// the image built again.
//
// What a listing does not show, and the choice that reproduces it; each is
// made in one place, named on the right:
//
//   terminator byte 0x00 or 0x80             0x00                   encode
//   id width W                               1, unless more than    encode,
//                                            255 symbols or a       recordwrite
//                                            binary id ask for 2
//   table order, unused entries, bytes 6-7,  entries in order of    recordwrite
//   bit 7, what follows a space in a name    first use, padded
//                                            with spaces, 6-7 zero
//   "!!MissingSymbol!!"; two entries that    one entry of six       recordwrite
//   clean to one name                        spaces; one id a name
//   id 0 or a symbol named $                 id 0                   listingline
//   the 1792 (prefix, opcode) pairs as 1148  the unprefixed pair,   instrmatch
//   texts                                    the lowest opcode,
//                                            DD CB register field 6
//   kind 4 or 6 for one operand              6 for a 16-bit         instrmatch,
//                                            operand, else 4        listingline
//   an operand read but not shown            a stored 0, warned     listingline
//   #0d: a character, a number, a string     a hexadecimal number   listingline
//   'A': a character or a one-byte string    a character            listingline
//   the quote of a string that does not      '                      listingline
//   end in a quoted run
//   list items grouped differently           merged greedily into   listingline
//                                            strings of 17 bytes
//   a list or displacement cut at 67         the cut item           listingline
//   characters                               completed, warned
//   a newline inside a comment or a text     one record a line      encode
//
// With the original image at hand (iLike), its symbol table, id width and
// terminator are kept, new names appended, and the record of every line that
// lists as one of its records is that record's bytes. A line that asks for
// two-byte ids the table lacks starts the lines over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TEncodeOptions {
    bool iEdit;                          // a person's source, read by readsourceline
    std::span<const std::uint8_t> iLike; // an image to take bytes from; empty for none
};

inline constexpr int KDIAG_ERROR = 0;
inline constexpr int KDIAG_WARNING = 1;

struct TDiagnostic {
    int iSeverity;
    std::uint32_t iLine;   // from 1; 0 for the listing as a whole
    std::uint32_t iColumn; // from 1, tab stops every 8 columns
    std::string iText;
};

struct TFreeBlock {
    void operator()(std::uint8_t* aBlock) const { std::free(aBlock); }
};

// The image built, in a block of its own.
struct TImageBytes {
    std::unique_ptr<std::uint8_t, TFreeBlock> iBlock;
    std::size_t iOffset;
    std::size_t iSize;

    std::span<const std::uint8_t> bytes() const { return {iBlock.get() + iOffset, iSize}; }
};

struct TEncoded {
    std::vector<TDiagnostic> iDiagnostics; // in the order of the lines
    std::uint32_t iLines;                  // lines read
    std::uint32_t iLossy;                  // lines that showed less than their record holds
    std::uint32_t iKeptAsText;             // lines written as text records
    std::uint32_t iReused;                 // records taken whole from the image of iLike
    std::uint32_t iErrors;
    std::uint32_t iWarnings;
    TImageBytes iImage; // when the result is KENCODE_OK
    // Edit mode: the text the image was checked against, every line's normal
    // form (the line as korvel lists it) with its newline.
    std::string iNormal;
};

// Results of encodelisting.
inline constexpr int KENCODE_OK = 0;
inline constexpr int KENCODE_ERRORS = 1;    // the listing has errors: no image
inline constexpr int KENCODE_BAD_LIKE = 2;  // the image of iLike is no well-formed container
inline constexpr int KENCODE_TOO_LARGE = 3; // the image would outgrow 4 GiB - 1 bytes

// Encodes the listing aListing (its lines ended by newlines) into aOut.
// Throws std::bad_alloc when memory runs out.
int encodelisting(std::span<const char> aListing, const TEncodeOptions& aOptions, TEncoded* aOut);

// The counts of a run in one line, as the programs and the page show them:
// "N lines, N lossy, N kept as text[, N records reused]; N errors, N
// warnings", the records reused where an image was at hand (aLike).
std::string encodesummary(const TEncoded& aEncoded, bool aLike);

// One message as "LISTING:LINE:COLUMN: error: TEXT" (or "warning:"), without
// LINE:COLUMN: for the listing as a whole; no newline.
std::string encodemessage(std::string_view aListing, const TDiagnostic& aDiagnostic);
