LOOP:  LD A,(IX+05H) ; c
  ex af,af'
  db 1,%101,0x1F,$20,"Hi"
BAD  ld q,5
