; Sprite records through ix and iy, with bit numbers in hexadecimal
        org     30000
XPOS    equ     0
YPOS    equ     1
FLAGS   equ     2
SIZE    equ     4
LIVE    equ     7

move:   ld      ix,spr
        ld      iy,state
        ld      b,4
mloop:  bit     07h,(ix+FLAGS)
        jr      z,mnext
        ld      a,(ix+XPOS)
        add     a,(iy+0)
        ld      (ix+XPOS),a
        ld      a,(ix+YPOS)
        sub     (iy+1)
        ld      (ix+YPOS),a
        res     0,(ix+FLAGS)
        set     01h,(ix+FLAGS)
        bit     LIVE,(iy+2)
        jr      nz,mnext
        ld      (ix+FLAGS),0
mnext:  ld      de,SIZE
        add     ix,de
        djnz    mloop
        ld      a,(iy-0)
        ld      (iy+3),a
        ld      a,ixl
        ld      iyh,a
        ld      ixh,12h
        inc     (ix)
        dec     (iy)
        rl      (ix+5)
        srl     (iy-3)
        ret

spr: db     10,20,80h,0
        db      30,40,0,0
        db      50,60,81h,0
        db      70,80,80h,0
state:  db      1,2,80h,0
        end
