"""Bad arguments raise clean errors naming them; nothing crashes."""
import array
import mmap
import subprocess
import sys
import textwrap
import types

import av
import numpy as np
import pytest

import tamsel
from conftest import pattern, yuv_planes

Y, U, V = yuv_planes(17, 33)
UV = np.stack([U, V], axis=-1)
RGB = np.zeros((17, 33, 3), np.uint8)
PAIRS = np.zeros((17, 34, 2), np.uint8)  # packed 4:2:2 rows of 34 pixels


class FakePlane(bytearray):
    """A plane as PyAV's planes offer it: a buffer with a line size."""
    line_size = None


def gray_frame(height, width, line_size, format="gray", size=None):
    """A frame-like object with one plane of `height` rows at `line_size`,
    `size` bytes long (default height * width)."""
    plane = FakePlane(height * width if size is None else size)
    plane.line_size = line_size
    return types.SimpleNamespace(format=types.SimpleNamespace(name=format), width=width,
                                 height=height, planes=[plane])


def strided(shape, strides):
    """A view that claims `shape` and `strides` over one byte."""
    return np.lib.stride_tricks.as_strided(np.zeros(1, np.uint8), shape, strides)


# name: (call, exception, text the message holds)
BAD_ARGUMENTS = {
    "float samples": (lambda: tamsel.encode_gray(Y.astype(np.float32)), ValueError,
                      "plane: expected uint8 samples, got dtype float32"),
    "int16 samples": (lambda: tamsel.encode_yuv420(Y, U, V.astype(np.int16)), ValueError,
                      "v: expected uint8 samples, got dtype int16"),
    "a list": (lambda: tamsel.encode_gray([[1, 2], [3, 4]]), ValueError,
               "plane: expected a 2-D uint8 array, got list"),
    "None": (lambda: tamsel.encode_nv12(None, UV), ValueError, "y: expected a 2-D uint8 array"),
    "1-D": (lambda: tamsel.encode_gray(Y.ravel()), ValueError,
            "plane: expected a 2-D array (rows, columns), got shape (561,)"),
    "bytes": (lambda: tamsel.encode_gray(b"abcd"), ValueError, "plane: expected a 2-D array"),
    "3-D luma": (lambda: tamsel.encode_gray(np.zeros((4, 4, 3), np.uint8)), ValueError,
                 "plane: expected a 2-D array (rows, columns), got shape (4, 4, 3)"),
    "broadcast rows": (lambda: tamsel.encode_gray(np.broadcast_to(Y[0], (8, 33))), ValueError,
                       "plane: every row lies at one address"),
    "transposed": (lambda: tamsel.encode_gray(Y.T), ValueError, "plane: rows overlap"),
    "mirrored": (lambda: tamsel.encode_yuv420(Y[:, ::-1], U, V), ValueError,
                 "y: samples along a row must lie at rising addresses (their stride is -1)"),
    "chroma too small": (lambda: tamsel.encode_yuv420(Y, U[:, :16], V), ValueError,
                         "u: expected shape (9, 17) for a luma plane of 17 x 33, got (9, 16)"),
    "chroma of even size": (lambda: tamsel.encode_yuv420(Y, U, V[:8]), ValueError,
                            "v: expected shape (9, 17)"),
    "pairs of three": (lambda: tamsel.encode_nv12(Y, np.zeros((9, 17, 3), np.uint8)), ValueError,
                       "uv: expected shape (9, 17, 2) or (9, 34)"),
    "flat pairs too short": (lambda: tamsel.encode_nv21(Y, np.zeros((9, 33), np.uint8)),
                             ValueError, "vu: expected shape (9, 17, 2) or (9, 34)"),
    "flat pairs reversed": (lambda: tamsel.encode_nv12(Y, UV.reshape(9, 34)[:, ::-1]), ValueError,
                            "uv: samples along a row must lie at rising addresses"),
    "not a frame": (lambda: tamsel.encode_av_frame(object()), ValueError,
                    "frame: expected an av.VideoFrame, got object"),
    "line size past memory": (lambda: tamsel.encode_av_frame(gray_frame(12, 17, 2**62)),
                              ValueError, "frame.planes[0]: line size 4611686018427387904 and "
                              "buffer of 204 bytes do not hold 12 rows of 17 bytes"),
    "line size past ssize_t": (lambda: tamsel.encode_av_frame(gray_frame(12, 17, 2**63)),
                               ValueError, "frame.planes[0].line_size must be from"),
    "line size as float": (lambda: tamsel.encode_av_frame(gray_frame(12, 17, 17.0)), TypeError,
                           "frame.planes[0].line_size must be an int, got float"),
    "row longer than memory": (lambda: tamsel.encode_gray(strided((2, 2**34), (1, 2**30))),
                               ValueError, "plane: rows overlap"),
    "unknown frame format": (lambda: tamsel.encode_av_frame(av.VideoFrame(16, 16, "yuv410p")),
                             ValueError, "frame: format 'yuv410p' is not one of yuv420p, "
                             "yuvj420p, yuv422p,"),
    "rgb line size short": (lambda: tamsel.encode_av_frame(gray_frame(4, 5, 14, "rgb24", 80)),
                            ValueError, "frame.planes[0]: line size 14 and buffer of 80 bytes do "
                            "not hold 4 rows of 15 bytes"),
    "yuyv buffer short": (lambda: tamsel.encode_av_frame(gray_frame(4, 5, 12, "yuyv422", 47)),
                          ValueError, "buffer of 47 bytes do not hold 4 rows of 12 bytes"),
    "rgb wider than int": (lambda: tamsel.encode_av_frame(gray_frame(2, 2**62, 17, "rgba", 10)),
                           ValueError, "do not hold 2 rows of 8589934588 bytes"),
    "nv16 without chroma": (lambda: tamsel.encode_av_frame(gray_frame(4, 4, 4, "nv16")),
                            ValueError, "frame: a nv16 frame with 1 planes"),
    "colorspace name": (lambda: tamsel.encode(RGB, colorspace="HSV"), ValueError,
                        "colorspace must be 'RGB', 'BGR',"),
    "colorspace type": (lambda: tamsel.encode(RGB, colorspace=3), TypeError,
                        "colorspace must be 'RGB'"),
    "colorspace channels": (lambda: tamsel.encode(np.zeros((4, 4, 4), np.uint8)), ValueError,
                            "image: colorspace 'RGB' has 3 channels, got shape (4, 4, 4)"),
    "grey image as BGRA": (lambda: tamsel.encode(Y, colorspace="BGRA"), ValueError,
                           "image: colorspace 'BGRA' has 4 channels, got shape (17, 33)"),
    "two channels": (lambda: tamsel.encode(PAIRS), ValueError,
                     "image: expected an (h, w), (h, w, 1), (h, w, 3) or (h, w, 4) array"),
    "mirrored pixels": (lambda: tamsel.encode(RGB[:, ::-1]), ValueError,
                        "image: samples along a row must lie at rising addresses"),
    "422 chroma of 420": (lambda: tamsel.encode_yuv422(Y, U, V), ValueError,
                          "u: expected shape (17, 17) for a luma plane of 17 x 33, got (9, 17)"),
    "444 pairs too few": (lambda: tamsel.encode_nv24(Y, UV), ValueError,
                          "uv: expected shape (17, 33, 2) or (17, 66)"),
    "packed odd pixels": (lambda: tamsel.encode_yuyv(PAIRS[:, :33]), ValueError,
                          "image: expected whole pairs of pixels (an even w), got shape "
                          "(17, 33, 2)"),
    "packed odd bytes": (lambda: tamsel.encode_uyvy(PAIRS.reshape(17, -1)[:, :67]), ValueError,
                         "image: expected an (h, w, 2) or (h, 2*w) array"),
    "packed width too small": (lambda: tamsel.encode_yuyv(PAIRS, width=32), ValueError,
                               "width must be from 33 to 34, got 32"),
    "packed width as float": (lambda: tamsel.encode_yuyv(PAIRS, width=33.0), TypeError,
                              "width must be an int, got float"),
    "subsampling name": (lambda: tamsel.encode_gray(Y, subsampling="411"), ValueError,
                         "subsampling must be 'frame', '444', '422', '440', '420' or 'gray', "
                         "got '411'"),
    "subsampling type": (lambda: tamsel.encode(RGB, subsampling=420), TypeError,
                         "subsampling must be 'frame'"),
    "unknown keyword": (lambda: tamsel.encode_gray(Y, speed=3), TypeError,
                        "unexpected keyword argument 'speed'"),
    "range name": (lambda: tamsel.encode_gray(Y, range="tv"), ValueError,
                   "range must be 'full' or 'limited', got 'tv'"),
    "range type": (lambda: tamsel.encode_gray(Y, range=1), TypeError, "range must be"),
    "negative restarts": (lambda: tamsel.encode_gray(Y, restart_rows=-1), ValueError,
                          "restart_rows must be from 0 to 2147483647, got -1"),
    "huge threads": (lambda: tamsel.encode_gray(Y, threads=2**70), ValueError,
                     "threads must be from 0"),
    "threads as text": (lambda: tamsel.encode_gray(Y, threads="4"), TypeError,
                        "threads must be an int, got str"),
    "threads as float": (lambda: tamsel.encode_gray(Y, threads=2.0), TypeError,
                         "threads must be an int, got float"),
    "huge numpy restarts": (lambda: tamsel.encode_gray(Y, restart_rows=np.uint64(2**63)),
                            ValueError, "restart_rows must be from 0 to 2147483647"),
    "flag as text": (lambda: tamsel.encode_gray(Y, optimize="yes"), TypeError,
                     "optimize must be a bool"),
    "profile as text": (lambda: tamsel.encode_gray(Y, icc_profile="sRGB"), TypeError,
                        "icc_profile must be bytes-like"),
    "scattered exif": (lambda: tamsel.Encoder().encode_gray(Y, exif=Y[:, ::2]), TypeError,
                       "exif must be bytes-like"),
    "quality as text": (lambda: tamsel.encode_gray(Y, "high"), TypeError, "incompatible"),
    # Refused by the library: tamsel.Error with its message.
    "no rows": (lambda: tamsel.encode_gray(np.zeros((0, 8), np.uint8)), tamsel.Error,
                "Invalid frame: size 8x0 is outside 1..65500."),
    "too wide": (lambda: tamsel.Encoder().encode_gray(np.zeros((1, 65501), np.uint8)),
                 tamsel.Error, "Invalid frame: size 65501x1 is outside 1..65500."),
    "finer sampling": (lambda: tamsel.encode_nv12(Y, UV, subsampling="422"), tamsel.Error,
                       "Invalid options: a 4:2:0 frame cannot be encoded at the finer sampling "
                       "4:2:2."),
    "colour from grey": (lambda: tamsel.encode(Y, subsampling="444"), tamsel.Error,
                         "Invalid options: a grey frame cannot be encoded at the finer sampling "
                         "4:4:4."),
    "limited RGB": (lambda: tamsel.encode(RGB, range="limited"), tamsel.Error,
                    "Invalid frame: RGB frames are full range"),
    "exif too large": (lambda: tamsel.encode_gray(Y, exif=bytes(70000)), tamsel.Error,
                       "Invalid options: an EXIF payload of 70000 bytes does not fit one APP1"),
    "profile too large": (lambda: tamsel.encode_yuv420(Y, U, V, icc_profile=bytes(255 * 65519 + 1)),
                          tamsel.Error, "needs more than 255 chunks of 65519 bytes"),
}


