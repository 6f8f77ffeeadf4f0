// korvel-tape: lists the files on a .tap or .tzx tape, takes the data of one
// out, and wraps a source image in a .tap that the machine loads.
//
// The driver parses the command line, loads the files whole, and turns what
// the tape module finds into output, messages and the exit status.
#include "host.h"
#include "image.h"
#include "outfile.h"
#include "tape.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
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
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 the tape is damaged or holds no such file, or the\n"
    "image does not fit on a tape; 2 a wrong command line, or a file that cannot\n"
    "be read or written.\n";

constexpr char KVERSION[] = "korvel-tape " KORVEL_VERSION "\n";

// A command-line argument: as the host gives it, to open a file by, and as
// bytes (UTF-8 on Windows), for messages and values.
struct TArg {
    const THostChar* iRaw;
    std::string iText;
};

TArg makearg(const THostChar* aRaw) {
    return {aRaw, hostpathtext(aRaw)};
}

// The rest of an argument after its first aSkip characters, which are ASCII.
TArg argrest(const TArg& aArg, std::size_t aSkip) {
    return {aArg.iRaw + aSkip, aArg.iText.substr(aSkip)};
}

void message(const std::string& aText) {
    (void)std::fprintf(stderr, "korvel-tape: %s\n", aText.c_str());
}

int usage(const std::string& aText) {
    message("error: " + aText);
    (void)std::fputs("Try 'korvel-tape --help' for more information.\n", stderr);
    return KEXIT_USAGE;
}

// "error: PATH: offset N: TEXT"
std::string at(const TArg& aPath, std::uint32_t aOffset) {
    return aPath.iText + ": offset " + std::to_string(aOffset) + ": ";
}

int faulted(const TArg& aTape, const TTape* aWalk) {
    char text[KMAX_FAULT_TEXT];
    tapefaulttext(&aWalk->iFault, text, sizeof text);
    message("error: " + at(aTape, aWalk->iFault.iOffset) + text);
    return KEXIT_TAPE;
}

// Loads the whole file into aBytes; false after its message.
bool loadfile(const TArg& aPath, std::vector<std::uint8_t>* aBytes) {
    std::FILE* file = nullptr;
    const int opened = hostopen(aPath.iRaw, &file);
    if (opened == KHOST_DIRECTORY) {
        message("error: " + aPath.iText + ": read error");
        return false;
    }
    if (opened != KHOST_OPENED) {
        message("error: " + aPath.iText + ": cannot open the file");
        return false;
    }
    std::uint64_t size = 0;
    const int sized = hostsize(file, &size);
    const char* failure = nullptr;
    if (sized == KHOST_SIZED && size <= KMAX_TAPE_SIZE) {
        aBytes->resize(static_cast<std::size_t>(size));
        if (std::fread(aBytes->data(), 1, aBytes->size(), file) != aBytes->size()) {
            failure = "read error";
        }
    } else if (sized == KHOST_SIZED) {
        // A directory reports a huge size but cannot be read at all.
        (void)std::fgetc(file);
        failure = std::ferror(file) != 0 ? "read error" : "the file is larger than 4 GiB - 1";
    } else if (sized == KHOST_STREAM) {
        // A pipe: read to its end in pieces.
        constexpr std::size_t KPIECE = 65536;
        for (;;) {
            const std::size_t used = aBytes->size();
            if (used > KMAX_TAPE_SIZE) {
                failure = "the file is larger than 4 GiB - 1";
                break;
            }
            aBytes->resize(used + KPIECE);
            const std::size_t got = hostread(aBytes->data() + used, KPIECE, file);
            aBytes->resize(used + got);
            if (got == 0) {
                break;
            }
        }
        if (failure == nullptr && hostfailed(file)) {
            failure = "read error";
        }
    } else {
        failure = "cannot take the size of the file";
    }
    (void)std::fclose(file);
    if (failure != nullptr) {
        message("error: " + aPath.iText + ": " + failure);
        return false;
    }
    return true;
}

std::uint32_t size32(const std::vector<std::uint8_t>& aBytes) {
    return static_cast<std::uint32_t>(aBytes.size());
}

// Where extract and wrap write: a file, or standard output when aOutput is
// null or -.
bool tostdout(const TArg* aOutput) {
    return aOutput == nullptr || aOutput->iText == "-";
}

int flushstdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        message("error: standard output: write error");
        return KEXIT_USAGE;
    }
    return KEXIT_OK;
}

int writeout(const TArg* aOutput, std::span<const std::uint8_t> aBytes) {
    if (tostdout(aOutput)) {
        (void)std::fwrite(aBytes.data(), 1, aBytes.size(), stdout);
        return flushstdout();
    }
    const int written = outwritefile(aOutput->iRaw, aBytes);
    if (written == KOUT_OK) {
        return KEXIT_OK;
    }
    message("error: " + aOutput->iText + ": " + outfailuretext(written));
    return KEXIT_USAGE;
}

