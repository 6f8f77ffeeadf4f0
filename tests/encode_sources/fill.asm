; Fills, characters and numbers in every form
        org     8000h
        ds      10h,0FFh
        defs    4,'x'
        ds      2
bytes:  db      255,0FFh,0ffh,#ff,$ff,0xff,%11111111,255
        db      0,00,000,1,01,001
        db      'A','a','0',' ','~'
        dw      0,1,255,256,65535,0ffffh,8000h,7fffh
start:  ld      a,0
        ld      a,255
        ld      a,-1
        ld      a,-128
        ld      b,'q'
        ld      c,%101
        ld      d,#7f
        ld      e,0x80
        ld      h,$10
        ld      l,010h
        ld      hl,#100
        ld      hl,256
        ld      hl,0100h
        ld      de,65535
        ld      bc,-1
        ld      ix,-2
        ld      iy,bytes
        ld      (ix+127),-128
        ld      (iy-128),127
        ld      a,(ix+7fh)
        ld      (ix-80h),a
        and     0f0h
        or      0fh
        xor     55h
        cp      -5
        adc     a,1
        sbc     a,2
        in      a,(0feh)
        out     (254),a
        im      0
        im      1
        ret
        end
