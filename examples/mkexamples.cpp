// Writes the example images into a directory: korvel_mkexamples DIR.
//
// Each image is stated as records with the test image builder, so the committed
// images can be made again and checked byte for byte.
#include "imagebuilder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace zeb;

// One row of the table main() writes out. iName is the bare file name, to which main() adds the
// directory and ".zeb"; it points at a string literal, so nothing has to free it.
struct TExample {
    const char* iName;
    Bytes iImage;
};

// Lets kinstr() lay out the whole body, then changes only its kind, so both kinds share one
// layout. The body must hold at least one byte.
Bytes kinstrw(unsigned aPrefix, std::uint8_t aOpcode, const Bytes& aExpr) {
    // Kind 6, listed as kind 4 is.
    Bytes body = kinstr(aPrefix, aOpcode, aExpr);
    // The kind is the low nibble of the first byte and the high nibble has to survive: 0x14 would
    // become 0x16.
    body[0] = static_cast<std::uint8_t>((body[0] & 0xF0U) | 6U);
    return body;
}

// Adds up a table of bytes.
Bytes sum() {
    // The ids start at 1 and follow the order of the name list below, so RESULT is 5, the fifth
    // name. A name added to one must go into the other at the same place, or records refer to the
    // wrong symbol.
    enum : std::uint16_t { START = 1, COUNT, TABLE, LOOP, RESULT };
    const std::vector<std::string> symbols{"START", "COUNT", "TABLE", "LOOP", "RESULT"};
    // The listed Z80 program keeps the pointer in hl, the count in b and the sum in a, which xor a
    // clears first. COUNT has to equal the number of bytes at TABLE, since djnz runs the loop that
    // often: 3 + 1 + 4 + 1 + 5 leaves 14 in RESULT.
    return buildimage(1, symbols,
                      {
                          record(ktext("; sum: adds up the bytes of TABLE")),
                          record(ksymbols(1, {START})),
                          record(klist(9, {expr(ohex(0x8000))})),
                          record(klist(13, {expr(odec(5))}), COUNT, "entries in TABLE"),
                          record(kblank()),
                          record(kinstrw(0, 0x21, expr(osym(TABLE))), START, "hl walks the table"),
                          record(kinstr(0, 0x06, expr(osym(COUNT)))),
                          record(kinstr(0, 0xAF), KNO_LABEL, "a = 0"),
                          record(kinstr(0, 0x86), LOOP),
                          record(kinstr(0, 0x23)),
                          record(kinstr(0, 0x10, expr(osym(LOOP))), KNO_LABEL, "next byte"),
                          record(kinstrw(0, 0x32, expr(osym(RESULT)))),
                          record(kinstr(0, 0xC9)),
                          record(kblank(), KNO_LABEL, "the data"),
                          record(klist(5, {expr(odec(3)), expr(odec(1)), expr(odec(4)),
                                           expr(odec(1)), expr(odec(5))}),
                                 TABLE),
                          record(klist(11, {expr(odec(1))}), RESULT),
                          record(kend()),
                      });
}

// Moves a sprite whose fields IX points at, through displacements.
Bytes sprite() {
    // SPRX to FLAGS are symbols too, but they stand for the offsets 0 to 3 given by their records,
    // not for addresses. The ids only have to match the order of the names below.
    enum : std::uint16_t { MOVE = 1, HIDE, DRAW, SPRX, SPRY, SPRDX, FLAGS, SPRITE, BOUNCE, DONE };
    const std::vector<std::string> symbols{"MOVE",  "HIDE",  "DRAW",   "SPRX",   "SPRY",
                                           "SPRDX", "FLAGS", "SPRITE", "BOUNCE", "DONE"};
    // The offsets must follow the order of the four bytes at SPRITE. MOVE adds dx to x and stores
    // the sum while it is below 248: 120 with dx -2 gives 118. From 246 with dx 2 the sum is 248,
    // so BOUNCE turns dx into -2 and sets x to 247. Both ways meet at DONE, which returns if bit 0
    // of the flags is clear and otherwise jumps to DRAW. HIDE clears that bit, and its decrement
    // at -1 is there to show a negative displacement.
    return buildimage(
        1, symbols,
        {
            record(ktext("; sprite: steps a sprite and bounces it off the right edge")),
            record(ksymbols(1, {MOVE, HIDE})),
            record(ksymbols(3, {DRAW})),
            record(klist(13, {expr(odec(0))}), SPRX, "offsets into a sprite"),
            record(klist(13, {expr(odec(1))}), SPRY),
            record(klist(13, {expr(odec(2))}), SPRDX),
            record(klist(13, {expr(odec(3))}), FLAGS, "bit 0: visible"),
            record(klist(9, {expr(ohex(0x9000))})),
            record(kblank()),
            record(kinstrw(8, 0x21, expr(osym(SPRITE))), MOVE),
            record(kindexed(8, 0x7E, expr(osym(SPRX)))),
            record(kindexed(8, 0x86, expr(osym(SPRDX))), KNO_LABEL, "x + dx"),
            record(kinstr(0, 0xFE, expr(odec(248)))),
            record(kinstr(0, 0x30, expr(osym(BOUNCE))), KNO_LABEL, "off the edge"),
            record(kindexed(8, 0x77, expr(osym(SPRX)))),
            record(kinstr(0, 0x18, expr(osym(DONE)))),
            record(kindexed(8, 0x7E, expr(osym(SPRDX))), BOUNCE),
            record(kinstr(1, 0x44), KNO_LABEL, "dx = -dx"),
            record(kindexed(8, 0x77, expr(osym(SPRDX)))),
            record(kindexed(8, 0x36, expr(osym(SPRX)), expr(odec(247)))),
            record(kindexed(10, 0x46, expr(osym(FLAGS))), DONE, "visible?"),
            record(kinstr(0, 0xC8)),
            record(kinstrw(0, 0xC3, expr(osym(DRAW)))),
            record(kblank()),
            record(kinstrw(8, 0x21, expr(osym(SPRITE))), HIDE),
            record(kindexed(10, 0x86, expr(osym(FLAGS)))),
            record(kindexed(8, 0x35, expr('-', odec(1))), KNO_LABEL, "the byte before it"),
            record(kinstr(0, 0xC9)),
            record(kblank()),
            record(klist(5, {expr(odec(120)), expr(odec(80)), expr('-', odec(2)), expr(ohex(1))}),
                   SPRITE, "x, y, dx, flags"),
            record(kend()),
        });
}

