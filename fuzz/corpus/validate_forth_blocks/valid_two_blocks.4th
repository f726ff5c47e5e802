\ stack words
Block 2048
: square  dup * ;
: cube  dup square * ;
Block 2049
( empty block follows )
Block 5119
