// korvel-tape: lists the files on a .tap or .tzx tape, takes the data of one
// out, and wraps a source image in a .tap that the machine loads.
//
// The driver parses the command line, loads the files whole, and turns what
// the tape module finds into output, messages and the exit status.
#include "cli.h"
#include "host.h"
#include "image.h"
#include "outfile.h"
#include "tape.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int KEXIT_OK = 0;
constexpr int KEXIT_TAPE = 1;  // a damaged tape, no such file, an image no tape block holds
constexpr int KEXIT_USAGE = 2; // the command line, or reading or writing a file

constexpr char KHELP[] =
    "Usage: korvel-tape list TAPE\n"
    "       korvel-tape extract TAPE [N | NAME] [-o OUT]\n"
    "       korvel-tape wrap IMAGE --name NAME --start ADDRESS [-o OUT]\n"
    "       korvel-tape wrap IMAGE --like TAPE [-o OUT]\n"
    "Lists the files on a .tap or .tzx tape, takes one file's data out, and wraps\n"
    "a ZEB source image in a .tap that LOAD \"\" CODE reads.\n"
    "\n"
    "  list     one line for each file: N, OFFSET, TYPE, NAME, LENGTH, START,\n"
    "           CHECK (the checksums) and IMAGE, zeb where the data passes the\n"
    "           source image check\n"
    "  extract  the data of file N (as list counts), of the first file named\n"
    "           NAME, or else of the first file that passes the check\n"
    "  wrap     a .tap of a code header and IMAGE as its data\n"
    "\n"
    "  -o, --output=OUT     write OUT instead of standard output (- for standard\n"
    "                       output, which must not be a terminal)\n"
    "      --name=NAME      the header's name, at most 10 bytes\n"
    "      --start=ADDRESS  the load address, decimal or hexadecimal after 0x or #\n"
    "      --like=TAPE      the name and load address of the first source image\n"
    "                       on TAPE; --name and --start take precedence\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 the tape is damaged or holds no such file, or the\n"
    "image does not fit on a tape; 2 a wrong command line, or a file that cannot\n"
    "be read or written.\n";

constexpr std::string_view KPROGRAM = "korvel-tape";

using TArg = TCliArg;

void message(const std::string& aText) {
    (void)std::fprintf(stderr, "korvel-tape: %s\n", aText.c_str());
}

int usage(const std::string& aText) {
    (void)std::fputs(cliusagetext(KPROGRAM, aText).c_str(), stderr);
    return KEXIT_USAGE;
}

// "error: PATH: offset N: TEXT"
std::string at(const TArg& aPath, std::uint32_t aOffset) {
    return aPath.iText + ": offset " + std::to_string(aOffset) + ": ";
}

int faulted(const TArg& aTape, const TTape* aWalk) {
    char text[KMAX_FAULT_TEXT];
    tapefaulttext(&aWalk->iFault, text, sizeof text);
    const bool placed = tapefaulthasoffset(&aWalk->iFault);
    message("error: " + (placed ? at(aTape, aWalk->iFault.iOffset) : aTape.iText + ": ") + text);
    return KEXIT_TAPE;
}

// What each way that reading a file fails says before the system's reason.
struct TLoadFailure {
    int iInput;
    const char* iText;
};
constexpr TLoadFailure KLOAD_FAILURES[] = {
    {KINPUT_NOT_FOUND, "cannot open it"}, {KINPUT_PERMISSION, "cannot open it"},
    {KINPUT_OPEN, "cannot open it"},      {KINPUT_DIRECTORY, "cannot read it"},
    {KINPUT_READ, "cannot read it"},      {KINPUT_NO_MEMORY, "not enough memory to read it"},
    {KINPUT_TOO_LARGE, "cannot read it"},
};

// Loads the whole file into aBytes; false after its message.
bool loadfile(const TArg& aPath, TInput* aBytes) {
    const int loaded = hostload(aPath.iRaw, KMAX_TAPE_SIZE, aBytes);
    if (loaded == KINPUT_OK) {
        return true;
    }
    const char* what = "cannot read it";
    for (const TLoadFailure& failure : KLOAD_FAILURES) {
        what = failure.iInput == loaded ? failure.iText : what;
    }
    message("error: " + aPath.iText + ": " + what + ": " + hostreason(aBytes->iErrno) +
            (loaded == KINPUT_TOO_LARGE ? " (over 4 GiB - 1 bytes)" : ""));
    return false;
}

std::span<const std::uint8_t> bytesof(const TInput& aInput) {
    return {aInput.iData.get(), aInput.iSize};
}

