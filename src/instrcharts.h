// The instruction charts, and the final texts built from them at compile
// time: the data that the listing's lookup (instrtable) reads and that the
// encoder's mnemonic matcher is built from. One copy of each, in this header.
#pragma once

#include "instrtext.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using TInstrTable = std::array<const char*, 256>;

// Each table is an opcode chart: a row holds the eight opcodes that share bits
// 7-3, so a column is one value of the register field (bits 2-0) and a wrong
// entry stands out against its neighbours. X in the index tables stands for
// the index register letter. A "%" and a letter stand where the line record
// supplies an operand, the letter saying what it is: w a 16-bit value, b a
// byte, d an index displacement, r a relative jump's target. The listing
// shows each as "%s".

// clang-format off

// No prefix.
inline constexpr TInstrTable KInstrMain = {
    /* 00 */ "nop", "ld\tbc,%w", "ld\t(bc),a", "inc\tbc", "inc\tb", "dec\tb", "ld\tb,%b", "rlca",
    /* 08 */ "ex\taf,af'", "add\thl,bc", "ld\ta,(bc)", "dec\tbc", "inc\tc", "dec\tc", "ld\tc,%b", "rrca",
    /* 10 */ "djnz\t%r", "ld\tde,%w", "ld\t(de),a", "inc\tde", "inc\td", "dec\td", "ld\td,%b", "rla",
    /* 18 */ "jr\t%r", "add\thl,de", "ld\ta,(de)", "dec\tde", "inc\te", "dec\te", "ld\te,%b", "rra",
    /* 20 */ "jr\tnz,%r", "ld\thl,%w", "ld\t(%w),hl", "inc\thl", "inc\th", "dec\th", "ld\th,%b", "daa",
    /* 28 */ "jr\tz,%r", "add\thl,hl", "ld\thl,(%w)", "dec\thl", "inc\tl", "dec\tl", "ld\tl,%b", "cpl",
    /* 30 */ "jr\tnc,%r", "ld\tsp,%w", "ld\t(%w),a", "inc\tsp", "inc\t(hl)", "dec\t(hl)", "ld\t(hl),%b", "scf",
    /* 38 */ "jr\tc,%r", "add\thl,sp", "ld\ta,(%w)", "dec\tsp", "inc\ta", "dec\ta", "ld\ta,%b", "ccf",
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
    /* C0 */ "ret\tnz", "pop\tbc", "jp\tnz,%w", "jp\t%w", "call\tnz,%w", "push\tbc", "add\ta,%b", "rst\t#00",
    /* C8 */ "ret\tz", "ret", "jp\tz,%w", "*cb*", "call\tz,%w", "call\t%w", "adc\ta,%b", "rst\t#08",
    /* D0 */ "ret\tnc", "pop\tde", "jp\tnc,%w", "out\t(%b),a", "call\tnc,%w", "push\tde", "sub\t%b", "rst\t#10",
    /* D8 */ "ret\tc", "exx", "jp\tc,%w", "in\ta,(%b)", "call\tc,%w", "*ix*", "sbc\ta,%b", "rst\t#18",
    /* E0 */ "ret\tpo", "pop\thl", "jp\tpo,%w", "ex\t(sp),hl", "call\tpo,%w", "push\thl", "and\t%b", "rst\t#20",
    /* E8 */ "ret\tpe", "jp\t(hl)", "jp\tpe,%w", "ex\tde,hl", "call\tpe,%w", "*ed*", "xor\t%b", "rst\t#28",
    /* F0 */ "ret\tp", "pop\taf", "jp\tp,%w", "di", "call\tp,%w", "push\taf", "or\t%b", "rst\t#30",
    /* F8 */ "ret\tm", "ld\tsp,hl", "jp\tm,%w", "ei", "call\tm,%w", "*iy*", "cp\t%b", "rst\t#38",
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
    /* 40 */ "in\tb,(c)", "out\t(c),b", "sbc\thl,bc", "ld\t(%w),bc", "neg", "retn", "im\t0", "ld\ti,a",
    /* 48 */ "in\tc,(c)", "out\t(c),c", "adc\thl,bc", "ld\tbc,(%w)", "!neg", "reti", "!im\t0", "ld\tr,a",
    /* 50 */ "in\td,(c)", "out\t(c),d", "sbc\thl,de", "ld\t(%w),de", "!neg", "!ret", "im\t1", "ld\ta,i",
    /* 58 */ "in\te,(c)", "out\t(c),e", "adc\thl,de", "ld\tde,(%w)", "!neg", "!ret", "im\t2", "ld\ta,r",
    /* 60 */ "in\th,(c)", "out\t(c),h", "sbc\thl,hl", "ld\t(%w),hl", "!neg", "!ret", "!im\t0", "rrd",
    /* 68 */ "in\tl,(c)", "out\t(c),l", "adc\thl,hl", "ld\thl,(%w)", "!neg", "!ret", "!im\t0", "rld",
    /* 70 */ "in\tt,(c)", "out\t(c),0", "sbc\thl,sp", "ld\t(%w),sp", "!neg", "!ret", "!im\t1", "!nop",
    /* 78 */ "in\ta,(c)", "out\t(c),a", "adc\thl,sp", "ld\tsp,(%w)", "!neg", "!ret", "!im\t2", "!nop",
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
    /* 20 */ nullptr, "ld\tiX,%w", "ld\t(%w),iX", "inc\tiX", "inc\tXh", "dec\tXh", "ld\tXh,%b", nullptr,
    /* 28 */ nullptr, "add\tiX,iX", "ld\tiX,(%w)", "dec\tiX", "inc\tXl", "dec\tXl", "ld\tXl,%b", nullptr,
    /* 30 */ nullptr, nullptr, nullptr, nullptr, "inc\t(iX%d)", "dec\t(iX%d)", "ld\t(iX%d),%b", nullptr,
    /* 38 */ nullptr, "add\tiX,sp", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 40 */ nullptr, nullptr, nullptr, nullptr, "ld\tb,Xh", "ld\tb,Xl", "ld\tb,(iX%d)", nullptr,
    /* 48 */ nullptr, nullptr, nullptr, nullptr, "ld\tc,Xh", "ld\tc,Xl", "ld\tc,(iX%d)", nullptr,
    /* 50 */ nullptr, nullptr, nullptr, nullptr, "ld\td,Xh", "ld\td,Xl", "ld\td,(iX%d)", nullptr,
    /* 58 */ nullptr, nullptr, nullptr, nullptr, "ld\te,Xh", "ld\te,Xl", "ld\te,(iX%d)", nullptr,
    /* 60 */ "ld\tXh,b", "ld\tXh,c", "ld\tXh,d", "ld\tXh,e", "ld\tXh,Xh", "ld\tXh,Xl", "ld\th,(iX%d)", "ld\tXh,a",
    /* 68 */ "ld\tXl,b", "ld\tXl,c", "ld\tXl,d", "ld\tXl,e", "ld\tXl,Xh", "ld\tXl,Xl", "ld\tl,(iX%d)", "ld\tXl,a",
    /* 70 */ "ld\t(iX%d),b", "ld\t(iX%d),c", "ld\t(iX%d),d", "ld\t(iX%d),e", "ld\t(iX%d),h", "ld\t(iX%d),l", nullptr, "ld\t(iX%d),a",
    /* 78 */ nullptr, nullptr, nullptr, nullptr, "ld\ta,Xh", "ld\ta,Xl", "ld\ta,(iX%d)", nullptr,
    /* 80 */ nullptr, nullptr, nullptr, nullptr, "add\ta,Xh", "add\ta,Xl", "add\ta,(iX%d)", nullptr,
    /* 88 */ nullptr, nullptr, nullptr, nullptr, "adc\ta,Xh", "adc\ta,Xl", "adc\ta,(iX%d)", nullptr,
    /* 90 */ nullptr, nullptr, nullptr, nullptr, "sub\tXh", "sub\tXl", "sub\t(iX%d)", nullptr,
    /* 98 */ nullptr, nullptr, nullptr, nullptr, "sbc\ta,Xh", "sbc\ta,Xl", "sbc\ta,(iX%d)", nullptr,
    /* A0 */ nullptr, nullptr, nullptr, nullptr, "and\tXh", "and\tXl", "and\t(iX%d)", nullptr,
    /* A8 */ nullptr, nullptr, nullptr, nullptr, "xor\tXh", "xor\tXl", "xor\t(iX%d)", nullptr,
    /* B0 */ nullptr, nullptr, nullptr, nullptr, "or\tXh", "or\tXl", "or\t(iX%d)", nullptr,
    /* B8 */ nullptr, nullptr, nullptr, nullptr, "cp\tXh", "cp\tXl", "cp\t(iX%d)", nullptr,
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
    /* 00 */ "rlc\t(iX%d),b", "rlc\t(iX%d),c", "rlc\t(iX%d),d", "rlc\t(iX%d),e", "rlc\t(iX%d),h", "rlc\t(iX%d),l", "rlc\t(iX%d)", "rlc\t(iX%d),a",
    /* 08 */ "rrc\t(iX%d),b", "rrc\t(iX%d),c", "rrc\t(iX%d),d", "rrc\t(iX%d),e", "rrc\t(iX%d),h", "rrc\t(iX%d),l", "rrc\t(iX%d)", "rrc\t(iX%d),a",
    /* 10 */ "rl\t(iX%d),b", "rl\t(iX%d),c", "rl\t(iX%d),d", "rl\t(iX%d),e", "rl\t(iX%d),h", "rl\t(iX%d),l", "rl\t(iX%d)", "rl\t(iX%d),a",
    /* 18 */ "rr\t(iX%d),b", "rr\t(iX%d),c", "rr\t(iX%d),d", "rr\t(iX%d),e", "rr\t(iX%d),h", "rr\t(iX%d),l", "rr\t(iX%d)", "rr\t(iX%d),a",
    /* 20 */ "sla\t(iX%d),b", "sla\t(iX%d),c", "sla\t(iX%d),d", "sla\t(iX%d),e", "sla\t(iX%d),h", "sla\t(iX%d),l", "sla\t(iX%d)", "sla\t(iX%d),a",
    /* 28 */ "sra\t(iX%d),b", "sra\t(iX%d),c", "sra\t(iX%d),d", "sra\t(iX%d),e", "sra\t(iX%d),h", "sra\t(iX%d),l", "sra\t(iX%d)", "sra\t(iX%d),a",
    /* 30 */ "sll\t(iX%d),b", "sll\t(iX%d),c", "sll\t(iX%d),d", "sll\t(iX%d),e", "sll\t(iX%d),h", "sll\t(iX%d),l", "sll\t(iX%d)", "sll\t(iX%d),a",
    /* 38 */ "srl\t(iX%d),b", "srl\t(iX%d),c", "srl\t(iX%d),d", "srl\t(iX%d),e", "srl\t(iX%d),h", "srl\t(iX%d),l", "srl\t(iX%d)", "srl\t(iX%d),a",
    /* 40 */ "bit\t0,(iX%d)", "bit\t0,(iX%d)", "bit\t0,(iX%d)", "bit\t0,(iX%d)", "bit\t0,(iX%d)", "bit\t0,(iX%d)", "bit\t0,(iX%d)", "bit\t0,(iX%d)",
    /* 48 */ "bit\t1,(iX%d)", "bit\t1,(iX%d)", "bit\t1,(iX%d)", "bit\t1,(iX%d)", "bit\t1,(iX%d)", "bit\t1,(iX%d)", "bit\t1,(iX%d)", "bit\t1,(iX%d)",
    /* 50 */ "bit\t2,(iX%d)", "bit\t2,(iX%d)", "bit\t2,(iX%d)", "bit\t2,(iX%d)", "bit\t2,(iX%d)", "bit\t2,(iX%d)", "bit\t2,(iX%d)", "bit\t2,(iX%d)",
    /* 58 */ "bit\t3,(iX%d)", "bit\t3,(iX%d)", "bit\t3,(iX%d)", "bit\t3,(iX%d)", "bit\t3,(iX%d)", "bit\t3,(iX%d)", "bit\t3,(iX%d)", "bit\t3,(iX%d)",
    /* 60 */ "bit\t4,(iX%d)", "bit\t4,(iX%d)", "bit\t4,(iX%d)", "bit\t4,(iX%d)", "bit\t4,(iX%d)", "bit\t4,(iX%d)", "bit\t4,(iX%d)", "bit\t4,(iX%d)",
    /* 68 */ "bit\t5,(iX%d)", "bit\t5,(iX%d)", "bit\t5,(iX%d)", "bit\t5,(iX%d)", "bit\t5,(iX%d)", "bit\t5,(iX%d)", "bit\t5,(iX%d)", "bit\t5,(iX%d)",
    /* 70 */ "bit\t6,(iX%d)", "bit\t6,(iX%d)", "bit\t6,(iX%d)", "bit\t6,(iX%d)", "bit\t6,(iX%d)", "bit\t6,(iX%d)", "bit\t6,(iX%d)", "bit\t6,(iX%d)",
    /* 78 */ "bit\t7,(iX%d)", "bit\t7,(iX%d)", "bit\t7,(iX%d)", "bit\t7,(iX%d)", "bit\t7,(iX%d)", "bit\t7,(iX%d)", "bit\t7,(iX%d)", "bit\t7,(iX%d)",
    /* 80 */ "res\t0,(iX%d),b", "res\t0,(iX%d),c", "res\t0,(iX%d),d", "res\t0,(iX%d),e", "res\t0,(iX%d),h", "res\t0,(iX%d),l", "res\t0,(iX%d)", "res\t0,(iX%d),a",
    /* 88 */ "res\t1,(iX%d),b", "res\t1,(iX%d),c", "res\t1,(iX%d),d", "res\t1,(iX%d),e", "res\t1,(iX%d),h", "res\t1,(iX%d),l", "res\t1,(iX%d)", "res\t1,(iX%d),a",
    /* 90 */ "res\t2,(iX%d),b", "res\t2,(iX%d),c", "res\t2,(iX%d),d", "res\t2,(iX%d),e", "res\t2,(iX%d),h", "res\t2,(iX%d),l", "res\t2,(iX%d)", "res\t2,(iX%d),a",
    /* 98 */ "res\t3,(iX%d),b", "res\t3,(iX%d),c", "res\t3,(iX%d),d", "res\t3,(iX%d),e", "res\t3,(iX%d),h", "res\t3,(iX%d),l", "res\t3,(iX%d)", "res\t3,(iX%d),a",
    /* A0 */ "res\t4,(iX%d),b", "res\t4,(iX%d),c", "res\t4,(iX%d),d", "res\t4,(iX%d),e", "res\t4,(iX%d),h", "res\t4,(iX%d),l", "res\t4,(iX%d)", "res\t4,(iX%d),a",
    /* A8 */ "res\t5,(iX%d),b", "res\t5,(iX%d),c", "res\t5,(iX%d),d", "res\t5,(iX%d),e", "res\t5,(iX%d),h", "res\t5,(iX%d),l", "res\t5,(iX%d)", "res\t5,(iX%d),a",
    /* B0 */ "res\t6,(iX%d),b", "res\t6,(iX%d),c", "res\t6,(iX%d),d", "res\t6,(iX%d),e", "res\t6,(iX%d),h", "res\t6,(iX%d),l", "res\t6,(iX%d)", "res\t6,(iX%d),a",
    /* B8 */ "res\t7,(iX%d),b", "res\t7,(iX%d),c", "res\t7,(iX%d),d", "res\t7,(iX%d),e", "res\t7,(iX%d),h", "res\t7,(iX%d),l", "res\t7,(iX%d)", "res\t7,(iX%d),a",
    /* C0 */ "set\t0,(iX%d),b", "set\t0,(iX%d),c", "set\t0,(iX%d),d", "set\t0,(iX%d),e", "set\t0,(iX%d),h", "set\t0,(iX%d),l", "set\t0,(iX%d)", "set\t0,(iX%d),a",
    /* C8 */ "set\t1,(iX%d),b", "set\t1,(iX%d),c", "set\t1,(iX%d),d", "set\t1,(iX%d),e", "set\t1,(iX%d),h", "set\t1,(iX%d),l", "set\t1,(iX%d)", "set\t1,(iX%d),a",
    /* D0 */ "set\t2,(iX%d),b", "set\t2,(iX%d),c", "set\t2,(iX%d),d", "set\t2,(iX%d),e", "set\t2,(iX%d),h", "set\t2,(iX%d),l", "set\t2,(iX%d)", "set\t2,(iX%d),a",
    /* D8 */ "set\t3,(iX%d),b", "set\t3,(iX%d),c", "set\t3,(iX%d),d", "set\t3,(iX%d),e", "set\t3,(iX%d),h", "set\t3,(iX%d),l", "set\t3,(iX%d)", "set\t3,(iX%d),a",
    /* E0 */ "set\t4,(iX%d),b", "set\t4,(iX%d),c", "set\t4,(iX%d),d", "set\t4,(iX%d),e", "set\t4,(iX%d),h", "set\t4,(iX%d),l", "set\t4,(iX%d)", "set\t4,(iX%d),a",
    /* E8 */ "set\t5,(iX%d),b", "set\t5,(iX%d),c", "set\t5,(iX%d),d", "set\t5,(iX%d),e", "set\t5,(iX%d),h", "set\t5,(iX%d),l", "set\t5,(iX%d)", "set\t5,(iX%d),a",
    /* F0 */ "set\t6,(iX%d),b", "set\t6,(iX%d),c", "set\t6,(iX%d),d", "set\t6,(iX%d),e", "set\t6,(iX%d),h", "set\t6,(iX%d),l", "set\t6,(iX%d)", "set\t6,(iX%d),a",
    /* F8 */ "set\t7,(iX%d),b", "set\t7,(iX%d),c", "set\t7,(iX%d),d", "set\t7,(iX%d),e", "set\t7,(iX%d),h", "set\t7,(iX%d),l", "set\t7,(iX%d)", "set\t7,(iX%d),a",
};

