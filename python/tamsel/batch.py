"""Whole collections of videos to JPEG frames, on every core or a Dask cluster.

    python3 -m tamsel.batch [--scheduler ADDRESS | --workers N] [options] INPUT... OUTDIR

Each input (a file PyAV opens, a glob, YUV4MPEG2, raw frames with --size and
--format) becomes OUTDIR/<its name without the extension>/%06d.jpg, frames
numbered from 1. Long videos are split into segments that start at
keyframes, so one video keeps every worker busy; each frame is encoded as
tamsel.Encoder.encode_av_frame encodes that decoded frame. Every JPEG is
written under a temporary name and renamed, so a file is whole or absent; a
rerun skips the frames already written.
"""
import argparse
import bisect
import dataclasses
import glob
import json
import math
import os
import sys
import tempfile
import time
from typing import Any, List, Optional, Sequence, Tuple

import av

import tamsel

DEFAULT_PATTERN = "{name}/%06d.jpg"
# Temporary files of writes in progress: hidden, and removed at the end of a
# run if a worker was killed while writing.
TEMPORARY_SUFFIX = ".tamsel-partial"
# Segments per worker for one video: enough to even out the workers' load.
SEGMENTS_PER_WORKER = 4
# The pixel formats encode_av_frame takes as they are; others are converted
# to 4:2:0 first.
AV_FORMATS = frozenset((
    "yuv420p", "yuvj420p", "yuv422p", "yuvj422p", "yuv440p", "yuvj440p", "yuv444p", "yuvj444p",
    "nv12", "nv21", "nv16", "nv24", "yuyv422", "uyvy422", "rgb24", "bgr24", "rgba", "bgra",
    "argb", "abgr", "rgb0", "bgr0", "gray"))
# Raw inputs: the tool's format names, as ffmpeg names the pixel formats.
RAW_FORMATS = {"i420": "yuv420p", "yuv420p": "yuv420p", "nv12": "nv12", "nv21": "nv21",
               "gray": "gray", "grey": "gray", "yuv422p": "yuv422p", "yuv440p": "yuv440p",
               "yuv444p": "yuv444p", "yuyv422": "yuyv422", "yuyv": "yuyv422",
               "uyvy422": "uyvy422", "uyvy": "uyvy422", "rgb24": "rgb24", "rgb": "rgb24",
               "bgr24": "bgr24", "bgr": "bgr24", "rgba": "rgba", "bgra": "bgra", "argb": "argb",
               "abgr": "abgr", "rgb0": "rgb0", "bgr0": "bgr0"}
class UsageError(ValueError):
    """An argument of encode_videos (or the command) that no run could use."""


# Exit statuses of the command.
EXIT_FAILED, EXIT_USAGE, EXIT_INTERRUPTED = 1, 2, 130


@dataclasses.dataclass(frozen=True)
class Source:
    """How to open one input: a path or fsspec URL, with the demuxer and its
    options for raw frames."""
    path: str
    demuxer: Optional[str] = None
    demuxer_options: Tuple[Tuple[str, str], ...] = ()

    def open(self):
        options = dict(self.demuxer_options)
        if "://" in self.path:
            import fsspec  # a dependency of Dask

            return av.open(fsspec.open(self.path, "rb").open(), format=self.demuxer,
                           options=options)
        return av.open(self.path, format=self.demuxer, options=options)

    @property
    def name(self):
        """The input's file name without its extension."""
        return os.path.splitext(os.path.basename(self.path.rstrip("/")))[0]


@dataclasses.dataclass(frozen=True)
class Selection:
    """Which frames are written, and as what files."""
    outdir: str
    pattern: str = DEFAULT_PATTERN
    every: int = 1
    start: float = 0.0
    duration: Optional[float] = None

    def path(self, source, number):
        return os.path.join(self.outdir, self.pattern.replace("{name}", source.name) % number)


@dataclasses.dataclass
class Segment:
    """Frames of one input from one keyframe on: their timestamps and output numbers."""
    source: Source
    seek_pts: Optional[int]  # the keyframe to seek to; None: decode from the start
    frames: List[Tuple[int, int]]  # (pts, output number), in presentation order


