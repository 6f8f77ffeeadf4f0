// The instruction charts, and the final texts built from them at compile
// time: the data that the listing's lookup (instrtable) reads and that the
// encoder's mnemonic matcher is built from. One copy of each, in this header.
#pragma once

#include "instrtable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using TInstrTable = std::array<const char*, 256>;

// Each table is an opcode chart: a row holds the eight opcodes that share bits
// 7-3, so a column is one value of the register field (bits 2-0) and a wrong
// entry stands out against its neighbours. X in the index tables stands for
// the index register letter.

// clang-format off

// No prefix.
inline constexpr TInstrTable KInstrMain = {
    /* 00 */ "nop", "ld\tbc,%s", "ld\t(bc),a", "inc\tbc", "inc\tb", "dec\tb", "ld\tb,%s", "rlca",
    /* 08 */ "ex\taf,af'", "add\thl,bc", "ld\ta,(bc)", "dec\tbc", "inc\tc", "dec\tc", "ld\tc,%s", "rrca",
    /* 10 */ "djnz\t%s", "ld\tde,%s", "ld\t(de),a", "inc\tde", "inc\td", "dec\td", "ld\td,%s", "rla",
    /* 18 */ "jr\t%s", "add\thl,de", "ld\ta,(de)", "dec\tde", "inc\te", "dec\te", "ld\te,%s", "rra",
    /* 20 */ "jr\tnz,%s", "ld\thl,%s", "ld\t(%s),hl", "inc\thl", "inc\th", "dec\th", "ld\th,%s", "daa",
    /* 28 */ "jr\tz,%s", "add\thl,hl", "ld\thl,(%s)", "dec\thl", "inc\tl", "dec\tl", "ld\tl,%s", "cpl",
    /* 30 */ "jr\tnc,%s", "ld\tsp,%s", "ld\t(%s),a", "inc\tsp", "inc\t(hl)", "dec\t(hl)", "ld\t(hl),%s", "scf",
    /* 38 */ "jr\tc,%s", "add\thl,sp", "ld\ta,(%s)", "dec\tsp", "inc\ta", "dec\ta", "ld\ta,%s", "ccf",
    /* 40 */ "ld\tb,b", "ld\tb,c", "ld\tb,d", "ld\tb,e", "ld\tb,h", "ld\tb,l", "ld\tb,(hl)", "ld\tb,a",
    /* 48 */ "ld\tc,b", "ld\tc,c", "ld\tc,d", "ld\tc,e", "ld\tc,h", "ld\tc,l", "ld\tc,(hl)", "ld\tc,a",
    /* 50 */ "ld\td,b", "ld\td,c", "ld\td,d", "ld\td,e", "ld\td,h", "ld\td,l", "ld\td,(hl)", "ld\td,a",
    /* 58 */ "ld\te,b", "ld\te,c", "ld\te,d", "ld\te,e", "ld\te,h", "ld\te,l", "ld\te,(hl)", "ld\te,a",
    /* 60 */ "ld\th,b", "ld\th,c", "ld\th,d", "ld\th,e", "ld\th,h", "ld\th,l", "ld\th,(hl)", "ld\th,a",
    /* 68 */ "ld\tl,b", "ld\tl,c", "ld\tl,d", "ld\tl,e", "ld\tl,h", "ld\tl,l", "ld\tl,(hl)", "ld\tl,a",
    /* 70 */ "ld\t(hl),b", "ld\t(hl),c", "ld\t(hl),d", "ld\t(hl),e", "ld\t(hl),h", "ld\t(hl),l", "halt", "ld\t(hl),a",
    /* 78 */ "ld\ta,b", "ld\ta,c", "ld\ta,d", "ld\ta,e", "ld\ta,h", "ld\ta,l", "ld\ta,(hl)", "ld\ta,a",
    /* 80 */ "add\ta,b", "add\ta,c", "add\ta,d", "add\ta,e", "add\ta,h", "add\ta,l", "add\ta,(hl)", "add\ta,a",
    /* 88 */ "adc\ta,b", "adc\ta,c", "adc\ta,d", "adc\ta,e", "adc\ta,h", "adc\ta,l", "adc\ta,(hl)", "adc\ta,a",
    /* 90 */ "sub\tb", "sub\tc", "sub\td", "sub\te", "sub\th", "sub\tl", "sub\t(hl)", "sub\ta",
    /* 98 */ "sbc\ta,b", "sbc\ta,c", "sbc\ta,d", "sbc\ta,e", "sbc\ta,h", "sbc\ta,l", "sbc\ta,(hl)", "sbc\ta,a",
    /* A0 */ "and\tb", "and\tc", "and\td", "and\te", "and\th", "and\tl", "and\t(hl)", "and\ta",
    /* A8 */ "xor\tb", "xor\tc", "xor\td", "xor\te", "xor\th", "xor\tl", "xor\t(hl)", "xor\ta",
    /* B0 */ "or\tb", "or\tc", "or\td", "or\te", "or\th", "or\tl", "or\t(hl)", "or\ta",
    /* B8 */ "cp\tb", "cp\tc", "cp\td", "cp\te", "cp\th", "cp\tl", "cp\t(hl)", "cp\ta",
    /* C0 */ "ret\tnz", "pop\tbc", "jp\tnz,%s", "jp\t%s", "call\tnz,%s", "push\tbc", "add\ta,%s", "rst\t#00",
    /* C8 */ "ret\tz", "ret", "jp\tz,%s", "*cb*", "call\tz,%s", "call\t%s", "adc\ta,%s", "rst\t#08",
    /* D0 */ "ret\tnc", "pop\tde", "jp\tnc,%s", "out\t(%s),a", "call\tnc,%s", "push\tde", "sub\t%s", "rst\t#10",
    /* D8 */ "ret\tc", "exx", "jp\tc,%s", "in\ta,(%s)", "call\tc,%s", "*ix*", "sbc\ta,%s", "rst\t#18",
    /* E0 */ "ret\tpo", "pop\thl", "jp\tpo,%s", "ex\t(sp),hl", "call\tpo,%s", "push\thl", "and\t%s", "rst\t#20",
    /* E8 */ "ret\tpe", "jp\t(hl)", "jp\tpe,%s", "ex\tde,hl", "call\tpe,%s", "*ed*", "xor\t%s", "rst\t#28",
    /* F0 */ "ret\tp", "pop\taf", "jp\tp,%s", "di", "call\tp,%s", "push\taf", "or\t%s", "rst\t#30",
    /* F8 */ "ret\tm", "ld\tsp,hl", "jp\tm,%s", "ei", "call\tm,%s", "*iy*", "cp\t%s", "rst\t#38",
};