// clang-format on

// The final texts, built once at compile time from the charts: for each valid
// prefix combination and opcode the text with the index letter written in, its
// length and where its placeholders stand, so that listing an instruction
// copies ready pieces instead of scanning and patching a chart text.

// Row of KInstrTexts for each prefix combination; -1 for a refused one.
inline constexpr std::array<int, 16> KPrefixRow = {0, 1,  2, -1, 3,  -1, 5,  -1,
                                                   4, -1, 6, -1, -1, -1, -1, -1};
// Inverse of KPrefixRow: entry r is the prefix combination whose texts stand in row r, so
// KPrefixRow[KRowPrefix[r]] is r. Row 5, for example, holds prefix 6, and KPrefixRow[6] is 5. A
// combination added or moved in one array must change in the other too, or a lookup by prefix
// would land in a row built for a different prefix.
inline constexpr std::array<unsigned, 7> KRowPrefix = {0, 1, 2, 4, 8, 6, 10};

// The chart text of (prefix, opcode) for a valid prefix combination; *aLetter
// gets the letter that replaces X, 0 when the text is not an index text.
constexpr const char* charttext(unsigned aPrefix, unsigned aOpcode, char* aLetter) {
    *aLetter = 0;
    // The combination is a sum of bits: 1 selects the ED chart, 2 the CB chart, 4 the index chart
    // with y and 8 the index chart with x. Hence 6 is 4 + 2 and 10 is 8 + 2, the CB chart of an
    // index register. Only the seven values of KRowPrefix have a meaning here.
    switch (aPrefix) {
    case 0:
        // At CB, DD, ED and FD this chart holds a marker between asterisks, such as *cb*, in place
        // of an instruction. It is handed on like any other text, and having no % it gets no
        // placeholder.
        return KInstrMain[aOpcode];
    case 1:
        // The leading "!" of an unofficial opcode is part of the returned text, so it also counts
        // in the length and in the first piece that maketext records.
        return KInstrED[aOpcode];
    case 2:
        return KInstrCB[aOpcode];
    // Both index registers share one chart; the prefix decides only which letter replaces X.
    // Opcode 21 is "ld iX,%w" in the chart and becomes "ld ix,%s" for prefix 8 and "ld iy,%s" for
    // prefix 4.
    case 4:
    case 8:
        // The test must come before the letter is set. An instruction that the prefix leaves
        // alone, such as 76 (halt), then returns with *aLetter still 0, which tells the caller
        // that its text belongs to no index register. It also keeps a null from reaching the
        // string_view that the callers build from the result.
        if (KInstrIndex[aOpcode] == nullptr) {
            return KInstrMain[aOpcode];
        }
        *aLetter = aPrefix == 8 ? 'x' : 'y';
        return KInstrIndex[aOpcode];
    // The label takes whatever the cases above leave, so a refused combination such as 3 would
    // also end here and get an index text with y. Callers therefore pass valid combinations only;
    // makerows does so by taking them from KRowPrefix.
    default: // 6 and 10
        *aLetter = aPrefix == 10 ? 'x' : 'y';
        return KInstrIndexCB[aOpcode];
    }
}

