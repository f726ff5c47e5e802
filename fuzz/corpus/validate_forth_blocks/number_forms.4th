Block +2100 trailing
Block 0x800
Block word
Block  
4096
Block -
12
