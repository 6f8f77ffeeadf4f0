// korvel-tape: lists the files on a .tap or .tzx tape, takes the data of one
// out, and wraps a source image in a .tap that the machine loads.
//
// The driver parses the command line, loads the files whole, and turns what
// the tape module finds into output, messages and the exit status.
#include "cli.h"
#include "hexdigits.h"
#include "host.h"
#include "image.h"
#include "outfile.h"
#include "tape.h"
#include "tapepick.h"
#include "tapetext.h"
#include "tapewrite.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The statuses are ordered by gravity: list and extractall keep the largest they meet, so tapes
// that give 1, 0 and 2 end the run with 2. A new status has to take its place in that order.
constexpr int KEXIT_OK = 0;
constexpr int KEXIT_TAPE = 1;  // a damaged tape, no such file, an image no tape block holds
constexpr int KEXIT_USAGE = 2; // the command line, or reading or writing a file

// The option and operand rules told here are enforced by KOPTIONS, KCOMMANDS and the checks in
// korveltapemain; a change to one needs the others changed with it.
constexpr char KHELP[] =
    "Usage: korvel-tape list TAPE...\n"
    "       korvel-tape extract TAPE [N | NAME | --name NAME] [-o OUT]\n"
    "       korvel-tape extract --all -d DIR TAPE...\n"
    "       korvel-tape wrap IMAGE --name NAME --start ADDRESS [-o OUT]\n"
    "       korvel-tape wrap IMAGE --like TAPE [-o OUT]\n"
    "       korvel-tape replace TAPE N IMAGE [--name NAME] [--start ADDRESS] [-o OUT]\n"
    "Lists the files on .tap and .tzx tapes, takes files' data out, wraps a ZEB\n"
    "source image in a .tap that LOAD \"\" CODE reads, and puts one in a tape's\n"
    "place of a file.\n"
    "\n"
    "  list     one line for each file: N, OFFSET, DATA (the data block's offset),\n"
    "           TYPE, NAME, LENGTH, START, CHECK (checksums, and whether header\n"
    "           and data fit) and IMAGE, zeb where the data passes the source\n"
    "           image check; under a heading line for each of several tapes\n"
    "  extract  the data of file N (as list counts; a NAME of digits is a\n"
    "           number), of the first file named NAME, or else of the first\n"
    "           file that passes the check; with --all, of every such file\n"
    "  wrap     a .tap of a code header and IMAGE as its data\n"
    "  replace  TAPE with file N's data replaced by IMAGE, its header made to\n"
    "           fit, and every other block as it was\n"
    "\n"
    "  -o, --output=OUT     write OUT instead of standard output (- for standard\n"
    "                       output, which must not be a terminal)\n"
    "      --all            extract: every file that passes the check, each to\n"
    "                       DIR/N-NAME.zeb (TAPE-N-NAME.zeb for several tapes)\n"
    "  -d, --directory=DIR  where --all writes; no file there is overwritten\n"
    "      --name=NAME      wrap, replace: the header's name, at most 10 bytes;\n"
    "                       extract: the file of that name\n"
    "      --start=ADDRESS  the load address, decimal or hexadecimal after 0x or #\n"
    "      --like=TAPE      the name and load address of the first source image\n"
    "                       on TAPE; --name and --start take precedence\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 a file is no tape, a tape is damaged or holds no such\n"
    "file, or the image does not fit on a tape; 2 a wrong command line, or a file\n"
    "that cannot be read or written.\n";

constexpr std::string_view KPROGRAM = "korvel-tape";

using TArg = TCliArg;

// Messages go to standard error alone, so a list or a file's bytes on standard output stay
// unmixed. The text is an argument of %s and not the format, so a percent sign in a path prints as
// it is.
void message(const std::string& aText) {
    (void)std::fprintf(stderr, "korvel-tape: %s\n", aText.c_str());
}

// Hands back the exit status, so that a caller can tell the error and leave in one return
// statement.
int usage(const std::string& aText) {
    (void)std::fputs(cliusagetext(KPROGRAM, aText).c_str(), stderr);
    return KEXIT_USAGE;
}

