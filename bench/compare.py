#!/usr/bin/python3
"""Measures the classic call against its peers and rewrites the part of
docs/performance.md between its markers, with docs/performance.png.

    bench/compare.py [--build DIR] [--rounds N] [--quick]
    bench/compare.py --plot-parallel JSON

The first form builds the benchmarks (Release) and runs, on this machine in
one go: `tamsel_bench encode/` pinned to one core (paired rounds: every
method once per round, back to back in a shuffled order; medians of the
per-round ratios), instruction counts under callgrind and heap use under
valgrind (tamsel_bench_driver). The report's other sections (frame API,
parallel encode, the tool, Python) come from their own commands and are left
as they are.

The second form draws docs/parallel_latency.png from the rounds that
`tamsel_bench --json JSON parallel/` wrote.

The Debian packages it needs (TAMSEL_BENCH_PACKAGES in scripts/packages.sh)
are installed first when run as root.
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

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPORT = os.path.join(ROOT, "docs", "performance.md")
BEGIN = "<!-- written by bench/compare.py: begin -->"
END = "<!-- written by bench/compare.py: end -->"
METHODS = ("F", "L", "L_fresh", "T", "S")
# Speed of the first over the second: the median over rounds of second's time / first's.
RATIOS = (("L", "F"), ("L_fresh", "F"), ("L", "T"), ("L", "S"))
TARGETS = {("L", "F"): "≥ 0.99", ("L_fresh", "F"): "≥ 0.95",
           ("L", "T"): "≥ 1.02 (I420), min ≥ 0.97", ("L", "S"): "≥ 1.3"}


def pyplot():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot
    return matplotlib.pyplot


def ensure_packages():
    subprocess.run(["bash", "-c", '. "$0"/scripts/packages.sh && '
                    'ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_BENCH_PACKAGES', ROOT],
                   check=True)


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


def build(directory):
    run(["cmake", "-S", ROOT, "-B", directory, "-DCMAKE_BUILD_TYPE=Release",
         "-DTAMSEL_BUILD_TESTS=OFF"])
    run(["cmake", "--build", directory, "-j", str(os.cpu_count() or 2)])
    for binary in ("tamsel_bench", "tamsel_bench_driver"):
        if not os.path.exists(os.path.join(directory, "bench", binary)):
            sys.exit("not built: bench/%s (needs libturbojpeg0-dev and libyuv-dev)" % binary)


def machine():
    """Core count and architecture, and the versions that set the pace."""
    architecture = os.uname().machine.replace("_", "-")
    # One line per architecture installed.
    version = run(["dpkg-query", "-W", "-f=${Version}\\n", "libjpeg62-turbo"]).stdout.split()[0]
    compiler = run(["c++", "--version"]).stdout.splitlines()[0]
    return "%d %s cores, libjpeg-turbo %s, %s" % (os.cpu_count(), architecture, version, compiler)


def read_rounds(path):
    """{case name: {"methods", "bytes", "rounds"}} from tamsel_bench --json."""
    with open(path) as lines:
        return {record["case"]: record for record in map(json.loads, lines)}


def paired_rounds(bench, rounds, quick):
    """The encode cases, on the last core so that the scheduler's moves stay out."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "rounds.json")
        pin = ["taskset", "-c", str((os.cpu_count() or 1) - 1)] if shutil.which("taskset") else []
        subprocess.run(pin + [bench, "--rounds", str(rounds), "--json", out] +
                       (["--quick"] if quick else []) + ["encode/"],
                       check=True, stdout=subprocess.DEVNULL)
        return read_rounds(out)


def summarise(record):
    """Median ms per method, and the paired speed ratios of RATIOS."""
    index = {name: i for i, name in enumerate(record["methods"])}
    times = {name: statistics.median(r[i] for r in record["rounds"]) for name, i in index.items()}
    ratios = {(fast, slow): statistics.median(r[index[slow]] / r[index[fast]]
                                              for r in record["rounds"])
              for fast, slow in RATIOS}
    return times, ratios