// Messages and a jump table: strings with control bytes, words, reserved space.
Bytes messages() {
    // Eight ids from 1 on, in the order of the names below, as in the other two images.
    enum : std::uint16_t { PRINT = 1, HELLO, BYE, TABLE, BUFFER, BUFLEN, MASK, CR };
    const std::vector<std::string> symbols{"PRINT",  "HELLO",  "BYE",  "TABLE",
                                           "BUFFER", "BUFLEN", "MASK", "CR"};
    // The width given to the image and to its symbol references, export lists and records. All of
    // them have to agree, so a new record here must pass KW as well.
    constexpr int KW = 2;
    // Binds the width, so that a reference inside an expression cannot leave it out.
    auto sym = [](std::uint16_t aId) { return osym(aId, KW); };
    // PRINT tests for the closing 0 before it masks with 0x7F, so a byte of 0x80 does not end a
    // text; both texts need their final 0. The third word of TABLE, HELLO + 7, skips the seven
    // characters of "Hello, " and points at "world!". BUFLEN is 16 * 2 = 32. The id 0xFF0F in MASK
    // is none of the eight symbols and would not fit in one byte.
    return buildimage(
        KW, symbols,
        {
            record(ktext("; messages: texts, a table of their addresses, a buffer")),
            record(ksymbols(1, {PRINT, TABLE}, KW), KNO_LABEL, {}, KW),
            record(klist(9, {expr(ohex(0xC000))}), KNO_LABEL, {}, KW),
            record(klist(13, {expr(odec(13))}), CR, {}, KW),
            record(klist(13, {expr(osym(0xFF0F, KW))}), MASK, "low nibble", KW),
            record(klist(13, {expr(odec(16), '*', odec(2))}), BUFLEN, {}, KW),
            record(kblank(), KNO_LABEL, {}, KW),
            record(kinstr(0, 0x7E), PRINT, "a = next character", KW),
            record(kinstr(0, 0xB7), KNO_LABEL, {}, KW),
            record(kinstr(0, 0xC8), KNO_LABEL, "0 ends the text", KW),
            record(kinstr(0, 0xE6, expr(ochar(0x7F))), KNO_LABEL, {}, KW),
            record(kinstr(0, 0xD7), KNO_LABEL, "print it", KW),
            record(kinstr(0, 0x23), KNO_LABEL, {}, KW),
            record(kinstr(0, 0x18, expr(sym(PRINT))), KNO_LABEL, {}, KW),
            record(kblank(), KNO_LABEL, {}, KW),
            record(
                klist(5, {estr("Hello, world!"), expr(sym(CR)), expr(ochar(0x0A)), expr(odec(0))}),
                HELLO, {}, KW),
            record(klist(5, {edqstr("Say \"bye\""), expr(ochar(0x07)), expr(odec(0))}), BYE,
                   "with a bell", KW),
            record(klist(7, {expr(sym(HELLO)), expr(sym(BYE)), expr(sym(HELLO), '+', odec(7)),
                             expr(ohex(0))}),
                   TABLE, {}, KW),
            record(klist(11, {expr(sym(BUFLEN)), expr(ochar(' '))}), BUFFER, {}, KW),
            record(klist(5, {expr(sym(MASK), '*', odec(16))}), KNO_LABEL, "high nibble", KW),
            record(kend(), KNO_LABEL, {}, KW),
        });
}

} // namespace

// Returns 2 for a wrong call, 1 when a file cannot be written and 0 otherwise.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        (void)std::fputs("usage: korvel_mkexamples DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    // All images are built before the first file is opened.
    const std::vector<TExample> examples{
        {"sum", sum()}, {"sprite", sprite()}, {"messages", messages()}};
    for (const TExample& each : examples) {
        // For DIR "out" the first path is out/sum.zeb. The directory must exist already, as
        // opening a file does not create it.
        const std::string path = dir + "/" + each.iName + ".zeb";
        // Binary mode keeps a byte such as 0x0A from being translated on platforms that tell text
        // files apart. An existing file is replaced.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(each.iImage.data()),
                  static_cast<std::streamsize>(each.iImage.size()));
        // Also catches a file that did not open, because the write then leaves the stream failed.
        if (!out) {
            (void)std::fprintf(stderr, "korvel_mkexamples: cannot write %s\n", path.c_str());
            // Stops at the first failure; files written before it stay.
            return 1;
        }
    }
    return 0;
}