// Turns one chart text into its final form. For prefix 8 and opcode 36 the chart has "ld
// (iX%d),%b", with a tab after ld, and the result is "ld (ix%s),%s": length 12, two placeholders,
// and three pieces given as start and size: 0 and 6, 8 and 2, 12 and 0. A text with n placeholders
// has n + 1 pieces, so the piece arrays need one more element than the largest placeholder count,
// which is 2 in these charts.
constexpr TInstrText maketext(unsigned aPrefix, unsigned aOpcode) {
    char letter = 0;
    // The view measures the text up to its terminating zero. A chart row with an entry too few
    // would leave a null at the table's end, and reading that here during constant evaluation
    // stops the build instead of yielding a wrong text.
    const std::string_view chart = charttext(aPrefix, aOpcode, &letter);
    // The braces zero the whole entry: iPlaceholders has to start at 0 because it also serves as
    // the index of the piece being recorded, and bytes of iText past the chart's length stay zero.
    TInstrText entry{};
    std::size_t from = 0; // start of the piece being measured
    // Each turn takes one character, except that a placeholder takes two. Input and output
    // positions are the same throughout, since X becomes one letter and %w, %b, %d and %r each
    // become %s; this is why one index serves for both texts.
    for (std::size_t i = 0; i < chart.size(); ++i) {
        // An X is replaced only when charttext gave a letter. The letter is written at every X of
        // the text, so "add iX,iX" becomes "add ix,ix" and "ld Xh,Xl" becomes "ld xh,xl".
        entry.iText[i] = (letter != 0 && chart[i] == 'X') ? letter : chart[i];
        // The charts use % for nothing but operands, and a letter follows each one, so position i
        // + 1 is still inside the text. A literal percent sign in a chart would be taken for a
        // placeholder.
        if (chart[i] == '%') {
            // The kind of operand is lost from the text here; makeroles reads it from the chart
            // again and keeps it in KInstrRoles.
            entry.iText[i + 1] = 's';
            // Steps onto the operand letter, so that the loop's own increment passes it. Without
            // this the next turn would copy the chart letter over the s just written.
            ++i;
            entry.iPieceAt[entry.iPlaceholders] = static_cast<std::uint8_t>(from);
            // i now stands on the operand letter, so i - 1 is the position of the % and the piece
            // ends just before it. In the example of opcode 36 the first % is at 6 and i is 7,
            // which gives 7 - 1 - 0 = 6 characters.
            entry.iPieceSize[entry.iPlaceholders] = static_cast<std::uint8_t>(i - 1 - from);
            // Incremented only after both piece fields are stored, since they use the old count as
            // their index.
            ++entry.iPlaceholders;
            // The next piece begins after the two characters of the placeholder, so neither the %
            // nor its letter belongs to any piece.
            from = i + 1;
        }
    }
    // The piece after the last placeholder is recorded even when it is empty. "ld bc,%w" has 8
    // characters and ends in its operand, so its second piece starts at 8 with size 0; "nop" has
    // no operand, and its only piece is the whole text, start 0 and size 3. A reader can thus copy
    // piece, operand, piece without a special case for the end.
    entry.iPieceAt[entry.iPlaceholders] = static_cast<std::uint8_t>(from);
    entry.iPieceSize[entry.iPlaceholders] = static_cast<std::uint8_t>(chart.size() - from);
    // This is the length of the text with its %s marks, two characters for each, not of a line
    // with the operands filled in. Chart texts are far shorter than 256 characters, so the
    // narrowing to a byte loses nothing here or in the piece fields; a much longer text would be
    // cut silently by the casts.
    entry.iLength = static_cast<std::uint8_t>(chart.size());
    return entry;
}

