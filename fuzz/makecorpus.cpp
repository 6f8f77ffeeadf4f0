// Writes the fuzz seed corpus: small images that between them reach every line
// kind, operand type and operator, labels, comments, both id widths and every
// way a container is rejected. The committed files are the seeds; with --check
// the program instead compares a directory with what it would write.
//
// Usage: korvel_makecorpus DIR | korvel_makecorpus --check DIR
#include "imagebuilder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using zeb::Bytes;
using zeb::cat;
using zeb::edqstr;
using zeb::estr;
using zeb::expr;
using zeb::KNO_LABEL;
using zeb::ochar;
using zeb::odec;
using zeb::ohex;
using zeb::osym;
using zeb::record;

struct TSeed {
    std::string iName;
    Bytes iImage;
};

// Symbol 1 LOOP, 2 START, 3 a name of spaces (listed as missing), 4 a name
// with bit 7 set on one letter and a space inside.
const std::vector<std::string> KSYMBOLS = {"LOOP", "START", "      ",
                                           std::string("L\xCFOP X\0\0", 8)};
constexpr std::uint16_t KLOOP = 1;
constexpr std::uint16_t KSTART = 2;
constexpr std::uint16_t KMISSING = 3;
constexpr std::uint16_t KODD = 4;

Bytes image(const std::vector<Bytes>& aRecords) {
    return zeb::buildimage(1, KSYMBOLS, aRecords);
}

// Kind 6 lists as kind 4; the builder makes kind 4 only.
Bytes kind6(unsigned aPrefix, std::uint8_t aOpcode, const Bytes& aExpr) {
    Bytes out = zeb::kinstr(aPrefix, aOpcode, aExpr);
    out[0] = static_cast<std::uint8_t>(out[0] + 2);
    return out;
}

// An image of aCount symbols whose records name the ids at both ends of each
// byte of the id and aTop, the highest id they use, as labels, in an ent list
// and as operands.
Bytes bigtable(int aIdSize, int aCount, int aTop) {
    std::vector<std::string> names;
    for (int i = 1; i <= aCount; ++i) {
        names.push_back("S" + std::to_string(10000 + i));
    }
    const auto top = static_cast<std::uint16_t>(aTop);
    std::vector<std::uint16_t> ids{1, 254, 255};
    if (aCount > 256) {
        ids.insert(ids.end(), {256, 257});
    }
    if (top > ids.back()) {
        ids.push_back(top);
    }
    std::vector<Bytes> records;
    records.reserve(ids.size() + 2);
    for (const std::uint16_t id : ids) {
        records.push_back(record(zeb::kinstr(0, 0xC9), id, "", aIdSize));
    }
    records.push_back(record(zeb::ksymbols(1, ids, aIdSize), KNO_LABEL, "", aIdSize));
    records.push_back(
        record(zeb::kinstr(0, 0xC3, expr(osym(top, aIdSize), '+', osym(255, aIdSize))), KNO_LABEL,
               "", aIdSize));
    records.push_back(record(zeb::kend(), KNO_LABEL, "", aIdSize));
    return zeb::buildimage(aIdSize, names, records);
}

// A body of a kind byte and raw bytes, for kinds the builder has no maker for.
Bytes raw(std::initializer_list<std::uint8_t> aBytes) {
    return Bytes(aBytes);
}

