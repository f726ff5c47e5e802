Block 2049
x
