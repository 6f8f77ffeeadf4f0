; Mixed case, dollar and percent numbers, defm strings, no colons
	Org	$A000
Width	Equ	32
Height	Equ	24
Cells	Equ	Width*Height

Start	Ld	Hl,Grid
	Ld	Bc,Cells
Clear	Ld	(Hl),%00000000
	Inc	Hl
	Dec	Bc
	Ld	A,B
	Or	C
	Jr	Nz,Clear
	Ld	Hl,Grid+Width
	Ld	A,$2A
	Ld	(Hl),A
	Ld	De,Grid
	Ld	Hl,Title
	Ld	Bc,TitLen
	Ldir
	Call	Count
	Ld	(Total),A
	Ret

Count	Ld	Hl,Grid
	Ld	Bc,Cells
	Ld	E,0
Cnext	Ld	A,(Hl)
	Cp	$2A
	Jr	Nz,Cskip
	Inc	E
Cskip	Cpi
	Jp	Pe,Cnext
	Ld	A,E
	Ret

Title	Defm	"LIFE"
	Defm	' by hand'
TitLen	Equ	$-Title
Total	Defb	0
	Defw	Start,Count,Cells/2
Grid	Defs	Cells
	End	Start
