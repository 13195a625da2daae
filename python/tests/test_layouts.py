"""Every layout the module takes gives the C++ library's stream for the same samples."""
import numpy as np
import pytest

import tamsel
from conftest import decode, pattern, rgb_image, yuv_planes

SIZES = [(1, 1), (1, 2), (2, 1), (17, 33), (48, 64), (9, 70)]

# Where Y0, U, Y1 and V lie in each four bytes of packed 4:2:2.
PACKED_ORDERS = {"yuyv": (0, 1, 2, 3), "uyvy": (1, 0, 3, 2)}


def packed_422(y, u, v, order, junk=0):
    """(h, 2 * pairs, 2) packed rows of the planes; an odd width's missing Y1 is `junk`."""
    height, width = y.shape
    pairs = u.shape[1]
    padded = np.full((height, 2 * pairs), junk, np.uint8)
    padded[:, :width] = y
    rows = np.empty((height, pairs, 4), np.uint8)
    y0, cb, y1, cr = PACKED_ORDERS[order]
    rows[..., y0], rows[..., y1] = padded[:, 0::2], padded[:, 1::2]
    rows[..., cb], rows[..., cr] = u, v
    return rows.reshape(height, 2 * pairs, 2)


# Where R, G and B lie in a pixel of each colorspace, and the library's
# pixel order that reads it.
COLORSPACES = {"RGB": ((0, 1, 2), "rgb"), "BGR": ((2, 1, 0), "bgr"),
               "RGBA": ((0, 1, 2), "rgba"), "BGRA": ((2, 1, 0), "bgra"),
               "ARGB": ((1, 2, 3), "argb"), "ABGR": ((3, 2, 1), "abgr"),
               "RGBX": ((0, 1, 2), "rgba"), "BGRX": ((2, 1, 0), "bgra"),
               "XRGB": ((1, 2, 3), "argb"), "XBGR": ((3, 2, 1), "abgr")}


def pixels_in(rgb, colorspace, junk_seed=7):
    """The image's pixels in `colorspace`, the fourth channel random."""
    offsets, _ = COLORSPACES[colorspace]
    channels = 3 if colorspace in ("RGB", "BGR") else 4
    rng = np.random.default_rng(junk_seed)
    pixels = rng.integers(0, 256, size=rgb.shape[:2] + (channels,), dtype=np.uint8)
    for channel, offset in enumerate(offsets):
        pixels[..., offset] = rgb[..., channel]
    return pixels


def case(name, height, width, seed=1):
    """(call(**options) -> stream, reference format, reference planes, size) for layout `name`."""
    if name in COLORSPACES:
        pixels = pixels_in(rgb_image(height, width, seed), name)
        return (lambda **o: tamsel.encode(pixels, colorspace=name, **o),
                COLORSPACES[name][1], [pixels], (height, width))
    if name == "gray":
        y = pattern(height, width, seed)
        return lambda **o: tamsel.encode(y, **o), "gray", [y], (height, width)
    sampling = {"i422": "422", "nv16": "422", "yuyv": "422", "uyvy": "422", "i440": "440",
                "i444": "444", "nv24": "444"}[name]
    y, u, v = yuv_planes(height, width, seed, sampling)
    if name in PACKED_ORDERS:
        rows = packed_422(y, u, v, name)
        encode = tamsel.encode_yuyv if name == "yuyv" else tamsel.encode_uyvy
        return lambda **o: encode(rows, width=width, **o), name, [rows], (height, width)
    if name.startswith("nv"):
        pairs = np.stack([u, v], axis=-1)
        encode = tamsel.encode_nv16 if name == "nv16" else tamsel.encode_nv24
        return lambda **o: encode(y, pairs, **o), name, [y, pairs], (height, width)
    encode = getattr(tamsel, "encode_yuv" + sampling)
    return lambda **o: encode(y, u, v, **o), name, [y, u, v], (height, width)


LAYOUTS = list(COLORSPACES) + ["gray", "i422", "i440", "i444", "nv16", "nv24", "yuyv", "uyvy"]


