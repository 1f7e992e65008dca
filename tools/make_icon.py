#!/usr/bin/env python3
"""Writes Qelvo's icon file from its text picture.

The file holds one 32 x 32 image, 4 bits a pixel in the standard 16-colour
palette, with an all-zero (opaque) mask: 22 bytes of directory, then the
744-byte image that becomes icon resource 1.

    tools/make_icon.py ui/qelvo_icon.txt ui/qelvo.ico
"""
import struct
import sys

SIZE = 32
PALETTE = [  # the standard 16 colours as (red, green, blue)
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
COLOURS = {".": 0, "R": 9}  # black, red


def read_picture(path):
    with open(path, encoding="utf-8") as source:
        rows = [line.rstrip("\n") for line in source if not line.startswith("#")]
    if len(rows) != SIZE or any(len(row) != SIZE for row in rows):
        sys.exit(f"{path}: the picture must be {SIZE} rows of {SIZE} characters")
    try:
        return [[COLOURS[c] for c in row] for row in rows]
    except KeyError as e:
        sys.exit(f"{path}: unknown colour character {e}")


def icon_image(picture):
    image_size = SIZE * SIZE // 2 + SIZE * SIZE // 8  # colour pixels and mask
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, image_size, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    pixels = bytearray()
    for row in reversed(picture):  # bottom row first
        for x in range(0, SIZE, 2):
            pixels.append(row[x] << 4 | row[x + 1])
    mask = bytes(SIZE * SIZE // 8)  # rows of 32 bits need no padding
    return header + palette + bytes(pixels) + mask


def icon_file(image):
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data = icon_file(icon_image(read_picture(sys.argv[1])))
    with open(sys.argv[2], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