@pytest.mark.parametrize("name", BAD_ARGUMENTS)
def test_bad_argument(name):
    call, exception, text = BAD_ARGUMENTS[name]
    with pytest.raises(exception) as raised:
        call()
    assert text in str(raised.value)


# Exporters of a flat buffer whose view holds its own shape and strides.
FLAT_BUFFERS = {
    "bytes": lambda: bytes(100),
    "bytearray": lambda: bytearray(100),
    "mmap": lambda: mmap.mmap(-1, 100),
    "array": lambda: array.array("B", bytes(100)),
    "memoryview": lambda: memoryview(bytearray(100)),
}


@pytest.mark.parametrize("name", FLAT_BUFFERS)
def test_flat_buffers_are_refused_with_their_shape(name):
    with pytest.raises(ValueError) as raised:
        tamsel.encode_yuv420(Y, FLAT_BUFFERS[name](), V)
    assert str(raised.value) == "u: expected a 2-D array (rows, columns), got shape (100,)"


def test_frame_like_objects_take_numpy_line_sizes():
    frame = gray_frame(12, 17, np.int64(17))
    plane = np.frombuffer(frame.planes[0], np.uint8).reshape(12, 17)
    plane[...] = pattern(12, 17)
    assert tamsel.encode_av_frame(frame) == tamsel.encode_gray(plane)