std::uint32_t size32(std::span<const std::uint8_t> aBytes) {
    return static_cast<std::uint32_t>(aBytes.size());
}

// Where extract and wrap write: a file, or standard output when aOutput is
// null or -.
bool tostdout(const TArg* aOutput) {
    return aOutput == nullptr || aOutput->iText == "-";
}

int flushstdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        message(std::string("error: standard output: cannot write it: ") + hostreason(errno));
        return KEXIT_USAGE;
    }
    return KEXIT_OK;
}

int outfailed(const TArg& aOutput, int aResult, const TOutFile& aOut) {
    message("error: " + aOutput.iText + ": " + outfailuretext(aResult) + ": " +
            hostreason(aOut.iErrno));
    return KEXIT_USAGE;
}

// Makes the new file of -o before any input is read, so that an output that
// cannot be written fails at once and a signal during the run finds the new
// file to remove. True for standard output.
bool beginout(const TArg* aOutput, TOutFile* aOut) {
    if (tostdout(aOutput)) {
        return true;
    }
    const int begun = outbegin(aOutput->iRaw, aOut);
    return begun == KOUT_OK || outfailed(*aOutput, begun, *aOut) == KEXIT_OK;
}

int writeout(const TArg* aOutput, TOutFile* aOut, std::span<const std::uint8_t> aBytes) {
    if (tostdout(aOutput)) {
        (void)std::fwrite(aBytes.data(), 1, aBytes.size(), stdout);
        return flushstdout();
    }
    int written = outwrite(aOut, aBytes);
    if (written == KOUT_OK) {
        written = outcommit(aOut);
    }
    return written == KOUT_OK ? KEXIT_OK : outfailed(*aOutput, written, *aOut);
}

int list(const TArg& aPath) {
    TInput input{};
    if (!loadfile(aPath, &input)) {
        return KEXIT_USAGE;
    }
    const std::span<const std::uint8_t> bytes = bytesof(input);
    TTape tape{};
    int result = tapeopen(&tape, bytes.data(), size32(bytes));
    if (result == KTAPE_FAULT && tape.iFault.iKind == KFAULT_NOT_TAPE) {
        return faulted(aPath, &tape);
    }
    char line[KMAX_LIST_LINE];
    tapelisttitle(line, sizeof line);
    (void)std::fputs(line, stdout);
    TTapeFile file{};
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        tapelistline(&file, line, sizeof line);
        (void)std::fputs(line, stdout);
    }
    // The list reaches standard output before the message of a fault.
    const int written = flushstdout();
    if (written != KEXIT_OK) {
        return written;
    }
    return result == KTAPE_FAULT ? faulted(aPath, &tape) : KEXIT_OK;
}

bool alldigits(std::string_view aText) {
    return !aText.empty() && aText.find_first_not_of("0123456789") == std::string_view::npos;
}

int extract(const TArg& aPath, const TArg* aWhich, const TArg* aOutput) {
    TTapeWhich which{KFIND_SOURCE, 0, {}};
    if (aWhich != nullptr && alldigits(aWhich->iText)) {
        // A number past the largest file count stands for no file at all.
        std::uint64_t index = 0;
        for (const char digit : aWhich->iText) {
            index = index * 10 + static_cast<std::uint64_t>(digit - '0');
            if (index > KMAX_TAPE_SIZE) {
                index = 0;
                break;
            }
        }
        if (index == 0 && aWhich->iText.find_first_not_of('0') == std::string::npos) {
            return usage("file numbers count from 1, as list shows them");
        }
        which = {KFIND_INDEX, static_cast<std::uint32_t>(index), {}};
    } else if (aWhich != nullptr) {
        which = {KFIND_NAME, 0, aWhich->iText};
    }
    TOutFile out;
    if (!beginout(aOutput, &out)) {
        return KEXIT_USAGE;
    }
    TInput input{};
    if (!loadfile(aPath, &input)) {
        return KEXIT_USAGE;
    }
    const std::span<const std::uint8_t> bytes = bytesof(input);
    TTape tape{};
    TTapeFile file{};
    int found = tapeopen(&tape, bytes.data(), size32(bytes));
    if (found == KTAPE_FILE) {
        found = tapefind(&tape, &which, &file);
    }
    if (found == KTAPE_FAULT) {
        return faulted(aPath, &tape);
    }
    if (found == KTAPE_NONE) {
        const std::string asked = aWhich != nullptr ? aWhich->iText : std::string();
        const std::string files =
            " (it holds " + std::to_string(tape.iFiles) + (tape.iFiles == 1 ? " file)" : " files)");
        message("error: " + aPath.iText + ": " +
                (which.iKind == KFIND_SOURCE  ? "no file passes the source image check" + files
                 : which.iKind == KFIND_INDEX ? "no file " + asked + files
                                              : "no file named " + asked + " with data"));
        return KEXIT_TAPE;
    }
    const std::string what = "file " + std::to_string(file.iIndex) + ": ";
    if (!file.iHasData) {
        message("error: " + at(aPath, file.iOffset) + what + "a header that no data block follows");
        return KEXIT_TAPE;
    }
    if ((file.iBadSums & KSUM_BAD_HEADER) != 0) {
        message("warning: " + at(aPath, file.iOffset) + what + "the header's checksum is wrong");
    }
    if ((file.iBadSums & KSUM_BAD_DATA) != 0) {
        char sums[64];
        (void)std::snprintf(sums, sizeof sums,
                            "the data block's checksum is 0x%02X, its bytes give 0x%02X",
                            unsigned{file.iSumStored}, unsigned{file.iSumComputed});
        message("warning: " + at(aPath, file.iBlock) + what + sums);
    }
    return writeout(aOutput, &out, tapedata(&tape, &file));
}

