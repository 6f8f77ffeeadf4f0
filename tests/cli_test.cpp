// The option parser of the companion programs, over a table of command lines.
#include "cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr TCliOption KOPTIONS[] = {
    {"output", KCLI_VALUE, 'o'},
    {"name", KCLI_TEXT, 0},
    {"include", KCLI_LIST, 'I'},
    {"edit", KCLI_FLAG, 0},
};

// What the parser made of a command line, as one text: the values of each
// option given, the number of times a flag was given, then the operands.
std::string render(const TCliCommand& aCommand) {
    if (aCommand.iAction == KCLI_HELP) {
        return "help";
    }
    if (aCommand.iAction == KCLI_VERSION) {
        return "version";
    }
    if (aCommand.iAction == KCLI_USAGE) {
        return "error: " + aCommand.iError;
    }
    std::string out;
    for (std::size_t i = 0; i < std::size(KOPTIONS); ++i) {
        if (aCommand.iOptions[i].empty()) {
            continue;
        }
        out += std::string(KOPTIONS[i].iLong) + "=";
        if (KOPTIONS[i].iKind == KCLI_FLAG) {
            out += std::to_string(aCommand.iOptions[i].size());
        }
        for (std::size_t v = 0; KOPTIONS[i].iKind != KCLI_FLAG && v < aCommand.iOptions[i].size();
             ++v) {
            out += (v != 0 ? "," : "") + aCommand.iOptions[i][v].iText;
        }
        out += " ";
    }
    out += "|";
    for (const TCliArg& operand : aCommand.iOperands) {
        out += " " + operand.iText;
    }
    return out;
}

TCliCommand parse(const std::vector<std::string>& aArgs) {
    std::vector<const char*> argv{"prog"};
    for (const std::string& each : aArgs) {
        argv.push_back(each.c_str());
    }
    return cliparse(KOPTIONS, static_cast<int>(argv.size()), argv.data());
}

TEST(Cli, CommandLines) {
    struct {
        std::vector<std::string> args;
        std::string parsed;
    } const rows[] = {
        {{}, "|"},
        {{"a", "-", "b"}, "| a - b"},
        // Every spelling of a value.
        {{"-o", "x", "a"}, "output=x | a"},
        {{"-ox", "a"}, "output=x | a"},
        {{"--output", "x", "a"}, "output=x | a"},
        {{"--output=x", "a"}, "output=x | a"},
        {{"--output=a=b"}, "output=a=b |"},
        // A value may look like an option or be "-".
        {{"-o", "-x"}, "output=-x |"},
        {{"--output", "--"}, "output=-- |"},
        {{"-o", "-"}, "output=- |"},
        // Options and operands in any order; the last value of an option counts.
        {{"a", "-o", "x", "b", "--output=y"}, "output=y | a b"},
        // A repeated list option keeps every value; a flag counts.
        {{"-Ia", "--include", "b", "-I", "c", "--edit", "--edit"}, "include=a,b,c edit=2 |"},
        // "--" ends the options.
        {{"--", "-o", "--edit", "--help"}, "| -o --edit --help"},
        {{"-o", "x", "--", "--"}, "output=x | --"},
        // An empty value where one is allowed.
        {{"--name", ""}, "name= |"},
        {{"--name="}, "name= |"},
        // Empty values are refused whatever the spelling.
        {{"--output=", "a", "b"}, "error: option '--output' has an empty value"},
        {{"--output", "", "a"}, "error: option '--output' has an empty value"},
        {{"-o", ""}, "error: option '-o' has an empty value"},
        {{"--include="}, "error: option '--include' has an empty value"},
        // A value missing at the end.
        {{"a", "-o"}, "error: option '-o' needs a value"},
        {{"--output"}, "error: option '--output' needs a value"},
        {{"--name"}, "error: option '--name' needs a value"},
        // Unknown options and values given to a flag.
        {{"-x"}, "error: unknown option '-x'"},
        {{"--bogus=1", "a"}, "error: unknown option '--bogus'"},
        {{"--out", "x"}, "error: unknown option '--out'"},
        {{"---output"}, "error: unknown option '---output'"},
        {{"--edit=yes"}, "error: option '--edit' takes no value"},
        // Help and version, long and short; the first of them or of an error
        // decides.
        {{"--help"}, "help"},
        {{"a", "-h"}, "help"},
        {{"--version"}, "version"},
        {{"-V", "--help"}, "version"},
        {{"-o", "x", "--help", "--bogus"}, "help"},
        {{"--bogus", "--help"}, "error: unknown option '--bogus'"},
        {{"-o", "--help"}, "output=--help |"},
    };
    for (const auto& row : rows) {
        std::string shown;
        for (const std::string& arg : row.args) {
            shown += " [" + arg + "]";
        }
        EXPECT_EQ(render(parse(row.args)), row.parsed) << shown;
    }
}

TEST(Cli, ValuesKeepTheHostsFormOfTheArgument) {
    // The raw pointer of an attached value points into the argument itself,
    // so that a file is opened by the path as the host gave it.
    const char* argv[] = {"prog", "--output=out.zeb", "-oother", "in"};
    const TCliCommand parsed = cliparse(KOPTIONS, 4, argv);
    ASSERT_EQ(parsed.iAction, KCLI_RUN);
    ASSERT_NE(clivalue(parsed, 0), nullptr);
    EXPECT_EQ(clivalue(parsed, 0)->iRaw, argv[2] + 2);
    EXPECT_EQ(parsed.iOperands.at(0).iRaw, argv[3]);
    EXPECT_EQ(clivalue(parsed, 1), nullptr);
    EXPECT_FALSE(cliflag(parsed, 3));
}

TEST(Cli, SharedTexts) {
    EXPECT_EQ(cliversion("korvel-find"), "korvel-find (korvel) " KORVEL_VERSION "\n");
    EXPECT_EQ(cliusagetext("korvel-find", "no pattern"),
              "korvel-find: error: no pattern\nTry 'korvel-find --help' for more information.\n");
}

} // namespace
