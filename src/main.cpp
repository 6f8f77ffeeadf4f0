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

// Reads a stream that cannot seek (a pipe, a process substitution) to its end.
// Returns 0, or the result of the failure after writing its message.
int loadstream(std::FILE* aFile, std::uint32_t* aSize) {
    std::uint64_t capacity = 0;
    std::uint64_t size = 0;
    for (;;) {
        if (size == capacity) {
            if (capacity == KMAX_IMAGE_SIZE) {
                message("korvel: error: input file too large!!!\n");
                return KRESULT_IO;
            }
            std::uint64_t grown = capacity == 0 ? 65536 : capacity * 2;
            if (grown > KMAX_IMAGE_SIZE) {
                grown = KMAX_IMAGE_SIZE;
            }
            auto* buffer = static_cast<std::uint8_t*>(std::realloc(iFileBuffer, grown));
            if (buffer == nullptr) {
                message("korvel: error: no memory!!!\n");
                return KRESULT_IO;
            }
            iFileBuffer = buffer;
            capacity = grown;
        }
        const std::size_t got = hostread(iFileBuffer + size, capacity - size, aFile);
        size += got;
        if (got == 0) {
            break;
        }
    }
    if (hostfailed(aFile)) {
        message("korvel: error: source file read error!!!\n");
        return KRESULT_IO;
    }
    *aSize = static_cast<std::uint32_t>(size);
    return 0;
}

// Loads the whole file into iFileBuffer. Returns 0, or the result of the
// failure after writing its message; the file stays open for the caller.
int loadfile(std::FILE* aFile, std::uint32_t* aSize) {
    std::uint64_t position = 0;
    const int sized = hostsize(aFile, &position);
    if (sized == KHOST_STREAM) {
        return loadstream(aFile, aSize);
    }
    if (sized != KHOST_SIZED) {
        message("korvel: error: cannot take the size of the input file!!!\n");
        return KRESULT_IO;
    }
    if (position > KMAX_IMAGE_SIZE) {
        // A directory reports a huge size but cannot be read at all.
        (void)std::fgetc(aFile);
        message(std::ferror(aFile) != 0 ? "korvel: error: source file read error!!!\n"
                                        : "korvel: error: input file too large!!!\n");
        return KRESULT_IO;
    }
    const auto size = static_cast<std::size_t>(position);
    // A zero-byte file is an empty image, not a memory failure.
    iFileBuffer = static_cast<std::uint8_t*>(std::malloc(size != 0 ? size : 1));
    if (iFileBuffer == nullptr) {
        message("korvel: error: no memory!!!\n");
        return KRESULT_IO;
    }
    if (std::fread(iFileBuffer, 1, size, aFile) != size) {
        message("korvel: error: source file read error!!!\n");
        return KRESULT_IO;
    }
    *aSize = static_cast<std::uint32_t>(size);
    return 0;
}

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
    std::FILE* file = nullptr;
    const int opened = hostopen(argv[1], &file);
    if (opened == KHOST_DIRECTORY) {
        message("korvel: error: source file read error!!!\n");
        return KRESULT_IO;
    }
    if (opened != KHOST_OPENED) {
        // The path goes in as an argument, never as part of the format.
        (void)std::fprintf(stderr, "korvel: error: cannot open input file: %s!!!\n",
                           hostpathtext(argv[1]));
        return KRESULT_OPEN;
    }
    std::uint32_t size = 0;
    const int loaded = loadfile(file, &size);
    (void)std::fclose(file);
    if (loaded != 0) {
        freebuffer();
        return loaded;
    }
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
        message("\nkorvel: error: parser error!!!\n");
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