// "error: PATH: offset N: TEXT"
std::string at(const TArg& aPath, std::uint32_t aOffset) {
    // The result ends in a colon and a space: callers append their text to it directly.
    return aPath.iText + ": offset " + std::to_string(aOffset) + ": ";
}

// Told of the notes of a walk: aContext is the tape's TArg.
void printnote(void* aContext, const TTapeFault* aNote) {
    char text[KMAX_FAULT_TEXT];
    tapefaulttext(aNote, text, sizeof text);
    // The context comes back as the TArg that opentape, wrap and replace store in iNoteContext.
    // They cast its const away to fit the void pointer, so it may only be read here.
    message("warning: " + at(*static_cast<const TArg*>(aContext), aNote->iOffset) + text);
}

// Call it only for a walk that has stopped at a fault, since it reads iFault. A fault without a
// place in the tape is told with the path alone, without an offset.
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
    // The same limit holds for images as for tapes. It also keeps the sizes that size32 narrows
    // within 32 bits.
    const int loaded = hostload(aPath.iRaw, KMAX_TAPE_SIZE, aBytes);
    if (loaded == KINPUT_OK) {
        return true;
    }
    const char* what = "cannot read it";
    for (const TLoadFailure& failure : KLOAD_FAILURES) {
        // The loop runs to the end of the table: a row that does not match leaves the text as it
        // was, so the matching row's text survives the later ones. A result that no row lists
        // keeps "cannot read it".
        what = failure.iInput == loaded ? failure.iText : what;
    }
    message("error: " + aPath.iText + ": " + what + ": " + hostreason(aBytes->iErrno) +
            (loaded == KINPUT_TOO_LARGE ? " (over 4 GiB - 1 bytes)" : ""));
    return false;
}

// The span borrows the bytes that aInput owns. The TInput has to outlive it, and with it each walk
// over the tape and each span that tapedata returns.
std::span<const std::uint8_t> bytesof(const TInput& aInput) {
    return {aInput.iData.get(), aInput.iSize};
}

std::uint32_t size32(std::span<const std::uint8_t> aBytes) {
    return static_cast<std::uint32_t>(aBytes.size());
}

// Loads a tape and starts its walk, with its notes told as warnings:
// KTAPE_FILE, KTAPE_FAULT, or -1 when the file cannot be read (told).
int opentape(const TArg& aPath, TInput* aInput, TTape* aTape) {
    // The walk keeps pointers to both the loaded bytes and aPath, so aInput and aPath must stay in
    // place as long as aTape is used. The note fields are set before tapeopen because it may
    // already have a note to tell, and they are the two fields it leaves alone.
    if (!loadfile(aPath, aInput)) {
        return -1;
    }
    const std::span<const std::uint8_t> bytes = bytesof(*aInput);
    aTape->iNote = printnote;
    aTape->iNoteContext = const_cast<TArg*>(&aPath);
    return tapeopen(aTape, bytes.data(), size32(bytes));
}

// The warnings of a file about to be taken out: checksums that do not hold,
// and a header that does not fit its data.
void filewarnings(const TArg& aPath, const TTapeFile& aFile) {
    const std::string what = "file " + std::to_string(aFile.iIndex) + ": ";
    // Each bit is tested by itself: a file whose header and data both have bad checksums (iBadSums
    // 3) gets two warnings.
    for (const unsigned sum : {KSUM_BAD_HEADER, KSUM_BAD_DATA}) {
        if ((aFile.iBadSums & sum) != 0) {
            char text[KMAX_SUM_TEXT];
            tapesumtext(&aFile, sum, text, sizeof text);
            message("warning: " + aPath.iText + ": " + text);
        }
    }
    // The misfit bits are set only for a file with both a header and data, so iHeader and iBlock
    // can be read here without testing iHasHeader or iHasData.
    if ((aFile.iMisfits & KFIT_LENGTH) != 0) {
        message("warning: " + at(aPath, aFile.iBlock) + what + "the header gives " +
                std::to_string(aFile.iHeader.iLength) + " bytes, the data block holds " +
                std::to_string(aFile.iLength));
    }
    if ((aFile.iMisfits & KFIT_FLAG) != 0) {
        char flag[64];
        (void)std::snprintf(flag, sizeof flag, "the data block's flag is 0x%02X, not 0xFF",
                            unsigned{aFile.iFlag});
        message("warning: " + at(aPath, aFile.iBlock) + what + flag);
    }
}

