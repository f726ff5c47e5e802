Block 2048
Block 
Block 
Block	2049
block 2049
 Block 2049
