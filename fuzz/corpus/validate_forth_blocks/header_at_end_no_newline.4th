Block 2048
x
Block  