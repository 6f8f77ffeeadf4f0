// Locators: one text that names a source image exactly, through every
// container it sits in, and reads back into the same steps.
//
//   locator := path step*
//   step    := "!" name             an archive's entry, by its path inside it
//            | "#" number           a tape's or disk's file, numbered from 1
//            | "#" name             a disk's file by its name
//            | "@0x" hex "+" number carved: the offset (or memory address) of
//                                   the image's first byte, and its length
//
// In the path and in names, "%" followed by two hexadecimal digits stands for
// that byte. Written locators escape "!", "#", "@" and "%" themselves, bytes
// below 0x20, 0x7F, and bytes from 0x80 up that are not well-formed UTF-8, so
// that a locator is always valid UTF-8 text without tabs or newlines; a name of
// digits alone has its first digit escaped, so that it never reads as a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char KLOC_ENTRY = '!';
inline constexpr char KLOC_FILE = '#';
inline constexpr char KLOC_CARVE = '@';
inline constexpr char KLOC_ESCAPE = '%';

inline constexpr int KSTEP_ENTRY = 0; // "!" name
inline constexpr int KSTEP_INDEX = 1; // "#" number
inline constexpr int KSTEP_NAME = 2;  // "#" name
inline constexpr int KSTEP_CARVE = 3; // "@0x" offset "+" length

struct TLocStep {
    int iKind;
    std::string iName;     // KSTEP_ENTRY, KSTEP_NAME: the bytes, unescaped
    std::uint32_t iIndex;  // KSTEP_INDEX
    std::uint32_t iOffset; // KSTEP_CARVE
    std::uint32_t iLength; // KSTEP_CARVE
};

struct TLocator {
    std::string iPath; // the file, unescaped
    std::vector<TLocStep> iSteps;
};

// Appends aName to aOut, escaped as above.
void locescape(std::string_view aName, std::string* aOut);

// Appends one step to aOut.
void locstep(const TLocStep& aStep, std::string* aOut);

// The whole locator as text.
std::string locformat(const TLocator& aLocator);

// Results of locparse.
inline constexpr int KLOC_OK = 0;
inline constexpr int KLOC_EMPTY_PATH = 1; // nothing before the first step
inline constexpr int KLOC_BAD_ESCAPE = 2; // "%" not followed by two hexadecimal digits
inline constexpr int KLOC_EMPTY_NAME = 3; // "!" or "#" with nothing after it
inline constexpr int KLOC_BAD_NUMBER = 4; // "#0", or a number past 32 bits
inline constexpr int KLOC_BAD_CARVE = 5;  // "@" not followed by 0xHEX+NUMBER
inline constexpr int KLOC_BAD_LENGTH = 6; // a carved length of 0, or past 32 bits in all

// Reads aText into aLocator; on failure *aColumn is the 1-based column of the
// character at fault.
int locparse(std::string_view aText, TLocator* aLocator, std::size_t* aColumn);

// Whether two locators name the same steps.
bool locequal(const TLocator& aOne, const TLocator& aOther);

// What a locparse result means, for a message.
const char* locerrortext(int aResult);
