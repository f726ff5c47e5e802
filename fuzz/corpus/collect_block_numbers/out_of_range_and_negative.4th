Block -5
Block 4096
Block 2048
Block 0
Block 9999
