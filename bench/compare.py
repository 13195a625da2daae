#!/usr/bin/env python3
"""Runs the whole performance comparison and writes docs/performance.md and
docs/performance.svg.

    bench/compare.py [--build DIR] [--repetitions N] [--quick]

Everything is measured side by side in one run on this machine: the encode
matrix with Google Benchmark's random interleaving of repetitions (so every
ratio compares runs made in the same minutes), thread scaling, instruction
counts under callgrind, heap use under valgrind, and whole processes
(tamsel-encode against ffmpeg) run alternately. Medians throughout; ratios
within 1 +- 0.03 are noise on a shared machine.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PHOTO = "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg"
NOISE = 0.03


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


def build(directory):
    run(["cmake", "-S", ROOT, "-B", directory, "-DCMAKE_BUILD_TYPE=Release",
         "-DTAMSEL_BUILD_TESTS=OFF"])
    run(["cmake", "--build", directory, "-j", str(os.cpu_count() or 2)])
    for binary in ("bench/tamsel_bench", "bench/tamsel_bench_driver", "tools/tamsel-encode"):
        if not os.path.exists(os.path.join(directory, binary)):
            sys.exit("not built: %s (needs libbenchmark-dev and libturbojpeg0-dev)" % binary)


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    version = run(["dpkg-query", "-W", "-f=${Version}", "libjpeg62-turbo"]).stdout
    compiler = run(["c++", "--version"]).stdout.splitlines()[0]
    return {"cores": os.cpu_count(), "cpu": model, "libjpeg-turbo": version, "compiler": compiler,
            "kernel": os.uname().release}


def benchmark(binary, pattern, repetitions, min_time, pin=False):
    """Google Benchmark's JSON report; `pin` keeps the process on one core, which
    takes the scheduler's moves out of single-threaded timings."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = dict(os.environ, TAMSEL_BENCH_PHOTO=PHOTO)
        prefix = []
        if pin and shutil.which("taskset"):
            prefix = ["taskset", "-c", str((os.cpu_count() or 1) - 1)]
        subprocess.run(prefix + [binary, "--benchmark_filter=" + pattern,
                        "--benchmark_repetitions=%d" % repetitions,
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_min_time=%g" % min_time,
                        "--benchmark_out_format=json", "--benchmark_out=" + out.name],
                       check=True, stdout=subprocess.DEVNULL, env=env)
        return json.load(open(out.name))


def medians(report):
    """Median real time (ms) per run name, from the individual repetitions."""
    times = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") != "iteration" or entry.get("error_occurred"):
            continue
        times.setdefault(entry["run_name"], []).append(entry["real_time"])
    return {name: statistics.median(values) for name, values in times.items()}


def encode_matrix(binary, repetitions, quick):
    pattern = "^encode/"
    if quick:
        pattern = "^encode/(photo|synthetic)/(1920x1080|1366x768)/q95/"
    table = {}
    for name, ms in medians(benchmark(binary, pattern, repetitions, 0.02, pin=True)).items():
        _, content, size, quality, kind, method = name.split("/")
        table.setdefault((content, size, quality, kind), {})[method] = ms
    return table


def paired_ratios(binary, rounds):
    """Per case, the median over rounds of each method's time over another's in
    the same round: every method runs once per round, back to back in a
    shuffled order, on one pinned core."""
    prefix = ["taskset", "-c", str((os.cpu_count() or 1) - 1)] if shutil.which("taskset") else []
    env = dict(os.environ, TAMSEL_BENCH_PHOTO=PHOTO)
    output = subprocess.run(prefix + [binary, "--pairs=%d" % rounds], check=True,
                            capture_output=True, text=True, env=env).stdout
    pairs = {("F", "L"): "L/F", ("F_fresh", "L_fresh"): "Lfresh/Ffresh", ("T", "L"): "L/T",
             ("S", "L"): "L/S", ("F", "F_copy"): "F_copy/F", ("F", "F_prefetch"): "F_prefetch/F",
             ("F", "F_touch"): "F_touch/F"}
    ratios = {}
    for line in output.splitlines():
        record = json.loads(line)
        key = tuple(record["case"].split("/"))  # content, size, quality, kind
        ratios[key] = {name: statistics.median(r[slow] / r[fast] for r in record["rounds"])
                       for (slow, fast), name in pairs.items()}
    return ratios