// Where extract and wrap write: a file, or standard output when aOutput is
// null or -.
bool tostdout(const TArg* aOutput) {
    return aOutput == nullptr || aOutput->iText == "-";
}

int flushstdout() {
    // The flush brings out errors of bytes still in the buffer, and ferror those of earlier
    // writes, since a stream's error flag stays set. That is why the callers can ignore what
    // fputs, printf and fwrite return.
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
    // outfailed returns KEXIT_USAGE in every case, so the comparison is false whenever it is
    // reached: the right-hand side is there to tell the failure and make the result false.
    return begun == KOUT_OK || outfailed(*aOutput, begun, *aOut) == KEXIT_OK;
}

// The last step of a command that writes bytes: beginout must have succeeded with the same aOutput
// and aOut. For standard output aOut is not touched.
int writeout(const TArg* aOutput, TOutFile* aOut, std::span<const std::uint8_t> aBytes) {
    if (tostdout(aOutput)) {
        (void)std::fwrite(aBytes.data(), 1, aBytes.size(), stdout);
        return flushstdout();
    }
    int written = outwrite(aOut, aBytes);
    // The output is committed only after all its bytes were written; a failed write skips the
    // commit, and either failure is told by the same message.
    if (written == KOUT_OK) {
        written = outcommit(aOut);
    }
    return written == KOUT_OK ? KEXIT_OK : outfailed(*aOutput, written, *aOut);
}

// Lists one tape: KEXIT_OK, KEXIT_TAPE or KEXIT_USAGE.
int listone(const TArg& aPath) {
    TInput input{};
    TTape tape{};
    int result = opentape(aPath, &input, &tape);
    if (result == -1) {
        return KEXIT_USAGE;
    }
    // A file that is no tape has no list at all.
    if (result == KTAPE_FAULT && tape.iFault.iKind == KFAULT_NOT_TAPE) {
        return faulted(aPath, &tape);
    }
    char line[KMAX_LIST_LINE];
    tapelisttitle(line, sizeof line);
    (void)std::fputs(line, stdout);
    TTapeFile file{};
    // The left test keeps tapenext from being called on a tape that failed to open. The assignment
    // leaves in result what ended the loop, KTAPE_END or KTAPE_FAULT, which the last return needs.
    while (result == KTAPE_FILE && (result = tapenext(&tape, &file)) == KTAPE_FILE) {
        tapelistline(&file, line, sizeof line);
        (void)std::fputs(line, stdout);
    }
    // The list reaches standard output before the message of a fault.
    const int written = flushstdout();
    // A failed output comes before a fault of the tape: it returns 2, and the fault is not told.
    if (written != KEXIT_OK) {
        return written;
    }
    return result == KTAPE_FAULT ? faulted(aPath, &tape) : KEXIT_OK;
}

// Several tapes each under a heading line, its name and a colon, with a blank
// line between them; the worst result counts.
int list(std::span<const TArg* const> aPaths) {
    int result = KEXIT_OK;
    for (std::size_t i = 0; i < aPaths.size(); ++i) {
        if (aPaths.size() > 1) {
            (void)std::printf("%s%s:\n", i == 0 ? "" : "\n", aPaths[i]->iText.c_str());
        }
        const int listed = listone(*aPaths[i]);
        result = listed > result ? listed : result;
        // KEXIT_USAGE also comes from a tape that cannot be read, which must not stop the others:
        // with the second of three unreadable, the third is still listed and the status is 2. Only
        // when standard output itself has failed would every later tape fail too.
        if (listed == KEXIT_USAGE && std::ferror(stdout) != 0) {
            break;
        }
    }
    return result;
}

