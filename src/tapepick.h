// Which file of a tape a command of korvel-tape means, and the name that
// extract --all gives each file it writes: the decisions over a tape's files
// that the driver turns into messages.
#pragma once

#include "tape.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Whether aText is digits only, at least one: a file's number.
bool alldigits(std::string_view aText);

// The number of digits aText; one past the largest file count is 0, which no
// file has, as 0 itself, which the callers refuse by its text.
std::uint32_t filenumber(std::string_view aText);

bool allzeros(std::string_view aText);

// The file of the tape whose name is aName, other than file aNot: its
// number, or 0.
std::uint32_t namedfile(std::span<const std::uint8_t> aTape, std::string_view aName,
                        std::uint32_t aNot);

// The file name that --all gives a file: its number, and its name where it
// has one, with every byte but letters, digits, '-' and '_' made '_'; so no
// name from a tape reaches another directory. aPrefix is the same of the
// tape's own file name, for several tapes.
std::string safename(std::string_view aPrefix, const TTapeFile& aFile);

// The last part of a path, without its extension.
std::string_view stem(std::string_view aPath);

// An address: decimal, or hexadecimal after 0x or #, up to 65535.
bool parseaddress(std::string_view aText, std::uint16_t* aAddress);
