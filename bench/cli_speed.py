#!/usr/bin/env python3
"""Whole-process speed of tamsel-encode on one frame against cjpeg (Debian's
libjpeg-turbo-progs) and, where installed, ffmpeg's mjpeg encoder.

Each round runs every command once, in a fresh order, so that the machine's
drift hits them alike; the report gives per-command medians and the median of
the per-round ratios. Inputs are written once and read from the page cache.

Usage: bench/cli_speed.py [BUILD_DIR] [ROUNDS]"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = [(1920, 1080), (4032, 3024), (8160, 6144)]
QUALITY = "90"


def run_once(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def make_inputs(work, width, height):
    base = os.path.join(work, f"{width}x{height}")
    subprocess.run([sys.executable, os.path.join(HERE, "make_raw_video.py"), str(width),
                    str(height), "1", base + ".yuv"], check=True)
    size = f"{width}x{height}"
    # cjpeg reads RGB: the same picture, converted once beforehand.
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                    size, "-i", base + ".yuv", "-pix_fmt", "nv12", "-f", "rawvideo",
                    base + ".nv12"], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                    size, "-i", base + ".yuv", "-frames:v", "1", base + ".ppm"], check=True)
    return base


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    tool = os.path.join(build, "tools", "tamsel-encode")
    if shutil.which("ffmpeg") is None or shutil.which("cjpeg") is None:
        sys.exit("needs cjpeg (libjpeg-turbo-progs) and ffmpeg to prepare the inputs")
    work = tempfile.mkdtemp()
    try:
        print(f"rounds={rounds} cores={os.cpu_count()} quality={QUALITY}")
        print(f"{'size':<10} {'command':<22} {'median ms':>10} {'cjpeg / this':>13}")
        for width, height in SIZES:
            base = make_inputs(work, width, height)
            size = f"{width}x{height}"
            out = os.path.join(work, "out.jpg")
            commands = {
                "cjpeg": ["cjpeg", "-dct", "fast", "-sample", "2x2", "-quality", QUALITY,
                          "-outfile", out, base + ".ppm"],
                "tamsel i420": [tool, "-s", size, "-q", QUALITY, base + ".yuv", out],
                "tamsel nv12": [tool, "-s", size, "-f", "nv12", "-q", QUALITY, base + ".nv12", out],
                "tamsel i420 -t 0": [tool, "-s", size, "-q", QUALITY, "-t", "0", base + ".yuv",
                                     out],
            }
            if width == 4032:
                commands["ffmpeg mjpeg"] = [
                    "ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                    size, "-i", base + ".yuv", "-frames:v", "1", "-q:v", "2", out]
            times = {name: [] for name in commands}
            names = list(commands)
            for _ in range(rounds):
                random.shuffle(names)
                for name in names:
                    times[name].append(run_once(commands[name]))
            for name in commands:
                ratios = [c / t for c, t in zip(times["cjpeg"], times[name])]
                print(f"{size:<10} {name:<22} {1000 * statistics.median(times[name]):>10.2f} "
                      f"{statistics.median(ratios):>12.2f}x")
            nv12 = [n / i for n, i in zip(times["tamsel nv12"], times["tamsel i420"])]
            print(f"{size:<10} nv12 / i420 time: {statistics.median(nv12):.3f}")
            if "ffmpeg mjpeg" in times:
                mj = [f / t for f, t in zip(times["ffmpeg mjpeg"], times["tamsel i420"])]
                print(f"{size:<10} ffmpeg / tamsel i420 time: {statistics.median(mj):.2f}x")
            for extension in (".yuv", ".nv12", ".ppm"):
                os.remove(base + extension)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