// Without aWhich the first source image is taken. With it, digits are a file number unless aByName
// is set: 12 asks for the twelfth file, --name 12 for a file called 12. All checks of the request
// come before beginout, so a usage error makes no output file.
int extract(const TArg& aPath, const TArg* aWhich, bool aByName, const TArg* aOutput) {
    TTapeWhich which{KFIND_SOURCE, 0, {}};
    if (aWhich != nullptr && !aByName && alldigits(aWhich->iText)) {
        if (allzeros(aWhich->iText)) {
            return usage("file numbers count from 1, as list shows them");
        }
        which = {KFIND_INDEX, filenumber(aWhich->iText), {}};
    } else if (aWhich != nullptr) {
        // The string view points into aWhich's text, which belongs to the parsed command line and
        // so lasts through the search.
        which = {KFIND_NAME, 0, aWhich->iText};
    }
    // From here until writeout every return leaves the output uncommitted, so a tape that fails or
    // a file that is not found puts no result in its place.
    TOutFile out;
    if (!beginout(aOutput, &out)) {
        return KEXIT_USAGE;
    }
    TInput input{};
    TTape tape{};
    TTapeFile file{};
    int found = opentape(aPath, &input, &tape);
    if (found == -1) {
        return KEXIT_USAGE;
    }
    // The search runs only on a tape that opened. Afterwards found holds the result of whichever
    // step came last, and one test covers a fault from either.
    if (found == KTAPE_FILE) {
        found = tapefind(&tape, &which, &file);
    }
    if (found == KTAPE_FAULT) {
        return faulted(aPath, &tape);
    }
    // Digits are a number; a file that has them for its name is named.
    const std::string asked = aWhich != nullptr ? aWhich->iText : "";
    std::string named;
    if (which.iKind == KFIND_INDEX) {
        // The found file's own number is passed along so that it is not reported as another; 0
        // stands for no file, since numbers start at 1. If file 2 exists and file 5 is named 2,
        // file 2 is extracted with a warning; if there is no file 2, the same hint joins the
        // error.
        const std::uint32_t other =
            namedfile(bytesof(input), asked, found == KTAPE_FILE ? file.iIndex : 0);
        if (other != 0) {
            named =
                "file " + std::to_string(other) + " is named " + asked + ": use --name " + asked;
        }
    }
    if (found == KTAPE_NONE) {
        // KTAPE_NONE means that the walk has reached the end of the tape, so iFiles is the count
        // of the whole tape here.
        const std::string files =
            " (it holds " + std::to_string(tape.iFiles) + (tape.iFiles == 1 ? " file)" : " files)");
        message("error: " + aPath.iText + ": " +
                (which.iKind == KFIND_SOURCE  ? "no file passes the source image check" + files
                 : which.iKind == KFIND_INDEX ? "no file " + asked + files
                                              : "no file named " + asked + " with data") +
                (named.empty() ? "" : "; " + named));
        return KEXIT_TAPE;
    }
    if (!named.empty()) {
        message("warning: " + aPath.iText + ": " + named);
    }
    // Only a search by number can end here: the searches by name and by the source image check
    // pass over files without data.
    if (!file.iHasData) {
        message("error: " + at(aPath, file.iOffset) + "file " + std::to_string(file.iIndex) +
                ": a header that no data block follows");
        return KEXIT_TAPE;
    }
    // Bad checksums and misfits are warnings only: the data is still written and the status stays
    // that of the output.
    filewarnings(aPath, file);
    return writeout(aOutput, &out, tapedata(&tape, &file));
}

