// Tapes: the files on a .tap or .tzx tape, read from a buffer, and the .tap
// that carries one code file.
//
// A .tap is blocks one after the other: a word L, then L bytes (a flag byte,
// the data and a checksum byte, the XOR of the flag and the data). A .tzx is
// "ZXTape!", 0x1A and its revision, then blocks of an id byte and a body whose
// length each kind of block gives its own way; the kinds 0x10, 0x11 and 0x14
// carry what a .tap block carries, every other kind is skipped.
//
// A header is a block of flag 0x00 and 17 data bytes. It is paired with the
// next block that carries data; a data block with no header before it is a
// headerless file, and a header that no data block follows is a file without
// data. A bad checksum, a header whose length is not its data's and a data
// block of a flag other than 0xFF are reported with their file, never a
// reason to drop it. Blocks too short to hold a flag and a checksum carry no
// file.
//
// Only a tape is walked: a file that is neither a .tzx nor a chain of .tap
// blocks that ends exactly at its end is refused at once, and named for what
// it is (filekind.h).
//
// Every byte is read through the bounded reader, and every file reported lies
// inside the tape. A tape that cannot be walked to its end stops the walk with
// a fault that names the offset of the block it stopped at; the files before
// it have been reported by then.
//
// Failure route: results and the walk's fault, never an exception: every
// length is tested before the bounded reader reads, and the source image
// check of each file (checksource) throws nothing.
#pragma once

#include "filekind.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Offsets are unsigned 32-bit: no tape may be larger.
inline constexpr std::uint64_t KMAX_TAPE_SIZE = 0xFFFFFFFFU;

inline constexpr int KTAPE_TAP = 0;
inline constexpr int KTAPE_TZX = 1;

// A standard header's data: type, name, length and two parameters.
inline constexpr std::uint32_t KHEADER_SIZE = 17;
inline constexpr std::uint32_t KHEADER_NAME_SIZE = 10;
inline constexpr std::uint8_t KFLAG_HEADER = 0x00;
inline constexpr std::uint8_t KFLAG_DATA = 0xFF;
inline constexpr std::uint8_t KHEADER_PROGRAM = 0;
inline constexpr std::uint8_t KHEADER_NUMBERS = 1;
inline constexpr std::uint8_t KHEADER_CHARS = 2;
inline constexpr std::uint8_t KHEADER_CODE = 3;
// A program's autostart line of this or more means none; a code file's second
// parameter is this by convention.
inline constexpr std::uint16_t KHEADER_NO_LINE = 32768;

struct TTapeHeader {
    std::uint8_t iType;
    std::uint8_t iName[KHEADER_NAME_SIZE]; // the machine's characters, padded with spaces
    std::uint16_t iLength;                 // of the data, as the header gives it
    std::uint16_t iParam1;                 // code: start address; program: autostart line
    std::uint16_t iParam2;
};

// Checksum verdicts, one bit for each block of a file.
inline constexpr unsigned KSUM_BAD_HEADER = 1;
inline constexpr unsigned KSUM_BAD_DATA = 2;

// How a header and its data block fit, one bit for each misfit: the header's
// length is not the data's, or the data block's flag is not 0xFF. LOAD fails
// on either.
inline constexpr unsigned KFIT_LENGTH = 1;
inline constexpr unsigned KFIT_FLAG = 2;

struct TTapeFile {
    std::uint32_t iIndex;  // 1, 2, ... in tape order
    std::uint32_t iOffset; // first byte of its first block: the header's, when it has one
    bool iHasHeader;
    TTapeHeader iHeader; // when iHasHeader
    bool iHasData;       // false for a header that no data block followed
    // The data block, when iHasData: where it starts, its flag, the data (the
    // bytes between the flag and the checksum) and both checksums.
    std::uint32_t iBlock;
    std::uint8_t iFlag;
    std::uint32_t iData;
    std::uint32_t iLength;
    std::uint8_t iSumStored;
    std::uint8_t iSumComputed;
    unsigned iBadSums; // KSUM_BAD_HEADER, KSUM_BAD_DATA
    unsigned iMisfits; // KFIT_LENGTH, KFIT_FLAG: with a header and data only
    bool iSource;      // the data passes the source image's container check
    // Where the header's 17 bytes stand, when iHasHeader; the id of the data
    // block's kind (0 on a .tap), when iHasData.
    std::uint32_t iHeaderData;
    std::uint8_t iBlockId;
};