// An address: decimal, or hexadecimal after 0x or #, up to 65535.
bool parseaddress(std::string_view aText, std::uint16_t* aAddress) {
    unsigned base = 10;
    if (aText.starts_with("0x") || aText.starts_with("0X")) {
        aText.remove_prefix(2);
        base = 16;
    } else if (aText.starts_with("#")) {
        aText.remove_prefix(1);
        base = 16;
    }
    constexpr std::string_view KDIGITS = "0123456789abcdef";
    std::uint32_t value = 0;
    for (const char c : aText) {
        const char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
        const std::size_t digit = KDIGITS.find(lower);
        if (digit >= base) {
            return false;
        }
        value = value * base + static_cast<std::uint32_t>(digit);
        if (value > 0xFFFF) {
            return false;
        }
    }
    *aAddress = static_cast<std::uint16_t>(value);
    return !aText.empty();
}

struct TWrapOptions {
    const TArg* iName;
    const TArg* iStart;
    const TArg* iLike;
    const TArg* iOutput;
};

int wrap(const TArg& aImage, const TWrapOptions& aOptions) {
    if (aOptions.iLike == nullptr && (aOptions.iName == nullptr || aOptions.iStart == nullptr)) {
        return usage("wrap needs --name and --start, or --like");
    }
    std::uint16_t start = 0;
    if (aOptions.iStart != nullptr && !parseaddress(aOptions.iStart->iText, &start)) {
        return usage("--start takes an address from 0 to 65535, decimal or hexadecimal after 0x "
                     "or #, not '" +
                     aOptions.iStart->iText + "'");
    }
    std::string name;
    if (aOptions.iName != nullptr) {
        name = aOptions.iName->iText;
        if (name.size() > KHEADER_NAME_SIZE) {
            return usage("--name takes at most 10 bytes, not '" + name + "'");
        }
    }
    TOutFile out;
    if (!beginout(aOptions.iOutput, &out)) {
        return KEXIT_USAGE;
    }
    if (aOptions.iLike != nullptr) {
        TInput input{};
        if (!loadfile(*aOptions.iLike, &input)) {
            return KEXIT_USAGE;
        }
        TTape walk{};
        TTapeLike taken{};
        const int found = tapelike(bytesof(input), &walk, &taken);
        if (found == KTAPE_FAULT) {
            return faulted(*aOptions.iLike, &walk);
        }
        if (found == KTAPE_NONE) {
            message("error: " + aOptions.iLike->iText + ": no file passes the source image check");
            return KEXIT_TAPE;
        }
        if (found == KTAPE_NO_HEADER) {
            message("error: " + at(*aOptions.iLike, taken.iFile.iOffset) + "file " +
                    std::to_string(taken.iFile.iIndex) + ", the first source image, has no header");
            return KEXIT_TAPE;
        }
        if (aOptions.iName == nullptr) {
            name.assign(reinterpret_cast<const char*>(taken.iFile.iHeader.iName), taken.iNameSize);
        }
        if (aOptions.iStart == nullptr) {
            start = taken.iStart;
        }
    }
    TInput input{};
    if (!loadfile(aImage, &input)) {
        return KEXIT_USAGE;
    }
    const std::span<const std::uint8_t> image = bytesof(input);
    std::vector<std::uint8_t> tape(image.size() + KWRAP_EXTRA);
    const int wrapped = tapewrap(image, name, start, tape);
    if (wrapped == KWRAP_TOO_LARGE) {
        message("error: " + aImage.iText + ": " + std::to_string(image.size()) +
                " bytes, more than a tape block holds (" + std::to_string(KMAX_WRAP_SIZE) + ")");
        return KEXIT_TAPE;
    }
    if (wrapped == KWRAP_PAST_MEMORY) {
        message("error: " + aImage.iText + ": " + std::to_string(image.size()) + " bytes from " +
                std::to_string(start) + " run past the end of memory at 65536");
        return KEXIT_TAPE;
    }
    // The name is no longer than a header's, checked above or taken from one.
    assert(wrapped == KWRAP_OK);
    TSourceLayout layout{};
    if (checksource(image.data(), size32(image), &layout) != KSOURCE_OK) {
        message("warning: " + aImage.iText +
                ": does not pass the source image check; wrapped as it is");
    }
    return writeout(aOptions.iOutput, &out, tape);
}

