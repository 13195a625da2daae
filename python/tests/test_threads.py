"""Threads with one Encoder each (or sharing one) give the serial bytes."""
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import tamsel
from conftest import pattern, yuv_planes

FRAMES = [yuv_planes(120 + 8 * i, 161 + 16 * i, seed=i) for i in range(4)]


def serial_streams(**options):
    return [tamsel.encode_yuv420(*planes, 90, **options) for planes in FRAMES]


@pytest.mark.parametrize("options", [{}, {"threads": 2, "optimize": True}],
                         ids=["serial encodes", "parallel encodes"])
def test_one_encoder_per_thread(options):
    expected = serial_streams(**options)
    start = threading.Barrier(8)

    def work(_):
        encoder = tamsel.Encoder()
        start.wait()
        return [[encoder.encode_yuv420(*planes, 90, **options) for planes in FRAMES]
                for _ in range(3)]

    with ThreadPoolExecutor(8) as pool:
        for rounds in pool.map(work, range(8)):
            assert rounds == [expected] * 3


def test_threads_sharing_one_encoder():
    expected = serial_streams()
    shared = tamsel.Encoder()

    def work(index):
        planes = FRAMES[index % len(FRAMES)]
        if index % 2:
            return bytes(shared.encode_yuv420_view(*planes, 90)), index
        return shared.encode_yuv420(*planes, 90), index

    with ThreadPoolExecutor(6) as pool:
        for stream, index in pool.map(work, range(60)):
            assert stream == expected[index % len(FRAMES)]


def test_view_outlives_the_next_calls():
    first, second = pattern(64, 64, seed=1), pattern(64, 64, seed=2)
    encoder = tamsel.Encoder()
    view = encoder.encode_gray_view(first)
    later = [encoder.encode_gray_view(second) for _ in range(3)]
    assert bytes(view) == tamsel.encode_gray(first)
    assert all(bytes(v) == tamsel.encode_gray(second) for v in later)
    with pytest.raises(TypeError):
        view[0] = 0