def test_other_buffer_objects_are_read_in_place():
    grey = pattern(12, 20)
    view = memoryview(bytearray(grey.tobytes())).cast("B", grey.shape)
    assert tamsel.encode_gray(view) == tamsel.encode_gray(grey)
    assert tamsel.encode_gray(grey, icc_profile=bytearray(b"icc"), exif=memoryview(b"e")) == \
        tamsel.encode_gray(grey, icc_profile=b"icc", exif=b"e")


def random_view(rng, shape):
    """A view of `shape` with random steps (either direction) into a larger array."""
    steps = [int(rng.integers(-3, 4)) or 1 for _ in shape]
    parent = rng.integers(0, 256, size=[n * abs(s) + 2 for n, s in zip(shape, steps)],
                          dtype=np.uint8)
    index = tuple(slice(None, n * s, s) if s > 0 else slice(-1, -1 - n * abs(s) - 1, s)
                  for n, s in zip(shape, steps))
    view = parent[index]
    return view[tuple(slice(0, n) for n in shape)]


def test_random_views_encode_or_raise():
    rng = np.random.default_rng(13)
    for _ in range(300):
        h, w = (int(n) for n in rng.integers(1, 24, size=2))
        ch, cw = (h + 1) // 2, (w + 1) // 2
        if rng.integers(2):
            arguments = [random_view(rng, (h, w)), random_view(rng, (ch, cw)),
                         random_view(rng, (ch, cw))]
            encode = tamsel.encode_yuv420
        else:
            arguments = [random_view(rng, (h, w)), random_view(rng, (ch, cw, 2))]
            encode = tamsel.encode_nv12
        try:
            stream = encode(*arguments)
        except ValueError:
            assert any(a.strides[-1 if a.ndim == 2 else 1] < 0 for a in arguments)
            continue
        assert stream == encode(*(np.ascontiguousarray(a) for a in arguments))


