1 2 (3 4)#2 5 ; comment
7 # 3
