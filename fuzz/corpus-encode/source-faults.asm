	ld hl,de
	ld a,1 2
ret
	ld a,300
	ld (ix+200),a
	org 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17
	defb 1
	defw 2