// Why a walk stopped before the end of the tape.
inline constexpr int KFAULT_NONE = 0;
inline constexpr int KFAULT_TZX_CUT = 1;      // "ZXTape!" and less than the rest of the header
inline constexpr int KFAULT_TZX_MARK = 2;     // "ZXTape!" not followed by 0x1A
inline constexpr int KFAULT_TZX_REVISION = 3; // a major revision other than 1
inline constexpr int KFAULT_UNKNOWN_ID = 4;   // a block id that no length rule covers
inline constexpr int KFAULT_HEAD_CUT = 5;     // the tape ends inside a block's fixed part
inline constexpr int KFAULT_BODY_CUT = 6;     // a block's length reaches past the end
inline constexpr int KFAULT_NOT_TAPE = 7;     // no .tzx, and no .tap blocks to the end: iFileKind
// Not a fault but a note that the walk goes on after: a select block (0x28)
// whose length word (iNeed) is not the length of its entries (iLeft), which
// the walk follows since they end where a known block begins. libspectrum
// writes the word 3 too large.
inline constexpr int KNOTE_SELECT_LENGTH = 8;

struct TTapeFault {
    int iKind;
    std::uint32_t iOffset; // the block's first byte, or the .tzx header's byte at fault
    bool iHasId;           // a .tzx block, of id iId
    std::uint8_t iId;      // the major revision for KFAULT_TZX_REVISION
    std::uint8_t iMinor;   // the minor revision for KFAULT_TZX_REVISION
    // From the block's first byte on: the bytes its fixed part (KFAULT_HEAD_CUT)
    // or its whole length (KFAULT_BODY_CUT) needs, and those the tape has.
    std::uint64_t iNeed;
    std::uint32_t iLeft;
    // KFAULT_NOT_TAPE: what the file is instead; for KFILE_UNKNOWN, the fault
    // at which its .tap blocks break (KFAULT_NONE when they end at the end
    // but none holds a file, or the file is empty), with iOffset, iNeed and
    // iLeft its own.
    TFileKind iFileKind;
    int iBreak;
};

// Whether a message of the fault names its offset: every fault but a file
// of another kind, or one that no block of breaks.
bool tapefaulthasoffset(const TTapeFault* aFault);

// Told of each note (KNOTE_*) as the walk passes it, when set; tapeopen
// keeps it (and so do tapereplace and tapelike, which open the walk they are
// given). aContext is the walk's iNoteContext.
using TTapeNoteFn = void (*)(void* aContext, const TTapeFault* aNote);

// The walk over one tape. The fields are the walk's own; a caller reads iFormat
// and, after KTAPE_FAULT, iFault.
struct TTape {
    const std::uint8_t* iBuffer;
    std::uint32_t iSize;
    int iFormat;          // KTAPE_TAP or KTAPE_TZX
    std::uint32_t iPos;   // the next block's first byte
    std::uint32_t iFiles; // files reported so far
    // A header waiting for its data block.
    bool iPending;
    std::uint32_t iPendingOffset;
    std::uint32_t iPendingData;
    TTapeHeader iPendingHeader;
    bool iPendingBad;
    TTapeFault iFault; // iKind KFAULT_NONE while the walk can go on
    TTapeNoteFn iNote; // or null
    void* iNoteContext;
};

// Results of tapeopen, tapenext and tapefind.
inline constexpr int KTAPE_FILE = 0;  // a file is described
inline constexpr int KTAPE_END = 1;   // the walk has passed the last block
inline constexpr int KTAPE_FAULT = 2; // the walk stopped at iFault
inline constexpr int KTAPE_NONE = 3;  // tapefind: the tape ends with no such file

// Starts a walk over aSize bytes; a tape that begins "ZXTape!" is a .tzx, a
// chain of blocks to the end a .tap. KTAPE_FILE when the walk can begin, or
// KTAPE_FAULT for a damaged .tzx header or a file that is no tape
// (KFAULT_NOT_TAPE). The buffer must outlive the walk. Every field of aTape
// is set anew but iNote and iNoteContext: a walk begun as TTape{} has none.
int tapeopen(TTape* aTape, const std::uint8_t* aBuffer, std::uint32_t aSize);

