; Interrupts, block moves and ports: the ED instructions
	org 0fe00h
table	equ 0fd00h

setup:	di
	ld a,table/256
	ld i,a
	im 2
	ld hl,table
	ld (hl),low1
	ld de,table+1
	ld bc,256
	ldir
	ei
	ret

low1	equ 0fdh

isr:	push af
	push bc
	push hl
	ex af,af'
	exx
	ld bc,07ffeh
	in a,(c)
	out (c),a
	ld a,r
	ld r,a
	ld a,i
	neg
	exx
	ex af,af'
	pop hl
	pop bc
	pop af
	ei
	reti

copy:	ld hl,source
	ld de,dest
	ld bc,8
	lddr
	ld (save),hl
	ld (save2),de
	ld bc,(save)
	ld sp,(save2)
	ld (save),sp
	adc hl,bc
	sbc hl,de
	rld
	rrd
	outi
	ini
	cpir
	retn

source:	ds 8
dest:	ds 8
save:	dw 0
save2:	dw 0
	end
