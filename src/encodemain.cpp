// korvel-encode: turns a listing that korvel wrote, or a source a person edited,
// back into a ZEB source image.
//
// The driver reads the command line, loads the listing (and the image of
// --like) whole, hands it to the encoder and writes the image whole or not at
// all; the encoder's messages go to standard error with the listing's name.
#include "encode.h"
#include "host.h"
#include "outfile.h"
#include "wholefile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "0"
#endif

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
    "      --help        display this help and exit\n"
    "      --version     output version information and exit\n"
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
    say(std::string(KPROGRAM) + ": error: " + std::string(aText) + "\n" +
        "Try 'korvel-encode --help' for more information.\n");
    return KRESULT_USAGE;
}

int ioerror(std::string_view aText) {
    say(std::string(KPROGRAM) + ": error: " + std::string(aText) + "\n");
    return KRESULT_USAGE;
}

// The text of an argument, for comparing and for messages.
std::string argtext(const THostChar* aArg) {
    return hostpathtext(aArg);
}

// Loads a file, or standard input for "-", whole.
bool load(const THostChar* aPath, bool aStdin, TWhole* aBytes, std::string* aError) {
    if (aStdin) {
        return readwhole(stdin, aBytes, aError);
    }
    std::FILE* file = nullptr;
    const int opened = hostopen(aPath, &file);
    if (opened != KHOST_OPENED) {
        *aError = opened == KHOST_DIRECTORY ? "is a directory" : std::strerror(errno);
        return false;
    }
    const bool read = readwhole(file, aBytes, aError);
    (void)std::fclose(file);
    return read;
}

struct TCommand {
    const THostChar* iListing;
    const THostChar* iOutput;
    const THostChar* iLike;
    bool iEdit;
    bool iStrict;
};

// The value of an option, given as --name=VALUE, -oVALUE or in the next
// argument.
const THostChar* optionvalue(int argc, const THostChar* const* argv, int* aAt, std::size_t aSkip) {
    const THostChar* arg = argv[*aAt];
    if (arg[aSkip] != 0) {
        return arg + aSkip;
    }
    if (*aAt + 1 >= argc) {
        return nullptr;
    }
    return argv[++*aAt];
}