// extract --all: every file of every tape that passes the check, written to
// a new file in aDirectory; a file that is there already is left as it is.
int extractall(std::span<const TArg* const> aPaths, const TArg& aDirectory) {
    int result = KEXIT_OK;
    // Keeps the gravest status so far, so that a later success cannot hide an earlier failure.
    const auto worse = [&result](int aResult) { result = aResult > result ? aResult : result; };
    for (const TArg* path : aPaths) {
        TInput input{};
        TTape tape{};
        int found = opentape(*path, &input, &tape);
        if (found != KTAPE_FILE) {
            // When found is -1, loadfile has told the reason already; a fault is told here. Either
            // way the remaining tapes are still tried.
            worse(found == -1 ? KEXIT_USAGE : faulted(*path, &tape));
            continue;
        }
        // File numbers start again at 1 on each tape, so with several tapes the number alone would
        // not tell their files apart.
        const std::string prefix = aPaths.size() > 1 ? std::string(stem(path->iText)) : "";
        const TTapeWhich which{KFIND_SOURCE, 0, {}};
        std::uint32_t matched = 0;
        TTapeFile file{};
        // tapefind goes on from where the walk stands, so repeating the same request gives the
        // next match until the tape ends or faults.
        while ((found = tapefind(&tape, &which, &file)) == KTAPE_FILE) {
            ++matched;
            const std::string name = safename(prefix, file);
            // The path is built twice: here in the system's own characters for opening the file,
            // and below as text for the messages.
            std::basic_string<THostChar> target(aDirectory.iRaw);
            target += static_cast<THostChar>('/');
            target.append(name.begin(), name.end());
            const TArg out{target.c_str(), aDirectory.iText + "/" + name};
            filewarnings(*path, file);
            std::error_code error;
            // A test that itself fails counts as a file being there, so nothing is written where
            // its absence could not be established. The refusal raises the status to 2, and the
            // walk goes on to the next match.
            if (std::filesystem::exists(std::filesystem::path(target), error) || error) {
                message("error: " + out.iText + ": is there already; not overwritten");
                worse(KEXIT_USAGE);
                continue;
            }
            TOutFile made;
            worse(beginout(&out, &made) ? writeout(&out, &made, tapedata(&tape, &file))
                                        : KEXIT_USAGE);
        }
        // Files written before the fault stay. When nothing matched before it, only the fault is
        // told, since the rest of the tape was not searched.
        if (found == KTAPE_FAULT) {
            worse(faulted(*path, &tape));
        } else if (matched == 0) {
            message("error: " + path->iText + ": no file passes the source image check (it holds " +
                    std::to_string(tape.iFiles) + (tape.iFiles == 1 ? " file)" : " files)"));
            worse(KEXIT_TAPE);
        }
    }
    return result;
}

// Below this address is ROM, where nothing loads.
constexpr std::uint16_t KROM_END = 16384;

std::string starterror(const std::string& aText) {
    return "--start takes an address from 0 to 65535, decimal or hexadecimal after 0x or #, "
           "not '" +
           aText + "'";
}

// The warnings of an image about to go on a tape at aStart: one that does not
// pass the source image check, and a start in ROM. aDone says what is done
// with it all the same.
void imagewarnings(const TArg& aImage, std::span<const std::uint8_t> aBytes, std::uint16_t aStart,
                   const char* aDone) {
    // Only the verdict is used; the layout is there because checksource needs somewhere to put it.
    TSourceLayout layout{};
    if (checksource(aBytes.data(), size32(aBytes), &layout) != KSOURCE_OK) {
        message("warning: " + aImage.iText + ": does not pass the source image check; " + aDone +
                " as it is");
    }
    // The comparison is strict: 16383 is warned of, 16384 is not. replace relies on this when it
    // passes KROM_END itself to keep the warning off.
    if (aStart < KROM_END) {
        message("warning: " + aImage.iText + ": start " + std::to_string(aStart) +
                " is in ROM (below 16384): the image cannot load there");
    }
}

// A null field is an option that was not given. The arguments belong to the parsed command line.
struct TWrapOptions {
    const TArg* iName;
    const TArg* iStart;
    const TArg* iLike;
    const TArg* iOutput;
};

