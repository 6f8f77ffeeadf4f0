// What the encoder's tests share: the encoder and the listing called in
// process, and a writer of canonical images, which hold nothing that their
// listing does not show and so come back from it byte for byte.
#pragma once

#include "encode.h"
#include "encodepass.h"
#include "imagebuilder.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zebtest {

struct TEncodeRun {
    int iResult;
    zeb::Bytes iImage; // when iResult is KENCODE_OK
    TEncoded iEncoded; // its diagnostics and counts
};

TEncodeRun encodetext(std::string_view aText, bool aEdit = false,
                      const zeb::Bytes* aLike = nullptr);

// korvel's listing of an image; empty when the listing does not complete.
std::string listing(const zeb::Bytes& aImage);

// The records of a well-formed image, each in reading order (size byte
// first), with its listing, through the listing's own decoder one record at a
// time.
struct TRecordView {
    zeb::Bytes iBytes;
    std::string iText;
};
std::vector<TRecordView> records(const zeb::Bytes& aImage);

// The machine code of an image: its records assembled by a judge written from
// the image format alone, beside the encoder. False with the reason when the
// image holds what it cannot assemble.
bool assembleimage(const zeb::Bytes& aImage, zeb::Bytes* aCode, std::string* aError);

// The diagnostics of a run, one per line as the program writes them without
// the listing's name: "LINE:COLUMN: warning: TEXT".
std::string messages(const TEncoded& aEncoded);

// A canonical image: every record of a kind and shape that a listing reads
// back as itself, operands and symbols as the encoder chooses them. With
// aPersonal, only what a person's source writes too: comments and text lines
// of printable characters.
zeb::Bytes canonicalimage(std::mt19937& aRandom, bool aPersonal);

// A pass over aText with one-byte ids, or with aLike's table and records,
// its lines kept as text where nothing else holds them.
void beginpass(const std::string& aText, const TEncodeOptions& aOptions,
               const encoding::TLike* aLike, TEncoded* aOut, encoding::TPass* aPass);

} // namespace zebtest