int encodemain(int argc, const THostChar* const* argv) {
    hoststreams();
    hostbinaryinput();
    TCommand command{nullptr, nullptr, nullptr, false, false};
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argtext(argv[i]);
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--help") {
                (void)std::fwrite(KUSAGE.data(), 1, KUSAGE.size(), stdout);
                return std::fflush(stdout) == 0 ? KRESULT_OK : KRESULT_USAGE;
            }
            if (arg == "--version") {
                const std::string text = std::string(KPROGRAM) + " (korvel) " + KORVEL_VERSION +
                                         "\nTurns korvel's listings back into ZEB source images.\n";
                (void)std::fwrite(text.data(), 1, text.size(), stdout);
                return std::fflush(stdout) == 0 ? KRESULT_OK : KRESULT_USAGE;
            }
            if (arg == "--edit") {
                command.iEdit = true;
                continue;
            }
            if (arg == "--strict") {
                command.iStrict = true;
                continue;
            }
            const THostChar** target = nullptr;
            std::size_t skip = 0;
            if (arg.starts_with("-o") && !arg.starts_with("--")) {
                target = &command.iOutput;
                skip = 2;
            } else if (arg == "--output" || arg.starts_with("--output=")) {
                target = &command.iOutput;
                skip = arg.size() > 8 ? 9 : 8;
            } else if (arg == "--like" || arg.starts_with("--like=")) {
                target = &command.iLike;
                skip = arg.size() > 6 ? 7 : 6;
            }
            if (target == nullptr) {
                return usageerror("unknown option '" + arg + "'");
            }
            // The characters skipped are ASCII, one unit each in either width.
            const THostChar* value = optionvalue(argc, argv, &i, skip);
            if (value == nullptr || value[0] == 0) {
                return usageerror("option '" + arg.substr(0, skip == 2 ? 2 : arg.find('=')) +
                                  "' needs a value");
            }
            *target = value;
            continue;
        }
        if (command.iListing != nullptr) {
            return usageerror("more than one listing: '" + argtext(command.iListing) + "' and '" +
                              arg + "'");
        }
        command.iListing = argv[i];
    }
    if (command.iListing == nullptr) {
        return usageerror("no listing given");
    }

    const std::string listingname = argtext(command.iListing);
    const bool fromstdin = listingname == "-";
    const std::string shownname = fromstdin ? "<stdin>" : listingname;
    const bool tostdout = command.iOutput == nullptr || argtext(command.iOutput) == "-";
    if (command.iOutput == nullptr && outisterminal()) {
        return usageerror(
            "the image would go to a terminal: give -o OUT or redirect standard output");
    }

    TWhole listing{};
    std::string error;
    if (!load(command.iListing, fromstdin, &listing, &error)) {
        return ioerror("cannot read " + shownname + ": " + error);
    }
    TWhole like{};
    if (command.iLike != nullptr &&
        !load(command.iLike, argtext(command.iLike) == "-", &like, &error)) {
        return ioerror("cannot read " + argtext(command.iLike) + ": " + error);
    }

    const TEncodeOptions options_{
        command.iEdit, {reinterpret_cast<const std::uint8_t*>(like.iData.get()), like.iSize}};
    TEncoded encoded;
    const int result = encodelisting({listing.iData.get(), listing.iSize}, options_, &encoded);
    if (result == KENCODE_BAD_LIKE) {
        return ioerror(argtext(command.iLike) + ": not a well-formed ZEB source image");
    }
    for (const TDiagnostic& each : encoded.iDiagnostics) {
        std::string text = shownname + ":";
        if (each.iLine != 0) {
            text += std::to_string(each.iLine) + ":" + std::to_string(each.iColumn) + ":";
        }
        text += each.iSeverity == KDIAG_ERROR ? " error: " : " warning: ";
        say(text + each.iText + "\n");
    }
    std::string summary = std::string(KPROGRAM) + ": " + shownname + ": " +
                          std::to_string(encoded.iLines) + " lines, " +
                          std::to_string(encoded.iLossy) + " lossy, " +
                          std::to_string(encoded.iKeptAsText) + " kept as text";
    if (command.iLike != nullptr) {
        summary += ", " + std::to_string(encoded.iReused) + " records reused";
    }
    summary += "; " + std::to_string(encoded.iErrors) + " errors, " +
               std::to_string(encoded.iWarnings) + " warnings";
    if (result == KENCODE_TOO_LARGE) {
        say(summary + "; the image would be over 4 GiB - 1 bytes: nothing written\n");
        return KRESULT_INPUT;
    }
    if (result != KENCODE_OK) {
        say(summary + "; nothing written\n");
        return KRESULT_INPUT;
    }
    if (command.iStrict && encoded.iWarnings != 0) {
        say(summary + "; --strict: nothing written\n");
        return KRESULT_INPUT;
    }
    const std::span<const std::uint8_t> image = encoded.iImage.bytes();
    if (tostdout) {
        if (std::fwrite(image.data(), 1, image.size(), stdout) != image.size() ||
            std::fflush(stdout) != 0) {
            return ioerror(std::string("cannot write standard output: ") + std::strerror(errno));
        }
        say(summary + "; " + std::to_string(image.size()) + " bytes written\n");
        return KRESULT_OK;
    }
    const int written = outwritefile(command.iOutput, image);
    if (written != KOUT_OK) {
        return ioerror("cannot write " + argtext(command.iOutput) + ": " + outfailuretext(written));
    }
    say(summary + "; " + std::to_string(image.size()) + " bytes written to " +
        argtext(command.iOutput) + "\n");
    return KRESULT_OK;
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
