// Z80 instruction texts by prefix combination and opcode.
//
// The prefix combination has one bit per prefix byte in front of the opcode:
// 1 ED, 2 CB, 4 FD (IY), 8 DD (IX). Valid are 0, 1, 2, 4, 8, 6 (FD CB) and
// 10 (DD CB). A text holds "%s" wherever the line record supplies an operand.
#pragma once

#include "instrtext.h"

#include <cstddef>

// Copies the text of (prefix, opcode) into out, at most aStrMaxSize - 1
// characters and a terminator (nothing at all for a capacity of 0), with the
// index register written in. An opcode that DD or FD leaves alone gets its
// unprefixed text. Returns 0, or 1 with "Bad prefix combination!" in out for a
// refused combination. The longest text has 14 characters. opcode is 0 to 255.
int instrtostr(unsigned prefix, unsigned opcode, char* out, std::size_t aStrMaxSize);

// The entry of (prefix, opcode), or null for a refused prefix combination.
const TInstrText* instrtext(unsigned prefix, unsigned opcode);
