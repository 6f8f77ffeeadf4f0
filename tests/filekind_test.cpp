// File kinds told from content: files that Debian's tools write (fuse's
// tapeconv, tape2wav, snapconv, scl2trd and createhdf, libdsk's dskform, and
// the archivers), the few kinds no tool here writes built by their layout,
// and near misses of each layout rule, which must not pass for the kind.
#include "filekind.h"

#include "runprogram.h"
#include "scratch.h"
#include "tapebuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zeb::Bytes;
using zeb::cat;

Bytes bytesof(const std::string& aText) {
    return {aText.begin(), aText.end()};
}

Bytes text(std::string_view aText) {
    return {aText.begin(), aText.end()};
}

// The kind's name, which a failure shows better than its number.
std::string kindof(const Bytes& aBytes) {
    return filekindname(filekind(aBytes));
}

std::string kindof(TFileKind aKind) {
    return filekindname(aKind);
}

// A 48K .sna: registers with SP 0x8000 and interrupt mode 1, which snapconv
// requires, and RAM with something in it.
Bytes sna48() {
    Bytes sna(49179, 0);
    sna[23] = 0x00;
    sna[24] = 0x80;
    sna[25] = 1;
    for (std::size_t i = 27; i < sna.size(); i += 7) {
        sna[i] = static_cast<std::uint8_t>(i * 31);
    }
    return sna;
}

// A 128K .sna of five more banks; PC 0x8000 after the 48K part.
Bytes sna128() {
    Bytes sna = sna48();
    sna.resize(131103, 0);
    sna[49180] = 0x80;
    return sna;
}

// An SCL of one code file of one sector, with its checksum.
Bytes scl() {
    Bytes out = cat({text("SINCLAIR"), {1}, text("sum     C"), {0x00, 0x80, 0x04, 0x00, 0x01}});
    Bytes sector(256, 0);
    sector[2] = 0xFE;
    sector[3] = 0x02;
    out = cat({out, sector});
    std::uint32_t sum = 0;
    for (const std::uint8_t b : out) {
        sum += b;
    }
    return cat({out,
                {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8U),
                 static_cast<std::uint8_t>(sum >> 16U), static_cast<std::uint8_t>(sum >> 24U)}});
}

// A Hobeta file of one sector: the header and its checksum word.
Bytes hobeta(std::uint16_t aSpoil = 0) {
    Bytes out = cat({text("sum     C"), {0x00, 0x80, 0x04, 0x00, 0x00, 0x01}});
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        sum += 257U * out[i] + static_cast<std::uint32_t>(i);
    }
    sum ^= aSpoil;
    return cat({out,
                {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8U)},
                Bytes(256, 0)});
}

// A version 1 .z80: PC 0x8000, and 48K plain or compressed (one run of
// ED ED, then the end marker).
Bytes z80v1(bool aCompressed) {
    Bytes header(30, 0);
    header[6] = 0x00;
    header[7] = 0x80;
    header[29] = 1;
    if (!aCompressed) {
        return cat({header, Bytes(49152, 0x55)});
    }
    header[12] = 0x20;
    return cat({header, {0xED, 0xED, 0xFF, 0x00, 0x00, 0xED, 0xED, 0x00}});
}

struct MadeRow {
    const char* name;    // the file made in the scratch directory
    const char* command; // the shell command that makes it there, from the files before
    TFileKind kind;
};

