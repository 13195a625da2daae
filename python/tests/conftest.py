"""Shared frames and the C++ reference for the tamsel module's tests.

Run through ctest (python_tests), which puts the built module on PYTHONPATH
and names the reference executable in TAMSEL_REFERENCE.
"""
import io
import os
import subprocess

import numpy as np
import pytest
from PIL import Image


# Luma pixels per chroma sample (rows, columns) of each YUV sampling.
CHROMA_STEPS = {"420": (2, 2), "422": (1, 2), "440": (2, 1), "444": (1, 1)}


def chroma_size(height, width, sampling="420"):
    rows, cols = CHROMA_STEPS[sampling]
    return -(-height // rows), -(-width // cols)


def pattern(height, width, seed=1):
    """A frame with gradients, edges and noise: every sample value matters."""
    rng = np.random.default_rng(seed)
    rows, cols = np.mgrid[0:height, 0:width]
    smooth = (rows * 255 // max(height - 1, 1) + cols * 3) % 256
    edges = np.where((rows // 5 + cols // 7) % 2 == 0, 40, 0)
    noise = rng.integers(0, 24, size=(height, width))
    return ((smooth + edges + noise) % 256).astype(np.uint8)


def yuv_planes(height, width, seed=1, sampling="420"):
    ch, cw = chroma_size(height, width, sampling)
    return (pattern(height, width, seed), pattern(ch, cw, seed + 1),
            255 - pattern(ch, cw, seed + 2))


def rgb_image(height, width, seed=1):
    """An (h, w, 3) image whose three channels differ."""
    return np.stack([pattern(height, width, seed + i) for i in range(3)], axis=-1)


def decode(stream):
    """Pillow's decode of a stream, as an array (greyscale or RGB)."""
    return np.asarray(Image.open(io.BytesIO(bytes(stream))))


@pytest.fixture
def reference(tmp_path):
    """reference(format, planes, size=None, **options) -> the C++ library's
    stream for the same samples, written by compressFrame from a tightly
    packed raw file; size (height, width) defaults to the first plane's shape."""
    executable = os.environ.get("TAMSEL_REFERENCE")
    if not executable:
        pytest.skip("TAMSEL_REFERENCE is not set (run the suite through ctest)")

    def encode(format, planes, size=None, **options):
        height, width = size or planes[0].shape
        raw = tmp_path / "frame.raw"
        raw.write_bytes(b"".join(np.ascontiguousarray(p).tobytes() for p in planes))
        arguments = []
        for key, value in options.items():
            if key in ("icc_profile", "exif"):
                payload = tmp_path / key
                payload.write_bytes(value)
                key, value = ("icc" if key == "icc_profile" else key), payload
            arguments.append("%s=%s" % (key, int(value) if isinstance(value, bool) else value))
        out = tmp_path / "frame.jpg"
        subprocess.run([executable, format, str(width), str(height), str(raw), str(out)]
                       + arguments, check=True)
        return out.read_bytes()

    return encode
