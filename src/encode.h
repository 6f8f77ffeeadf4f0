// The encoder: turns a listing back into a ZEB source image that lists as the
// same text.
//
// Failure route: results, with the listing's errors as diagnostics; only
// memory running out throws (std::bad_alloc), and whatever a pass holds is
// owned, so that nothing leaks then.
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
//   id 0 or a symbol named $                 id 0                   listingread
//   the 1792 (prefix, opcode) pairs as 1148  the unprefixed pair,   instrmatch
//   texts                                    the lowest opcode,
//                                            DD CB register field 6
//   kind 4 or 6 for one operand              6 for a 16-bit         instrmatch,
//                                            operand, else 4        listingread
//   an operand read but not shown            a stored 0, warned     listingread
//   #0d: a character, a number, a string     a hexadecimal number   exprread
//   'A': a character or a one-byte string    a character            exprread
//   the quote of a string that does not      '                      exprread
//   end in a quoted run
//   db items grouped differently             merged greedily into   exprread
//                                            strings of 17 bytes
//   the items of dw, ds, org and equ         each item its own:     exprread
//                                            #e8 a number, never
//                                            merged into a string
//   a list or displacement cut at 67         the cut item           listingread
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

// The errors after which a run stops reading, unless told otherwise.
inline constexpr std::uint32_t KMAX_ERRORS = 100;

struct TEncodeOptions {
    bool iEdit;                          // a person's source, read by readsourceline
    std::span<const std::uint8_t> iLike; // an image to take bytes from
    bool iHasLike = false; // iLike was given, even empty; a non-empty iLike counts as given
    bool iExplain = false; // notes on what --like reused and what it encoded anew, and why
    std::uint32_t iMaxErrors = KMAX_ERRORS; // 0 for no limit
};

inline constexpr int KDIAG_ERROR = 0;
inline constexpr int KDIAG_WARNING = 1;
inline constexpr int KDIAG_NOTE = 2; // iExplain's notes, counted in neither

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
    // Lines kept as text that a person's source would read as an instruction,
    // a directive or a label: what --edit is for.
    std::uint32_t iSourceLike;
    TImageBytes iImage; // when the result is KENCODE_OK
    // The text the image was checked against, where it is not the listing as
    // given: in edit mode every line's normal form (the line as korvel lists
    // it) with its newline; with --like the listing with the person's changes
    // in korvel's layout; a listing of CR LF lines without its CRs. Empty
    // where the listing itself was.
    std::string iNormal;
};

// Results of encodelisting.
inline constexpr int KENCODE_OK = 0;
inline constexpr int KENCODE_ERRORS = 1;    // the listing has errors: no image
inline constexpr int KENCODE_BAD_LIKE = 2;  // the image of iLike is no well-formed container
inline constexpr int KENCODE_TOO_LARGE = 3; // the image would outgrow 4 GiB - 1 bytes

// Encodes the listing aListing (its lines ended by newlines) into aOut.
// Throws std::bad_alloc when memory runs out.
//
// With an image of iLike and without iEdit, a line that lists as one of the
// image's records keeps that record's bytes; any other line is a person's
// change, read in korvel's layout or, where that would only keep it as text,
// as a person's source.
int encodelisting(std::span<const char> aListing, const TEncodeOptions& aOptions, TEncoded* aOut);

// The counts of a run as its closing summary gives them: "12 lines, 0 lossy,
// 1 kept as text[, 3 records reused]; 1 error, 2 warnings".
std::string encodesummary(const TEncoded& aEncoded, bool aLike);

// The line that follows the summary when lines were kept as text that --edit
// would read as a person's source; empty when none were.
std::string encodehint(const TEncoded& aEncoded);

// One message as "LISTING:LINE:COLUMN: error: TEXT" (or "warning:", "note:"),
// without LINE:COLUMN: for the listing as a whole; no newline.
std::string encodemessage(std::string_view aListing, const TDiagnostic& aDiagnostic);
