Block 2050
\ Memory words over the kernel heap.
: cell+   ( a -- a' )  1 cells + ;
: cells-  ( a n -- a' ) cells - ;
: erase   ( a n -- )   0 fill ;
: align8  ( n -- n' )  7 + -8 and ;

Block 2051
\ Page helpers: 4 KiB pages.
4096 constant page-size
: page-align  ( a -- a' )  page-size 1- + page-size negate and ;
: pages       ( n -- bytes ) page-size * ;