TEST(FileKind, FilesThatToolsWrite) {
    for (const char* tool : {"tapeconv", "tape2wav", "snapconv", "scl2trd", "createhdf", "dskform",
                             "zip", "gzip", "7z", "xz", "bzip2", "tar"}) {
        ASSERT_FALSE(zeb::findprogram(tool).empty())
            << tool << " not found (tools/deps.sh test installs it)";
    }
    const zeb::TScratchDir dir("filekind");
    const Bytes first{0x00, 0x00, 0xFE, 0x02};
    (void)dir.file("loader.tap", zeb::tapefixtures(first, first)[0].iTape);
    (void)dir.file("48.sna", sna48());
    (void)dir.file("128.sna", sna128());
    (void)dir.file("sum.scl", scl());
    const MadeRow rows[] = {
        {"loader.tzx", "tapeconv loader.tap loader.tzx", KFILE_TZX},
        {"back.tap", "tapeconv loader.tzx back.tap", KFILE_TAP},
        {"loader.csw", "tapeconv loader.tap loader.csw", KFILE_CSW},
        {"loader.wav", "tape2wav loader.tap loader.wav", KFILE_WAV},
        {"48.z80", "snapconv 48.sna 48.z80", KFILE_Z80},
        {"48.szx", "snapconv 48.sna 48.szx", KFILE_SZX},
        {"128.z80", "snapconv 128.sna 128.z80", KFILE_Z80},
        {"48back.sna", "snapconv 48.z80 48back.sna", KFILE_SNA},
        {"128back.sna", "snapconv 128.z80 128back.sna", KFILE_SNA},
        {"sum.trd", "scl2trd sum.scl sum.trd", KFILE_TRD},
        {"p3.dsk", "dskform -type dsk -format pcw180 p3.dsk", KFILE_DSK},
        {"p3e.dsk", "dskform -type edsk -format pcw180 p3e.dsk", KFILE_DSK},
        {"ide.hdf", "createhdf 10 2 16 ide.hdf", KFILE_HDF},
        {"tapes.zip", "zip -q tapes.zip loader.tap loader.tzx", KFILE_ZIP},
        {"loader.tap.gz", "gzip -kn loader.tap", KFILE_GZIP},
        {"tapes.7z", "7z a -bd tapes.7z loader.tap", KFILE_7Z},
        {"loader.tap.xz", "xz -k loader.tap", KFILE_XZ},
        {"loader.tap.bz2", "bzip2 -k loader.tap", KFILE_BZIP2},
        {"tapes.tar", "tar cf tapes.tar loader.tap loader.tzx", KFILE_TAR},
        {"posix.tar", "tar cf posix.tar --format=posix loader.tap", KFILE_TAR},
    };
    for (const MadeRow& row : rows) {
        const zeb::TRun run = zeb::runprogram(
            {"/bin/sh", "-c", "cd '" + dir.iPath.string() + "' && " + row.command + " >/dev/null"});
        ASSERT_EQ(run.iStatus, 0) << row.command << ": " << run.iErr;
        EXPECT_EQ(kindof(bytesof(zeb::readfile(dir.iPath / row.name))), kindof(row.kind))
            << row.name;
    }
    // The files written above, before the tools read them.
    for (const auto& [name, kind] : {std::pair{"loader.tap", KFILE_TAP},
                                     {"48.sna", KFILE_SNA},
                                     {"128.sna", KFILE_SNA},
                                     {"sum.scl", KFILE_SCL}}) {
        EXPECT_EQ(kindof(bytesof(zeb::readfile(dir.iPath / name))), kindof(kind)) << name;
    }
}