def thread_scaling(binary, repetitions):
    report = benchmark(binary, "^threads", repetitions, 0.2)
    rates = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        threads = int(re.search(r"threads:(\d+)", entry["run_name"]).group(1))
        rates.setdefault(threads, []).append(entry["items_per_second"])
    return {threads: statistics.median(values) for threads, values in sorted(rates.items())}


def driver_total(driver, tool_args, method, size, kind, repeats, parse):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out")
        command = ["valgrind"] + [arg.replace("OUT", out) for arg in tool_args] + [
            driver, method, str(size[0]), str(size[1]), kind, str(repeats)]
        result = subprocess.run(command, capture_output=True, text=True, check=True)
        return parse(result, out)


def instructions(driver, method, size, kind):
    def parse(_, out):
        with open(out) as profile:
            for line in profile:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
        raise RuntimeError("no callgrind summary")
    args = ["--tool=callgrind", "--callgrind-out-file=OUT"]
    return (driver_total(driver, args, method, size, kind, 1, parse) -
            driver_total(driver, args, "setup", size, kind, 1, parse))


def heap_use(driver, method, size, kind, repeats):
    """(allocations, bytes allocated) of the whole run, from memcheck's summary."""
    def parse(result, _):
        found = re.search(r"total heap usage: ([\d,]+) allocs, [\d,]+ frees, ([\d,]+) bytes",
                          result.stderr)
        return tuple(int(group.replace(",", "")) for group in found.groups())
    return driver_total(driver, ["--tool=memcheck"], method, size, kind, repeats, parse)


def massif_snapshots(driver, method, size, kind):
    """(time in instructions, heap bytes) of every massif snapshot of one run."""
    def parse(_, out):
        text = open(out).read()
        times = [int(t) for t in re.findall(r"^time=(\d+)", text, re.M)]
        heap = [int(b) for b in re.findall(r"^mem_heap_B=(\d+)", text, re.M)]
        return list(zip(times, heap))
    args = ["--tool=massif", "--massif-out-file=OUT", "--max-snapshots=1000",
            "--detailed-freq=1000000", "--peak-inaccuracy=0.0"]
    return driver_total(driver, args, method, size, kind, 1, parse)


def peak_heap(driver, method, size, kind):
    """The most heap the encode adds to what the frame's setup left: setup runs the
    same instructions in both runs, so the encode begins where the setup run ends."""
    setup_end = max(t for t, _ in massif_snapshots(driver, "setup", size, kind))
    snapshots = massif_snapshots(driver, method, size, kind)
    before = [b for t, b in snapshots if t <= setup_end]
    during = [b for t, b in snapshots if t > setup_end]
    return max(during) - (before[-1] if before else 0)


def driver_bytes(driver, method, size, kind):
    out = run([driver, method, str(size[0]), str(size[1]), kind, "1"]).stdout
    return int(out.split()[1])


def whole_process(encoder, repetitions):
    """Median seconds of tamsel-encode and ffmpeg on one 12 MP I420 file, run alternately."""
    if shutil.which("ffmpeg") is None:
        return None
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "photo.yuv")
        run(["ffmpeg", "-loglevel", "error", "-y", "-i", PHOTO, "-vf", "scale=4032:3024",
             "-pix_fmt", "yuv420p", "-f", "rawvideo", raw])
        commands = {
            "tamsel-encode": [encoder, "-s", "4032x3024", "-q", "90", raw,
                              os.path.join(scratch, "tamsel.jpg")],
            "ffmpeg": ["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                       "-s", "4032x3024", "-i", raw, "-frames:v", "1", "-q:v", "2",
                       os.path.join(scratch, "ffmpeg.jpg")],
        }
        times = {name: [] for name in commands}
        for _ in range(repetitions):
            for name, command in commands.items():
                start = time.perf_counter()
                subprocess.run(command, check=True, capture_output=True)
                times[name].append(time.perf_counter() - start)
        return {name: statistics.median(values) for name, values in times.items()}


def fmt(value, digits=3):
    return "-" if value is None else ("%.*f" % (digits, value))


