// korvel-encode: turns a listing that korvel wrote, or a source a person edited,
// back into a ZEB source image.
//
// The driver reads the command line, loads the listing (and the image of
// --like) whole, hands it to the encoder and writes the image whole or not at
// all; the encoder's messages go to standard error with the listing's name.
#include "cli.h"
#include "encode.h"
#include "host.h"
#include "outfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int KRESULT_OK = 0;
constexpr int KRESULT_INPUT = 1; // errors in the listing, or warnings under --strict
constexpr int KRESULT_USAGE = 2; // the command line, or a file that cannot be read or written

constexpr std::string_view KPROGRAM = "korvel-encode";

constexpr std::string_view KUSAGE =
    "Usage: korvel-encode [OPTION]... LISTING\n"
    "Turn a listing that korvel wrote back into a ZEB source image that lists as\n"
    "the same text.\n"
    "\n"
    "  -o, --output=OUT  write the image to OUT ('-' for standard output)\n"
    "      --like=IMAGE  take what the listing cannot show from IMAGE, the image\n"
    "                    it was listed from: its symbol table, and the bytes of\n"
    "                    every record whose line is unchanged\n"
    "      --edit        read LISTING as a person writes a source: any blanks\n"
    "                    between fields, any case, #1F 1Fh 0x1F $1F %101 numbers,\n"
    "                    CR LF line ends, a colon after a label\n"
    "      --strict      fail on any warning\n"
    "      --max-errors=N  stop after N errors (100; 0 for no limit)\n"
    "      --explain, --verbose  say, line by line, what --like reused and what\n"
    "                    it encoded anew, and why\n"
    "  -h, --help        display this help and exit\n"
    "  -V, --version     output version information and exit\n"
    "\n"
    "LISTING '-' reads standard input. Without -o the image goes to standard\n"
    "output, which must not be a terminal. Messages go to standard error as\n"
    "LISTING:LINE:COLUMN: error: ... or warning: ..., then a summary.\n"
    "\n"
    "Exit status: 0 the image was written (warnings allowed), 1 the listing has\n"
    "errors, or warnings under --strict, 2 a usage or input/output error.\n";

void say(std::string_view aText) {
    (void)std::fwrite(aText.data(), 1, aText.size(), stderr);
}

int usageerror(std::string_view aText) {
    say(cliusagetext(KPROGRAM, aText));
    return KRESULT_USAGE;
}

int ioerror(std::string_view aText) {
    say(std::string(KPROGRAM) + ": error: " + std::string(aText) + "\n");
    return KRESULT_USAGE;
}

// What each way that reading an input fails says before its name.
struct TLoadFailure {
    int iInput;
    const char* iText;
};
constexpr TLoadFailure KLOAD_FAILURES[] = {
    {KINPUT_NOT_FOUND, "cannot read "}, {KINPUT_PERMISSION, "cannot read "},
    {KINPUT_OPEN, "cannot read "},      {KINPUT_DIRECTORY, "cannot read "},
    {KINPUT_READ, "cannot read "},      {KINPUT_NO_MEMORY, "not enough memory to read "},
    {KINPUT_TOO_LARGE, "cannot read "},
};

// The reader's lengths are unsigned 32-bit, and so is an image; a listing is
// held to the same bound.
constexpr std::uint64_t KMAX_INPUT = 0xFFFFFFFFU;

// Loads a file, or standard input for "-", whole; false after its message.
bool load(const TCliArg& aPath, const std::string& aShown, TInput* aInput) {
    const int loaded =
        hostload(aPath.iText == "-" ? nullptr : aPath.iRaw, KMAX_INPUT, aInput, KMAX_READERS);
    if (loaded == KINPUT_OK) {
        return true;
    }
    const char* what = "cannot read ";
    for (const TLoadFailure& failure : KLOAD_FAILURES) {
        what = failure.iInput == loaded ? failure.iText : what;
    }
    (void)ioerror(what + aShown + ": " + hostreason(aInput->iErrno) +
                  (loaded == KINPUT_TOO_LARGE ? " (over 4 GiB - 1 bytes)" : ""));
    return false;
}

