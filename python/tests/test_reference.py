"""The module's streams are the C++ library's for the same planes and options."""
import logging

import numpy as np
import pytest

import tamsel
from conftest import decode, pattern, yuv_planes

SIZES = [(1, 1), (17, 33), (48, 64), (31, 2)]

OPTIONS = {
    "defaults": {},
    "q50 fast dct": {"quality": 50, "accurate_dct": False},
    "optimized": {"quality": 80, "optimize": True},
    "restarts": {"restart_rows": 2},
    "metadata": {"icc_profile": bytes(range(256)) * 3, "exif": b"Exif\0\0MM\0*\0\0\0\x08\0\0"},
    "limited range": {"range": "limited"},
    "threads": {"threads": 3},
    "numpy integers": {"quality": np.uint8(70), "restart_rows": np.int16(1),
                       "threads": np.int64(2)},
}


def interleave(first, second):
    return np.stack([first, second], axis=-1)


# For each format: the module's call, and the planes it takes from (y, u, v).
FORMATS = {
    "gray": lambda y, u, v, **o: tamsel.encode_gray(y, **o),
    "i420": lambda y, u, v, **o: tamsel.encode_yuv420(y, u, v, **o),
    "nv12": lambda y, u, v, **o: tamsel.encode_nv12(y, interleave(u, v), **o),
    "nv21": lambda y, u, v, **o: tamsel.encode_nv21(y, interleave(v, u), **o),
}


def reference_planes(format, y, u, v):
    if format == "gray":
        return [y]
    if format == "i420":
        return [y, u, v]
    return [y, interleave(u, v) if format == "nv12" else interleave(v, u)]


@pytest.mark.parametrize("size", SIZES, ids=lambda s: "%dx%d" % s[::-1])
@pytest.mark.parametrize("format", FORMATS)
def test_formats_equal_library(reference, format, size):
    y, u, v = yuv_planes(*size)
    assert FORMATS[format](y, u, v) == reference(format, reference_planes(format, y, u, v))


@pytest.mark.parametrize("name", OPTIONS)
@pytest.mark.parametrize("format", ["gray", "i420"])
def test_options_equal_library(reference, format, name):
    y, u, v = yuv_planes(40, 57)
    options = OPTIONS[name]
    quality = options.get("quality", 95)
    keywords = {k: w for k, w in options.items() if k != "quality"}
    stream = FORMATS[format](y, u, v, quality=quality, **keywords)
    assert stream == reference(format, reference_planes(format, y, u, v), **options)


def test_encoder_results_equal_functions():
    y, u, v = yuv_planes(37, 50)
    encoder = tamsel.Encoder()
    expected = tamsel.encode_yuv420(y, u, v, 85)
    for _ in range(2):
        assert encoder.encode_yuv420(y, u, v, 85) == expected
        view = encoder.encode_yuv420_view(y, u, v, quality=85)
        assert isinstance(view, memoryview) and view.readonly and bytes(view) == expected
    assert encoder.encode_gray(y) == tamsel.encode_gray(y)
    uv = np.stack([u, v], axis=-1)
    assert bytes(encoder.encode_nv12_view(y, uv)) == tamsel.encode_nv12(y, uv)
    assert bytes(encoder.encode_nv21_view(y, uv[..., ::-1])) == tamsel.encode_nv12(y, uv)


def test_stream_decodes_to_the_planes():
    grey = pattern(64, 80)
    error = np.abs(decode(tamsel.encode_gray(grey, 98)).astype(int) - grey)
    assert error.mean() < 1.5


def test_log_lines_reach_logging(caplog):
    caplog.set_level(logging.DEBUG, logger="tamsel")
    stream = tamsel.encode_gray(pattern(8, 8))
    with pytest.raises(tamsel.Error):
        tamsel.encode_gray(np.zeros((0, 8), np.uint8))
    assert [(r.levelno, r.getMessage()) for r in caplog.records] == [
        (logging.DEBUG, "Compressed JPEG: 96[8x8] -> %d bytes" % len(stream)),
        (logging.INFO, "Invalid frame: size 8x0 is outside 1..65500."),
    ]
