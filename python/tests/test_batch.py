"""tamsel.batch on a LocalCluster of worker processes, and on a scheduler and
workers started as separate processes, over small clips made with PyAV."""
import json
import os
import signal
import subprocess
import sys
import threading

import av
import numpy as np
import pytest

import tamsel

distributed = pytest.importorskip("distributed")
batch = pytest.importorskip("tamsel.batch")


def picture(height, width, index):
    rows, cols = np.mgrid[0:height, 0:width]
    rgb = np.stack([(cols * 3 + index * 7) % 256, (rows * 2 + index * 5) % 256,
                    ((rows + cols) // 4 + index * 13) % 256], axis=-1)
    return av.VideoFrame.from_ndarray(rgb.astype(np.uint8), format="rgb24")


def make_clip(path, codec, size, frames, pix_fmt="yuv420p", gop=8):
    width, height = size
    with av.open(str(path), "w") as out:
        stream = out.add_stream(codec, rate=25)
        stream.width, stream.height, stream.pix_fmt = width, height, pix_fmt
        stream.codec_context.gop_size = gop
        stream.thread_count = 1
        for index in range(frames):
            out.mux(stream.encode(picture(height, width, index)))
        out.mux(stream.encode())
    return str(path)


def sample_plane(rows, cols, index):
    rows, cols = np.mgrid[0:rows, 0:cols]
    return ((rows * 3 + cols * 5 + index * 11) % 256).astype(np.uint8)


def make_raw(path, size, frames, header=None):
    """I420 frames back to back, or with a header and frame lines as YUV4MPEG2 has."""
    width, height = size
    with open(path, "wb") as out:
        if header:
            out.write(header.encode())
        for index in range(frames):
            if header:
                out.write(b"FRAME\n")
            chroma = ((height + 1) // 2, (width + 1) // 2)
            out.write(b"".join(sample_plane(*shape, index + offset).tobytes() for offset, shape
                               in enumerate(((height, width), chroma, chroma))))
    return str(path)


def serial(path, every=1, first=0, count=None, open_options=None, **options):
    """The expected files: each kept frame of a plain decode, encoded on its own."""
    with av.open(path, **(open_options or {})) as container:
        frames = list(container.decode(video=0))
    kept = frames[first:None if count is None else first + count][::every]
    return [tamsel.encode_av_frame(frame, **options) for frame in kept]


def written(directory):
    return [open(os.path.join(directory, name), "rb").read()
            for name in sorted(os.listdir(directory))]


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    folder = tmp_path_factory.mktemp("clips")
    return {
        # B-frames and short GOPs: segments that seek; limited range.
        "h264": make_clip(folder / "h264.mp4", "libx264", (96, 64), 60),
        "mpeg4_odd": make_clip(folder / "mpeg4_odd.mkv", "mpeg4", (75, 45), 30, gop=7),
        "mjpeg_full": make_clip(folder / "mjpeg_full.avi", "mjpeg", (64, 48), 20, "yuvj420p"),
        # 4:2:2 and 4:4:4 frames, encoded at their own sampling or a coarser one.
        "h264_422": make_clip(folder / "h264_422.mkv", "libx264", (64, 48), 16, "yuv422p"),
        "h264_444": make_clip(folder / "h264_444.mkv", "libx264", (66, 50), 16, "yuv444p"),
        "y4m": make_raw(folder / "planes.y4m", (33, 17), 12,
                        "YUV4MPEG2 W33 H17 F25:1 Ip A1:1 C420jpeg\n"),
    }


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as connection:
            yield connection


ENCODES = [
    ("h264", {}),
    ("mpeg4_odd", {"quality": 80, "optimize": True}),
    ("mjpeg_full", {"accurate_dct": False, "restart_rows": 2}),
    ("y4m", {"quality": 50, "range": "full"}),
    ("h264_422", {}),
    ("h264_444", {"subsampling": "420"}),
]


@pytest.mark.parametrize("clip,options", ENCODES,
                         ids=["-".join([case[0], *case[1]]) for case in ENCODES])
def test_every_frame_equals_a_serial_encode(clips, client, tmp_path, clip, options):
    report = batch.encode_videos([clips[clip]], str(tmp_path), client, **options)
    name = os.path.splitext(os.path.basename(clips[clip]))[0]
    expected = serial(clips[clip], **options)
    assert written(tmp_path / name) == expected
    assert sorted(os.listdir(tmp_path / name))[-1] == "%06d.jpg" % len(expected)
    (entry,) = report.inputs
    assert (entry.frames, entry.error, entry.bytes) == (len(expected), None,
                                                         sum(map(len, expected)))


def test_every_start_and_duration_number_the_kept_frames_from_one(clips, client, tmp_path):
    # 25 frames per second: from 0.4 s for 1 s is frames 10 to 34, every third kept.
    batch.encode_videos([clips["h264"]], str(tmp_path), client, every=3, start=0.4,
                        duration=1.0, pattern="%03d.jpg")
    expected = serial(clips["h264"], every=3, first=10, count=25)
    assert sorted(os.listdir(tmp_path)) == ["%03d.jpg" % n for n in range(1, 10)]
    assert written(tmp_path) == expected


def test_a_rerun_writes_only_the_missing_frames(clips, client, tmp_path):
    batch.encode_videos([clips["h264"]], str(tmp_path), client)
    folder = tmp_path / "h264"
    for number in (1, 17, 60):
        (folder / ("%06d.jpg" % number)).unlink()
    kept = {name: os.stat(folder / name).st_mtime_ns for name in os.listdir(folder)}
    (entry,) = batch.encode_videos([clips["h264"]], str(tmp_path), client).inputs
    assert (entry.frames, entry.skipped) == (3, 57)
    assert {name: os.stat(folder / name).st_mtime_ns for name in kept} == kept
    assert written(folder) == serial(clips["h264"])


def test_an_input_that_fails_is_reported_and_the_others_finish(clips, client, tmp_path):
    corrupt = tmp_path / "corrupt.mp4"
    corrupt.write_bytes(b"\x00\x00\x00\x18ftypmp42" + bytes(range(256)) * 8)
    report = batch.encode_videos([str(corrupt), clips["mjpeg_full"]], str(tmp_path / "out"),
                                 client)
    bad, good = report.inputs
    assert bad.input == str(corrupt) and bad.error and bad.frames == 0
    assert good.error is None and good.frames == 20
    assert report.failed == [bad]


def test_a_worker_killed_mid_run_leaves_every_file_whole(tmp_path, client):
    clip = make_clip(tmp_path / "long.mp4", "libx264", (320, 240), 400, gop=12)
    folder = tmp_path / "out" / "long"
    pids = list(client.run(os.getpid).values())
    killed = []

    def kill_once_frames_appear():
        while not killed:
            if folder.is_dir() and len(os.listdir(folder)) >= 20:
                os.kill(pids[0], signal.SIGKILL)
                killed.append(len(os.listdir(folder)))
            threading.Event().wait(0.005)

    killer = threading.Thread(target=kill_once_frames_appear, daemon=True)
    killer.start()
    report = batch.encode_videos([clip], str(tmp_path / "out"), client)
    killer.join(timeout=1)
    assert killed and killed[0] < 400, "the run ended before a worker was killed"
    assert report.inputs[0].error is None
    assert sorted(os.listdir(folder)) == ["%06d.jpg" % n for n in range(1, 401)]
    assert written(folder) == serial(clip)
    client.wait_for_workers(2)


def run_cli(*arguments, cwd):
    return subprocess.run([sys.executable, "-m", "tamsel.batch", *arguments], cwd=cwd,
                          capture_output=True, text=True)


@pytest.mark.parametrize("arguments", [["--every", "0"], ["-q", "many"], ["--pattern", "x.jpg"],
                                       ["--subsampling", "none"]],
                         ids=["every_0", "quality_not_a_number", "pattern_without_number",
                              "option_the_module_refuses"])
def test_cli_refuses_bad_arguments_with_status_2(clips, tmp_path, arguments):
    child = run_cli(*arguments, clips["y4m"], str(tmp_path), cwd=tmp_path)
    assert child.returncode == 2, child.stderr
    assert not os.listdir(tmp_path)


def test_cli_raw_frames_and_a_failing_input_give_status_1(clips, tmp_path):
    raw = make_raw(tmp_path / "frames.yuv", (40, 30), 7)
    missing = str(tmp_path / "missing.mp4")
    child = run_cli("--workers", "2", "--json", "-s", "40x30", "-f", "i420", "-q", "70", raw,
                    missing, str(tmp_path / "out"), cwd=tmp_path)
    assert child.returncode == 1, child.stderr
    report = json.loads(child.stdout)
    assert (report["frames"], report["failed"]) == (7, 1)
    assert [entry["error"] is None for entry in report["inputs"]] == [True, False]
    raw_open = {"format": "rawvideo", "options": {"video_size": "40x30",
                                                  "pixel_format": "yuv420p"}}
    assert written(tmp_path / "out" / "frames") == serial(raw, open_options=raw_open, quality=70)


def test_scheduler_and_workers_as_separate_processes(clips, tmp_path):
    scheduler_file = tmp_path / "scheduler.json"
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", "0", "--no-dashboard", "--scheduler-file", str(scheduler_file)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    workers = None
    try:
        workers = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
             str(scheduler_file), "--nworkers", "2", "--nthreads", "1", "--no-dashboard"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with distributed.Client(scheduler_file=str(scheduler_file), timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            address = client.scheduler.address
        assert address.startswith("tcp://127.0.0.1:")
        child = run_cli("--scheduler", address, clips["mpeg4_odd"], clips["y4m"],
                        str(tmp_path / "out"), cwd=tmp_path)
        assert child.returncode == 0, child.stderr
        for clip in ("mpeg4_odd", "y4m"):
            name = os.path.splitext(os.path.basename(clips[clip]))[0]
            assert written(tmp_path / "out" / name) == serial(clips[clip])
    finally:
        for process in (workers, scheduler):
            if process is not None:
                process.send_signal(signal.SIGINT)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def test_segments_start_at_keyframes_and_cover_every_frame_once():
    source = batch.Source("clip.mp4")
    frames = [(pts, pts + 1) for pts in range(40)]
    keyframes = [0, 10, 20, 30]
    segments = batch.split_at_keyframes(source, frames, keyframes, 2)
    assert [segment.seek_pts for segment in segments] == [None, 10, 20, 30]
    assert [pair for segment in segments for pair in segment.frames] == frames
    # Short GOPs join up to a quarter of one worker's frames.
    merged = batch.split_at_keyframes(source, frames, list(range(0, 40, 5)), 1)
    assert [segment.seek_pts for segment in merged] == [None, 10, 20, 30]
