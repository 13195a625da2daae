#!/usr/bin/env python3
"""Whole-process speed of tamsel-encode on one frame against cjpeg (Debian's
libjpeg-turbo-progs) and, where installed, ffmpeg's mjpeg encoder.

Each round runs every command once, in a fresh order, so that the machine's
drift hits them alike; the report gives per-command medians and the median of
the per-round ratios. Inputs are written once and read from the page cache.

With --startup it measures the tool's start instead, as installed (no
build-tree search path): --version, a 1x1 PGM and a 1920x1080 PGM against
cjpeg on the same files and settings (quality 95, accurate DCT), reporting
the median of the per-round time ratios tamsel / cjpeg.

Usage: bench/cli_speed.py [BUILD_DIR] [ROUNDS] [--startup]"""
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


def spawn_once(command):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        subprocess.run(command, check=True, stdout=null, stderr=null)
    return time.perf_counter() - start


def write_pgm(path, width, height, samples):
    with open(path, "wb") as out:
        out.write(b"P5\n%d %d\n255\n" % (width, height))
        out.write(samples)


def startup(build, rounds):
    work = tempfile.mkdtemp()
    try:
        prefix = os.path.join(work, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--component", "tools"],
                       check=True, stdout=subprocess.DEVNULL)
        tool = os.path.join(prefix, "bin", "tamsel-encode")
        one = os.path.join(work, "one.pgm")
        write_pgm(one, 1, 1, b"\x80")
        base = os.path.join(work, "frame")
        subprocess.run([sys.executable, os.path.join(HERE, "make_raw_video.py"), "1920", "1080",
                        "1", base + ".yuv"], check=True)
        with open(base + ".yuv", "rb") as frame:
            write_pgm(base + ".pgm", 1920, 1080, frame.read(1920 * 1080))
        out = os.path.join(work, "out.jpg")
        pairs = {
            "--version": ([tool, "--version"], ["cjpeg", "-version"]),
            "1x1 grey": ([tool, "-q", "95", one, out],
                         ["cjpeg", "-quality", "95", "-dct", "int", "-outfile", out, one]),
            "1920x1080 grey": ([tool, "-q", "95", base + ".pgm", out],
                               ["cjpeg", "-quality", "95", "-dct", "int", "-outfile", out,
                                base + ".pgm"]),
        }
        print(f"rounds={rounds} cores={os.cpu_count()}")
        print(f"{'case':<16} {'tamsel ms':>10} {'cjpeg ms':>10} {'tamsel / cjpeg':>15}")
        for name, (ours, theirs) in pairs.items():
            for _ in range(5):  # warm the page cache and the loader's
                spawn_once(ours)
                spawn_once(theirs)
            mine, peer = [], []
            for _ in range(rounds):
                order = [(ours, mine), (theirs, peer)]
                random.shuffle(order)
                for command, times in order:
                    times.append(spawn_once(command))
            ratios = [m / p for m, p in zip(mine, peer)]
            print(f"{name:<16} {1000 * statistics.median(mine):>10.3f} "
                  f"{1000 * statistics.median(peer):>10.3f} {statistics.median(ratios):>14.3f}x")
    finally:
        shutil.rmtree(work)


def main():
    args = [arg for arg in sys.argv[1:] if arg != "--startup"]
    build = args[0] if len(args) > 0 else "build"
    rounds = int(args[1]) if len(args) > 1 else 21
    if "--startup" in sys.argv:
        if shutil.which("cjpeg") is None:
            sys.exit("needs cjpeg (libjpeg-turbo-progs)")
        startup(build, rounds)
        return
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
