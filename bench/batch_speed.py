#!/usr/bin/python3
"""Frames per second of tamsel.batch against worker processes, beside a
multiprocessing.Pool over the same segments and ffmpeg's mjpeg encoder run
one process per input, on one long clip and on many short ones.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch_speed.py [--rounds 3] [--workers 1,2,4,8,0]

Each round runs every method once at a worker count (paired rounds); the
table gives the median frames per second (0 workers: one per core). The
cluster is started before its timed runs, as a long-lived one would be.
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from multiprocessing import Pool

import av
import numpy as np

import tamsel.batch as batch


def make_clip(path, size, frames, gop=50):
    width, height = size
    with av.open(path, "w") as out:
        stream = out.add_stream("libx264", rate=25)
        stream.width, stream.height, stream.pix_fmt = width, height, "yuv420p"
        stream.codec_context.gop_size = gop
        rng = np.random.default_rng(1)
        noise = rng.integers(0, 32, size=(height, width, 3), dtype=np.uint8)
        rows, cols = np.mgrid[0:height, 0:width]
        for index in range(frames):
            rgb = np.stack([(cols + index * 3) % 256, (rows + index) % 256,
                            (rows + cols) // 8 % 256], axis=-1).astype(np.uint8) + noise
            out.mux(stream.encode(av.VideoFrame.from_ndarray(rgb, format="rgb24")))
        out.mux(stream.encode())
    return path


def cluster_run(client, inputs, outdir):
    return batch.encode_videos(inputs, outdir, client).frames


def pool_segment(arguments):
    return batch.encode_segment(*arguments).frames


def pool_run(pool, workers, inputs, outdir):
    selection = batch.Selection(outdir)
    sources = batch.expand_inputs(inputs)
    plans = pool.starmap(batch.plan_input, [(source, selection, workers) for source in sources])
    segments = [(segment, selection, {}) for plan in plans for segment in plan.segments]
    return sum(pool.map(pool_segment, segments, chunksize=1))


def ffmpeg_run(workers, inputs, outdir):
    def one(path):
        folder = os.path.join(outdir, batch.Source(path).name)
        os.makedirs(folder)
        subprocess.run(["ffmpeg", "-v", "error", "-threads", "1", "-i", path, "-q:v", "2",
                        "-threads", "1", os.path.join(folder, "%06d.jpg")], check=True)
        return len(os.listdir(folder))

    with concurrent.futures.ThreadPoolExecutor(workers) as threads:
        return sum(threads.map(one, inputs))


def timed(run, outdir):
    shutil.rmtree(outdir, ignore_errors=True)
    began = time.perf_counter()
    frames = run()
    return frames / (time.perf_counter() - began)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workers", default="1,2,4,8,0")
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--long-frames", type=int, default=1500)
    parser.add_argument("--short", default="24x75", help="COUNTxFRAMES short clips")
    arguments = parser.parse_args()
    from distributed import Client, LocalCluster

    size = tuple(int(n) for n in arguments.size.split("x"))
    count, frames = (int(n) for n in arguments.short.split("x"))
    scratch = tempfile.mkdtemp(prefix="tamsel-batch-bench-")
    try:
        sets = {
            "one long clip": [make_clip(os.path.join(scratch, "long.mp4"), size,
                                        arguments.long_frames)],
            "%d short clips" % count: [make_clip(os.path.join(scratch, "short%02d.mp4" % n),
                                                 size, frames) for n in range(count)],
        }
        outdir = os.path.join(scratch, "out")
        print("| inputs | workers | tamsel.batch | Pool | ffmpeg | batch/Pool | batch/ffmpeg |")
        print("|---|---|---|---|---|---|---|")
        for workers in (int(n) or os.cpu_count() for n in arguments.workers.split(",")):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client, \
                    Pool(workers) as pool:
                for name, inputs in sets.items():
                    rates = {"batch": [], "pool": [], "ffmpeg": []}
                    for _ in range(arguments.rounds):
                        rates["batch"].append(timed(lambda: cluster_run(client, inputs, outdir),
                                                    outdir))
                        rates["pool"].append(timed(lambda: pool_run(pool, workers, inputs,
                                                                    outdir), outdir))
                        rates["ffmpeg"].append(timed(lambda: ffmpeg_run(workers, inputs, outdir),
                                                     outdir))
                    median = {key: statistics.median(values) for key, values in rates.items()}
                    print("| %s | %d | %.0f | %.0f | %.0f | %.2f | %.2f |" % (
                        name, workers, median["batch"], median["pool"], median["ffmpeg"],
                        median["batch"] / median["pool"], median["batch"] / median["ffmpeg"]),
                        flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
