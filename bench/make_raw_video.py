#!/usr/bin/env python3
"""Writes N synthetic 4:2:0 frames (I420, as ffmpeg lays them out) to a file:
smooth gradients that move from frame to frame, with fine detail and mild
noise, so that every frame costs the encoder about the same as a camera frame."""
import random
import sys


def frame(width, height, k, rng):
    cw, ch = (width + 1) // 2, (height + 1) // 2
    ramp = bytes((x * 200 // max(1, width - 1) + 16 + k) & 0xFF for x in range(width))
    detail = bytes(rng.randrange(256) for _ in range(4096))
    rows = []
    for y in range(height):
        row = bytearray(ramp)
        if y % 3 == 0:
            offset = (y * 7 + k) % (4096 - 64)
            row[width // 2:width // 2 + 64] = detail[offset:offset + 64]
        rows.append(bytes(row))
    luma = b"".join(rows)
    u = bytes((x * 100 // max(1, cw - 1) + 80) for x in range(cw)) * ch
    v = b"".join(bytes([(y * 100 // max(1, ch - 1) + 80) & 0xFF]) * cw for y in range(ch))
    return luma + u + v


def main():
    width, height, count, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(1)
    with open(path, "wb") as out:
        for k in range(count):
            out.write(frame(width, height, k, rng))


if __name__ == "__main__":
    main()
