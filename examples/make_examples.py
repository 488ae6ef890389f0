#!/usr/bin/env python3
"""Rebuilds the example images from the sample photographs.

foreground.png: the astronaut portrait, 320 x 320, cut out with a soft-edged
ellipse (straight alpha). background.jpg: the launch pad at dusk, cropped
square around the rocket and scaled to the same size. background.png: the
same samples without the JPEG's metadata, for hosts that cannot read a JPEG
still (MLT's avformat producer reads one as a white frame).

Needs oiiotool (Debian package openimageio-tools) and the photographs'
folder as the first argument.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

SIZE = 320


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b"P6" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def write_png(path, width, height, rgba):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    # Each row with the "Sub" filter: bytes as differences from the pixel to
    # the left, which photographs compress much better in.
    rows = bytearray()
    for y in range(height):
        row = rgba[y * width * 4:(y + 1) * width * 4]
        rows += b"\1" + bytes(row[i] if i < 4 else (row[i] - row[i - 4]) & 0xFF
                              for i in range(len(row)))
    rows = bytes(rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    photos = sys.argv[1] if len(sys.argv) > 1 else "/work/shared/images"
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "astronaut.ppm")
        subprocess.run(["oiiotool", os.path.join(photos, "astronaut.png"), "--ch", "R,G,B",
                        "--resize", f"{SIZE}x{SIZE}", "-d", "uint8", "-o", ppm], check=True)
        width, height, rgb = read_ppm(ppm)
    # Soft ellipse around the head and shoulders: alpha 1 inside, falling
    # to 0 over the outer fifth of the radius.
    cx, cy, rx, ry = width * 0.47, height * 0.52, width * 0.40, height * 0.47
    out = bytearray()
    for y in range(height):
        for x in range(width):
            d = math.hypot((x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry)
            t = min(1.0, max(0.0, (1.0 - d) / 0.2))
            a = t * t * (3 - 2 * t)
            i = (y * width + x) * 3
            alpha = int(round(a * 255))
            # Colour under zero alpha is never seen; black keeps the file small.
            out += (rgb[i:i + 3] if alpha else b"\0\0\0") + bytes([alpha])
    write_png(os.path.join(here, "foreground.png"), width, height, bytes(out))
    subprocess.run(["oiiotool", os.path.join(photos, "rocket.jpg"), "--cut", "427x427+106+0",
                    "--resize", f"{SIZE}x{SIZE}", "--attrib", "Compression", "jpeg:85",
                    "-o", os.path.join(here, "background.jpg")], check=True)
    subprocess.run(["oiiotool", os.path.join(here, "background.jpg"), "--eraseattrib", ".*",
                    "--nosoftwareattrib", "-o", os.path.join(here, "background.png")], check=True)


if __name__ == "__main__":
    main()
