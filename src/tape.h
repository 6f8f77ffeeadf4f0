// Tapes: the files on a .tap or .tzx tape, read from a buffer. The texts of
// a walk are tapetext.h's, the tapes written tapewrite.h's.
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
// blocks that ends exactly at its end (tapchain) is refused at once, and
// named for what it is (filekind.h). No tape may be larger than
// KMAX_TAPE_SIZE.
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

inline constexpr int KTAPE_TAP = 0;
inline constexpr int KTAPE_TZX = 1;

// A block's flag and checksum: fewer bytes carry no file.
inline constexpr std::uint32_t KBLOCK_FRAME = 2;
// libspectrum's writers make a select block's length word 3 too large: its
// entries rule then, even where the word's end happens to read as a block id.
inline constexpr std::uint32_t KLIBSPECTRUM_EXCESS = 3;

// A standard header's data: type, name, length and two parameters.
inline constexpr std::uint32_t KHEADER_SIZE = 17;
inline constexpr std::uint32_t KHEADER_NAME_SIZE = 10;
// A header's block: its flag, its data and its checksum.
inline constexpr std::uint32_t KHEADER_BLOCK = KHEADER_SIZE + KBLOCK_FRAME;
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

// XOR of the bytes, as a block's checksum is computed over its flag and data.
std::uint8_t tapexor(std::span<const std::uint8_t> aBytes);

// A name as text: the padding spaces at its end dropped, a backslash, a space
// inside it and every byte outside 0x21 to 0x7E as \xHH (a backslash as \\);
// "" for a name of spaces alone. At most four characters a byte.
inline constexpr std::size_t KMAX_NAME_TEXT = 4 * KHEADER_NAME_SIZE + 1;
void tapenametext(const TTapeHeader* aHeader, char* aStr, std::size_t aStrMaxSize);

// Whether a header's name is aName: its bytes with the padding dropped, or its
// text as tapenametext writes it.
bool tapenamematches(const TTapeHeader* aHeader, std::string_view aName);

// The name of a .tzx block's kind, or null for an id that no kind has.
const char* tapeblockname(std::uint8_t aId);

// Where the count of a file's data block stands in the tape (the block's
// flag, data and checksum), and its size in bytes, as the walk's format and
// the block's kind give them.
struct TTapeCount {
    std::uint32_t iAt;
    std::uint32_t iSize;
};
TTapeCount tapecount(const TTape* aWalk, const TTapeFile* aFile);