// A table by row of KRowPrefix and opcode, each entry aMake(prefix, opcode).
template <typename TEntry, typename TMake>
constexpr std::array<std::array<TEntry, 256>, 7> makerows(TMake aMake) {
    // Seven rows to match KRowPrefix: the 7 here and in the return type must follow that array's
    // size. Refused combinations take up no row.
    std::array<std::array<TEntry, 256>, 7> rows{};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            // The maker is given the prefix combination, not the row number: row 3 asks for prefix
            // 4 and row 6 for prefix 10. Both tables are filled by this same loop, so one pair of
            // row and opcode finds the text and the roles of the same instruction.
            rows[row][opcode] = aMake(KRowPrefix[row], opcode);
        }
    }
    return rows;
}

// Indexed first by row and then by opcode. The row comes from KPrefixRow, whose -1 for a refused
// combination must be tested before it is used as an index here.
inline constexpr auto KInstrTexts = makerows<TInstrText>(maketext);

// What each operand of a text is, by its chart letter.
enum TOperandRole : std::uint8_t {
    // Must keep the value 0: makeroles starts from a zeroed TInstrRoles and writes only the
    // operands it finds, so the unused places read as this role.
    KROLE_NONE,
    // Covers addresses as well as 16-bit constants: "jp %w", "ld (%w),hl" and "ld bc,%w" share the
    // role.
    KROLE_WORD,         // %w
    // Covers port numbers as well as constants, as in "out (%b),a" and "ld b,%b".
    KROLE_BYTE,         // %b
    // The charts write (iX%d) with nothing between the register and the operand, so a sign can
    // come only from the text put in its place.
    KROLE_DISPLACEMENT, // %d
    // Used by djnz and the jr instructions; the absolute jumps and calls take a word instead.
    KROLE_RELATIVE,     // %r
};