def pixels(size):
    width, height = (int(x) for x in size.split("x"))
    return width * height


def mode(size):
    width = int(size.split("x")[0])
    return "direct" if width % 16 == 0 else "padded"


def svg_plot(table, path):
    """Throughput (megapixels per second) against frame size, photo, I420, q95."""
    methods = [("F", "#444444"), ("L", "#d62728"), ("L_fresh", "#ff9896"), ("T", "#1f77b4"),
               ("S", "#2ca02c")]
    rows = sorted(((pixels(size), cells) for (content, size, quality, kind), cells in table.items()
                   if content == "photo" and quality == "q95" and kind == "i420"),
                  key=lambda row: row[0])
    if not rows:
        return
    width, height, left, bottom = 640, 400, 60, 50
    top_rate = max(p / 1e6 / (cells[m] / 1e3) for p, cells in rows for m, _ in methods
                   if m in cells) * 1.1
    top_pixels = rows[-1][0] / 1e6 * 1.05

    def x(mp):
        return left + (width - left - 20) * mp / top_pixels

    def y(rate):
        return height - bottom - (height - bottom - 20) * rate / top_rate
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'font-family="sans-serif" font-size="12">' % (width, height),
             '<rect width="100%" height="100%" fill="white"/>',
             '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>' % (
                 left, height - bottom, width - 20, height - bottom),
             '<line x1="%d" y1="20" x2="%d" y2="%d" stroke="black"/>' % (left, left, height - bottom),
             '<text x="%d" y="%d" text-anchor="middle">frame size (megapixels)</text>' % (
                 (width + left) / 2, height - 12),
             '<text x="14" y="%d" transform="rotate(-90 14 %d)" text-anchor="middle">'
             'megapixels per second</text>' % ((height - bottom) / 2, (height - bottom) / 2)]
    for mp in range(0, int(top_pixels) + 1, 2):
        parts.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (
            x(mp), height - bottom + 16, mp))
    for rate in range(0, int(top_rate) + 1, 50):
        parts.append('<text x="%d" y="%.1f" text-anchor="end">%d</text>' % (left - 6, y(rate) + 4, rate))
    for index, (method, colour) in enumerate(methods):
        points = [(x(p / 1e6), y(p / 1e6 / (cells[method] / 1e3))) for p, cells in rows
                  if method in cells]
        parts.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>' % (
            colour, " ".join("%.1f,%.1f" % point for point in points)))
        for px, py in points:
            parts.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (px, py, colour))
        parts.append('<text x="%d" y="%d" fill="%s">%s</text>' % (
            width - 110, 40 + 16 * index, colour, method))
    parts.append("</svg>")
    with open(path, "w") as out:
        out.write("\n".join(parts) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--repetitions", type=int, default=25)
    parser.add_argument("--rounds", type=int, default=31, help="paired rounds per case")
    parser.add_argument("--quick", action="store_true", help="a few cases only, for trying it out")
    args = parser.parse_args()
    if not os.path.exists(PHOTO):
        sys.exit("missing %s: apt-get install plasma-workspace-wallpapers" % PHOTO)
    build(args.build)
    bench = os.path.join(args.build, "bench", "tamsel_bench")
    driver = os.path.join(args.build, "bench", "tamsel_bench_driver")
    encoder = os.path.join(args.build, "tools", "tamsel-encode")

    print("machine", file=sys.stderr)
    info = machine()
    print("encode matrix", file=sys.stderr)
    table = encode_matrix(bench, args.repetitions, args.quick)
    print("paired rounds", file=sys.stderr)
    paired = paired_ratios(bench, args.rounds)
    print("threads", file=sys.stderr)
    threads = thread_scaling(bench, max(3, args.repetitions // 4))
    print("callgrind", file=sys.stderr)
    counts = {(method, kind): instructions(driver, method, (1920, 1080), kind)
              for method in ("F", "F_copy", "L", "L_fresh", "T", "S") for kind in ("i420", "grey")}
    print("heap", file=sys.stderr)
    heap = {}
    for size in ((640, 480), (1920, 1080)):
        base = heap_use(driver, "setup", size, "i420", 1)
        for method in ("L", "L_fresh"):
            one = heap_use(driver, method, size, "i420", 1)
            eleven = heap_use(driver, method, size, "i420", 11)
            heap[(size, method)] = {
                "first": one[0] - base[0],
                "per_encode": (eleven[0] - one[0]) / 10,
                "bytes_per_encode": (eleven[1] - one[1]) / 10,
                "peak": peak_heap(driver, method, size, "i420"),
                "output": driver_bytes(driver, method, size, "i420"),
            }
    print("whole process", file=sys.stderr)
    processes = whole_process(encoder, max(5, args.repetitions // 2))
    write_report(info, table, paired, threads, counts, heap, processes, args)


def write_report(info, table, paired, threads, counts, heap, processes, args):
    lines = []
    add = lines.append
    add("# Performance")
    add("")
    add("Produced by `bench/compare.py%s`: %d repetitions per case, interleaved at random by "
        "Google Benchmark in one process pinned to one core; medians." % (
            " --quick" if args.quick else "", args.repetitions))
    add("")
    add("Machine: %d cores, %s, libjpeg-turbo %s, %s, Linux %s. The machine is shared with "
        "other work, so absolute times drift; every ratio below compares runs interleaved in "
        "the same process, and ratios within 1 ± %.2f are noise." % (
            info["cores"], info["cpu"], info["libjpeg-turbo"], info["compiler"], info["kernel"],
            NOISE))
    add("")
    add("Methods: **F** the floor, a bare `jpeg_write_raw_data` loop with the library's "
        "settings, rows straight from the planes, into one preallocated buffer (**F_fresh**: a "
        "new buffer per frame; **F_copy**: each batch copied into a scratch block first; "
        "**F_prefetch** and **F_touch**: the next batch's rows brought in ahead by prefetch "
        "instructions or by one load per cache line); **L** `compressImage` on a reused "
        "object, **L_fresh** on a new object per frame; **T** TurboJPEG's "
        "`tjCompressFromYUVPlanes` with the same quality, subsampling and fast DCT into a "
        "preallocated buffer; **S** interleaved YCbCr rows through `jpeg_write_scanlines`, "
        "libjpeg downsampling. Frames: the forest path photograph of Debian's "
        "plasma-workspace-wallpapers scaled to each size, and a synthetic frame (gradients, mild "
        "noise, sharp edges). 1366 × 768 and 1001 × 751 run in padded mode.")
    add("")
    add("![throughput](performance.svg)")
    add("")
    summary = {}
    add("## Encode matrix")
    add("")
    add("Times: median ms per frame over the Google Benchmark repetitions. Ratios: speed of the "
        "first over the second (above 1: the first is faster), each the median over %d rounds "
        "in which every method encoded the frame once, back to back in a shuffled order on one "
        "pinned core, of the two times of the same round; paired this way they are far steadier "
        "than the ratio of two medians." % args.rounds)
    add("")
    add("| content | size | q | kind | F | L | L_fresh | F_fresh | T | S | F_copy | F_prefetch "
        "| F_touch | L/F | Lfresh/Ffresh | L/T | L/S | F_copy/F | F_prefetch/F | F_touch/F |")
    add("|" + "---|" * 20)
    for (content, size, quality, kind), cells in sorted(
            table.items(), key=lambda item: (item[0][0], pixels(item[0][1]), item[0][2],
                                             item[0][3])):
        row = paired.get((content, size, quality, kind), {})
        for key in ("L/F", "Lfresh/Ffresh", "L/T", "L/S", "F_copy/F", "F_prefetch/F", "F_touch/F"):
            if row.get(key) is not None:
                summary.setdefault((key, mode(size), kind), []).append(row[key])
        add("| %s | %s | %s | %s | %s |" % (content, size, quality[1:], kind, " | ".join(
            fmt(cells.get(m), 2) for m in ("F", "L", "L_fresh", "F_fresh", "T", "S", "F_copy",
                                           "F_prefetch", "F_touch")) + " | " + " | ".join(
            fmt(row.get(k)) for k in ("L/F", "Lfresh/Ffresh", "L/T", "L/S", "F_copy/F",
                                      "F_prefetch/F", "F_touch/F"))))
    add("")
    add("## Targets")
    add("")
    add("Medians over the matrix of the paired ratios above (above 1: the first is faster); "
        "F_copy/F, F_prefetch/F and F_touch/F are the direct-mode experiment below.")
    add("")
    add("| ratio | mode | kind | median | min | cases | target |")
    add("|---|---|---|---|---|---|---|")
    targets = {"L/F": "≥ 0.99", "Lfresh/Ffresh": "≥ 0.95", "L/T": "≥ 1.02 (I420), min ≥ 0.97",
               "L/S": "≥ 1.3", "F_copy/F": "", "F_prefetch/F": "", "F_touch/F": ""}
    for (key, mode_name, kind), values in sorted(summary.items()):
        add("| %s | %s | %s | %s | %s | %d | %s |" % (key, mode_name, kind,
                                                      fmt(statistics.median(values)),
                                                      fmt(min(values)), len(values), targets[key]))
    add("")
    add("## Thread scaling (1920 × 1080 I420, q90, one object per thread)")
    add("")
    add("| threads | frames/s | speedup | speedup / threads |")
    add("|---|---|---|---|")
    base = threads.get(1)
    for count, rate in threads.items():
        add("| %d | %.0f | %s | %s |" % (count, rate, fmt(rate / base, 2),
                                         fmt(rate / base / count, 2)))
    add("")
    add("The machine reports %d logical cores; how many are physical is not visible from "
        "inside it, and other tenants share them." % info["cores"])
    add("")
    add("## Instructions (callgrind, one 1920 × 1080 synthetic frame, q90)")
    add("")
    add("Counted by valgrind, so repeatable on a noisy machine; each is the run's total minus a "
        "run that only builds the frame.")
    add("")
    add("| kind | F | F_copy | L | L_fresh | T | S | L/F |")
    add("|---|---|---|---|---|---|---|---|")
    for kind in ("i420", "grey"):
        add("| %s | %s | %.4f |" % (kind, " | ".join(
            "{:,}".format(counts[(m, kind)]) for m in ("F", "F_copy", "L", "L_fresh", "T", "S")),
            counts[("L", kind)] / counts[("F", kind)]))
    add("")
    add("## Heap (valgrind memcheck and massif, I420 q90)")
    add("")
    add("| size | object | allocations, first encode | allocations per later encode | bytes "
        "allocated per later encode | peak heap of the encode | output |")
    add("|---|---|---|---|---|---|---|")
    for (size, method), values in sorted(heap.items()):
        add("| %dx%d | %s | %d | %.1f | %.0f | %d | %d |" % (
            size[0], size[1], "reused" if method == "L" else "fresh", values["first"],
            values["per_encode"], values["bytes_per_encode"], values["peak"], values["output"]))
    add("")
    if processes:
        add("## Whole process (one 4032 × 3024 I420 file to JPEG)")
        add("")
        add("| command | median seconds |")
        add("|---|---|")
        for name, seconds in processes.items():
            add("| %s | %.3f |" % (name, seconds))
        add("")
        add("tamsel-encode is %.1f × faster (target ≥ 4 ×). ffmpeg: `ffmpeg -f rawvideo "
            "-pix_fmt yuv420p -s 4032x3024 -i photo.yuv -frames:v 1 -q:v 2 out.jpg`; "
            "tamsel-encode: `tamsel-encode -s 4032x3024 -q 90 photo.yuv out.jpg`." % (
                processes["ffmpeg"] / processes["tamsel-encode"]))
        add("")
    # Findings, and the parallel benchmark's own section (tamsel_parallel_bench).
    for name in ("findings.md", "parallel.md"):
        findings = os.path.join(ROOT, "bench", name)
        if os.path.exists(findings):
            lines.append(open(findings).read().rstrip("\n"))
            add("")
    os.makedirs(os.path.join(ROOT, "docs"), exist_ok=True)
    with open(os.path.join(ROOT, "docs", "performance.md"), "w") as out:
        out.write("\n".join(lines))
    svg_plot(table, os.path.join(ROOT, "docs", "performance.svg"))
    print("wrote docs/performance.md and docs/performance.svg", file=sys.stderr)


if __name__ == "__main__":
    main()