std::vector<TSeed> seeds() {
    std::vector<TSeed> out;
    const auto add = [&out](std::string aName, Bytes aImage) {
        out.push_back({std::move(aName), std::move(aImage)});
    };

    // Six lines: org, an indexed load with a comment, djnz, db, ret and end.
    add("example-six-lines",
        {0x53, 0x54, 0x41, 0x52, 0x54, 0x20, 0x00, 0x00, 0x4C, 0x4F, 0x4F, 0x50, 0x20,
         0x20, 0x00, 0x00, 0x02, 0x00, 0x0F, 0x02, 0xC9, 0x00, 0x03, 0x00, 0x0D, 0x40,
         0x69, 0x48, 0x82, 0x15, 0x08, 0x01, 0x20, 0x10, 0x04, 0x05, 0x74, 0x65, 0x67,
         0x00, 0x05, 0x40, 0x7E, 0x88, 0x01, 0x8A, 0x80, 0x00, 0x40, 0x09, 0x02, 0x86});
    add("smallest-empty-line", {0x00, 0x00, 0xFE, 0x02});

    add("kind00-every-prefix",
        image({record(zeb::kinstr(0, 0x00)), record(zeb::kinstr(0, 0xC9), KLOOP),
               record(zeb::kinstr(0, 0x00), KNO_LABEL, "hi"), record(zeb::kinstr(1, 0xB0)),
               record(zeb::kinstr(2, 0x47)), record(zeb::kinstr(4, 0xE9)),
               record(zeb::kinstr(8, 0xE5), KSTART, "push"), record(zeb::kinstr(6, 0x06)),
               record(zeb::kinstr(10, 0xFE))}));
    // An instruction text with a placeholder, listed as it stands.
    add("kind00-placeholder", image({record(zeb::kinstr(0, 0x01))}));
    add("kind00-prefix3-refused",
        image({record(zeb::kinstr(0, 0x00)), record(zeb::kinstr(3, 0x00))}));
    add("kind00-prefix15-refused", image({record(zeb::kinstr(15, 0x00))}));
    add("kind00-no-opcode", image({record(raw({0x00}))}));

    add("kind01-ent", image({record(zeb::ksymbols(1, {KLOOP})),
                             record(zeb::ksymbols(1, {KLOOP, 0, KSTART}), KNO_LABEL, "entries")}));
    add("kind03-ext", image({record(zeb::ksymbols(3, {KSTART, KMISSING, KODD}), KLOOP)}));
    add("kind01-id-beyond-table", image({record(zeb::ksymbols(1, {KLOOP, 9}))}));
    // Sixteen six-letter names are longer than the 67 characters of a list.
    add("kind03-list-cut",
        zeb::buildimage(
            1, {"ALPHA1", "ALPHA2", "ALPHA3", "ALPHA4", "ALPHA5", "ALPHA6"},
            {record(zeb::ksymbols(3, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4}))}));

    add("kind04-char-operands",
        image({record(zeb::kinstr(0, 0x3E, expr(ochar('A')))),
               record(zeb::kinstr(0, 0x3E, expr(ochar(0x27)))),
               record(zeb::kinstr(0, 0xFE, expr(ochar(0x0D))), KNO_LABEL, "cr")}));
    add("kind04-symbol-operands", image({record(zeb::kinstr(0, 0xC3, expr(osym(KLOOP))), KSTART),
                                         record(zeb::kinstr(0, 0xCD, expr(osym(0)))),
                                         record(zeb::kinstr(0, 0x21, expr(osym(KMISSING)))),
                                         record(zeb::kinstr(0, 0x21, expr(osym(KODD))))}));
    add("kind04-number-operands", image({record(zeb::kinstr(0, 0x01, expr(odec(4660)))),
                                         record(zeb::kinstr(0, 0x01, expr(odec(65535)))),
                                         record(zeb::kinstr(0, 0x3E, expr(ohex(0x0A)))),
                                         record(zeb::kinstr(0, 0x21, expr(ohex(0x100)))),
                                         record(zeb::kinstr(1, 0x43, expr(ohex(0xFFFF))))}));
    add("kind04-unary-operators", image({record(zeb::kinstr(0, 0x3E, expr('>', osym(KLOOP)))),
                                         record(zeb::kinstr(0, 0x3E, expr('-', odec(5)))),
                                         record(zeb::kinstr(0, 0x3E, expr('<', osym(KLOOP))))}));
    add("kind04-binary-operators",
        image({record(zeb::kinstr(0, 0x21, expr(osym(KLOOP), '+', odec(4)))),
               record(zeb::kinstr(0, 0x21, expr(osym(KSTART), '-', osym(KLOOP)))),
               record(zeb::kinstr(0, 0x3E, expr(ochar('a'), '*', ohex(2)))),
               record(zeb::kinstr(0, 0x3E, expr(odec(100), '/', ochar('0')))),
               record(zeb::kinstr(0, 0x3E, expr(ohex(0xFF), '&', odec(15)))),
               record(zeb::kinstr(0, 0x3E, expr(odec(1), '!', ohex(0x80)))),
               record(zeb::kinstr(0, 0x3E, expr(osym(0), '@', osym(KLOOP))))}));
    add("kind04-two-placeholders", image({record(zeb::kinstr(8, 0x36, expr(odec(1))))}));
    add("kind04-no-expression", image({record(raw({0x04, 0x3E}))}));
    add("kind06-as-kind4",
        image({record(kind6(0, 0x3E, expr(odec(7)))), record(kind6(8, 0x21, expr(ohex(0x4000))))}));

    add("string-operands",
        image({record(zeb::kinstr(0, 0x3E, estr("AB\rC"))),
               record(zeb::kinstr(0, 0x3E, edqstr("A\rB"))),
               record(zeb::kinstr(0, 0x3E, estr("\r\n"))),
               record(zeb::kinstr(0, 0x3E, edqstr("A"))), record(zeb::kinstr(0, 0x3E, estr(""))),
               record(zeb::kinstr(0, 0x3E, edqstr("")))}));
    add("string-17-fits", image({record(zeb::klist(5, {estr("ABCDEFGHIJKLMNOPQ")}))}));
    // Nine printable bytes alternating with eight special ones: the longest
    // text a literal can make, where the closing quote's room is tested.
    add("string-17-at-the-limit",
        image({record(zeb::klist(5, {estr("A\rB\rC\rD\rE\rF\rG\rH\rI")}))}));
    add("string-18-too-long", image({record(zeb::klist(5, {estr("ABCDEFGHIJKLMNOPQR")}))}));
    add("operand-type5", image({record(zeb::kinstr(0, 0x3E, raw({0xA0})))}));
    add("operand-type7", image({record(zeb::kinstr(0, 0x3E, raw({0xE0})))}));
    add("operand-past-record", image({record(zeb::kinstr(0, 0x01, raw({0x40, 0x34})))}));

    add("kind05-db", image({record(zeb::klist(5, {expr(odec(1)), expr(odec(2))})),
                            record(zeb::klist(5, {estr("Hi"), expr(odec(13))}), KLOOP, "text")}));
    add("kind07-dw", image({record(zeb::klist(7, {expr(osym(KLOOP)), expr(ohex(0x1234))}))}));
    add("kind09-org", image({record(zeb::klist(9, {expr(odec(32768))}), KSTART)}));
    add("kind11-ds", image({record(zeb::klist(11, {expr(odec(16)), expr(ochar(0))}))}));
    add("kind13-equ", image({record(zeb::klist(13, {expr(osym(KSTART), '+', odec(2))}), KLOOP)}));
    add("kind05-list-cut",
        image({record(zeb::klist(5, std::vector<Bytes>(16, expr(ohex(0xABCD)))))}));

    add("kind08-displacements", image({record(zeb::kindexed(8, 0x7E, expr(odec(5))), KLOOP, "get"),
                                       record(zeb::kindexed(8, 0x7E, expr('-', odec(5)))),
                                       record(zeb::kindexed(4, 0x77, expr(osym(KLOOP)))),
                                       record(zeb::kindexed(10, 0x46, expr(odec(0)))),
                                       record(zeb::kindexed(6, 0xC6, expr(ohex(0x7F))))}));
    add("kind12-displacement-value",
        image({record(zeb::kindexed(4, 0x36, expr(odec(2)), expr(ohex(0xFF)))),
               record(zeb::kindexed(8, 0x36, expr('-', odec(1)), expr(ochar('x'))), KSTART)}));
    add("kind12-no-value", image({record(zeb::kindexed(4, 0x36, expr(odec(2))))}));

    add("kind02-dump", image({record(raw({0x02, 0x01, 0x02})), record(raw({0x52}))}));
    add("kind10-dump", image({record(raw({0xFA, 0xFF, 0x00, 0x7F}), KLOOP)}));
    add("kind14-blank", image({record(zeb::kblank()), record(zeb::kblank(), KNO_LABEL, "x"),
                               record(zeb::kblank(), KLOOP)}));
    add("kind14-other", image({record(raw({0x1E})), record(raw({0x0E, 0xAA}))}));
    add("kind15-end", image({record(zeb::kend()), record(zeb::kend(), KLOOP, "done")}));
    add("kind15-text",
        image({record(zeb::ktext(";a")), record(zeb::ktext("\tcomment\x01"), KLOOP)}));
    add("kind15-other", image({record(raw({0x1F})), record(raw({0x7F, 0x41}))}));

    // Ids two bytes wide: labels, symbol lists, operands and a binary id.
    add("width2-ids",
        zeb::buildimage(
            2, KSYMBOLS,
            {record(zeb::kinstr(0, 0xC9), KLOOP, "", 2),
             record(zeb::ksymbols(1, {KLOOP, KSTART}, 2), KNO_LABEL, "", 2),
             record(zeb::kinstr(0, 0xC3, expr(osym(KSTART, 2))), KODD, "jump", 2),
             record(zeb::kinstr(0, 0x3E, expr(osym(0xFF05, 2))), KNO_LABEL, "", 2),
             record(zeb::klist(7, {expr(osym(0, 2), '+', osym(KLOOP, 2))}), KMISSING, "", 2)}));
    add("width2-id-beyond-table",
        zeb::buildimage(2, KSYMBOLS, {record(zeb::kinstr(0, 0x00), 0x0100, "", 2)}));
    add("label-beyond-table", image({record(zeb::kinstr(0, 0x00), 5)}));

    // Tables larger than one-byte ids reach: ids two bytes wide up to the top
    // of the table, and one beyond it; and a table of 255 entries, the most
    // that one-byte ids name, with its top id.
    add("width2-table-300", bigtable(2, 300, 300));
    add("width2-table-300-beyond", bigtable(2, 300, 301));
    add("width1-table-255", bigtable(1, 255, 255));

    // Containers that are rejected before anything is listed.
    add("container-empty", {});
    add("container-no-lines", {0x00, 0x00, 0x80});
    // Three bytes below the terminator: no id width gives that.
    add("container-bad-width", {0x00, 0x00, 0x00, 0x00, 0xFE, 0x02});
    add("container-no-terminator", {0xFE, 0x02, 0xFE, 0x02});
    add("container-bad-count",
        cat({{'A', 'B', ' ', ' ', ' ', ' ', 0, 0, 'C', ' ', ' ', ' ', ' ', ' ', 0, 0, 3, 0x00},
             {0xFE, 0x02}}));
    add("container-walk-past-start", {0x00, 0x00, 0xFE, 0x05});
    return out;
}

