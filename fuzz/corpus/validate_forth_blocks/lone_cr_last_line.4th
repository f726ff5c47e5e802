Block 2048
c
c
c
c
c
c
c
c
c
c
c
c
c
c
c
