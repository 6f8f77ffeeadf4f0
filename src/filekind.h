// The kind of a file, told from its bytes alone, never from its name: the
// tapes, disks, snapshots, recordings and archives that old software comes
// in, so that each reaches the reader that can take it, and a file that no
// reader here takes is named for what it is.
//
// Each kind is recognised by its signature where it has one, by its layout
// where it has none (a .tap is a chain of blocks that ends exactly at the end
// of the file, a .sna a file of a snapshot's size, and so on). The first kind
// that fits wins; a file that fits none is KFILE_UNKNOWN. Nothing outside the
// bytes given is read, and nothing is thrown.
#pragma once

#include <cstdint>
#include <span>

enum TFileKind : std::uint8_t {
    KFILE_UNKNOWN,
    KFILE_TAP,
    KFILE_TZX,
    KFILE_PZX,
    KFILE_TRD,
    KFILE_SCL,
    KFILE_HOBETA,
    KFILE_DSK,
    KFILE_SNA,
    KFILE_Z80,
    KFILE_SZX,
    KFILE_WAV,
    KFILE_CSW,
    KFILE_ZIP,
    KFILE_GZIP,
    KFILE_7Z,
    KFILE_RAR,
    KFILE_XZ,
    KFILE_BZIP2,
    KFILE_TAR,
    KFILE_HDF,
    KFILE_KIND_COUNT
};

// What a kind holds, which decides the way on for a file of it.
enum TFileGroup : std::uint8_t {
    KGROUP_NONE,     // unknown
    KGROUP_TAPE,     // .tap, .tzx, .pzx
    KGROUP_AUDIO,    // a recording of the signal: WAVE, CSW
    KGROUP_DISK,     // .trd, .scl, Hobeta, .dsk, .hdf
    KGROUP_SNAPSHOT, // .sna, .z80, .szx
    KGROUP_ARCHIVE,  // zip, gzip, 7z, RAR, xz, bzip2, tar
};

TFileKind filekind(std::span<const std::uint8_t> aBytes);

// The kind's name for a message, as "a .tzx tape" reads without the article:
// ".tzx tape", "WAVE audio file", "ZIP archive", "unknown".
const char* filekindname(TFileKind aKind);

TFileGroup filekindgroup(TFileKind aKind);

// Offsets in a tape are unsigned 32-bit: no tape may be larger.
inline constexpr std::uint64_t KMAX_TAPE_SIZE = 0xFFFFFFFFU;

// Where a chain of .tap blocks breaks: the block at iOffset needs iNeed bytes
// from its first (its length word, or the word and the bytes it counts), and
// the file has iLeft there.
inline constexpr int KTAP_WHOLE = 0;    // the chain ends at the end
inline constexpr int KTAP_WORD_CUT = 1; // the file ends inside a length word
inline constexpr int KTAP_BODY_CUT = 2; // a block's length runs past the end

struct TTapBreak {
    int iKind;
    std::uint32_t iOffset;
    std::uint64_t iNeed;
    std::uint32_t iLeft;
};

// Whether the bytes, at most KMAX_TAPE_SIZE, are a chain of .tap blocks (a
// word L, then L bytes) that ends exactly at their end, with at least one
// block that holds a flag and a checksum (so that nothing, or a run of zero
// words, is no tape). aBreak, when not null, tells where the chain breaks.
bool tapchain(std::span<const std::uint8_t> aBytes, TTapBreak* aBreak);