def test_random_image_views_encode_or_raise():
    rng = np.random.default_rng(17)
    for _ in range(200):
        h, w = (int(n) for n in rng.integers(1, 24, size=2))
        encode, shape = [(tamsel.encode, (h, w, 3)),
                         (lambda a: tamsel.encode(a, colorspace="XBGR"), (h, w, 4)),
                         (tamsel.encode_yuyv, (h, 2 * w, 2))][int(rng.integers(3))]
        image = random_view(rng, shape)
        try:
            stream = encode(image)
        except ValueError:
            assert image.strides[1] < 0
            continue
        assert stream == encode(np.ascontiguousarray(image))


def test_out_of_memory_raises_memory_error():
    # In a child process whose address space is capped a little above what it
    # holds, so that growing the stream of a large noisy frame fails.
    script = textwrap.dedent("""
        import resource, numpy as np, tamsel
        noise = np.random.default_rng(1).integers(0, 256, (4000, 4000), dtype=np.uint8)
        tamsel.encode_gray(noise[:8, :8])
        with open("/proc/self/statm") as statm:
            size = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + (4 << 20), resource.RLIM_INFINITY))
        try:
            tamsel.encode_gray(noise, 100)
        except MemoryError:
            print("MemoryError")
    """)
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == "MemoryError"
