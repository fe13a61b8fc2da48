# a 2.1 box
generation = 2.1
version = 0x22
flash-type = 1
[chunk]
id = 0xE3000010
name = bootloader
version = RDX01BL_100000
length = 0x1000
next = 0x2000
[chunk]
id = 0x01FE0100
name = maincodeR1
length = 0x200
next = 0
crc = none