@dataclasses.dataclass
class Plan:
    """One input's work: the segments still to encode and the frames already written."""
    source: Source
    segments: List[Segment]
    skipped: int
    error: Optional[str] = None


@dataclasses.dataclass
class Done:
    """What one segment wrote."""
    frames: int = 0
    bytes: int = 0


@dataclasses.dataclass
class InputReport:
    input: str
    output: str
    frames: int = 0
    skipped: int = 0
    bytes: int = 0
    error: Optional[str] = None


@dataclasses.dataclass
class Report:
    """The result of encode_videos: one entry per input, and the totals."""
    inputs: List[InputReport]
    seconds: float = 0.0

    @property
    def failed(self):
        return [entry for entry in self.inputs if entry.error]

    @property
    def frames(self):
        return sum(entry.frames for entry in self.inputs)

    def to_dict(self):
        frames = self.frames
        return {
            "inputs": [dataclasses.asdict(entry) for entry in self.inputs],
            "frames": frames,
            "skipped": sum(entry.skipped for entry in self.inputs),
            "bytes": sum(entry.bytes for entry in self.inputs),
            "failed": len(self.failed),
            "seconds": round(self.seconds, 3),
            "frames_per_second": round(frames / self.seconds, 1) if self.seconds > 0 else None,
        }

    def text(self):
        lines = []
        for entry in self.inputs:
            if entry.error:
                lines.append("%s: failed: %s" % (entry.input, entry.error))
            else:
                lines.append("%s -> %s: %d frames written, %d already there, %d bytes"
                             % (entry.input, entry.output, entry.frames, entry.skipped,
                                entry.bytes))
        totals = self.to_dict()
        lines.append("%d inputs, %d failed: %d frames in %.1f s (%s frames/s), %d bytes"
                     % (len(self.inputs), totals["failed"], totals["frames"], self.seconds,
                        totals["frames_per_second"], totals["bytes"]))
        return "\n".join(lines)


def error_text(error):
    return "%s: %s" % (type(error).__name__, error)


def video_stream(container):
    if not container.streams.video:
        raise ValueError("no video stream")
    stream = container.streams.video[0]
    # One core per worker: the cluster runs one worker per core.
    stream.thread_count = 1
    return stream


def packet_timestamps(source):
    """Every frame's timestamp in presentation order, and the keyframes'; both
    None when the stream carries no timestamps."""
    with source.open() as container:
        stream = video_stream(container)
        timestamps, keyframes = [], []
        for packet in container.demux(stream):
            if packet.size == 0:
                continue  # the demuxer's end-of-stream packet
            if packet.pts is None:
                return None, None, stream.time_base
            timestamps.append(packet.pts)
            if packet.is_keyframe:
                keyframes.append(packet.pts)
        return sorted(timestamps), sorted(keyframes), stream.time_base


def selected_frames(timestamps, time_base, selection):
    """(pts, output number) of the frames --start, --duration and --every keep."""
    first = timestamps[0] if timestamps else 0
    window = [pts for pts in timestamps
              if float((pts - first) * time_base) >= selection.start
              and (selection.duration is None
                   or float((pts - first) * time_base) < selection.start + selection.duration)]
    return [(pts, index // selection.every + 1) for index, pts in enumerate(window)
            if index % selection.every == 0]


def split_at_keyframes(source, frames, keyframes, workers):
    """The frames as segments of about len(frames) / (workers * SEGMENTS_PER_WORKER)
    frames or more, each starting at a keyframe (the first at the start)."""
    target = max(1, math.ceil(len(frames) / (workers * SEGMENTS_PER_WORKER)))
    segments = []
    for pts, number in frames:
        index = bisect.bisect_right(keyframes, pts) - 1
        key = keyframes[index] if index > 0 else None
        if not segments or (key != segments[-1].seek_pts and len(segments[-1].frames) >= target):
            segments.append(Segment(source, key, []))
        segments[-1].frames.append((pts, number))
    return segments


def plan_input(source, selection, worker_count):
    """Runs on a worker: reads the input's timestamps (demuxing, no decoding) and
    returns its segments, leaving out frames whose files exist."""
    try:
        timestamps, keyframes, time_base = packet_timestamps(source)
    except Exception as error:  # noqa: BLE001 (any failure to open is the input's)
        return Plan(source, [], 0, error_text(error))
    if timestamps is None:  # no timestamps: one segment, numbered in decoding order
        return Plan(source, [Segment(source, None, [])], 0)
    frames = selected_frames(timestamps, time_base, selection)
    missing = [(pts, number) for pts, number in frames
               if not os.path.exists(selection.path(source, number))]
    return Plan(source, split_at_keyframes(source, missing, keyframes, worker_count),
                len(frames) - len(missing))


def write_atomically(path, data):
    """Writes data as path: under a temporary name in its directory, then renamed."""
    directory = os.path.dirname(path) or "."
    os.makedirs(directory, exist_ok=True)
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".",
                                         suffix=TEMPORARY_SUFFIX, dir=directory)
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def encodable(frame):
    """The frame itself in a format encode_av_frame takes, or converted to 4:2:0."""
    if frame.format.name in AV_FORMATS:
        return frame
    return frame.reformat(format="yuv420p")


