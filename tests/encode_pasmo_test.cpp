// A real assembler as judge of the way back: sources written as a person
// writes them, assembled by pasmo directly, and again after korvel-encode
// --edit, korvel and the README's re-assembly edits, give the same bytes.
#include "encode_support.h"
#include "runprogram.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The README's edits that make a listing a stock assembler's source.
const std::string KREASSEMBLY = "sed -e '/^[^\\t;]*\\t\\(ent\\|ext\\)\\t/d' "
                                "-e 's/\"\\([^\"]*\\)\"/\\x27\\1\\x27/g' "
                                "-e 's/\\([\\t,]\\)\\([xy][hl]\\)\\b/\\1i\\2/g'";

const std::vector<std::string> KSOURCES = {
    // Upper case, colons, the number forms, index displacements.
    "; sums a table, hand written\n"
    "        ORG  8000h\n"
    "COUNT   EQU  5\n"
    "START:  LD   HL,TABLE       ; hl walks the table\n"
    "        LD   B,COUNT\n"
    "        XOR  A\n"
    "LOOP:   ADD  A,(HL)\n"
    "        INC  HL\n"
    "        DJNZ LOOP\n"
    "        LD   (RESULT),A\n"
    "        LD   IX,DATA\n"
    "        LD   A,(IX+2)\n"
    "        LD   (IX-1),A\n"
    "        LD   (IX+0),0FFh\n"
    "        BIT  3,(IY+5)\n"
    "        SET  7,(IX+DATA-TABLE)\n"
    "        EX   AF,AF'\n"
    "        JP   NZ,START\n"
    "        JR   Z,LOOP\n"
    "        RST  38h\n"
    "        OUT  (0FEh),A\n"
    "        IN   A,(254)\n"
    "        IM   1\n"
    "        RET\n"
    "TABLE:  DB   3,1,4,1,5\n"
    "        DB   'Hello',13,10\n"
    "        DW   START,TABLE+2\n"
    "RESULT: DS   1\n"
    "DATA:   DB   0x10,$20,%101,#30,007\n"
    "        END\n",
    // CR LF, double quotes, the index halves as a stock assembler names them,
    // a name used before it is defined.
    "; crlf and index halves\r\n"
    "\torg 0C000h\r\n"
    "MSG:\tdb \"Hi\",0\r\n"
    "\tld iyh,5\r\n"
    "\tld a,IYL\r\n"
    "\tld (iy+10),a\r\n"
    "\tsub ixl\r\n"
    "\tld bc,0x1234\r\n"
    "\tld de,$ABCD\r\n"
    "\tjp (hl)\r\n"
    "\tjp (ix)\r\n"
    "\tld a,(MSG+1)\r\n"
    "\tcall MSG\r\n"
    "\tex (sp),hl\r\n"
    "\tdw MSG*2,MSG/2,MSG-1,-1\r\n"
    "\tdb later\r\n"
    "later equ 7\r\n"
    "\tend\r\n",
    // Block and ED instructions, relative jumps, a string and characters.
    "\torg 9000h\n"
    "copy:\tld hl,src\n"
    "\tld de,dst\n"
    "\tld bc,len\n"
    "\tldir\n"
    "\tsbc hl,de\n"
    "\tld (save),sp\n"
    "\tld sp,(save)\n"
    "\tneg\n"
    "\treti\n"
    "\tcp 'A'\n"
    "\tjr c,copy\n"
    "\tdjnz $\n"
    "src:\tdb \"abc\",'d','e'\n"
    "len\tequ $-src\n"
    "dst:\tds len\n"
    "save:\tdw 0\n"
    "\tend\n",
};

TEST(EncodePasmo, APersonsSourceAssemblesAlikeAfterTheRoundTrip) {
    const std::string pasmo = zeb::findprogram("pasmo");
    ASSERT_FALSE(pasmo.empty()) << "pasmo not found on PATH: install the Debian package pasmo";
    zeb::TScratchDir scratch("korvel-encode-pasmo");
    const std::filesystem::path& dir = scratch.iPath;
    for (std::size_t i = 0; i < KSOURCES.size(); ++i) {
        const std::string name = "s" + std::to_string(i);
        const std::string source = zeb::writefile(dir / (name + ".asm"), KSOURCES[i]);
        const zeb::TRun direct =
            zeb::runprogram({pasmo, "--bin", source, (dir / (name + ".bin")).string()});
        ASSERT_EQ(direct.iStatus, 0) << direct.iOut << direct.iErr;

        const std::string image = (dir / (name + ".zeb")).string();
        const zeb::TRun encode =
            zeb::runprogram({KORVEL_ENCODE_PROGRAM, "--edit", "-o", image, source});
        ASSERT_EQ(encode.iStatus, 0) << encode.iErr;
        const std::string again = (dir / (name + "-again.asm")).string();
        const zeb::TRun listed =
            zeb::runprogram({"/bin/bash", "-c",
                             "set -o pipefail; '" + std::string(KORVEL_PROGRAM) + "' '" + image +
                                 "' 2>/dev/null | " + KREASSEMBLY + " >'" + again + "'"});
        ASSERT_EQ(listed.iStatus, 0) << listed.iErr;
        const zeb::TRun reassembled =
            zeb::runprogram({pasmo, "--bin", again, (dir / (name + "-again.bin")).string()});
        ASSERT_EQ(reassembled.iStatus, 0)
            << reassembled.iOut << reassembled.iErr << zeb::readfile(again);
        const std::string bytes = zeb::readfile(dir / (name + ".bin"));
        EXPECT_FALSE(bytes.empty());
        // The image's records themselves hold the program.
        const std::string raw = zeb::readfile(image);
        zeb::Bytes code;
        std::string why;
        EXPECT_TRUE(zebtest::assembleimage(zeb::Bytes(raw.begin(), raw.end()), &code, &why)) << why;
        EXPECT_EQ(std::string(code.begin(), code.end()), bytes) << name;
        EXPECT_EQ(zeb::readfile(dir / (name + "-again.bin")), bytes) << zeb::readfile(again);
    }
}

} // namespace