// Describes the next file into aFile: KTAPE_FILE, or KTAPE_END or KTAPE_FAULT,
// which every later call returns again.
int tapenext(TTape* aTape, TTapeFile* aFile);

// Which file tapefind looks for.
inline constexpr int KFIND_SOURCE = 0; // the first whose data passes the container check
inline constexpr int KFIND_INDEX = 1;  // the file numbered aIndex
inline constexpr int KFIND_NAME = 2;   // the first with data whose name is aName

struct TTapeWhich {
    int iKind;
    std::uint32_t iIndex;
    std::string_view iName; // as tapenamematches takes it
};

// Walks on to the file asked for: KTAPE_FILE with it in aFile, KTAPE_NONE, or
// KTAPE_FAULT. A file asked for by its number may lack data.
int tapefind(TTape* aTape, const TTapeWhich* aWhich, TTapeFile* aFile);

// The bytes of a file's data, inside the walk's tape.
std::span<const std::uint8_t> tapedata(const TTape* aTape, const TTapeFile* aFile);

// Whether the bytes are a chain of .tap blocks that ends exactly at their
// end, with at least one block that holds a flag and a checksum (so that
// nothing, or a run of zero words, is no tape). Where the chain breaks,
// aBreak (when not null) is the fault that a walk of them stops with.
bool tapchain(std::span<const std::uint8_t> aBytes, TTapeFault* aBreak);

// XOR of the bytes, as a block's checksum is computed over its flag and data.
std::uint8_t tapexor(std::span<const std::uint8_t> aBytes);

// The longest fault text, its terminator included.
inline constexpr std::size_t KMAX_FAULT_TEXT = 256;

// What the fault is, without its offset, for a message.
void tapefaulttext(const TTapeFault* aFault, char* aStr, std::size_t aStrMaxSize);

// A warning of a file's wrong checksum, aWhich one of KSUM_BAD_HEADER and
// KSUM_BAD_DATA, as it follows the tape's name: "offset N: file K: what".
inline constexpr std::size_t KMAX_SUM_TEXT = 128;
void tapesumtext(const TTapeFile* aFile, unsigned aWhich, char* aStr, std::size_t aStrMaxSize);

// A warning of a header that does not fit its data block, aWhich one of
// KFIT_LENGTH and KFIT_FLAG, in the same form, N the data block's offset;
// KMAX_SUM_TEXT holds it too.
void tapefittext(const TTapeFile* aFile, unsigned aWhich, char* aStr, std::size_t aStrMaxSize);

// A name as text: the padding spaces at its end dropped, a backslash, a space
// inside it and every byte outside 0x21 to 0x7E as \xHH (a backslash as \\);
// "" for a name of spaces alone. At most four characters a byte.
inline constexpr std::size_t KMAX_NAME_TEXT = 4 * KHEADER_NAME_SIZE + 1;
void tapenametext(const TTapeHeader* aHeader, char* aStr, std::size_t aStrMaxSize);

// Whether a header's name is aName: its bytes with the padding dropped, or its
// text as tapenametext writes it.
bool tapenamematches(const TTapeHeader* aHeader, std::string_view aName);

// The TYPE and CHECK texts of a file, as the list line below writes them.
inline constexpr std::size_t KMAX_TAPE_TYPE_TEXT = 16;
inline constexpr std::size_t KMAX_TAPE_CHECK_TEXT = sizeof "bad-both,bad-length,bad-flag";
void tapetypetext(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize);
void tapechecktext(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize);
// The START text of a file, as the list line writes it: "-" for none.
inline constexpr std::size_t KMAX_TAPE_START_TEXT = 12;
void tapestarttext(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize);