def decoded(container, seek_pts):
    """The container's frames from seek_pts (a keyframe) or the start."""
    stream = video_stream(container)
    if seek_pts is not None:
        container.seek(seek_pts, stream=stream, backward=True, any_frame=False)
    return container.decode(stream)


def encode_segment(segment, selection, options):
    """Runs on a worker: decodes the segment, encodes its frames with one
    Encoder and writes each JPEG atomically."""
    encoder = tamsel.Encoder()
    done = Done()
    if not segment.frames:
        encode_in_decoding_order(encoder, segment.source, selection, options, done)
        return done
    wanted = dict(segment.frames)
    last = segment.frames[-1][0]
    for seek_pts in (segment.seek_pts, None):  # a seek that lands late: again from the start
        with segment.source.open() as container:
            for frame in decoded(container, seek_pts):
                if frame.pts in wanted:
                    path = selection.path(segment.source, wanted.pop(frame.pts))
                    write_frame(encoder, frame, path, options, done)
                if frame.pts is not None and frame.pts >= last:
                    break
        if not wanted or seek_pts is None:
            break
    if wanted:
        raise RuntimeError("%d frames could not be decoded, the first %s"
                           % (len(wanted), selection.path(segment.source, min(wanted.values()))))
    return done


def encode_in_decoding_order(encoder, source, selection, options, done):
    """A stream without timestamps: every frame in the order decoded, skipping
    the files that exist."""
    with source.open() as container:
        for index, frame in enumerate(decoded(container, None)):
            path = selection.path(source, index // selection.every + 1)
            if index % selection.every == 0 and not os.path.exists(path):
                write_frame(encoder, frame, path, options, done)


def write_frame(encoder, frame, path, options, done):
    data = encoder.encode_av_frame(encodable(frame), **options)
    write_atomically(path, data)
    done.frames += 1
    done.bytes += len(data)


def expand_inputs(inputs, size=None, pixel_format=None, rate=25):
    """Sources for the inputs: globs expanded, raw files given their geometry."""
    sources = []
    for item in inputs:
        paths = [item] if "://" in item else sorted(glob.glob(item)) or [item]
        for path in paths:
            if size and not path.lower().endswith(".y4m"):
                sources.append(Source(path, "rawvideo", (
                    ("video_size", size), ("pixel_format", RAW_FORMATS[pixel_format or "i420"]),
                    ("framerate", str(rate)))))
            else:
                sources.append(Source(path))
    return sources


def check_options(options):
    """Raises UsageError with the module's message for options it refuses,
    before any work is sent out."""
    # The finest sampling: a target is refused here only if no frame could take it.
    probe = av.VideoFrame(16, 16, "yuv444p")
    for plane in probe.planes:
        plane.update(bytes(plane.buffer_size))
    try:
        tamsel.Encoder().encode_av_frame(probe, **options)
    except (TypeError, ValueError, tamsel.Error) as error:
        raise UsageError(str(error)) from None


def check_selection(sources, selection):
    if selection.every < 1:
        raise UsageError("every must be 1 or more, got %d" % selection.every)
    try:
        first, second = selection.pattern % 1, selection.pattern % 2
    except (TypeError, ValueError) as error:
        raise UsageError("pattern %r needs one %%d for the frame number: %s"
                         % (selection.pattern, error)) from None
    if first == second:
        raise UsageError("pattern %r has no frame number" % selection.pattern)
    owners = {}
    for source in sources:
        path = selection.path(source, 1)
        if path in owners:
            raise UsageError("%s and %s would both write %s; give --pattern with {name} or "
                             "rename one" % (owners[path], source.path, path))
        owners[path] = source.path


def remove_partial_files(directories):
    """Temporary files of writes cut short by a killed worker."""
    for directory in directories:
        for partial in glob.glob(os.path.join(glob.escape(directory), ".*" + TEMPORARY_SUFFIX)):
            try:
                os.unlink(partial)
            except OSError:
                pass


class Progress:
    """A bar of frames done / total and frames per second, on a terminal only."""

    def __init__(self, shown):
        self.bar = None
        if shown:
            from tqdm import tqdm

            self.bar = tqdm(total=0, unit="frame", dynamic_ncols=True, file=sys.stderr)

    def add_total(self, frames):
        if self.bar is not None:
            self.bar.total += frames
            self.bar.refresh()

    def advance(self, frames):
        if self.bar is not None:
            self.bar.update(frames)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def run(client, sources, selection, options, retries, progress):
    """Plans every input on the workers, then encodes their segments as the
    plans arrive; gives one InputReport per source."""
    from distributed import as_completed

    worker_count = max(1, sum(client.nthreads().values()))
    reports = {source: InputReport(source.path, os.path.dirname(selection.path(source, 1)))
               for source in sources}
    plans = client.map(plan_input, sources, selection=selection, worker_count=worker_count,
                       retries=retries, pure=False)
    outstanding = {future.key: (future, source) for future, source in zip(plans, sources)}
    pending = as_completed(plans)
    try:
        for future in pending:
            _, source = outstanding.pop(future.key)
            report = reports[source]
            if future.status != "finished":
                report.error = report.error or error_text(future.exception())
                continue
            result = future.result()
            if isinstance(result, Plan):
                report.skipped, report.error = result.skipped, result.error
                progress.add_total(sum(len(segment.frames) for segment in result.segments))
                for segment in result.segments:
                    encode = client.submit(encode_segment, segment, selection, options,
                                           retries=retries, pure=False)
                    outstanding[encode.key] = (encode, source)
                    pending.add(encode)
            else:
                report.frames += result.frames
                report.bytes += result.bytes
                progress.advance(result.frames)
    except BaseException:
        client.cancel([future for future, _ in outstanding.values()])
        raise
    return [reports[source] for source in sources]


def encode_videos(inputs: Sequence[str], outdir: str, client: Any = None, *,
                  workers: Optional[int] = None, pattern: str = DEFAULT_PATTERN, every: int = 1,
                  start: float = 0.0, duration: Optional[float] = None,
                  size: Optional[str] = None, format: Optional[str] = None, rate: float = 25,
                  retries: int = 2, progress: bool = False, **options: Any) -> Report:
    """Encodes every frame of the inputs to OUTDIR/<name>/%06d.jpg and returns a Report.

    inputs: paths, globs or fsspec URLs that PyAV opens (YUV4MPEG2 included);
    with size ("WxH") and format (i420, nv12, nv21, gray) the inputs that are
    not .y4m are raw frames at `rate` frames per second. client: a
    distributed.Client; without one a LocalCluster of `workers` processes
    (default: one per core) is started and closed. every, start, duration
    (seconds) select frames, numbered from 1 in the order they are kept.
    options: encode_av_frame's (quality=95, accurate_dct, optimize,
    restart_rows, range...). Raises UsageError (a ValueError) for bad
    arguments; a failing input is named in the report instead.
    """
    selection = Selection(outdir, pattern, every, start, duration)
    if format is not None and format not in RAW_FORMATS:
        raise UsageError("format must be one of %s, got %r" % (", ".join(RAW_FORMATS), format))
    sources = expand_inputs(inputs, size, format, rate)
    if not sources:
        raise UsageError("no inputs")
    check_selection(sources, selection)
    check_options(options)
    began = time.monotonic()
    cluster = None
    bar = Progress(progress)
    try:
        if client is None:
            from distributed import Client, LocalCluster

            cluster = LocalCluster(n_workers=workers or os.cpu_count(), threads_per_worker=1,
                                   processes=True, dashboard_address=None)
            client = Client(cluster)
        reports = run(client, sources, selection, options, retries, bar)
    finally:
        bar.close()
        if cluster is not None:
            client.close()
            cluster.close()
        remove_partial_files({os.path.dirname(selection.path(source, 1)) for source in sources})
    return Report(reports, time.monotonic() - began)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m tamsel.batch",
        description="Encodes every frame of videos to JPEG files, on a Dask cluster.")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running dask scheduler (tcp://HOST:PORT); its workers must see "
                            "the inputs and OUTDIR")
    where.add_argument("--workers", type=int, metavar="N",
                       help="worker processes of a local cluster (default: one per core)")
    parser.add_argument("-q", "--quality", type=int, default=95, help="0..100 (default 95)")
    parser.add_argument("--dct", choices=("int", "fast"), default="int",
                        help="the accurate integer DCT (default) or the fast one")
    parser.add_argument("--optimize", action="store_true", help="optimised Huffman tables")
    parser.add_argument("--restart", type=int, default=0, metavar="N",
                        help="a restart marker every N MCU rows (default 0: none)")
    parser.add_argument("--subsampling", metavar="S",
                        help="passed to the encoder as subsampling= (default: the frame's own)")
    parser.add_argument("--range", choices=("full", "limited"),
                        help="the frames' sample range (default: as their format says)")
    parser.add_argument("--every", type=int, default=1, metavar="N", help="every Nth frame")
    parser.add_argument("--start", type=float, default=0.0, metavar="SECONDS")
    parser.add_argument("--duration", type=float, metavar="SECONDS")
    parser.add_argument("--pattern", default=DEFAULT_PATTERN,
                        help="output files under OUTDIR; {name} is the input's name without its "
                             "extension (default %(default)s)")
    parser.add_argument("-s", "--size", metavar="WxH", help="raw inputs: the frame size")
    parser.add_argument("-f", "--format", choices=sorted(RAW_FORMATS),
                        help="raw inputs: the sample layout (default i420)")
    parser.add_argument("--rate", type=float, default=25, help="raw inputs: frames per second")
    parser.add_argument("--retries", type=int, default=2,
                        help="reruns of a failed task (default 2)")
    parser.add_argument("--json", action="store_true", help="the report as JSON")
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    parser.add_argument("outdir", metavar="OUTDIR")
    arguments = parser.parse_args(argv)
    return parser, arguments


def encode_options(arguments):
    options = {"quality": arguments.quality, "accurate_dct": arguments.dct == "int",
               "optimize": arguments.optimize, "restart_rows": arguments.restart}
    if arguments.range:
        options["range"] = arguments.range
    if arguments.subsampling:
        options["subsampling"] = arguments.subsampling
    return options


def main(argv=None):
    parser, arguments = parse_arguments(argv)
    client = None
    try:
        if arguments.scheduler:
            from distributed import Client

            client = Client(arguments.scheduler)
        report = encode_videos(
            arguments.inputs, arguments.outdir, client, workers=arguments.workers,
            pattern=arguments.pattern, every=arguments.every, start=arguments.start,
            duration=arguments.duration, size=arguments.size, format=arguments.format,
            rate=arguments.rate, retries=arguments.retries, progress=sys.stderr.isatty(),
            **encode_options(arguments))
    except UsageError as error:
        parser.error(str(error))
    except KeyboardInterrupt:
        print("interrupted: the frames written so far are whole; run again to resume",
              file=sys.stderr)
        return EXIT_INTERRUPTED
    finally:
        if client is not None:
            client.close()
    print(json.dumps(report.to_dict(), indent=2) if arguments.json else report.text())
    return EXIT_FAILED if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
