; crlf and index halves
	org 0C000h
MSG:	db "Hi",0
	ld iyh,5
	ld a,IYL
	ld (iy+10),a
	sub ixl
	ld bc,0x1234
	ld de,$ABCD
	jp (hl)
	jp (ix)
	ld a,(MSG+1)
	call MSG
	ex (sp),hl
	dw MSG*2,MSG/2,MSG-1,-1
	db low_ok
low_ok equ 7
	end
