Block 
Block 
block 1
 Block 2
Block	3
Block