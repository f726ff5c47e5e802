x
Block 3001