// The options, in the order of their indexes.
constexpr TCliOption KOPTIONS[] = {
    {"output", KCLI_VALUE, 'o'}, {"like", KCLI_VALUE, 0},       {"edit", KCLI_FLAG, 0},
    {"strict", KCLI_FLAG, 0},    {"max-errors", KCLI_VALUE, 0}, {"explain", KCLI_FLAG, 0},
    {"verbose", KCLI_FLAG, 0},
};
constexpr std::size_t KOPTION_OUTPUT = 0;
constexpr std::size_t KOPTION_LIKE = 1;
constexpr std::size_t KOPTION_EDIT = 2;
constexpr std::size_t KOPTION_STRICT = 3;
constexpr std::size_t KOPTION_MAX_ERRORS = 4;
constexpr std::size_t KOPTION_EXPLAIN = 5;
constexpr std::size_t KOPTION_VERBOSE = 6;

// The value of --max-errors: a whole number of at most nine digits; false
// for any other text.
bool errorlimit(std::string_view aText, std::uint32_t* aLimit) {
    constexpr std::size_t KMAX_DIGITS = 9;
    if (aText.empty() || aText.size() > KMAX_DIGITS) {
        return false;
    }
    std::uint32_t limit = 0;
    for (const char c : aText) {
        if (c < '0' || c > '9') {
            return false;
        }
        limit = limit * 10 + static_cast<std::uint32_t>(c - '0');
    }
    *aLimit = limit;
    return true;
}

int writestdout(std::string_view aText) {
    (void)std::fwrite(aText.data(), 1, aText.size(), stdout);
    return std::fflush(stdout) == 0 ? KRESULT_OK : KRESULT_USAGE;
}

// The usage error of a command line without its one listing.
int listingerror(const TCliCommand& aParsed) {
    if (aParsed.iOperands.empty()) {
        return usageerror("no listing given");
    }
    return usageerror("more than one listing: '" + aParsed.iOperands[0].iText + "' and '" +
                      aParsed.iOperands[1].iText + "'");
}

// Writes the image to standard output (aOutput null) or through aOut, with
// aEnding the summary's ending that says so.
int writeimage(std::span<const std::uint8_t> aImage, const TCliArg* aOutput, TOutFile* aOut,
               std::string* aEnding) {
    if (aOutput == nullptr) {
        if (std::fwrite(aImage.data(), 1, aImage.size(), stdout) != aImage.size() ||
            std::fflush(stdout) != 0) {
            return ioerror(std::string("cannot write standard output: ") + hostreason(errno));
        }
        *aEnding = "; " + std::to_string(aImage.size()) + " bytes written";
        return KRESULT_OK;
    }
    int written = outwrite(aOut, aImage);
    if (written == KOUT_OK) {
        written = outcommit(aOut);
    }
    if (written != KOUT_OK) {
        return ioerror("cannot write " + aOutput->iText + ": " + hostreason(aOut->iErrno));
    }
    *aEnding = "; " + std::to_string(aImage.size()) + " bytes written to " + aOutput->iText;
    return KRESULT_OK;
}

// The messages and the summary of an encoding, and its image written when
// it stands: the exit status.
int finish(const TEncoded& aEncoded, int aResult, const std::string& aShownName, bool aLike,
           bool aStrict, const TCliArg* aOutput, TOutFile* aOut) {
    for (const TDiagnostic& each : aEncoded.iDiagnostics) {
        say(encodemessage(aShownName, each) + "\n");
    }
    // The summary with its ending, then the hint when there is one.
    const auto sum = [&](const std::string& aEnding) {
        say(std::string(KPROGRAM) + ": " + aShownName + ": " + encodesummary(aEncoded, aLike) +
            aEnding + "\n");
        const std::string hint = encodehint(aEncoded);
        if (!hint.empty()) {
            say(std::string(KPROGRAM) + ": " + hint + "\n");
        }
    };
    if (aResult == KENCODE_TOO_LARGE) {
        sum("; the image would be over 4 GiB - 1 bytes: nothing written");
        return KRESULT_INPUT;
    }
    if (aResult != KENCODE_OK) {
        sum("; nothing written");
        return KRESULT_INPUT;
    }
    if (aStrict && aEncoded.iWarnings != 0) {
        sum("; --strict: nothing written");
        return KRESULT_INPUT;
    }
    std::string ending;
    const int written = writeimage(aEncoded.iImage.bytes(), aOutput, aOut, &ending);
    if (written == KRESULT_OK) {
        sum(ending);
    }
    return written;
}

