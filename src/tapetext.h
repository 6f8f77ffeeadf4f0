// The texts of a tape's walk for messages and lists: what a fault or a note
// says, a wrong checksum's warning, a file's TYPE, START and CHECK, and the
// list line of each file.
//
// Failure route: none; every writer writes within the room it is given and
// cuts its text there.
#pragma once

#include "tape.h"

#include <cstddef>

// Whether a message of the fault names its offset: every fault but a file
// of another kind, or one that no block of breaks.
bool tapefaulthasoffset(const TTapeFault* aFault);

// The longest fault text, its terminator included.
inline constexpr std::size_t KMAX_FAULT_TEXT = 256;

// What the fault is, without its offset, for a message.
void tapefaulttext(const TTapeFault* aFault, char* aStr, std::size_t aStrMaxSize);

// A warning of a file's wrong checksum, aWhich one of KSUM_BAD_HEADER and
// KSUM_BAD_DATA, as it follows the tape's name: "offset N: file K: what".
inline constexpr std::size_t KMAX_SUM_TEXT = 128;
void tapesumtext(const TTapeFile* aFile, unsigned aWhich, char* aStr, std::size_t aStrMaxSize);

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