// Kinds that no tool here writes, and near misses of every rule that reads a
// layout rather than a signature.
TEST(FileKind, LayoutsAndNearMisses) {
    const Bytes tap =
        zeb::tapefixtures({0x00, 0x00, 0xFE, 0x02}, {0x00, 0x00, 0xFE, 0x02})[0].iTape;
    Bytes badim = sna48();
    badim[25] = 3;
    Bytes trd(2304, 0);
    trd[2048 + 0xE3] = 0x16;
    trd[2048 + 0xE7] = 0x10;
    Bytes trdnoid = trd;
    trdnoid[2048 + 0xE7] = 0x11;
    const Bytes z80v3 = [] {
        Bytes header(30 + 2 + 54, 0);
        header[0] = 0xAA; // A, which keeps the header from reading as .tap blocks
        header[30] = 54;
        return cat({header, {0x03, 0x00, 0x08, 0x01, 0x02, 0x03}});
    }();
    const struct {
        const char* name;
        Bytes bytes;
        TFileKind kind;
    } rows[] = {
        {"nothing", {}, KFILE_UNKNOWN},
        {"blocks too short to hold a file", Bytes(64, 0), KFILE_UNKNOWN},
        {"a .tap", tap, KFILE_TAP},
        {"a .tap with a byte after its last block", cat({tap, {0x00}}), KFILE_UNKNOWN},
        {"a .tap cut one byte short", Bytes(tap.begin(), tap.end() - 1), KFILE_UNKNOWN},
        {"ZXTape! without 0x1A", cat({text("ZXTape!"), {0x1B, 1, 20}}), KFILE_UNKNOWN},
        {"a PZX header block", cat({text("PZXT"), {2, 0, 0, 0, 1, 0}}), KFILE_PZX},
        {"a RAR signature", cat({text("Rar!"), {0x1A, 0x07, 0x00}}), KFILE_RAR},
        {"a ZIP of no entries", cat({text("PK"), {0x05, 0x06}, Bytes(18, 0)}), KFILE_ZIP},
        {"PK and no header", cat({text("PK"), {0x01, 0x02}}), KFILE_UNKNOWN},
        {"RIFF, but AVI", cat({text("RIFF"), {0, 0, 0, 0}, text("AVI ")}), KFILE_UNKNOWN},
        {"BZh without a level", text("BZh0"), KFILE_UNKNOWN},
        {"a Hobeta file", hobeta(), KFILE_HOBETA},
        {"a Hobeta checksum off by one", hobeta(1), KFILE_UNKNOWN},
        {"TR-DOS system sector alone", trd, KFILE_TRD},
        {"TR-DOS without its id", trdnoid, KFILE_UNKNOWN},
        {"TR-DOS cut inside sector 8", Bytes(trd.begin(), trd.end() - 1), KFILE_UNKNOWN},
        {".sna of interrupt mode 3", badim, KFILE_UNKNOWN},
        {".sna one byte long", cat({sna48(), {0}}), KFILE_UNKNOWN},
        {".z80 version 1, plain", z80v1(false), KFILE_Z80},
        {".z80 version 1, compressed", z80v1(true), KFILE_Z80},
        {".z80 version 1 without its end marker",
         [] {
             Bytes z = z80v1(true);
             z.back() = 0x01;
             return z;
         }(),
         KFILE_UNKNOWN},
        {".z80 version 3, one block", z80v3, KFILE_Z80},
        {".z80 version 3 cut inside its block", Bytes(z80v3.begin(), z80v3.end() - 1),
         KFILE_UNKNOWN},
        {".z80 version 3 with a byte after its block", cat({z80v3, {0}}), KFILE_UNKNOWN},
        {"an extra header of 40 bytes",
         [&] {
             Bytes z = z80v3;
             z[30] = 40;
             return z;
         }(),
         KFILE_UNKNOWN},
        {"a source image", {0x00, 0x00, 0xFE, 0x02, 0x01}, KFILE_UNKNOWN},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kindof(row.bytes), kindof(row.kind)) << row.name;
    }
}

// Every signature cut short at every length reads nothing past the bytes
// given (the sanitizers' runs watch) and is not taken for the kind.
TEST(FileKind, PrefixesOfSignatures) {
    const std::vector<std::pair<Bytes, TFileKind>> whole = {
        {cat({text("ZXTape!"), {0x1A}}), KFILE_TZX},
        {cat({text("Compressed Square Wave"), {0x1A}}), KFILE_CSW},
        {text("EXTENDED CPC DSK File"), KFILE_DSK},
        {cat({{0xFD}, text("7zXZ"), {0x00}}), KFILE_XZ},
        {{0x1F, 0x8B, 0x08}, KFILE_GZIP},
    };
    for (const auto& [bytes, kind] : whole) {
        EXPECT_EQ(kindof(bytes), kindof(kind));
        for (std::size_t n = 1; n < bytes.size(); ++n) {
            // Copied, so that a read past the prefix leaves its buffer.
            const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_NE(kindof(prefix), kindof(kind)) << n;
        }
    }
}

} // namespace