int encodemain(int argc, const THostChar* const* argv) {
    hoststreams();
    const TCliCommand parsed = cliparse(KOPTIONS, argc, argv);
    if (parsed.iAction == KCLI_HELP) {
        return writestdout(KUSAGE);
    }
    if (parsed.iAction == KCLI_VERSION) {
        return writestdout(cliversion(KPROGRAM));
    }
    if (parsed.iAction == KCLI_USAGE) {
        return usageerror(parsed.iError);
    }
    if (parsed.iOperands.size() != 1) {
        return listingerror(parsed);
    }
    const TCliArg& listingarg = parsed.iOperands[0];
    const TCliArg* output = clivalue(parsed, KOPTION_OUTPUT);
    const TCliArg* likearg = clivalue(parsed, KOPTION_LIKE);
    const bool strict = cliflag(parsed, KOPTION_STRICT);
    const TCliArg* maxerrors = clivalue(parsed, KOPTION_MAX_ERRORS);
    std::uint32_t limit = KMAX_ERRORS;
    if (maxerrors != nullptr && !errorlimit(maxerrors->iText, &limit)) {
        return usageerror("option '--max-errors' takes a whole number, not '" + maxerrors->iText +
                          "'");
    }

    const std::string shownname = listingarg.iText == "-" ? "<stdin>" : listingarg.iText;
    const bool tostdout = output == nullptr || output->iText == "-";
    if (output == nullptr && outisterminal()) {
        return usageerror(
            "the image would go to a terminal: give -o OUT or redirect standard output");
    }

    // The new file of -o is made before the inputs are read, so that an
    // output that cannot be written fails at once and a signal during the
    // run finds the new file to remove.
    TOutFile out;
    if (!tostdout) {
        const int begun = outbegin(output->iRaw, &out);
        if (begun != KOUT_OK) {
            return ioerror("cannot write " + output->iText + ": " + hostreason(out.iErrno));
        }
    }
    TInput listing{};
    if (!load(listingarg, shownname, &listing)) {
        return KRESULT_USAGE;
    }
    TInput like{};
    if (likearg != nullptr && !load(*likearg, likearg->iText, &like)) {
        return KRESULT_USAGE;
    }

    const TEncodeOptions options{cliflag(parsed, KOPTION_EDIT),
                                 {like.iData.get(), like.iSize},
                                 likearg != nullptr,
                                 cliflag(parsed, KOPTION_EXPLAIN) ||
                                     cliflag(parsed, KOPTION_VERBOSE),
                                 limit};
    TEncoded encoded;
    const int result = encodelisting(
        {reinterpret_cast<const char*>(listing.iData.get()), listing.iSize}, options, &encoded);
    if (result == KENCODE_BAD_LIKE) {
        return ioerror((likearg != nullptr ? likearg->iText : std::string()) +
                       ": not a well-formed ZEB source image");
    }
    return finish(encoded, result, shownname, likearg != nullptr, strict,
                  tostdout ? nullptr : output, &out);
}

int guardedmain(int argc, const THostChar* const* argv) {
    try {
        return encodemain(argc, argv);
    } catch (const std::bad_alloc&) {
        return ioerror("out of memory");
    }
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return guardedmain(argc, argv);
}
#else
int main(int argc, char* argv[]) {
    return guardedmain(argc, argv);
}
#endif