// One line for each file under a line of column titles, two spaces between
// columns and none at the end:
//   N OFFSET DATA TYPE NAME LENGTH START CHECK IMAGE
// DATA is the data block's offset, which the checksum warnings name, - without
// data; TYPE is program, numbers, chars, code, type-N for other header types,
// or headerless; NAME - without a header; LENGTH the data's bytes, - without
// data; START a code file's start address or a program's autostart line, else
// -; CHECK ok, bad-header, bad-data or bad-both, then bad-length and bad-flag
// for a misfit, joined by commas without spaces (ok only when all is well);
// IMAGE zeb for data that passes the container check, else -. Each column is
// as wide as its widest value, N as 9999, OFFSET and DATA as 99999999, NAME as
// ten characters and LENGTH as 65535; a wider one pushes the rest of its line
// on. Both lines end with a newline.
inline constexpr std::size_t KMAX_LIST_LINE = 160;
void tapelisttitle(char* aStr, std::size_t aStrMaxSize);
void tapelistline(const TTapeFile* aFile, char* aStr, std::size_t aStrMaxSize);

// A .tap of one code file: its header (the name padded with spaces, the
// image's length, aStart, 32768) and the data block of flag 0xFF.
// The data block's length word counts the flag and the checksum too.
inline constexpr std::uint32_t KMAX_WRAP_SIZE = 0xFFFF - 2;
// Both blocks' length words, flags and checksums, and the header's data.
inline constexpr std::uint32_t KWRAP_EXTRA = 2 + 1 + KHEADER_SIZE + 1 + 2 + 1 + 1;

inline constexpr int KWRAP_OK = 0;
inline constexpr int KWRAP_TOO_LARGE = 1;     // more than KMAX_WRAP_SIZE bytes
inline constexpr int KWRAP_PAST_MEMORY = 2;   // aStart + length is past 65536
inline constexpr int KWRAP_NAME_TOO_LONG = 3; // more than KHEADER_NAME_SIZE bytes

// Writes the tape to aTo, which must hold aImage.size() + KWRAP_EXTRA bytes,
// or returns why it cannot without writing anything.
int tapewrap(std::span<const std::uint8_t> aImage, std::string_view aName, std::uint16_t aStart,
             std::span<std::uint8_t> aTo);

// One file of a tape replaced: its data, and in its header the length and,
// where asked, the name and the start (parameter 1). The checksums of both
// blocks are computed anew, the data block keeps its flag, every other byte
// of the tape stays as it is.
struct TTapeChange {
    std::span<const std::uint8_t> iData;
    bool iHasName;
    std::string_view iName; // at most KHEADER_NAME_SIZE bytes, padded with spaces
    bool iHasStart;
    std::uint16_t iStart;
};

inline constexpr int KREPLACE_OK = 0;
inline constexpr int KREPLACE_FAULT = 1;         // the walk stopped at aWalk->iFault
inline constexpr int KREPLACE_NO_FILE = 2;       // the tape holds fewer files
inline constexpr int KREPLACE_NO_DATA = 3;       // a header that no data block follows
inline constexpr int KREPLACE_NO_HEADER = 4;     // a name or start for a headerless file
inline constexpr int KREPLACE_TOO_LARGE = 5;     // more than the block's count or the header holds
inline constexpr int KREPLACE_NAME_TOO_LONG = 6; // more than KHEADER_NAME_SIZE bytes
inline constexpr int KREPLACE_PAST_MEMORY = 7;   // a code file's start + length past 65536

// Writes the tape of aTape with file aIndex changed to aTo, or returns why it
// cannot and leaves aTo as it was. aWalk and aFile are the walk and the file
// as found, for the caller's messages.
int tapereplace(std::span<const std::uint8_t> aTape, std::uint32_t aIndex,
                const TTapeChange* aChange, TTape* aWalk, TTapeFile* aFile,
                std::vector<std::uint8_t>* aTo);

// What wrap --like takes from a tape: its first file that passes the source
// image check, the name of that file's header without the spaces that pad
// it (its first iNameSize bytes), and its load address.
struct TTapeLike {
    TTapeFile iFile;
    std::uint32_t iNameSize;
    std::uint16_t iStart;
};

// tapelike: the file passes but has no header to take them from.
inline constexpr int KTAPE_NO_HEADER = 4;

// Walks the tape aBytes for aLike: KTAPE_FILE, KTAPE_NONE when no file passes,
// KTAPE_FAULT (aWalk's iFault tells) or KTAPE_NO_HEADER (aLike->iFile tells).
int tapelike(std::span<const std::uint8_t> aBytes, TTape* aWalk, TTapeLike* aLike);
