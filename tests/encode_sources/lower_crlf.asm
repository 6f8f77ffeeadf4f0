; a keyboard scanner, lower case with tabs, 0x numbers and CR LF line ends
	org 0x9000
kport	equ 0xfe
rows	equ 8

scan:	ld bc,0xfefe
	ld hl,keys
	ld d,rows
srow:	in a,(c)
	cpl
	and 0x1f
	ld (hl),a
	inc hl
	rlc b
	dec d
	jr nz,srow
	ret

anykey:	xor a
	in a,(kport)
	cpl
	and 0x1f
	ret z
	ld a,1
	ret

wait:	call anykey
	jr z,wait
	call scan
	ld a,(keys)
	or a
	ret

print:	ld a,(hl)
	or a
	ret z
	rst 16
	inc hl
	jr print

cls:	rst 0x10
	rst 56
	rst 0
	ret

keys:	ds 8
msg:	db "press a key",13,0
	dw scan,anykey,wait,print
	dw keys+rows
	end
