// Runs a program with arguments and captures what a shell would see of it.
#pragma once

#include <string>
#include <vector>

namespace zeb {

struct TRun {
    std::string iOut;
    std::string iErr;
    int iStatus; // exit status as a shell sees it, 128 + n for signal n
};

// aStdoutPath, when not empty, receives standard output instead of the pipe.
TRun runprogram(const std::vector<std::string>& aArgs, const std::string& aStdoutPath = {});

// A program started with its standard input a pipe that the caller holds
// open (iInput, its write end), its standard output and standard error going
// to /dev/null; for catching a program in the middle of its run.
struct TStarted {
    int iPid;
    int iInput;
};
TStarted startprogram(const std::vector<std::string>& aArgs);

// Closes the input and waits for the program to end; the exit status as
// runprogram gives it.
int waitprogram(const TStarted& aStarted);

// What korvel writes to standard error first, on every run.
inline const std::string KBANNER = "ZEB source listing generator v0.87(beta)(debug) by: Vantro.\n";
// What korvel writes to standard error after the lines of an image it cannot
// list to its end.
inline const std::string KPARSER_ERROR = "\nkorvel: error: parser error!!!\n";

} // namespace zeb
