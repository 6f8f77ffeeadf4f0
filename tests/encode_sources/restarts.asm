; Restarts by name, the current address and arithmetic
PRINT   equ     16
CALC    equ     28h
        org     #6000
main:   ld      a,'*'
        rst     PRINT
        rst     CALC
        rst     08h
        rst     18h
        rst     20h
        rst     30h
        rst     38H
here:   jr      here+2
        jp      $+3
        ld      hl,$
        ld      de,$-main
        ld      bc,main*2
        ld      a,main/256
        ld      a,main-256
        ld      (ptr),hl
        ld      hl,(ptr)
        jp      (hl)
        jp      (ix)
        jp      (iy)
        ex      (sp),hl
        ex      (sp),ix
        ex      de,hl
        ld      sp,hl
        ld      sp,ix
        push    ix
        pop     iy
        call    nz,main
        call    po,main
        ret     m
        jp      pe,main
        jr      nc,here
        jr      c,here
        halt
        scf
        ccf
        cpl
        daa
        rla
        rra
        rlca
        rrca
ptr:    dw      0
        end
