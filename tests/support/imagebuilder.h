// Builds ZEB source images from symbol names and line records, so that tests,
// examples, the fuzz corpus and the benchmarks state images as records.
//
// Everything here is in reading order: a record starts with its header byte,
// an expression with its head byte. buildimage stores the records from the end
// of the image down, as the assembler does.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> aParts);

// One operand: its type (0 to 7) and its bytes. Strings carry their length in
// the head byte, so they are whole expressions (estr, edqstr) instead.
struct TOperand {
    int iType;
    Bytes iBytes;
};

TOperand ochar(std::uint8_t c);                    // type 0
TOperand osym(std::uint16_t aId, int aIdSize = 1); // type 1
TOperand odec(std::uint16_t aValue);               // type 2
TOperand ohex(std::uint16_t aValue);               // type 3

Bytes expr(const TOperand& aOperand);
// aUnary is one of > - <.
Bytes expr(char aUnary, const TOperand& aOperand);
// aOperator is one of + - * / & ! @; the right operand is of type 0 to 3.
Bytes expr(const TOperand& aLeft, char aOperator, const TOperand& aRight);
Bytes estr(std::string_view aText);   // type 4, apostrophes
Bytes edqstr(std::string_view aText); // type 6, double quotes

// Record bodies, from the kind byte on.
Bytes kinstr(unsigned aPrefix, std::uint8_t aOpcode);                       // kind 0
Bytes kinstr(unsigned aPrefix, std::uint8_t aOpcode, const Bytes& aExpr);   // kind 4
Bytes kindexed(unsigned aPrefix, std::uint8_t aOpcode, const Bytes& aDisp); // kind 8
Bytes kindexed(unsigned aPrefix, std::uint8_t aOpcode, const Bytes& aDisp,
               const Bytes& aValue); // kind 12
// Kinds 1 (ent) and 3 (ext).
Bytes ksymbols(int aKind, const std::vector<std::uint16_t>& aIds, int aIdSize = 1);
// Kinds 5 (db), 7 (dw), 9 (org), 11 (ds) and 13 (equ).
Bytes klist(int aKind, const std::vector<Bytes>& aItems);
Bytes kend();                        // kind 15, P 0
Bytes kblank();                      // kind 14, P 15: a line with no instruction
Bytes ktext(std::string_view aText); // kind 15, P 15: text written as it stands

inline constexpr int KNO_LABEL = -1;

// A whole record: header, label id when aLabel is not KNO_LABEL, body, comment.
Bytes record(const Bytes& aBody, int aLabel = KNO_LABEL, std::string_view aComment = {},
             int aIdSize = 1);

// A symbol name of up to six characters is padded with spaces and two zero
// bytes; a text of exactly eight bytes is taken as the raw entry.
Bytes buildimage(int aIdSize, const std::vector<std::string>& aSymbols,
                 const std::vector<Bytes>& aRecords);

} // namespace zeb
