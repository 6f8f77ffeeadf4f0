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

} // namespace zeb
