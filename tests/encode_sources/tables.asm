; Long tables: lists longer than one line of the image holds
        org     50000
sines:  db      0,3,6,9,12,16,19,22,25,28,31,34,37,40,43,46,49,51,54,57,60,63,65,68,71,73,76,78,81,83,85,88,90
        db      92,94,96,98,100,102,104,106,107,109,111,112,113,115,116,117
words:  dw      1000,2000,3000,4000,5000,6000,7000,8000,9000,10000,11000,12000,13000,14000,15000,16000,17000,18000
jumps:  dw      sines,words,jumps,text,last,sines+1,words+2,jumps+3,text+4,last+5
names:  db      "one",0,"two",0,"three",0,"four",0,"five",0,"six",0,"seven",0,"eight",0
hexes:  db      0e8h,90h,0ffh,0,1,7fh,80h,0c3h,0cdh,0edh,0ddh,0fdh,0cbh,0dh,0ah,09h,1bh,7
        dw      0e8h,90h,0ffh,7fh
        dw      #e8,#90
text:   db      'a',"b",'cd',"ef",13,10
        db      'Hello, world',0
        db      'it',27h,'s'
last:   ld      hl,sines
        ld      de,words
        ld      bc,jumps-sines
        ld      a,(hexes+3)
        ld      hl,#100
        ld      (text),a
        ld      a,'A'
        cp      'Z'+1
        sub     'A'-10
        add     a,'0'
        ld      b,nlow
        ld      ix,words
        ld      l,(ix+0)
        ld      h,(ix+1)
        ld      e,(ix+2)
        ld      d,(ix+3)
        add     hl,de
        ld      (words),hl
        ld      iy,names
        ld      a,(iy+4)
        ld      (iy+5),a
        call    sum
        ret
sum:    ld      hl,sines
        ld      b,33
        xor     a
sloop:  add     a,(hl)
        inc     hl
        djnz    sloop
        ret
nlow    equ     3
ncount  equ     last-names
        end