// ED. "!" marks an opcode without an official instruction of its own: "!nop"
// does nothing, the others duplicate the instruction they name.
inline constexpr TInstrTable KInstrED = {
    /* 00 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 08 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 10 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 18 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 20 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 28 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 30 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 38 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 40 */ "in\tb,(c)", "out\t(c),b", "sbc\thl,bc", "ld\t(%s),bc", "neg", "retn", "im\t0", "ld\ti,a",
    /* 48 */ "in\tc,(c)", "out\t(c),c", "adc\thl,bc", "ld\tbc,(%s)", "!neg", "reti", "!im\t0", "ld\tr,a",
    /* 50 */ "in\td,(c)", "out\t(c),d", "sbc\thl,de", "ld\t(%s),de", "!neg", "!ret", "im\t1", "ld\ta,i",
    /* 58 */ "in\te,(c)", "out\t(c),e", "adc\thl,de", "ld\tde,(%s)", "!neg", "!ret", "im\t2", "ld\ta,r",
    /* 60 */ "in\th,(c)", "out\t(c),h", "sbc\thl,hl", "ld\t(%s),hl", "!neg", "!ret", "!im\t0", "rrd",
    /* 68 */ "in\tl,(c)", "out\t(c),l", "adc\thl,hl", "ld\thl,(%s)", "!neg", "!ret", "!im\t0", "rld",
    /* 70 */ "in\tt,(c)", "out\t(c),0", "sbc\thl,sp", "ld\t(%s),sp", "!neg", "!ret", "!im\t1", "!nop",
    /* 78 */ "in\ta,(c)", "out\t(c),a", "adc\thl,sp", "ld\tsp,(%s)", "!neg", "!ret", "!im\t2", "!nop",
    /* 80 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 88 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 90 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* 98 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* A0 */ "ldi", "cpi", "ini", "outi", "!nop", "!nop", "!nop", "!nop",
    /* A8 */ "ldd", "cpd", "ind", "outd", "!nop", "!nop", "!nop", "!nop",
    /* B0 */ "ldir", "cpir", "inir", "otir", "!nop", "!nop", "!nop", "!nop",
    /* B8 */ "lddr", "cpdr", "indr", "otdr", "!nop", "!nop", "!nop", "!nop",
    /* C0 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* C8 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* D0 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* D8 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* E0 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* E8 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* F0 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
    /* F8 */ "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop", "!nop",
};

