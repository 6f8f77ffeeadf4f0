// korvel: lists a ZEB assembler source image as Z80 assembly text.
//
// The driver loads the image file whole into one buffer, hands it to the image
// decoder and turns the outcome into a message on standard error and a result.
#include "host.h"
#include "image.h"
#include "listout.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int KRESULT_USAGE = -1;
constexpr int KRESULT_OPEN = -2;
constexpr int KRESULT_IO = -3;
constexpr int KRESULT_PARSER = -4;

// The reader's lengths are unsigned 32-bit: no image may be larger.
constexpr std::uint64_t KMAX_IMAGE_SIZE = 0xFFFFFFFFU;

std::uint8_t* iFileBuffer = nullptr;

void freebuffer() {
    std::free(iFileBuffer);
    iFileBuffer = nullptr;
}

void message(const char* aText) {
    (void)std::fputs(aText, stderr);
}

// A message that is a line of its own.
void messageline(const char* aText) {
    message(aText);
    message("\n");
}

// The result and message of each way that loading the image fails; a
// directory opens on some hosts and not on others, and is a read error on all.
struct TLoadFailure {
    int iInput;
    int iResult;
    const char* iText; // the line; null: the cannot-open message with the path
};
constexpr TLoadFailure KLOAD_FAILURES[] = {
    {KINPUT_NOT_FOUND, KRESULT_OPEN, nullptr},
    {KINPUT_PERMISSION, KRESULT_OPEN, nullptr},
    {KINPUT_OPEN, KRESULT_OPEN, nullptr},
    {KINPUT_DIRECTORY, KRESULT_IO, KREAD_ERROR_TEXT},
    {KINPUT_READ, KRESULT_IO, KREAD_ERROR_TEXT},
    {KINPUT_NO_MEMORY, KRESULT_IO, "korvel: error: no memory!!!"},
    {KINPUT_TOO_LARGE, KRESULT_IO, "korvel: error: input file too large!!!"},
};

int korvelmain(int argc, const THostChar* const* argv) {
    hoststreams();
    message("ZEB source listing generator v0.87(beta)(debug) by: Vantro.\n");
    if (argc != 2) {
        message("Usage:\n\tkorvel <ZebSourceFileName>\n"
                "ZebSourceFile must be in plain binary format not .TAP or .000 format!!!\n"
                "Output going to the stdout (console) and can be redirected to the file.\n\n");
        message("korvel: error: wrong number of parameters!!!\n");
        return KRESULT_USAGE;
    }
    TInput input{};
    const int loaded = hostload(argv[1], KMAX_IMAGE_SIZE, &input);
    if (loaded != KINPUT_OK) {
        for (const TLoadFailure& failure : KLOAD_FAILURES) {
            if (failure.iInput != loaded) {
                continue;
            }
            if (failure.iText != nullptr) {
                messageline(failure.iText);
            } else {
                // The path goes in as an argument, never as part of the format.
                (void)std::fprintf(stderr, "korvel: error: cannot open input file: %s!!!\n",
                                   hostpathtext(argv[1]));
            }
            return failure.iResult;
        }
        messageline(KREAD_ERROR_TEXT);
        return KRESULT_IO;
    }
    const auto size = static_cast<std::uint32_t>(input.iSize);
    iFileBuffer = input.iData.release();
    (void)std::atexit(freebuffer);

    // The writer's own buffer is the only one the listing needs: unbuffered,
    // each of its drains goes out in one write instead of passing through
    // stdio's buffer.
    (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
    outopen(stdout);
    const int parsed = parsesource(iFileBuffer, size);
    // The listing reaches standard output before any message: on one console
    // the parser error's leading newline then ends a line that was cut short.
    const int written = outflush();
    freebuffer();
    if (written != 0) {
        message("korvel: error: output write error!!!\n");
        return KRESULT_IO;
    }
    if (parsed != 0) {
        message("\n");
        messageline(KPARSER_ERROR_TEXT);
        return KRESULT_PARSER;
    }
    return 0;
}

} // namespace

// On Windows the entry point is wmain (linked with -municode), whose arguments
// are the UTF-16 command line; main's would be in the ANSI code page, which
// cannot hold every path.
#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return korvelmain(argc, argv);
}
#else
int main(int argc, char* argv[]) {
    return korvelmain(argc, argv);
}
#endif
