generation = 3.0
version = 0x30
flash-type = 3
seed = 7
[chunk]
id = 0xE3000010
name = bootloader
version = RDX01BL_100203
length = 0x2770
next = 0x4000
[chunk]
id = 0x01FE0100
name = maincodeR1
version = 1.0.3
extra = RDX01
length = 0x6000
next = 0x8000
crc = 0x12345678
[chunk]
id = 0x04FB0100
name = userdb
length = 0x370
next = 0
crc = computed