Bytes readfile(const std::filesystem::path& aPath) {
    std::ifstream file(aPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string filename(const TSeed& aSeed) {
    return aSeed.iName + ".zeb";
}

int write(const std::filesystem::path& aDir) {
    std::filesystem::create_directories(aDir);
    for (const TSeed& each : seeds()) {
        std::ofstream file(aDir / filename(each), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(each.iImage.data()),
                   static_cast<std::streamsize>(each.iImage.size()));
        if (!file) {
            (void)std::fprintf(stderr, "korvel_makecorpus: cannot write %s\n",
                               filename(each).c_str());
            return 1;
        }
    }
    return 0;
}

int check(const std::filesystem::path& aDir) {
    int faults = 0;
    std::set<std::string> names;
    for (const TSeed& each : seeds()) {
        names.insert(filename(each));
        const auto path = aDir / filename(each);
        if (!std::filesystem::is_regular_file(path)) {
            (void)std::fprintf(stderr, "missing seed: %s\n", filename(each).c_str());
            ++faults;
        } else if (readfile(path) != each.iImage) {
            (void)std::fprintf(stderr, "seed differs from what the generator makes: %s\n",
                               filename(each).c_str());
            ++faults;
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(aDir)) {
        if (names.count(entry.path().filename().string()) == 0) {
            (void)std::fprintf(stderr, "file the generator does not make: %s\n",
                               entry.path().filename().c_str());
            ++faults;
        }
    }
    if (faults != 0) {
        (void)std::fprintf(stderr, "regenerate with: korvel_makecorpus %s\n", aDir.c_str());
        return 1;
    }
    (void)std::printf("%zu seeds as generated\n", names.size());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 2) {
        return write(argv[1]);
    }
    if (argc == 3 && std::string(argv[1]) == "--check") {
        return check(argv[2]);
    }
    (void)std::fprintf(stderr, "usage: korvel_makecorpus DIR | korvel_makecorpus --check DIR\n");
    return 2;
}
