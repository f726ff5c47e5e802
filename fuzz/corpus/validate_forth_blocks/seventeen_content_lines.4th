Block 2050
















xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
more
Block 2051
l
l
l
l
l
l
l
l
l
l
l
l
l
l
l
l
l