// The options, in the order of their indexes.
constexpr TCliOption KOPTIONS[] = {
    {"output", KCLI_VALUE, 'o'},
    {"name", KCLI_TEXT, 0}, // an empty name is a header's ten spaces
    {"start", KCLI_VALUE, 0},
    {"like", KCLI_VALUE, 0},
};
constexpr std::size_t KOPTION_OUTPUT = 0;
constexpr std::size_t KOPTION_NAME = 1;
constexpr std::size_t KOPTION_START = 2;
constexpr std::size_t KOPTION_LIKE = 3;

int korveltapemain(int argc, const THostChar* const* argv) {
    hoststreams();
    const TCliCommand parsed = cliparse(KOPTIONS, argc, argv);
    if (parsed.iAction == KCLI_HELP) {
        (void)std::fputs(KHELP, stdout);
        return flushstdout();
    }
    if (parsed.iAction == KCLI_VERSION) {
        (void)std::fputs(cliversion(KPROGRAM).c_str(), stdout);
        return flushstdout();
    }
    if (parsed.iAction == KCLI_USAGE) {
        return usage(parsed.iError);
    }
    const TArg* output = clivalue(parsed, KOPTION_OUTPUT);
    const TArg* name = clivalue(parsed, KOPTION_NAME);
    const TArg* start = clivalue(parsed, KOPTION_START);
    const TArg* like = clivalue(parsed, KOPTION_LIKE);
    std::vector<const TArg*> operands;
    for (const TArg& operand : parsed.iOperands) {
        operands.push_back(&operand);
    }
    if (operands.empty()) {
        return usage("no command: list, extract or wrap");
    }
    const std::string& command = operands[0]->iText;
    const std::size_t count = operands.size() - 1;
    const bool wrapping = command == "wrap";
    if (command != "list" && command != "extract" && !wrapping) {
        return usage("unknown command '" + command + "': list, extract or wrap");
    }
    if (!wrapping && (name != nullptr || start != nullptr || like != nullptr)) {
        return usage("--name, --start and --like are options of wrap");
    }
    if (command == "list" && output != nullptr) {
        return usage("list writes to standard output; it takes no -o");
    }
    const std::size_t most = command == "extract" ? 2 : 1;
    if (count == 0 || count > most) {
        return usage(command == "list"      ? "list takes one TAPE"
                     : command == "extract" ? "extract takes a TAPE and at most one N or NAME"
                                            : "wrap takes one IMAGE");
    }
    if (command != "list" && tostdout(output) && outisterminal()) {
        return usage("standard output is a terminal: give -o OUT, or redirect it");
    }
    if (command == "list") {
        return list(*operands[1]);
    }
    if (command == "extract") {
        return extract(*operands[1], count == 2 ? operands[2] : nullptr, output);
    }
    return wrap(*operands[1], TWrapOptions{name, start, like, output});
}

// Memory that runs out past the loading of the files (the tape written, the
// message texts) ends the run with a message instead of std::terminate.
int guardedmain(int argc, const THostChar* const* argv) {
    try {
        return korveltapemain(argc, argv);
    } catch (const std::bad_alloc&) {
        message("error: out of memory");
        return KEXIT_USAGE;
    }
}

} // namespace

// As korvel's: on Windows wmain takes the UTF-16 command line.
#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return guardedmain(argc, argv);
}
#else
int main(int argc, char* argv[]) {
    return guardedmain(argc, argv);
}
#endif