// CB.
inline constexpr TInstrTable KInstrCB = {
    /* 00 */ "rlc\tb", "rlc\tc", "rlc\td", "rlc\te", "rlc\th", "rlc\tl", "rlc\t(hl)", "rlc\ta",
    /* 08 */ "rrc\tb", "rrc\tc", "rrc\td", "rrc\te", "rrc\th", "rrc\tl", "rrc\t(hl)", "rrc\ta",
    /* 10 */ "rl\tb", "rl\tc", "rl\td", "rl\te", "rl\th", "rl\tl", "rl\t(hl)", "rl\ta",
    /* 18 */ "rr\tb", "rr\tc", "rr\td", "rr\te", "rr\th", "rr\tl", "rr\t(hl)", "rr\ta",
    /* 20 */ "sla\tb", "sla\tc", "sla\td", "sla\te", "sla\th", "sla\tl", "sla\t(hl)", "sla\ta",
    /* 28 */ "sra\tb", "sra\tc", "sra\td", "sra\te", "sra\th", "sra\tl", "sra\t(hl)", "sra\ta",
    /* 30 */ "sll\tb", "sll\tc", "sll\td", "sll\te", "sll\th", "sll\tl", "sll\t(hl)", "sll\ta",
    /* 38 */ "srl\tb", "srl\tc", "srl\td", "srl\te", "srl\th", "srl\tl", "srl\t(hl)", "srl\ta",
    /* 40 */ "bit\t0,b", "bit\t0,c", "bit\t0,d", "bit\t0,e", "bit\t0,h", "bit\t0,l", "bit\t0,(hl)", "bit\t0,a",
    /* 48 */ "bit\t1,b", "bit\t1,c", "bit\t1,d", "bit\t1,e", "bit\t1,h", "bit\t1,l", "bit\t1,(hl)", "bit\t1,a",
    /* 50 */ "bit\t2,b", "bit\t2,c", "bit\t2,d", "bit\t2,e", "bit\t2,h", "bit\t2,l", "bit\t2,(hl)", "bit\t2,a",
    /* 58 */ "bit\t3,b", "bit\t3,c", "bit\t3,d", "bit\t3,e", "bit\t3,h", "bit\t3,l", "bit\t3,(hl)", "bit\t3,a",
    /* 60 */ "bit\t4,b", "bit\t4,c", "bit\t4,d", "bit\t4,e", "bit\t4,h", "bit\t4,l", "bit\t4,(hl)", "bit\t4,a",
    /* 68 */ "bit\t5,b", "bit\t5,c", "bit\t5,d", "bit\t5,e", "bit\t5,h", "bit\t5,l", "bit\t5,(hl)", "bit\t5,a",
    /* 70 */ "bit\t6,b", "bit\t6,c", "bit\t6,d", "bit\t6,e", "bit\t6,h", "bit\t6,l", "bit\t6,(hl)", "bit\t6,a",
    /* 78 */ "bit\t7,b", "bit\t7,c", "bit\t7,d", "bit\t7,e", "bit\t7,h", "bit\t7,l", "bit\t7,(hl)", "bit\t7,a",
    /* 80 */ "res\t0,b", "res\t0,c", "res\t0,d", "res\t0,e", "res\t0,h", "res\t0,l", "res\t0,(hl)", "res\t0,a",
    /* 88 */ "res\t1,b", "res\t1,c", "res\t1,d", "res\t1,e", "res\t1,h", "res\t1,l", "res\t1,(hl)", "res\t1,a",
    /* 90 */ "res\t2,b", "res\t2,c", "res\t2,d", "res\t2,e", "res\t2,h", "res\t2,l", "res\t2,(hl)", "res\t2,a",
    /* 98 */ "res\t3,b", "res\t3,c", "res\t3,d", "res\t3,e", "res\t3,h", "res\t3,l", "res\t3,(hl)", "res\t3,a",
    /* A0 */ "res\t4,b", "res\t4,c", "res\t4,d", "res\t4,e", "res\t4,h", "res\t4,l", "res\t4,(hl)", "res\t4,a",
    /* A8 */ "res\t5,b", "res\t5,c", "res\t5,d", "res\t5,e", "res\t5,h", "res\t5,l", "res\t5,(hl)", "res\t5,a",
    /* B0 */ "res\t6,b", "res\t6,c", "res\t6,d", "res\t6,e", "res\t6,h", "res\t6,l", "res\t6,(hl)", "res\t6,a",
    /* B8 */ "res\t7,b", "res\t7,c", "res\t7,d", "res\t7,e", "res\t7,h", "res\t7,l", "res\t7,(hl)", "res\t7,a",
    /* C0 */ "set\t0,b", "set\t0,c", "set\t0,d", "set\t0,e", "set\t0,h", "set\t0,l", "set\t0,(hl)", "set\t0,a",
    /* C8 */ "set\t1,b", "set\t1,c", "set\t1,d", "set\t1,e", "set\t1,h", "set\t1,l", "set\t1,(hl)", "set\t1,a",
    /* D0 */ "set\t2,b", "set\t2,c", "set\t2,d", "set\t2,e", "set\t2,h", "set\t2,l", "set\t2,(hl)", "set\t2,a",
    /* D8 */ "set\t3,b", "set\t3,c", "set\t3,d", "set\t3,e", "set\t3,h", "set\t3,l", "set\t3,(hl)", "set\t3,a",
    /* E0 */ "set\t4,b", "set\t4,c", "set\t4,d", "set\t4,e", "set\t4,h", "set\t4,l", "set\t4,(hl)", "set\t4,a",
    /* E8 */ "set\t5,b", "set\t5,c", "set\t5,d", "set\t5,e", "set\t5,h", "set\t5,l", "set\t5,(hl)", "set\t5,a",
    /* F0 */ "set\t6,b", "set\t6,c", "set\t6,d", "set\t6,e", "set\t6,h", "set\t6,l", "set\t6,(hl)", "set\t6,a",
    /* F8 */ "set\t7,b", "set\t7,c", "set\t7,d", "set\t7,e", "set\t7,h", "set\t7,l", "set\t7,(hl)", "set\t7,a",
};

