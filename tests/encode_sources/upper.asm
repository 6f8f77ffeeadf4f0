; CLEARS THE SCREEN AND DRAWS A BORDER - UPPER CASE, COLONS, H SUFFIXES
        ORG     8000H
SCREEN  EQU     4000H
ATTRS   EQU     5800H
LENGTH  EQU     1800H
BORDER  EQU     0FEH

START:  DI
        LD      HL,SCREEN       ; FIRST BYTE
        LD      (HL),0
        LD      DE,SCREEN+1
        LD      BC,LENGTH-1
        LDIR
        LD      HL,ATTRS
        LD      DE,ATTRS+1
        LD      BC,767
        LD      (HL),38H
        LDIR
        LD      A,2
        OUT     (BORDER),A
        CALL    FRAME
        EI
        RET

FRAME:  LD      IX,TABLE
        LD      B,COUNT
FLOOP:  LD      A,(IX)
        LD      (IX+1),A
        LD      A,(IX+2)
        ADD     A,(IX-1)
        LD      (IY),A
        INC     IX
        INC     IX
        DJNZ    FLOOP
        LD      A,(IY+10)
        CP      0FFH
        JR      NZ,FDONE
        LD      (IY+10),0
FDONE:  RET

COUNT   EQU     5
TABLE:  DEFB    1,2,3,4,5,6,7,8,9,10
        DEFB    'BORDER',0
        DEFW    START,FRAME,TABLE+2
WORK:   DEFS    16
        DEFS    8,0FFH
FLAGS:  DEFB    %10101010,%00001111
        END
