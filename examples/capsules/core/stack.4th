Block 2049
\ Stack helpers used by every other block.
: nip   ( a b -- b )      swap drop ;
: tuck  ( a b -- b a b )  swap over ;
: -rot  ( a b c -- c a b ) rot rot ;
: 2nip  ( a b c d -- c d ) rot drop rot drop ;