// DD and FD. A null entry means the prefix leaves the instruction as it is:
// the text of KInstrMain serves, with no index letter written in.
inline constexpr TInstrTable KInstrIndex = {
    /* 00 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 08 */ nullptr, "add\tiX,bc", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 10 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 18 */ nullptr, "add\tiX,de", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 20 */ nullptr, "ld\tiX,%s", "ld\t(%s),iX", "inc\tiX", "inc\tXh", "dec\tXh", "ld\tXh,%s", nullptr,
    /* 28 */ nullptr, "add\tiX,iX", "ld\tiX,(%s)", "dec\tiX", "inc\tXl", "dec\tXl", "ld\tXl,%s", nullptr,
    /* 30 */ nullptr, nullptr, nullptr, nullptr, "inc\t(iX%s)", "dec\t(iX%s)", "ld\t(iX%s),%s", nullptr,
    /* 38 */ nullptr, "add\tiX,sp", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 40 */ nullptr, nullptr, nullptr, nullptr, "ld\tb,Xh", "ld\tb,Xl", "ld\tb,(iX%s)", nullptr,
    /* 48 */ nullptr, nullptr, nullptr, nullptr, "ld\tc,Xh", "ld\tc,Xl", "ld\tc,(iX%s)", nullptr,
    /* 50 */ nullptr, nullptr, nullptr, nullptr, "ld\td,Xh", "ld\td,Xl", "ld\td,(iX%s)", nullptr,
    /* 58 */ nullptr, nullptr, nullptr, nullptr, "ld\te,Xh", "ld\te,Xl", "ld\te,(iX%s)", nullptr,
    /* 60 */ "ld\tXh,b", "ld\tXh,c", "ld\tXh,d", "ld\tXh,e", "ld\tXh,Xh", "ld\tXh,Xl", "ld\th,(iX%s)", "ld\tXh,a",
    /* 68 */ "ld\tXl,b", "ld\tXl,c", "ld\tXl,d", "ld\tXl,e", "ld\tXl,Xh", "ld\tXl,Xl", "ld\tl,(iX%s)", "ld\tXl,a",
    /* 70 */ "ld\t(iX%s),b", "ld\t(iX%s),c", "ld\t(iX%s),d", "ld\t(iX%s),e", "ld\t(iX%s),h", "ld\t(iX%s),l", nullptr, "ld\t(iX%s),a",
    /* 78 */ nullptr, nullptr, nullptr, nullptr, "ld\ta,Xh", "ld\ta,Xl", "ld\ta,(iX%s)", nullptr,
    /* 80 */ nullptr, nullptr, nullptr, nullptr, "add\ta,Xh", "add\ta,Xl", "add\ta,(iX%s)", nullptr,
    /* 88 */ nullptr, nullptr, nullptr, nullptr, "adc\ta,Xh", "adc\ta,Xl", "adc\ta,(iX%s)", nullptr,
    /* 90 */ nullptr, nullptr, nullptr, nullptr, "sub\tXh", "sub\tXl", "sub\t(iX%s)", nullptr,
    /* 98 */ nullptr, nullptr, nullptr, nullptr, "sbc\ta,Xh", "sbc\ta,Xl", "sbc\ta,(iX%s)", nullptr,
    /* A0 */ nullptr, nullptr, nullptr, nullptr, "and\tXh", "and\tXl", "and\t(iX%s)", nullptr,
    /* A8 */ nullptr, nullptr, nullptr, nullptr, "xor\tXh", "xor\tXl", "xor\t(iX%s)", nullptr,
    /* B0 */ nullptr, nullptr, nullptr, nullptr, "or\tXh", "or\tXl", "or\t(iX%s)", nullptr,
    /* B8 */ nullptr, nullptr, nullptr, nullptr, "cp\tXh", "cp\tXl", "cp\t(iX%s)", nullptr,
    /* C0 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* C8 */ nullptr, nullptr, nullptr, "*iX*cb*", nullptr, nullptr, nullptr, nullptr,
    /* D0 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* D8 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* E0 */ nullptr, "pop\tiX", nullptr, "ex\t(sp),iX", nullptr, "push\tiX", nullptr, nullptr,
    /* E8 */ nullptr, "jp\t(iX)", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* F0 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* F8 */ nullptr, "ld\tsp,iX", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// DD CB and FD CB; the displacement byte comes before the opcode.
inline constexpr TInstrTable KInstrIndexCB = {
    /* 00 */ "rlc\t(iX%s),b", "rlc\t(iX%s),c", "rlc\t(iX%s),d", "rlc\t(iX%s),e", "rlc\t(iX%s),h", "rlc\t(iX%s),l", "rlc\t(iX%s)", "rlc\t(iX%s),a",
    /* 08 */ "rrc\t(iX%s),b", "rrc\t(iX%s),c", "rrc\t(iX%s),d", "rrc\t(iX%s),e", "rrc\t(iX%s),h", "rrc\t(iX%s),l", "rrc\t(iX%s)", "rrc\t(iX%s),a",
    /* 10 */ "rl\t(iX%s),b", "rl\t(iX%s),c", "rl\t(iX%s),d", "rl\t(iX%s),e", "rl\t(iX%s),h", "rl\t(iX%s),l", "rl\t(iX%s)", "rl\t(iX%s),a",
    /* 18 */ "rr\t(iX%s),b", "rr\t(iX%s),c", "rr\t(iX%s),d", "rr\t(iX%s),e", "rr\t(iX%s),h", "rr\t(iX%s),l", "rr\t(iX%s)", "rr\t(iX%s),a",
    /* 20 */ "sla\t(iX%s),b", "sla\t(iX%s),c", "sla\t(iX%s),d", "sla\t(iX%s),e", "sla\t(iX%s),h", "sla\t(iX%s),l", "sla\t(iX%s)", "sla\t(iX%s),a",
    /* 28 */ "sra\t(iX%s),b", "sra\t(iX%s),c", "sra\t(iX%s),d", "sra\t(iX%s),e", "sra\t(iX%s),h", "sra\t(iX%s),l", "sra\t(iX%s)", "sra\t(iX%s),a",
    /* 30 */ "sll\t(iX%s),b", "sll\t(iX%s),c", "sll\t(iX%s),d", "sll\t(iX%s),e", "sll\t(iX%s),h", "sll\t(iX%s),l", "sll\t(iX%s)", "sll\t(iX%s),a",
    /* 38 */ "srl\t(iX%s),b", "srl\t(iX%s),c", "srl\t(iX%s),d", "srl\t(iX%s),e", "srl\t(iX%s),h", "srl\t(iX%s),l", "srl\t(iX%s)", "srl\t(iX%s),a",
    /* 40 */ "bit\t0,(iX%s)", "bit\t0,(iX%s)", "bit\t0,(iX%s)", "bit\t0,(iX%s)", "bit\t0,(iX%s)", "bit\t0,(iX%s)", "bit\t0,(iX%s)", "bit\t0,(iX%s)",
    /* 48 */ "bit\t1,(iX%s)", "bit\t1,(iX%s)", "bit\t1,(iX%s)", "bit\t1,(iX%s)", "bit\t1,(iX%s)", "bit\t1,(iX%s)", "bit\t1,(iX%s)", "bit\t1,(iX%s)",
    /* 50 */ "bit\t2,(iX%s)", "bit\t2,(iX%s)", "bit\t2,(iX%s)", "bit\t2,(iX%s)", "bit\t2,(iX%s)", "bit\t2,(iX%s)", "bit\t2,(iX%s)", "bit\t2,(iX%s)",
    /* 58 */ "bit\t3,(iX%s)", "bit\t3,(iX%s)", "bit\t3,(iX%s)", "bit\t3,(iX%s)", "bit\t3,(iX%s)", "bit\t3,(iX%s)", "bit\t3,(iX%s)", "bit\t3,(iX%s)",
    /* 60 */ "bit\t4,(iX%s)", "bit\t4,(iX%s)", "bit\t4,(iX%s)", "bit\t4,(iX%s)", "bit\t4,(iX%s)", "bit\t4,(iX%s)", "bit\t4,(iX%s)", "bit\t4,(iX%s)",
    /* 68 */ "bit\t5,(iX%s)", "bit\t5,(iX%s)", "bit\t5,(iX%s)", "bit\t5,(iX%s)", "bit\t5,(iX%s)", "bit\t5,(iX%s)", "bit\t5,(iX%s)", "bit\t5,(iX%s)",
    /* 70 */ "bit\t6,(iX%s)", "bit\t6,(iX%s)", "bit\t6,(iX%s)", "bit\t6,(iX%s)", "bit\t6,(iX%s)", "bit\t6,(iX%s)", "bit\t6,(iX%s)", "bit\t6,(iX%s)",
    /* 78 */ "bit\t7,(iX%s)", "bit\t7,(iX%s)", "bit\t7,(iX%s)", "bit\t7,(iX%s)", "bit\t7,(iX%s)", "bit\t7,(iX%s)", "bit\t7,(iX%s)", "bit\t7,(iX%s)",
    /* 80 */ "res\t0,(iX%s),b", "res\t0,(iX%s),c", "res\t0,(iX%s),d", "res\t0,(iX%s),e", "res\t0,(iX%s),h", "res\t0,(iX%s),l", "res\t0,(iX%s)", "res\t0,(iX%s),a",
    /* 88 */ "res\t1,(iX%s),b", "res\t1,(iX%s),c", "res\t1,(iX%s),d", "res\t1,(iX%s),e", "res\t1,(iX%s),h", "res\t1,(iX%s),l", "res\t1,(iX%s)", "res\t1,(iX%s),a",
    /* 90 */ "res\t2,(iX%s),b", "res\t2,(iX%s),c", "res\t2,(iX%s),d", "res\t2,(iX%s),e", "res\t2,(iX%s),h", "res\t2,(iX%s),l", "res\t2,(iX%s)", "res\t2,(iX%s),a",
    /* 98 */ "res\t3,(iX%s),b", "res\t3,(iX%s),c", "res\t3,(iX%s),d", "res\t3,(iX%s),e", "res\t3,(iX%s),h", "res\t3,(iX%s),l", "res\t3,(iX%s)", "res\t3,(iX%s),a",
    /* A0 */ "res\t4,(iX%s),b", "res\t4,(iX%s),c", "res\t4,(iX%s),d", "res\t4,(iX%s),e", "res\t4,(iX%s),h", "res\t4,(iX%s),l", "res\t4,(iX%s)", "res\t4,(iX%s),a",
    /* A8 */ "res\t5,(iX%s),b", "res\t5,(iX%s),c", "res\t5,(iX%s),d", "res\t5,(iX%s),e", "res\t5,(iX%s),h", "res\t5,(iX%s),l", "res\t5,(iX%s)", "res\t5,(iX%s),a",
    /* B0 */ "res\t6,(iX%s),b", "res\t6,(iX%s),c", "res\t6,(iX%s),d", "res\t6,(iX%s),e", "res\t6,(iX%s),h", "res\t6,(iX%s),l", "res\t6,(iX%s)", "res\t6,(iX%s),a",
    /* B8 */ "res\t7,(iX%s),b", "res\t7,(iX%s),c", "res\t7,(iX%s),d", "res\t7,(iX%s),e", "res\t7,(iX%s),h", "res\t7,(iX%s),l", "res\t7,(iX%s)", "res\t7,(iX%s),a",
    /* C0 */ "set\t0,(iX%s),b", "set\t0,(iX%s),c", "set\t0,(iX%s),d", "set\t0,(iX%s),e", "set\t0,(iX%s),h", "set\t0,(iX%s),l", "set\t0,(iX%s)", "set\t0,(iX%s),a",
    /* C8 */ "set\t1,(iX%s),b", "set\t1,(iX%s),c", "set\t1,(iX%s),d", "set\t1,(iX%s),e", "set\t1,(iX%s),h", "set\t1,(iX%s),l", "set\t1,(iX%s)", "set\t1,(iX%s),a",
    /* D0 */ "set\t2,(iX%s),b", "set\t2,(iX%s),c", "set\t2,(iX%s),d", "set\t2,(iX%s),e", "set\t2,(iX%s),h", "set\t2,(iX%s),l", "set\t2,(iX%s)", "set\t2,(iX%s),a",
    /* D8 */ "set\t3,(iX%s),b", "set\t3,(iX%s),c", "set\t3,(iX%s),d", "set\t3,(iX%s),e", "set\t3,(iX%s),h", "set\t3,(iX%s),l", "set\t3,(iX%s)", "set\t3,(iX%s),a",
    /* E0 */ "set\t4,(iX%s),b", "set\t4,(iX%s),c", "set\t4,(iX%s),d", "set\t4,(iX%s),e", "set\t4,(iX%s),h", "set\t4,(iX%s),l", "set\t4,(iX%s)", "set\t4,(iX%s),a",
    /* E8 */ "set\t5,(iX%s),b", "set\t5,(iX%s),c", "set\t5,(iX%s),d", "set\t5,(iX%s),e", "set\t5,(iX%s),h", "set\t5,(iX%s),l", "set\t5,(iX%s)", "set\t5,(iX%s),a",
    /* F0 */ "set\t6,(iX%s),b", "set\t6,(iX%s),c", "set\t6,(iX%s),d", "set\t6,(iX%s),e", "set\t6,(iX%s),h", "set\t6,(iX%s),l", "set\t6,(iX%s)", "set\t6,(iX%s),a",
    /* F8 */ "set\t7,(iX%s),b", "set\t7,(iX%s),c", "set\t7,(iX%s),d", "set\t7,(iX%s),e", "set\t7,(iX%s),h", "set\t7,(iX%s),l", "set\t7,(iX%s)", "set\t7,(iX%s),a",
};

// clang-format on

// The final texts, built once at compile time from the charts: for each valid
// prefix combination and opcode the text with the index letter written in, its
// length and where its placeholders stand, so that listing an instruction
// copies ready pieces instead of scanning and patching a chart text.

// Row of KInstrTexts for each prefix combination; -1 for a refused one.
inline constexpr std::array<int, 16> KPrefixRow = {0, 1,  2, -1, 3,  -1, 5,  -1,
                                                   4, -1, 6, -1, -1, -1, -1, -1};
inline constexpr std::array<unsigned, 7> KRowPrefix = {0, 1, 2, 4, 8, 6, 10};

constexpr TInstrText maketext(unsigned aPrefix, unsigned aOpcode) {
    const char* text = nullptr;
    char letter = 0; // replaces X; 0 when the text is not an index text
    switch (aPrefix) {
    case 0:
        text = KInstrMain[aOpcode];
        break;
    case 1:
        text = KInstrED[aOpcode];
        break;
    case 2:
        text = KInstrCB[aOpcode];
        break;
    case 4:
    case 8:
        text = KInstrIndex[aOpcode];
        if (text == nullptr) {
            text = KInstrMain[aOpcode];
        } else {
            letter = aPrefix == 8 ? 'x' : 'y';
        }
        break;
    default: // 6 and 10
        text = KInstrIndexCB[aOpcode];
        letter = aPrefix == 10 ? 'x' : 'y';
        break;
    }
    TInstrText entry{};
    const std::string_view chart = text;
    std::size_t from = 0; // start of the piece being measured
    for (std::size_t i = 0; i < chart.size(); ++i) {
        entry.iText[i] = (letter != 0 && chart[i] == 'X') ? letter : chart[i];
        if (chart[i] == '%') {
            entry.iPieceAt[entry.iPlaceholders] = static_cast<std::uint8_t>(from);
            entry.iPieceSize[entry.iPlaceholders] = static_cast<std::uint8_t>(i - from);
            ++entry.iPlaceholders;
            from = i + 2;
        }
    }
    entry.iPieceAt[entry.iPlaceholders] = static_cast<std::uint8_t>(from);
    entry.iPieceSize[entry.iPlaceholders] = static_cast<std::uint8_t>(chart.size() - from);
    entry.iLength = static_cast<std::uint8_t>(chart.size());
    return entry;
}

constexpr std::array<std::array<TInstrText, 256>, 7> maketexts() {
    std::array<std::array<TInstrText, 256>, 7> texts{};
    for (std::size_t row = 0; row < texts.size(); ++row) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            texts[row][opcode] = maketext(KRowPrefix[row], opcode);
        }
    }
    return texts;
}

inline constexpr auto KInstrTexts = maketexts();