def driver_total(driver, tool_args, method, size, kind, repeats, parse):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out")
        command = ["valgrind"] + [arg.replace("OUT", out) for arg in tool_args] + [
            driver, method, str(size[0]), str(size[1]), kind, str(repeats)]
        return parse(subprocess.run(command, capture_output=True, text=True, check=True), out)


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


def heap_table(driver):
    heap = {}
    for size in ((640, 480), (1920, 1080)):
        base = heap_use(driver, "setup", size, "i420", 1)
        for method in ("L", "L_fresh"):
            one = heap_use(driver, method, size, "i420", 1)
            eleven = heap_use(driver, method, size, "i420", 11)
            output = int(run([driver, method, str(size[0]), str(size[1]), "i420", "1"])
                         .stdout.split()[1])
            heap[(size, method)] = (one[0] - base[0], (eleven[0] - one[0]) / 10,
                                    (eleven[1] - one[1]) / 10,
                                    peak_heap(driver, method, size, "i420"), output)
    return heap


def case_key(name):
    """encode/CONTENT/WxH/qQ/KIND -> (content, width, height, quality, kind)."""
    _, content, size, quality, kind = name.split("/")
    width, height = (int(x) for x in size.split("x"))
    return content, width, height, int(quality[1:]), kind


def mode(width):
    return "rows in place" if width % 16 == 0 else "rows copied"


def plot_throughput(cases, path):
    """Megapixels per second against frame size, photo, q95, one panel per kind."""
    plt = pyplot()
    figure, axes = plt.subplots(1, 2, figsize=(10, 4.2))
    for axis, kind in zip(axes, ("i420", "grey")):
        rows = sorted((key[1] * key[2], summarise(record)[0]) for key, record in cases.items()
                      if key[0] == "photo" and key[3] == 95 and key[4] == kind)
        for method in METHODS:
            axis.plot([p / 1e6 for p, _ in rows],
                      [p / 1e3 / times[method] for p, times in rows], "o-", label=method)
        axis.set_title("photo, %s, q95" % kind)
        axis.set_xlabel("frame size (megapixels)")
        axis.set_ylabel("megapixels per second (median)")
        axis.grid(True, alpha=0.3)
    axes[0].legend()
    figure.tight_layout()
    figure.savefig(path, dpi=100)


def ceiling_shares(record):
    """Per thread count N: one frame's speed-up on N threads as a share of the ceiling's, the
    median over rounds of (ceiling N's time / N) over (threads N's time)."""
    index = {name: i for i, name in enumerate(record["methods"])}
    shares = {}
    for name, i in index.items():
        match = re.match(r"threads (?:all \()?(\d+)", name)
        if match is None or "ceiling " + match.group(1) not in index:
            continue
        n = int(match.group(1))
        ceiling = index["ceiling %d" % n]
        shares[n] = statistics.median(r[ceiling] / n / r[i] for r in record["rounds"])
    return shares


def print_shares(cases):
    for name, record in cases.items():
        shares = ceiling_shares(record)
        if shares:
            print("%-40s %s" % (name, "  ".join("%d: %.2f" % item for item in sorted(shares.items()))))


