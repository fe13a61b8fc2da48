#!/usr/bin/env python3
"""Writes a Windows icon (.ico) holding the given PNG pictures as they are.

Usage: make_ico.py OUTPUT.ico PICTURE.png...

An ICO file may carry PNG data in place of a bitmap for each size (Windows Vista on, and
Windows 7 which we support); the size and colour depth of each entry come from the PNG's header.
"""
import struct
import sys


def png_facts(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make_ico.py: {name} is not a PNG picture")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if not (1 <= width <= 256 and 1 <= height <= 256):
        sys.exit(f"make_ico.py: {name} is {width}x{height}; an icon holds 256x256 at most")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None:
        sys.exit(f"make_ico.py: {name} has an unknown colour type {colour}")
    return width, height, depth * channels


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    pictures = []
    for name in argv[2:]:
        with open(name, "rb") as f:
            data = f.read()
        pictures.append((png_facts(data, name), data))
    # Windows takes the entries in order of size, smallest first.
    pictures.sort(key=lambda picture: picture[0][0])
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries, blobs = b"", b""
    for (width, height, bits), data in pictures:
        # 0 stands for 256 in the one-byte sizes.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits,
                               len(data), offset)
        blobs += data
        offset += len(data)
    with open(argv[1], "wb") as f:
        f.write(header + entries + blobs)


if __name__ == "__main__":
    main(sys.argv)
