#!/usr/bin/python3
"""Plots latency against thread count from tamsel_parallel_bench's --tsv file.

    bench/plot_parallel.py TSV PNG

One panel per frame size: the median latency of one frame for I420 and grey
against the threads used, with the ideal (one thread's time divided by the
count) dashed and TurboJPEG's one-thread time as a marker. Needs Debian's
python3-matplotlib.
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main(tsv, png):
    rows = list(csv.DictReader(open(tsv), delimiter="\t"))
    cores = max(int(r["method"].split("(")[1].rstrip(")")) for r in rows if "all" in r["method"])
    sizes = list(dict.fromkeys(r["size"] for r in rows))
    figure, axes = plt.subplots(1, len(sizes), figsize=(5 * len(sizes), 4.2))
    for axis, size in zip(axes, sizes):
        for kind, colour in (("I420", "tab:blue"), ("grey", "tab:green")):
            points = [r for r in rows if r["size"] == size and r["kind"] == kind]
            library = [(int(r["threads"]) or cores, float(r["median_ms"]))
                       for r in points if int(r["threads"]) >= 0]
            library.sort()
            threads = [t for t, _ in library]
            axis.plot(threads, [ms for _, ms in library], "o-", color=colour,
                      label="%s, compressFrame" % kind)
            one = library[0][1]
            axis.plot(threads, [one / t for t in threads], "--", color=colour, alpha=0.4,
                      label="%s, ideal" % kind)
            turbo = [float(r["median_ms"]) for r in points if int(r["threads"]) < 0]
            if turbo:
                axis.plot([1], turbo, "x", color=colour, markersize=9,
                          label="%s, TurboJPEG" % kind)
        axis.set_xscale("log", base=2)
        axis.set_yscale("log")
        axis.set_xticks(threads)
        axis.set_xticklabels([str(t) for t in threads])
        axis.set_title("%s, q95" % size)
        axis.set_xlabel("threads")
        axis.set_ylabel("median latency of one frame (ms)")
        axis.grid(True, which="both", alpha=0.3)
    axes[0].legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(png, dpi=110)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