def plot_parallel(path_json, png):
    """Latency of one frame against threads, one panel per size, from tamsel_bench's rounds,
    beside the ceiling: N one-thread encodes at once, their time over N."""
    cases = {name: record for name, record in read_rounds(path_json).items()
             if name.startswith("parallel/")}
    print("share of the ceiling, by threads")
    print_shares(cases)
    sizes = list(dict.fromkeys(name.split("/")[1] for name in cases))
    plt = pyplot()
    figure, axes = plt.subplots(1, len(sizes), figsize=(5 * len(sizes), 4.2), squeeze=False)
    for axis, size in zip(axes[0], sizes):
        for kind, colour in (("i420", "tab:blue"), ("grey", "tab:green")):
            record = cases.get("parallel/%s/%s" % (size, kind))
            if record is None:
                continue
            medians = {name: statistics.median(r[i] for r in record["rounds"])
                       for i, name in enumerate(record["methods"])}
            library = sorted((int(re.search(r"(\d+)\)?$", name).group(1)), ms)
                             for name, ms in medians.items() if name.startswith("threads"))
            threads = [t for t, _ in library]
            axis.plot(threads, [ms for _, ms in library], "o-", color=colour,
                      label="%s, compressFrame" % kind)
            axis.plot(threads, [library[0][1] / t for t in threads], "--", color=colour,
                      alpha=0.4, label="%s, ideal" % kind)
            ceiling = [(1, library[0][1])] + sorted(
                (int(name.split()[1]), ms / int(name.split()[1]))
                for name, ms in medians.items() if name.startswith("ceiling"))
            axis.plot([t for t, _ in ceiling], [ms for _, ms in ceiling], "s:", color=colour,
                      label="%s, ceiling (time of N at once / N)" % kind)
            axis.plot([1], [medians["TurboJPEG"]], "x", color=colour, markersize=9,
                      label="%s, TurboJPEG" % kind)
        axis.set_xscale("log", base=2)
        axis.set_yscale("log")
        axis.set_xticks(threads)
        axis.set_xticklabels([str(t) for t in threads])
        axis.set_title("%s, q95" % size)
        axis.set_xlabel("threads")
        axis.set_ylabel("median latency of one frame (ms)")
        axis.grid(True, which="both", alpha=0.3)
    axes[0][0].legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(png, dpi=110)


def fmt(value, digits=3):
    return "%.*f" % (digits, value)


def section(info, cases, counts, heap, args):
    lines = []
    add = lines.append
    add("## The classic call against its peers")
    add("")
    add("Produced by `bench/compare.py%s` (Release build): `tamsel_bench --rounds %d encode/` "
        "pinned to one core, %d paired rounds per case, each running every method once in a "
        "shuffled order after two warm-up rounds; times are medians, ratios the median of the "
        "per-round ratios. Machine: %s; shared with other work, so absolute times drift "
        "between runs; the figures come from one run, and ratios within 1 ± 0.03 are noise." % (
            " --quick" if args.quick else "", args.rounds, args.rounds, info))
    add("")
    add("Methods: **F** the floor, the best hand-written `jpeg_write_raw_data` loop for the "
        "library's settings (`bench/methods.cpp`): it feeds rows as the library does, in place "
        "with the next batch's cache lines touched ahead where libjpeg's whole-block reads stay "
        "within a row, copied into a block and continued with the row's last sample where they "
        "would not, into one preallocated buffer, with no error recovery or metadata; **L** "
        "`compressImage` on a reused object, **L_fresh** on a new object per frame; **T** "
        "TurboJPEG's `tjCompressFromYUVPlanes` with the same quality, subsampling and fast DCT "
        "into a kept buffer; **S** interleaved YCbCr rows through `jpeg_write_scanlines`, "
        "libjpeg downsampling. Frames: the forest path photograph of Debian's "
        "plasma-workspace-wallpapers scaled to each size, and a synthetic frame (gradients, mild "
        "noise, sharp edges). 1366 × 768 and 1001 × 751 are not multiples of 16 wide: the "
        "library and F copy their rows.")
    add("")
    same = all(record["bytes"][record["methods"].index("F")] ==
               record["bytes"][record["methods"].index("L")] for record in cases.values())
    add("F's stream is %s L's in every case." % (
        "byte for byte" if same else "NOT always the same as"))
    add("")
    add("![throughput](performance.png)")
    add("")
    add("### Times and ratios")
    add("")
    add("Times: median ms per frame. Ratios: speed of the first over the second (above 1: "
        "the first is faster).")
    add("")
    add("| content | size | q | kind | " + " | ".join(METHODS) + " | " +
        " | ".join("%s/%s" % pair for pair in RATIOS) + " |")
    add("|" + "---|" * (4 + len(METHODS) + len(RATIOS)))
    summary = {}
    for key in sorted(cases, key=lambda k: (k[0], k[1] * k[2], k[3], k[4])):
        times, ratios = summarise(cases[key])
        for pair, value in ratios.items():
            summary.setdefault((pair, mode(key[1]), key[4]), []).append(value)
        add("| %s | %dx%d | %d | %s | %s | %s |" % (
            key[0], key[1], key[2], key[3], key[4],
            " | ".join(fmt(times[m], 2) for m in METHODS),
            " | ".join(fmt(ratios[pair]) for pair in RATIOS)))
    add("")
    add("### Targets")
    add("")
    add("Medians and minimums over the cases above of the paired ratios.")
    add("")
    add("| ratio | rows | kind | median | min | cases | target |")
    add("|---|---|---|---|---|---|---|")
    for (pair, mode_name, kind), values in sorted(summary.items()):
        add("| %s/%s | %s | %s | %s | %s | %d | %s |" % (
            pair[0], pair[1], mode_name, kind, fmt(statistics.median(values)), fmt(min(values)),
            len(values), TARGETS[pair]))
    add("")
    add("### Instructions (callgrind, one 1920 × 1080 synthetic frame, q90)")
    add("")
    add("Counted by valgrind, so repeatable on a noisy machine; each is the run's total minus a "
        "run that only builds the frame (`tamsel_bench_driver METHOD 1920 1080 KIND`).")
    add("")
    add("| kind | " + " | ".join(METHODS) + " | L/F |")
    add("|" + "---|" * (len(METHODS) + 2))
    for kind in ("i420", "grey"):
        add("| %s | %s | %.4f |" % (kind, " | ".join("{:,}".format(counts[(m, kind)])
                                                    for m in METHODS),
                                    counts[("L", kind)] / counts[("F", kind)]))
    add("")
    add("### Heap (valgrind memcheck and massif, I420 q90)")
    add("")
    add("| size | object | allocations, first encode | allocations per later encode | bytes "
        "allocated per later encode | peak heap of the encode | output |")
    add("|---|---|---|---|---|---|---|")
    for (size, method), values in sorted(heap.items()):
        add("| %dx%d | %s | %d | %.1f | %.0f | %d | %d |" % (
            (size[0], size[1], "reused" if method == "L" else "fresh") + values))
    return "\n".join(lines)


