/*
 * Turns an argument vector into a TCliCommand in one pass from the left, and answers questions
 * about the result. cliparse makes each argument a TCliArg, sorts it into operand or option, finds
 * the option's row with findoption and keeps its values under that row's index. clivalue and
 * cliflag read by the same index, so they need the row order of the table that was parsed. The
 * last two functions only build text; nothing here prints or exits.
 */
#include "cli.h"

#ifndef KORVEL_VERSION
#error "KORVEL_VERSION is the project's version, set by the build"
#endif

namespace {

constexpr std::string_view KHELP_LONG = "help";
constexpr std::string_view KVERSION_LONG = "version";
constexpr char KHELP_SHORT = 'h';
constexpr char KVERSION_SHORT = 'V';

TCliArg makearg(const THostChar* aRaw) {
    return {aRaw, hostpathtext(aRaw)};
}

// The rest of an argument after its first aSkip characters, which are ASCII
// and so one unit each in either width.
TCliArg argrest(const TCliArg& aArg, std::size_t aSkip) {
    // The raw pointer still aims into the caller's argument string, which must outlive the result.
    return {aArg.iRaw + aSkip, aArg.iText.substr(aSkip)};
}

void usage(TCliCommand* aCommand, std::string aText) {
    aCommand->iAction = KCLI_USAGE;
    aCommand->iError = std::move(aText);
}

// The row of the table that an option names: by its letter when aLetter is
// not 0, else by its long name. aOptions.size() for none.
std::size_t findoption(std::span<const TCliOption> aOptions, char aLetter, std::string_view aLong) {
    std::size_t at = 0;
    for (const TCliOption& option : aOptions) {
        // An argument such as "--=x" gives an empty long name; without the test for an empty iLong
        // it would match a row that has only a letter.
        if (aLetter != 0 ? option.iShort == aLetter
                         : !option.iLong.empty() && option.iLong == aLong) {
            return at;
        }
        ++at;
    }
    return at;
}

} // namespace

TCliCommand cliparse(std::span<const TCliOption> aOptions, int argc, const THostChar* const* argv) {
    TCliCommand command{KCLI_RUN, {}, std::vector<std::vector<TCliArg>>(aOptions.size()), {}};
    bool optionsend = false;
    for (int i = 1; i < argc; ++i) {
        TCliArg arg = makearg(argv[i]);
        const std::string& text = arg.iText;
        // The length test sends "" and "-" to the operands and ensures that text[1] exists further
        // down.
        if (optionsend || text.size() < 2 || text[0] != '-') {
            command.iOperands.push_back(std::move(arg));
            continue;
        }
        if (text == "--") {
            optionsend = true;
            continue;
        }
        const bool islong = text[1] == '-';
        // The option as a message names it: --name or -x, without a value.
        const std::size_t equals = islong ? text.find('=') : std::string::npos;
        const std::string name = islong ? text.substr(0, equals) : text.substr(0, 2);
        const std::string_view longname = std::string_view(name).substr(islong ? 2 : name.size());
        const char letter = islong ? '\0' : text[1];
        // Tested before the table, so a row with this name or letter is never reached. The name is
        // already cut at '=', so "--help=x" counts as help too.
        if ((islong && longname == KHELP_LONG) || (!islong && letter == KHELP_SHORT)) {
            command.iAction = KCLI_HELP;
            return command;
        }
        if ((islong && longname == KVERSION_LONG) || (!islong && letter == KVERSION_SHORT)) {
            command.iAction = KCLI_VERSION;
            return command;
        }
        const std::size_t row = findoption(aOptions, letter, longname);
        if (row == aOptions.size()) {
            usage(&command, "unknown option '" + name + "'");
            return command;
        }
        const TCliOption& option = aOptions[row];
        // Where the value is attached to the option: after '=' or the letter.
        const std::size_t attached = islong ? equals : 2;
        const bool hasattached = islong ? equals != std::string::npos : text.size() > 2;
        if (option.iKind == KCLI_FLAG) {
            // Letters cannot be bundled: "-vx" reads as -v with the value "x", an error for a
            // flag.
            if (hasattached) {
                usage(&command, "option '" + name + "' takes no value");
                return command;
            }
            command.iOptions[row].push_back({argv[i], {}});
            continue;
        }
        TCliArg value{};
        if (hasattached) {
            // "--out=a" has its '=' at 5, so the value starts at 6; "-oa" starts at 2, and "-o=a"
            // yields "=a".
            value = argrest(arg, attached + (islong ? 1 : 0));
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like: "--out --help" stores "--help" as
            // the value. Advancing i keeps the loop from parsing it again.
            value = makearg(argv[++i]);
        } else {
            usage(&command, "option '" + name + "' needs a value");
            return command;
        }
        if (value.iText.empty() && option.iKind != KCLI_TEXT) {
            usage(&command, "option '" + name + "' has an empty value");
            return command;
        }
        if (option.iKind != KCLI_LIST) {
            command.iOptions[row].clear();
        }
        command.iOptions[row].push_back(std::move(value));
    }
    return command;
}

const TCliArg* clivalue(const TCliCommand& aCommand, std::size_t aIndex) {
    const std::vector<TCliArg>& values = aCommand.iOptions.at(aIndex);
    // The pointer aims into aCommand and holds only while that command lives unchanged.
    return values.empty() ? nullptr : &values.back();
}

bool cliflag(const TCliCommand& aCommand, std::size_t aIndex) {
    return !aCommand.iOptions.at(aIndex).empty();
}

std::string cliversion(std::string_view aProgram) {
    return std::string(aProgram) + " (korvel) " KORVEL_VERSION "\n";
}

std::string cliusagetext(std::string_view aProgram, std::string_view aText) {
    const std::string program(aProgram);
    return program + ": error: " + std::string(aText) + "\nTry '" + program +
           " --help' for more information.\n";
}
