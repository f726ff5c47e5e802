Block 4096
: a ;
Block 2048
Block 4096
Block 5119
