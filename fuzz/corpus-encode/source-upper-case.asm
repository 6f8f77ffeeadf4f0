; sums a table, hand written
        ORG  8000h
COUNT   EQU  5
START:  LD   HL,TABLE       ; hl walks the table
        LD   B,COUNT
        XOR  A
LOOP:   ADD  A,(HL)
        INC  HL
        DJNZ LOOP
        LD   (RESULT),A
        LD   IX,DATA
        LD   A,(IX+2)
        LD   (IX-1),A
        LD   (IX+0),0FFh
        BIT  3,(IY+5)
        LD   A,IXH
        EX   AF,AF'
        JP   NZ,START
        JR   Z,LOOP
        RST  38h
        OUT  (0FEh),A
        IM   1
        RET
TABLE:  DB   3,1,4,1,5
        DB   'Hello',13,10
        DW   START,TABLE+2
RESULT: DS   1
DATA:   DB   0x10,$20,%101,#30
        END