int wrap(const TArg& aImage, const TWrapOptions& aOptions) {
    // Either --like supplies what is missing, or both --name and --start must be there: --name
    // alone is refused, --name with --like takes just the address from the tape.
    if (aOptions.iLike == nullptr && (aOptions.iName == nullptr || aOptions.iStart == nullptr)) {
        return usage("wrap needs --name and --start, or --like");
    }
    std::uint16_t start = 0;
    if (aOptions.iStart != nullptr && !parseaddress(aOptions.iStart->iText, &start)) {
        return usage(starterror(aOptions.iStart->iText));
    }
    std::string name;
    if (aOptions.iName != nullptr) {
        name = aOptions.iName->iText;
        // The limit counts bytes, not characters, so a name with multibyte characters may reach it
        // sooner. An empty name is allowed.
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
        // tapelike opens this walk itself, so only the note fields are filled in beforehand. The
        // walk is declared out here because faulted reads its fault afterwards.
        TTape walk{};
        walk.iNote = printnote;
        walk.iNoteContext = const_cast<TArg*>(aOptions.iLike);
        TTapeLike taken{};
        const int found = tapelike(bytesof(input), &walk, &taken);
        if (found == KTAPE_FAULT) {
            return faulted(*aOptions.iLike, &walk);
        }
        if (found == KTAPE_NONE) {
            message("error: " + aOptions.iLike->iText + ": no file passes the source image check");
            return KEXIT_TAPE;
        }
        // This ends the run even when --name and --start were both given and nothing from the
        // header would be used.
        if (found == KTAPE_NO_HEADER) {
            message("error: " + at(*aOptions.iLike, taken.iFile.iOffset) + "file " +
                    std::to_string(taken.iFile.iIndex) + ", the first source image, has no header");
            return KEXIT_TAPE;
        }
        if (aOptions.iName == nullptr) {
            // The name is copied by its size, as the header's field has no terminating zero; the
            // copy is needed because taken and the tape's bytes are gone at the end of this block.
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
    // The buffer is sized before tapewrap judges the image, and writeout later writes all of it,
    // so its size must be exactly that of the finished tape.
    std::vector<std::uint8_t> tape(image.size() + KWRAP_EXTRA);
    const int wrapped = tapewrap(image, name, start, tape);
    if (wrapped == KWRAP_TOO_LARGE) {
        message("error: " + aImage.iText + ": " + std::to_string(image.size()) +
                " bytes, more than a tape block holds (" + std::to_string(KMAX_WRAP_SIZE) + ")");
        return KEXIT_TAPE;
    }
    // The block could hold the image but the address space cannot: 5000 bytes from 62000 would end
    // at 67000.
    if (wrapped == KWRAP_PAST_MEMORY) {
        message("error: " + aImage.iText + ": " + std::to_string(image.size()) + " bytes from " +
                std::to_string(start) + " run past the end of memory at 65536");
        return KEXIT_TAPE;
    }
    // The name is no longer than a header's, checked above or taken from one.
    assert(wrapped == KWRAP_OK);
    // Called once the wrap has succeeded, so that an image refused above gets its error without a
    // warning that says it was wrapped.
    imagewarnings(aImage, image, start, "wrapped");
    return writeout(aOptions.iOutput, &out, tape);
}

// The address and image options of replace.
struct TReplaceOptions {
    const TArg* iName;
    const TArg* iStart;
    const TArg* iOutput;
};

int replace(const TArg& aTape, const TArg& aWhich, const TArg& aImage,
            const TReplaceOptions& aOptions) {
    // Unlike extract, replace never looks for a file by name: text that is not all digits is a
    // usage error.
    if (!alldigits(aWhich.iText) || allzeros(aWhich.iText)) {
        return usage("replace takes a file number from 1, as list shows them, not '" +
                     aWhich.iText + "'");
    }
    TTapeChange change{};
    if (aOptions.iName != nullptr) {
        if (aOptions.iName->iText.size() > KHEADER_NAME_SIZE) {
            return usage("--name takes at most 10 bytes, not '" + aOptions.iName->iText + "'");
        }
        // The flag tells an empty name that was asked for, ten spaces in the header, from no
        // --name at all. iHasStart does the same for the address, where 0 is a valid value.
        change.iHasName = true;
        change.iName = aOptions.iName->iText;
    }
    if (aOptions.iStart != nullptr) {
        if (!parseaddress(aOptions.iStart->iText, &change.iStart)) {
            return usage(starterror(aOptions.iStart->iText));
        }
        change.iHasStart = true;
    }
    TOutFile out;
    if (!beginout(aOptions.iOutput, &out)) {
        return KEXIT_USAGE;
    }
    TInput tape{};
    if (!loadfile(aTape, &tape)) {
        return KEXIT_USAGE;
    }
    TInput image{};
    if (!loadfile(aImage, &image)) {
        return KEXIT_USAGE;
    }
    // The change only borrows the image's bytes, so image must stay loaded until tapereplace has
    // returned and the messages below have read the size.
    change.iData = bytesof(image);
    TTape walk{};
    walk.iNote = printnote;
    walk.iNoteContext = const_cast<TArg*>(&aTape);
    TTapeFile file{};
    std::vector<std::uint8_t> replacedtape;
    // Besides the new tape, the call fills walk and file, which the cases below draw on: the fault
    // and the file count from walk, the offset and header from file.
    const int replaced =
        tapereplace(bytesof(tape), filenumber(aWhich.iText), &change, &walk, &file, &replacedtape);
    const std::string what = "file " + aWhich.iText + ": ";
    // Every case but KREPLACE_OK returns, so past the switch replacedtape is a complete tape.
    switch (replaced) {
    case KREPLACE_OK:
        break;
    case KREPLACE_FAULT:
        return faulted(aTape, &walk);
    case KREPLACE_NO_FILE:
        message("error: " + aTape.iText + ": no file " + aWhich.iText + " (it holds " +
                std::to_string(walk.iFiles) + (walk.iFiles == 1 ? " file)" : " files)"));
        return KEXIT_TAPE;
    case KREPLACE_NO_DATA:
        message("error: " + at(aTape, file.iOffset) + what + "a header that no data block follows");
        return KEXIT_TAPE;
    case KREPLACE_NO_HEADER:
        message("error: " + at(aTape, file.iOffset) + what +
                "a headerless file has no name or start to give");
        return KEXIT_TAPE;
    // The limit depends on the file replaced: its header counts the length in 16 bits, at most
    // 65535, and its kind of block may have a count of another width.
    case KREPLACE_TOO_LARGE:
        message("error: " + aImage.iText + ": " + std::to_string(change.iData.size()) +
                " bytes, more than file " + aWhich.iText + "'s block or header holds");
        return KEXIT_TAPE;
    default:
        // The default stands for the one result left. A new KREPLACE value needs its own case, or
        // a build without asserts would report it as running past memory.
        assert(replaced == KREPLACE_PAST_MEMORY);
        message("error: " + aImage.iText + ": " + std::to_string(change.iData.size()) +
                " bytes from " +
                std::to_string(change.iHasStart ? change.iStart : file.iHeader.iParam1) +
                " run past the end of memory at 65536");
        return KEXIT_TAPE;
    }
    const bool code = file.iHasHeader && file.iHeader.iType == KHEADER_CODE;
    imagewarnings(aImage, change.iData,
                  code ? (change.iHasStart ? change.iStart : file.iHeader.iParam1) : KROM_END,
                  "put on the tape");
    return writeout(aOptions.iOutput, &out, replacedtape);
}

// The options, in the order of their indexes.
constexpr TCliOption KOPTIONS[] = {
    {"output", KCLI_VALUE, 'o'}, {"name", KCLI_TEXT, 0}, // an empty name is a header's ten spaces
    {"start", KCLI_VALUE, 0},    {"like", KCLI_VALUE, 0},
    {"all", KCLI_FLAG, 0},       {"directory", KCLI_VALUE, 'd'},
};
// Each constant is a position in KOPTIONS: KOPTION_LIKE is 3 because "like" is the fourth entry.
// Reordering the table without these would hand one option's value to another.
constexpr std::size_t KOPTION_OUTPUT = 0;
constexpr std::size_t KOPTION_NAME = 1;
constexpr std::size_t KOPTION_START = 2;
constexpr std::size_t KOPTION_LIKE = 3;
constexpr std::size_t KOPTION_ALL = 4;
constexpr std::size_t KOPTION_DIRECTORY = 5;

// The options that each command takes, and how many operands.
struct TCommandRule {
    std::string_view iCommand;
    // Whether the command takes -o, --name, --start and --like. --all and -d have no column, since
    // korveltapemain tests them against extract directly.
    bool iOutput, iName, iStart, iLike;
    std::size_t iFewest, iMost; // operands after the command
    const char* iCount;         // the usage error of another count
};
// The largest std::size_t, so a count of operands can never exceed it.
constexpr std::size_t KMANY = ~std::size_t{0};
constexpr TCommandRule KCOMMANDS[] = {
    {"list", false, false, false, false, 1, KMANY, "list takes one or more TAPEs"},
    {"extract", true, true, false, false, 1, 2, "extract takes a TAPE and at most one N or NAME"},
    {"wrap", true, true, true, true, 1, 1, "wrap takes one IMAGE"},
    {"replace", true, true, true, false, 3, 3,
     "replace takes a TAPE, a file number N and an IMAGE"},
};

// extract --all, its options checked first: aOther whether -o or --name was
// given too.
int extractallcommand(bool aAll, const TArg* aDirectory, bool aOther,
                      std::span<const TArg* const> aTapes) {
    // The caller comes here when either option was given, so this one test catches --all without
    // -d as well as -d without --all.
    if (!aAll || aDirectory == nullptr) {
        return usage("extract --all needs -d DIR, and -d is for --all");
    }
    if (aOther) {
        return usage("extract --all writes each file to DIR; it takes no -o or --name");
    }
    // The count of operands in KCOMMANDS is not applied to --all, which takes any number of tapes,
    // so the lower bound is tested here.
    if (aTapes.empty()) {
        return usage("extract --all takes one or more TAPEs");
    }
    return extractall(aTapes, *aDirectory);
}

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
    const bool all = cliflag(parsed, KOPTION_ALL);
    const TArg* directory = clivalue(parsed, KOPTION_DIRECTORY);
    std::vector<const TArg*> operands;
    for (const TArg& operand : parsed.iOperands) {
        // The pointers lead into parsed, which is const and lives to the end of this function, so
        // they stay valid for the commands.
        operands.push_back(&operand);
    }
    // Must come before operands[0] and subspan(1), which both need at least one operand.
    if (operands.empty()) {
        return usage("no command: list, extract, wrap or replace");
    }
    const std::string& command = operands[0]->iText;
    const std::span<const TArg* const> rest = std::span(operands).subspan(1);
    const TCommandRule* rule = nullptr;
    for (const TCommandRule& each : KCOMMANDS) {
        // The loop does not stop at a match; the command names in the table differ, so at most one
        // row sets rule.
        rule = each.iCommand == command ? &each : rule;
    }
    if (rule == nullptr) {
        return usage("unknown command '" + command + "': list, extract, wrap or replace");
    }
    if ((name != nullptr && !rule->iName) || (start != nullptr && !rule->iStart) ||
        (like != nullptr && !rule->iLike)) {
        return usage("--name is an option of extract, wrap and replace, --start of wrap and "
                     "replace, --like of wrap");
    }
    // The message can name list outright because it is the only row without iOutput. Another such
    // command would need a text of its own.
    if (!rule->iOutput && output != nullptr) {
        return usage("list writes to standard output; it takes no -o");
    }
    const bool extracting = command == "extract";
    if ((all || directory != nullptr) && !extracting) {
        return usage("--all and -d are options of extract");
    }
    // Leaves before the count and terminal checks below: --all has its own rule for operands and
    // writes to a directory, not to standard output.
    if (extracting && (all || directory != nullptr)) {
        return extractallcommand(all, directory, output != nullptr || name != nullptr, rest);
    }
    // --name takes the place of the second operand, so extract TAPE 3 --name X is refused instead
    // of one of the two being ignored.
    const std::size_t most = extracting && name != nullptr ? 1 : rule->iMost;
    if (rest.size() < rule->iFewest || rest.size() > most) {
        return usage(extracting && name != nullptr ? "extract takes a TAPE and N, NAME or --name"
                                                   : rule->iCount);
    }
    // Refuses to pour binary data onto a screen, before any file is opened. list is exempt because
    // its output is text.
    if (command != "list" && tostdout(output) && outisterminal()) {
        return usage("standard output is a terminal: give -o OUT, or redirect it");
    }
    if (command == "list") {
        return list(rest);
    }
    if (extracting) {
        // A name given by option comes first, then the second operand; null makes extract take the
        // first source image.
        const TArg* which = name != nullptr ? name : rest.size() == 2 ? rest[1] : nullptr;
        return extract(*rest[0], which, name != nullptr, output);
    }
    if (command == "replace") {
        return replace(*rest[0], *rest[1], *rest[2], TReplaceOptions{name, start, output});
    }
    // Only wrap is left, as the lookup above let through no command outside KCOMMANDS. A row added
    // there without a branch of its own would end up here.
    return wrap(*rest[0], TWrapOptions{name, start, like, output});
}

// Memory that runs out past the loading of the files (the tape written, the
// message texts) ends the run with a message instead of std::terminate.
int guardedmain(int argc, const THostChar* const* argv) {
    // The objects of the run are unwound before the message is printed. Exceptions other than
    // std::bad_alloc are not caught.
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
