Block 2200
 block 2048
Block	2600
Block2048
Block-5
BLOCK +2048
	Block 2051
Blocks 2048
Block 2048
﻿Block 2049
block x
  block	 3000