// The roles of placeholders 0 and 1 of a text; KROLE_NONE past the last.
struct TInstrRoles {
    // Two places are enough because no chart text has more operands. Only "ld (iX%d),%b" fills
    // both, with KROLE_DISPLACEMENT first and KROLE_BYTE second.
    TOperandRole iRole[2];
};

constexpr TOperandRole rolebyletter(char aLetter) {
    switch (aLetter) {
    case 'w':
        return KROLE_WORD;
    case 'b':
        return KROLE_BYTE;
    case 'd':
        return KROLE_DISPLACEMENT;
    case 'r':
        return KROLE_RELATIVE;
    // A new operand letter in the charts needs a case of its own above. maketext would turn it
    // into %s without complaint, but its role would read as if there were no operand.
    default:
        return KROLE_NONE;
    }
}

// Scans the same chart text as maketext and in the same direction, so role k describes placeholder
// k, the operand between pieces k and k + 1. For opcode 20 without a prefix, "jr nz,%r" gives
// KROLE_RELATIVE and then KROLE_NONE.
constexpr TInstrRoles makeroles(unsigned aPrefix, unsigned aOpcode) {
    // Needed only because charttext writes to it; the index letter has no bearing on what the
    // operands are.
    char letter = 0;
    const std::string_view chart = charttext(aPrefix, aOpcode, &letter);
    TInstrRoles roles{};
    std::size_t k = 0;
    // Comparing i + 1 with the size keeps the letter read below within the text, and unlike size -
    // 1 it cannot wrap for an empty one. The bound on k keeps the writes inside iRole and ends the
    // scan once both places are filled.
    for (std::size_t i = 0; i + 1 < chart.size() && k < 2; ++i) {
        if (chart[i] == '%') {
            // k advances even when the letter is unknown, so that a later operand still lands at
            // the index of its own placeholder.
            roles.iRole[k++] = rolebyletter(chart[i + 1]);
        }
    }
    return roles;
}

// The operand roles, by the rows and opcodes of KInstrTexts.
inline constexpr auto KInstrRoles = makerows<TInstrRoles>(makeroles);
