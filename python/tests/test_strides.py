"""Views of larger arrays are read in place and encode as their copies do."""
import tracemalloc

import numpy as np
import pytest

import tamsel
from conftest import chroma_size, pattern, rgb_image, yuv_planes
from test_layouts import packed_422


def view_of(plane, rows, cols, row_step, col_step, flip):
    """A (rows, cols, ...) view with the given steps inside a larger array holding `plane`."""
    big = np.zeros((rows * row_step + 3, cols * col_step + 5) + plane.shape[2:], np.uint8)
    window = big[1:1 + rows * row_step:row_step, 2:2 + cols * col_step:col_step]
    window[...] = plane
    return window[::-1] if flip else window


# (row step, column step, upside down)
LAYOUTS = {"padded rows": (1, 1, False), "every 2nd row, 3rd column": (2, 3, False),
           "bottom-up": (1, 1, True), "sparse and bottom-up": (3, 2, True)}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("size", [(23, 35), (16, 32)], ids=["23x35", "16x32"])
def test_strided_planes_equal_their_copies(layout, size):
    row_step, col_step, flip = LAYOUTS[layout]
    views = [view_of(p, *p.shape, row_step, col_step, flip) for p in yuv_planes(*size)]
    copies = [np.ascontiguousarray(v) for v in views]
    assert not views[0].flags.c_contiguous
    assert tamsel.encode_gray(views[0]) == tamsel.encode_gray(copies[0])
    assert tamsel.encode_yuv420(*views) == tamsel.encode_yuv420(*copies)


def layout_arguments(size):
    """For each layout: its call and the arrays it takes."""
    y, u, v = yuv_planes(*size, sampling="422")
    rows = packed_422(y[:, :size[1] & ~1], u[:, :size[1] // 2], v[:, :size[1] // 2], "yuyv")
    rgb = rgb_image(*size)
    rgba = np.concatenate([rgb, np.full(size + (1,), 9, np.uint8)], axis=-1)
    return {
        "RGB": (lambda a: tamsel.encode(a), [rgb]),
        "BGRA": (lambda a: tamsel.encode(a, colorspace="BGRA"), [rgba]),
        "yuyv pairs": (lambda a: tamsel.encode_yuyv(a), [rows]),
        "uyvy flat": (lambda a: tamsel.encode_uyvy(a), [rows.reshape(size[0], -1)]),
        "yuv422": (lambda *a: tamsel.encode_yuv422(*a), [y, u, v]),
        "nv16": (lambda *a: tamsel.encode_nv16(*a), [y, np.stack([u, v], axis=-1)]),
    }


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("kind", layout_arguments((2, 2)))
def test_strided_layouts_equal_their_copies(kind, layout):
    row_step, col_step, flip = LAYOUTS[layout]
    call, arrays = layout_arguments((21, 37))[kind]
    views = [view_of(a, *a.shape[:2], row_step, col_step, flip) for a in arrays]
    assert call(*views) == call(*(np.ascontiguousarray(v) for v in views))


def test_channel_views_read_as_their_order():
    rgb = rgb_image(19, 27)
    expected = tamsel.encode(rgb)
    rgba = np.concatenate([rgb, np.zeros((19, 27, 1), np.uint8)], axis=-1)
    separate = np.ascontiguousarray(np.moveaxis(rgb, -1, 0))  # three planes, as gbrp
    for image, colorspace in [(rgb[..., ::-1], "BGR"), (rgba[..., :3], "RGB"),
                              (np.moveaxis(separate, 0, -1), "RGB"), (rgb[..., :1], "GRAY")]:
        stream = tamsel.encode(image, colorspace=colorspace)
        assert stream == (expected if colorspace != "GRAY" else tamsel.encode_gray(rgb[..., 0]))


def test_interleaved_chroma_shapes_and_views():
    y, u, v = yuv_planes(21, 30)
    expected = tamsel.encode_yuv420(y, u, v)
    pairs = np.stack([u, v], axis=-1)
    flat = pairs.reshape(pairs.shape[0], -1)
    # Pairs inside a wider array of four samples per pixel, rows padded.
    wide = np.zeros((pairs.shape[0], pairs.shape[1] + 3, 4), np.uint8)
    wide[:, :pairs.shape[1], 1:3] = pairs
    inside = wide[:, :pairs.shape[1], 1:3]
    for uv in [pairs, flat, inside, np.ascontiguousarray(flat)]:
        assert tamsel.encode_nv12(y, uv) == expected
    assert tamsel.encode_nv21(y, pairs[..., ::-1]) == expected


def test_encode_makes_no_copy_of_the_planes():
    y, u, v = (view_of(p, *p.shape, 2, 2, True) for p in yuv_planes(1080, 1920))
    encoder = tamsel.Encoder()
    encoder.encode_yuv420_view(y, u, v).release()
    tracemalloc.start()
    encoder.encode_yuv420_view(y, u, v).release()
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    # numpy reports its buffers to tracemalloc: a copy of Y alone would be 2 MB.
    assert peak < 64 * 1024


def test_one_row_or_column_ignores_its_stride():
    line = pattern(1, 40)
    column = pattern(40, 1)
    broadcast_row = np.broadcast_to(line, (1, 40))
    assert tamsel.encode_gray(line[:, ::1]) == tamsel.encode_gray(broadcast_row)
    # A column of a wider array: its one-sample rows are a whole row stride apart.
    wide = np.zeros((40, 9), np.uint8)
    wide[:, 4:5] = column
    assert tamsel.encode_gray(wide[:, 4:5]) == tamsel.encode_gray(column)
    ch, cw = chroma_size(40, 1)
    assert tamsel.encode_nv12(column, np.full((ch, cw, 2), 128, np.uint8)) == \
        tamsel.encode_yuv420(column, np.full((ch, cw), 128, np.uint8), np.full((ch, cw), 128, np.uint8))
