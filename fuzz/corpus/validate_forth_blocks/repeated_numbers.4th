Block 2048
: a ;
Block 2049
Block 2048
Block +2048 again
Block 99
Block 99
Block 5119
Block 5119