int list(const TArg& aPath) {
    std::vector<std::uint8_t> bytes;
    if (!loadfile(aPath, &bytes)) {
        return KEXIT_USAGE;
    }
    TTape tape{};
    int result = tapeopen(&tape, bytes.data(), size32(bytes));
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
    std::vector<std::uint8_t> bytes;
    if (!loadfile(aPath, &bytes)) {
        return KEXIT_USAGE;
    }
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
        const std::string files =
            " (it holds " + std::to_string(tape.iFiles) + (tape.iFiles == 1 ? " file)" : " files)");
        message("error: " + aPath.iText + ": " +
                (which.iKind == KFIND_SOURCE  ? "no file passes the source image check" + files
                 : which.iKind == KFIND_INDEX ? "no file " + aWhich->iText + files
                                              : "no file named " + aWhich->iText + " with data"));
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
    return writeout(aOutput, tapedata(&tape, &file));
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
    if (aOptions.iLike != nullptr) {
        std::vector<std::uint8_t> tape;
        if (!loadfile(*aOptions.iLike, &tape)) {
            return KEXIT_USAGE;
        }
        TTape walk{};
        TTapeFile file{};
        const TTapeWhich which{KFIND_SOURCE, 0, {}};
        int found = tapeopen(&walk, tape.data(), size32(tape));
        if (found == KTAPE_FILE) {
            found = tapefind(&walk, &which, &file);
        }
        if (found == KTAPE_FAULT) {
            return faulted(*aOptions.iLike, &walk);
        }
        if (found == KTAPE_NONE) {
            message("error: " + aOptions.iLike->iText + ": no file passes the source image check");
            return KEXIT_TAPE;
        }
        if (!file.iHasHeader) {
            message("error: " + at(*aOptions.iLike, file.iOffset) + "file " +
                    std::to_string(file.iIndex) + ", the first source image, has no header");
            return KEXIT_TAPE;
        }
        if (aOptions.iName == nullptr) {
            std::string_view taken(reinterpret_cast<const char*>(file.iHeader.iName),
                                   KHEADER_NAME_SIZE);
            name = taken.substr(0, taken.find_last_not_of(' ') + 1);
        }
        if (aOptions.iStart == nullptr) {
            start = file.iHeader.iParam1;
        }
    }
    std::vector<std::uint8_t> image;
    if (!loadfile(aImage, &image)) {
        return KEXIT_USAGE;
    }
    std::vector<std::uint8_t> out(image.size() + KWRAP_EXTRA);
    const int wrapped = tapewrap(image, name, start, out);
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
    return writeout(aOptions.iOutput, out);
}

// The options with a value, as -o OUT, -oOUT, --output OUT or --output=OUT.
struct TOption {
    const char* iShort; // or null
    const char* iLong;
    const TArg** iValue;
};

int korveltapemain(int argc, const THostChar* const* argv) {
    hoststreams();
    std::vector<TArg> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(makearg(argv[i]));
    }
    const TArg* output = nullptr;
    const TArg* name = nullptr;
    const TArg* start = nullptr;
    const TArg* like = nullptr;
    const TOption options[] = {
        {"-o", "--output", &output},
        {nullptr, "--name", &name},
        {nullptr, "--start", &start},
        {nullptr, "--like", &like},
    };
    // Values of the --option=VALUE form, kept apart from the arguments; at
    // most one for each argument, so the room reserved never moves them.
    std::vector<TArg> values;
    values.reserve(args.size());
    std::vector<const TArg*> operands;
    bool optionsend = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& text = args[i].iText;
        if (optionsend || text.size() < 2 || text[0] != '-') {
            operands.push_back(&args[i]);
            continue;
        }
        if (text == "--") {
            optionsend = true;
            continue;
        }
        if (text == "--help") {
            (void)std::fputs(KHELP, stdout);
            return flushstdout();
        }
        if (text == "--version") {
            (void)std::fputs(KVERSION, stdout);
            return flushstdout();
        }
        bool known = false;
        for (const TOption& option : options) {
            const std::string longform = option.iLong;
            if (text == longform || (option.iShort != nullptr && text == option.iShort)) {
                if (i + 1 == args.size()) {
                    return usage("option '" + text + "' needs a value");
                }
                *option.iValue = &args[++i];
            } else if (text.starts_with(longform + "=")) {
                values.push_back(argrest(args[i], longform.size() + 1));
                *option.iValue = &values.back();
            } else if (option.iShort != nullptr && text.starts_with(option.iShort)) {
                values.push_back(argrest(args[i], 2));
                *option.iValue = &values.back();
            } else {
                continue;
            }
            known = true;
            break;
        }
        if (!known) {
            return usage("unknown option '" + text + "'");
        }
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

} // namespace

// As korvel's: on Windows wmain takes the UTF-16 command line.
#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return korveltapemain(argc, argv);
}
#else
int main(int argc, char* argv[]) {
    return korveltapemain(argc, argv);
}
#endif
