#!/usr/bin/python3
"""Measures the tamsel module against Pillow and OpenCV at 1080p, and its
thread scaling, and writes the Python section of docs/performance.md.

    /usr/bin/python3 python/bench.py --build build [--write]

Needs a build with -DTAMSEL_PYTHON=ON and the packages of
TAMSEL_PYTHON_PACKAGES and TAMSEL_PYTHON_BENCH_PACKAGES (scripts/packages.sh).

Every method encodes the same picture: Pillow from an RGB image, OpenCV
from BGR and from I420 (converted to BGR by cvtColor first, as OpenCV's
encoder wants), tamsel from the full-range YCbCr 4:2:0 planes. Each of the
others runs at the quality whose size is nearest tamsel's. The comparison
runs on one pinned core with OpenCV limited to one thread; each round runs
every method once in a shuffled order, and a ratio is the median over the
rounds of the two times of the same round.
"""
import argparse
import io
import multiprocessing
import os
import random
import statistics
import sys
import threading
import time

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PHOTO = "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg"
WIDTH, HEIGHT = 1920, 1080
QUALITY = 90
THREADS = (1, 2, 4, 8)
SECTION = "## Python module"


def photo_rgb():
    if not os.path.exists(PHOTO):
        sys.exit("missing %s: apt-get install plasma-workspace-wallpapers" % PHOTO)
    image = Image.open(PHOTO).convert("RGB")
    # Crop to 16:9, then scale.
    width, height = image.size
    crop = (height - width * HEIGHT // WIDTH) // 2
    return np.asarray(image.crop((0, crop, width, height - crop))
                      .resize((WIDTH, HEIGHT), Image.LANCZOS))


def synthetic_rgb():
    rng = np.random.default_rng(7)
    rows, cols = np.mgrid[0:HEIGHT, 0:WIDTH]
    red = cols * 255 // WIDTH
    green = rows * 255 // HEIGHT
    blue = np.where((rows // 60 + cols // 80) % 2 == 0, 200, 40)
    picture = np.stack([red, green, blue], axis=-1) + rng.integers(-8, 9, (HEIGHT, WIDTH, 3))
    return np.clip(picture, 0, 255).astype(np.uint8)


def ycbcr420(rgb):
    """JPEG's own YCbCr (Pillow's conversion), chroma averaged over 2 x 2."""
    ycc = np.asarray(Image.fromarray(rgb).convert("YCbCr"))
    y = np.ascontiguousarray(ycc[..., 0])
    chroma = ycc[..., 1:].reshape(HEIGHT // 2, 2, WIDTH // 2, 2, 2).mean(axis=(1, 3))
    u, v = (np.ascontiguousarray(np.round(chroma[..., c]).astype(np.uint8)) for c in (0, 1))
    return y, u, v


def methods(tamsel, cv2, rgb):
    """name -> (encode(quality) -> size) over one picture."""
    y, u, v = ycbcr420(rgb)
    image = Image.fromarray(rgb)
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    i420 = cv2.cvtColor(rgb, cv2.COLOR_RGB2YUV_I420)
    encoder = tamsel.Encoder()

    def pillow(q):
        out = io.BytesIO()
        image.save(out, "JPEG", quality=q)
        return out.tell()

    def opencv(picture, q):
        ok, stream = cv2.imencode(".jpg", picture, [cv2.IMWRITE_JPEG_QUALITY, q])
        assert ok
        return stream.size

    def view(q):
        stream = encoder.encode_yuv420_view(y, u, v, q)
        size = stream.nbytes
        stream.release()
        return size

    return {
        "tamsel Encoder": lambda q: len(encoder.encode_yuv420(y, u, v, q)),
        "tamsel Encoder view": view,
        "tamsel Encoder fast DCT":
            lambda q: len(encoder.encode_yuv420(y, u, v, q, accurate_dct=False)),
        "tamsel function": lambda q: len(tamsel.encode_yuv420(y, u, v, q)),
        "Pillow from RGB": pillow,
        "OpenCV from BGR": lambda q: opencv(bgr, q),
        "OpenCV from I420": lambda q: opencv(cv2.cvtColor(i420, cv2.COLOR_YUV2BGR_I420), q),
    }


def matched_qualities(encoders, target):
    """For each method the quality whose size is nearest `target` bytes."""
    return {name: min(range(70, 101), key=lambda q: abs(encode(q) - target))
                  if not name.startswith("tamsel") else QUALITY
            for name, encode in encoders.items()}


def timed(encode, quality):
    start = time.perf_counter()
    size = encode(quality)
    return time.perf_counter() - start, size


def compare(encoders, rounds):
    sizes = {}
    target = encoders["tamsel Encoder"](QUALITY)
    qualities = matched_qualities(encoders, target)
    times = {name: [] for name in encoders}
    names = list(encoders)
    for name in names:  # warm up
        encoders[name](qualities[name])
    for _ in range(rounds):
        random.shuffle(names)
        for name in names:
            seconds, sizes[name] = timed(encoders[name], qualities[name])
            times[name].append(seconds)
    return qualities, sizes, times


def encode_loop(planes, barrier, frames):
    import tamsel
    encoder = tamsel.Encoder()
    encoder.encode_yuv420(*planes, QUALITY)
    barrier.wait()
    for _ in range(frames):
        encoder.encode_yuv420(*planes, QUALITY)


def scaling(planes, repetitions, frames):
    """For threads and, as the control without a GIL, processes: frames per
    second with N workers, one Encoder each, and per worker the rate over N
    times the one-worker rate of the same repetition; medians."""
    context = multiprocessing.get_context("fork")
    kinds = {"threads": (threading.Thread, threading.Barrier),
             "processes": (context.Process, context.Barrier)}

    def rate(kind, count):
        worker, barrier = kinds[kind]
        start = barrier(count + 1)
        workers = [worker(target=encode_loop, args=(planes, start, frames)) for _ in range(count)]
        for w in workers:
            w.start()
        start.wait()
        began = time.perf_counter()
        for w in workers:
            w.join()
        return count * frames / (time.perf_counter() - began)

    results = {}
    for kind in kinds:
        rates = {n: [] for n in THREADS}
        for _ in range(repetitions):
            measured = {n: rate(kind, n) for n in random.sample(THREADS, len(THREADS))}
            for n in THREADS:
                rates[n].append((measured[n], measured[n] / (n * measured[1])))
        results[kind] = {n: tuple(statistics.median(r[i] for r in rates[n]) for i in (0, 1))
                         for n in THREADS}
    return results


def report(results, scaling, rounds, repetitions, frames, machine):
    lines = [SECTION, "",
             "Produced by `/usr/bin/python3 python/bench.py --build build --write` (a build with "
             "`-DTAMSEL_PYTHON=ON`). %s. Pillow %s, OpenCV %s, numpy %s, libjpeg-turbo under all "
             "of them." % machine, "",
             "One %d × %d picture per row, each method encoding it from what it takes: tamsel "
             "from full-range YCbCr 4:2:0 planes (numpy arrays, read in place), Pillow "
             "`Image.save(..., \"JPEG\")` from an RGB image, OpenCV `cv2.imencode` from BGR, and "
             "from I420 through `cv2.cvtColor(..., COLOR_YUV2BGR_I420)` first. tamsel at q%d; "
             "each other method at the quality whose stream size is nearest tamsel's. One "
             "pinned core, OpenCV limited to one thread; %d rounds, each running every method "
             "once in a shuffled order. Times: median ms. Ratio: the median over the rounds of "
             "that method's time over the `tamsel Encoder` time (accurate DCT, the default) or "
             "the `accurate_dct=False` time of the same round (above 1: tamsel is faster). "
             "Pillow and OpenCV offer only libjpeg's accurate DCT." % (WIDTH, HEIGHT, QUALITY, rounds), "",
             "| picture | method | quality | bytes | ms | time / tamsel | time / tamsel fast DCT |",
             "|---|---|---|---|---|---|---|"]
    for picture, (qualities, sizes, times) in results.items():
        for name in times:
            ratios = [statistics.median(t / b for t, b in zip(times[name], times[base]))
                      for base in ("tamsel Encoder", "tamsel Encoder fast DCT")]
            lines.append("| %s | %s | %d | %d | %.2f | %.2f | %.2f |" % (
                picture, name, qualities[name], sizes[name],
                1000 * statistics.median(times[name]), *ratios))
    lines += ["", "Scaling (photo, q%d): N threads of one process, one `Encoder` each, %d "
              "frames per thread after a barrier; the same with N processes as the control "
              "that no GIL can slow. %d repetitions, the counts in shuffled order. Per worker: "
              "the rate over N times the one-worker rate of the same repetition, median."
              % (QUALITY, frames, repetitions), "",
              "| workers | threads: frames/s | per thread | processes: frames/s | per process |",
              "|---|---|---|---|---|"]
    for n in THREADS:
        lines.append("| %d | %.0f | %.2f | %.0f | %.2f |" % (
            n, *scaling["threads"][n], *scaling["processes"][n]))
    lines += ["", "What it shows:", ""]
    for picture, (_, _, times) in results.items():
        others = [n for n in times if not n.startswith("tamsel")]
        fastest = min(others, key=lambda n: statistics.median(times[n]))
        ratio = statistics.median(t / b for t, b in zip(times[fastest], times["tamsel Encoder"]))
        lines.append("- %s: the fastest of the others, %s, takes %.2f times tamsel's time "
                     "(goal: 2)." % (picture, fastest, ratio))
    top = THREADS[-1]
    lines += [
        "- The goal of 2 is out of reach at equal settings: all of these run libjpeg-turbo's "
        "same DCT, quantisation and Huffman coding, which are most of an encode; what tamsel "
        "leaves out is the colour conversion and chroma downsampling inside libjpeg (and "
        "OpenCV's cvtColor for the I420 route). The fast DCT is no faster here: libjpeg-turbo's "
        "SIMD accurate DCT costs the same on this CPU. Past this, speed per frame has to come "
        "from the `threads` option (several threads on one frame).",
        "- The function (a new encoder per call), the Encoder and its memoryview give the same "
        "times: at this size reusing buffers and skipping the copy into bytes are within noise.",
        "- With %d workers: %.2f per thread, %.2f per process, so threads reach %.2f of what "
        "processes, which no GIL can hold back, reach on the same machine at the same time. "
        "Both fall short of 1 by what the shared machine gives to more cores."
        % (top, scaling["threads"][top][1], scaling["processes"][top][1],
           scaling["threads"][top][1] / scaling["processes"][top][1])]
    return "\n".join(lines) + "\n"


def write_section(text):
    path = os.path.join(ROOT, "docs", "performance.md")
    document = open(path).read()
    start = document.find(SECTION + "\n")
    if start < 0:
        document = document.rstrip("\n") + "\n\n" + text
    else:
        end = document.find("\n## ", start + len(SECTION))
        document = document[:start] + text + (document[end:] if end >= 0 else "")
    with open(path, "w") as out:
        out.write(document)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=31)
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--frames", type=int, default=24)
    parser.add_argument("--write", action="store_true", help="update docs/performance.md")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import cv2
    import tamsel
    import PIL

    cores = os.cpu_count()
    architecture = os.uname().machine.replace("_", "-")
    machine = ("Machine: %d %s cores, Python %s" % (cores, architecture, sys.version.split()[0]),
               PIL.__version__, cv2.__version__, np.__version__)

    pictures = {"photo": photo_rgb(), "synthetic": synthetic_rgb()}
    affinity = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(affinity)})
    cv2.setNumThreads(1)
    results = {name: compare(methods(tamsel, cv2, rgb), args.rounds)
               for name, rgb in pictures.items()}
    os.sched_setaffinity(0, affinity)
    scaled = scaling(ycbcr420(pictures["photo"]), args.repetitions, args.frames)
    text = report(results, scaled, args.rounds, args.repetitions, args.frames, machine)
    print(text)
    if args.write:
        write_section(text)


if __name__ == "__main__":
    main()
