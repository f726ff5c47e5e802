Block +12 x
Block 0x10
Block word
Block   
4096
Block 	-7
