// The command line of korvel's companion programs: one table-driven parser
// for flags, options with a value (given once or repeated), operands and a
// command among the operands, and the texts every program shares (the usage
// error, the version line).
//
// Accepted spellings: --name=VALUE, --name VALUE, -oVALUE, -o VALUE, a flag as
// --name or -f, "--" to end the options, and -h and -V for --help and
// --version. "-" alone is an operand. Options and operands may come in any
// order. The first --help, --version or error, reading from the left, decides.
//
// Failure route: cliparse returns its action; a usage error comes with its
// text in TCliCommand::iError. Nothing here throws but std::bad_alloc.
#pragma once

#include "host.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int KCLI_FLAG = 0;  // takes no value
inline constexpr int KCLI_VALUE = 1; // takes a value that is not empty; the last one given counts
inline constexpr int KCLI_TEXT = 2;  // takes a value that may be empty; the last one given counts
inline constexpr int KCLI_LIST = 3;  // takes a value that is not empty each time; all are kept

struct TCliOption {
    std::string_view iLong; // the name of --name, without the dashes
    int iKind;
    char iShort; // the letter of -x, or 0 for none
};

// An argument or an option's value: as the host gives it, to open a file by,
// and as bytes (UTF-8 on Windows), for comparing and for messages.
struct TCliArg {
    const THostChar* iRaw;
    std::string iText;
};

inline constexpr int KCLI_RUN = 0;
inline constexpr int KCLI_HELP = 1;
inline constexpr int KCLI_VERSION = 2;
inline constexpr int KCLI_USAGE = 3; // a usage error, told in iError

struct TCliCommand {
    int iAction;
    std::string iError;
    // One entry for each row of the option table, in its order: the values
    // given, one empty argument for each time a flag is given.
    std::vector<std::vector<TCliArg>> iOptions;
    std::vector<TCliArg> iOperands;
};

// Parses argv[1] to argv[argc - 1] against aOptions.
TCliCommand cliparse(std::span<const TCliOption> aOptions, int argc, const THostChar* const* argv);

// The last value of option aIndex, or null when it was not given.
const TCliArg* clivalue(const TCliCommand& aCommand, std::size_t aIndex);

// True when flag aIndex was given.
bool cliflag(const TCliCommand& aCommand, std::size_t aIndex);

// "PROGRAM (korvel) VERSION\n", the version line of every program.
std::string cliversion(std::string_view aProgram);

// "PROGRAM: error: TEXT\nTry 'PROGRAM --help' for more information.\n"
std::string cliusagetext(std::string_view aProgram, std::string_view aText);