@pytest.mark.parametrize("size", SIZES, ids=lambda s: "%dx%d" % s[::-1])
@pytest.mark.parametrize("layout", LAYOUTS)
def test_layouts_equal_library(reference, layout, size):
    call, format, planes, shape = case(layout, *size)
    assert call() == reference(format, planes, shape)


# (layout, subsampling): every coarser target, and the frame's own named.
TARGETS = [("i444", "422"), ("i444", "440"), ("i444", "420"), ("i444", "gray"),
           ("nv24", "422"), ("i422", "420"), ("i422", "422"), ("i440", "420"),
           ("yuyv", "420"), ("uyvy", "gray"), ("RGB", "444"), ("RGB", "422"), ("RGB", "440"),
           ("BGRA", "444"), ("XBGR", "gray"), ("gray", "gray")]


@pytest.mark.parametrize("layout,subsampling", TARGETS, ids=["%s to %s" % t for t in TARGETS])
def test_subsampling_equals_library(reference, layout, subsampling):
    call, format, planes, shape = case(layout, 19, 37)
    assert call(subsampling=subsampling) == reference(format, planes, shape,
                                                      subsampling=subsampling)


# (layout, options): the options reach the library for each input kind.
OPTION_CASES = {
    "RGB threads": ("RGB", {"threads": 3, "quality": 80}),
    "BGRX restarts and fast dct": ("BGRX", {"restart_rows": 1, "accurate_dct": False}),
    "yuyv threads at 4:2:0": ("yuyv", {"threads": 4, "subsampling": "420"}),
    "i422 limited and optimized": ("i422", {"range": "limited", "optimize": True}),
    "nv24 metadata": ("nv24", {"icc_profile": bytes(range(256)), "exif": b"Exif\0\0MM\0*"}),
}


@pytest.mark.parametrize("name", OPTION_CASES)
def test_options_equal_library(reference, name):
    layout, options = OPTION_CASES[name]
    call, format, planes, shape = case(layout, 401, 363)
    assert call(**options) == reference(format, planes, shape, **options)


@pytest.mark.parametrize("order", PACKED_ORDERS)
def test_packed_odd_width_never_reads_the_missing_luma(order):
    y, u, v = yuv_planes(5, 7, sampling="422")
    encode = tamsel.encode_yuyv if order == "yuyv" else tamsel.encode_uyvy
    streams = {encode(packed_422(y, u, v, order, junk), width=7) for junk in (0, 255)}
    assert len(streams) == 1


def test_alpha_and_padding_are_never_read():
    rgb = rgb_image(23, 31)
    for colorspace in ("RGBA", "XRGB", "BGRX", "ABGR"):
        streams = {tamsel.encode(pixels_in(rgb, colorspace, seed), colorspace=colorspace)
                   for seed in (1, 2)}
        assert streams == {tamsel.encode(rgb)}, colorspace


def test_rgb_decodes_to_its_colours():
    rows, cols = np.mgrid[0:48, 0:64]
    rgb = np.stack([cols * 4, rows * 5, 255 - cols * 4], axis=-1).astype(np.uint8)
    for subsampling in ("444", "420"):
        shown = decode(tamsel.encode(rgb[..., ::-1].copy(), 98, colorspace="BGR",
                                     subsampling=subsampling))
        assert np.abs(shown.astype(int) - rgb).mean() < 2, subsampling


def test_encoder_methods_equal_functions():
    encoder = tamsel.Encoder()
    rgb = rgb_image(20, 30)
    y, u, v = yuv_planes(20, 30, sampling="444")
    for name, arguments, keywords in [("encode", (rgb,), {"colorspace": "RGB"}),
                                      ("encode_yuv444", (y, u, v), {"subsampling": "420"}),
                                      ("encode_nv24", (y, np.stack([u, v], -1)), {})]:
        expected = getattr(tamsel, name)(*arguments, 90, **keywords)
        assert getattr(encoder, name)(*arguments, 90, **keywords) == expected
        assert bytes(getattr(encoder, name + "_view")(*arguments, 90, **keywords)) == expected