def replace_section(text):
    with open(REPORT) as report:
        old = report.read()
    if BEGIN not in old or END not in old:
        sys.exit("%s has no %s ... %s markers" % (REPORT, BEGIN, END))
    head, rest = old.split(BEGIN, 1)
    tail = rest.split(END, 1)[1]
    with open(REPORT, "w") as report:
        report.write(head + BEGIN + "\n" + text + "\n" + END + tail)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--rounds", type=int, default=31, help="paired rounds per case")
    parser.add_argument("--quick", action="store_true", help="two sizes only, for trying it out")
    parser.add_argument("--plot-parallel", metavar="JSON",
                        help="only draw docs/parallel_latency.png from tamsel_bench's rounds")
    args = parser.parse_args()
    ensure_packages()
    if args.plot_parallel:
        plot_parallel(args.plot_parallel, os.path.join(ROOT, "docs", "parallel_latency.png"))
        return
    build(args.build)
    bench = os.path.join(args.build, "bench", "tamsel_bench")
    driver = os.path.join(args.build, "bench", "tamsel_bench_driver")
    print("paired rounds", file=sys.stderr)
    cases = {case_key(name): record
             for name, record in paired_rounds(bench, args.rounds, args.quick).items()}
    print("callgrind", file=sys.stderr)
    counts = {(method, kind): instructions(driver, method, (1920, 1080), kind)
              for method in METHODS for kind in ("i420", "grey")}
    print("heap", file=sys.stderr)
    heap = heap_table(driver)
    replace_section(section(machine(), cases, counts, heap, args))
    plot_throughput(cases, os.path.join(ROOT, "docs", "performance.png"))
    print("wrote docs/performance.md and docs/performance.png", file=sys.stderr)


if __name__ == "__main__":
    main()
