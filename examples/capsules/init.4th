Block 2048
\ Boot capsule: runs first, loads the core vocabulary.
decimal
: banner  ." lumen kernel forth" cr ;
2049 load  2050 load
banner
