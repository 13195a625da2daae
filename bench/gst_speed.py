#!/usr/bin/env python3
"""Frames per second of tamseljpegenc against GStreamer's jpegenc, each in a
whole gst-launch-1.0 pipeline:

    videotestsrc ! CAPS ! tamseljpegenc quality=Q dct=accurate threads=T ! fakesink
    videotestsrc ! CAPS ! jpegenc quality=Q idct-method=islow ! fakesink
    videotestsrc ! CAPS ! fakesink                  (the source's own cost)

The source pipeline's time is subtracted from each encoder's, so that what
remains is the encoder's (start-up and negotiation cancel out as well). Each
round runs every pipeline of one size and format once, in a fresh order; the
report gives the medians of the encoders' net frame rates and of the
per-round ratios.

The YUV caps say full range by default, as jpegenc assumes: with limited
range (--range limited, videotestsrc's own default) tamseljpegenc also
expands the samples to the JPEG's full range, which jpegenc does not do.

Usage: bench/gst_speed.py [--build DIR] [--rounds N] [--quality Q] [--pattern P]
                          [--range full|limited]"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

SIZES = [(1920, 1080), (4032, 3024)]
FORMATS = ["I420", "NV12", "YUY2", "RGB"]
# Enough frames for one to two seconds of jpegenc at each size.
FRAMES = {(1920, 1080): 240, (4032, 3024): 40}
# Colorimetry of the YUV caps: range, matrix (BT.601), transfer, primaries.
COLORIMETRY = {"full": "1:4:0:0", "limited": "2:4:0:0"}
# threads=0 (one per core) is measured at this size only.
MANY_THREADS_SIZE = (4032, 3024)


def pipeline(size, video_format, frames, pattern, sample_range, encoder):
    """The source, its caps, ENCODER (an element and its properties; none
    for the source alone) and fakesink."""
    width, height = size
    caps = f"video/x-raw,format={video_format},width={width},height={height},framerate=30/1"
    if video_format != "RGB":
        caps += f",colorimetry={COLORIMETRY[sample_range]}"
    middle = encoder + ["!"] if encoder else []
    return (["gst-launch-1.0", "-q", "videotestsrc", f"num-buffers={frames}",
             f"pattern={pattern}", "!", caps, "!"] + middle + ["fakesink"])


def run_once(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def encoders(size, quality):
    tamsel = ["tamseljpegenc", f"quality={quality}", "dct=accurate"]
    chosen = {
        "jpegenc": ["jpegenc", f"quality={quality}", "idct-method=islow"],
        "tamsel threads=1": tamsel + ["threads=1"],
    }
    if size == MANY_THREADS_SIZE:
        chosen["tamsel threads=0"] = tamsel + ["threads=0"]
    return chosen


def measure(size, video_format, args):
    frames = FRAMES[size]
    commands = {name: pipeline(size, video_format, frames, args.pattern, args.range, encoder)
                for name, encoder in encoders(size, args.quality).items()}
    commands["source"] = pipeline(size, video_format, frames, args.pattern, args.range, [])
    times = {name: [] for name in commands}
    names = list(commands)
    for _ in range(args.rounds):
        random.shuffle(names)
        for name in names:
            times[name].append(run_once(commands[name]))
    net = {name: [t - s for t, s in zip(times[name], times["source"])]
           for name in commands if name != "source"}
    return frames, net


def report(size, video_format, frames, net):
    label = f"{size[0]}x{size[1]} {video_format}"
    for name, seconds in net.items():
        fps = statistics.median(frames / t for t in seconds)
        ratio = statistics.median(j / t for j, t in zip(net["jpegenc"], seconds))
        print(f"{label:<16} {name:<18} {fps:>9.1f} {ratio:>9.2f}x", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build with -DTAMSEL_GSTREAMER=ON")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--quality", type=int, default=85, help="both elements' default")
    parser.add_argument("--pattern", default="smpte", help="videotestsrc's pattern")
    parser.add_argument("--range", choices=sorted(COLORIMETRY), default="full",
                        help="the YUV caps' sample range")
    args = parser.parse_args()
    plugin_dir = os.path.abspath(os.path.join(args.build, "gst"))
    if not os.path.exists(os.path.join(plugin_dir, "libgsttamsel.so")):
        sys.exit(f"no libgsttamsel.so in {plugin_dir}: configure with -DTAMSEL_GSTREAMER=ON")
    os.environ["GST_PLUGIN_PATH"] = plugin_dir
    print(f"rounds={args.rounds} cores={os.cpu_count()} quality={args.quality} "
          f"pattern={args.pattern} range={args.range} load={os.getloadavg()[0]:.1f}")
    print(f"{'frame':<16} {'encoder':<18} {'net fps':>9} {'/ jpegenc':>10}")
    for size in SIZES:
        for video_format in FORMATS:
            frames, net = measure(size, video_format, args)
            report(size, video_format, frames, net)


if __name__ == "__main__":
    main()
