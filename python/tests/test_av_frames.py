"""PyAV frames, decoded from short clips made here with PyAV, encode in place."""
import av
import av.logging
import numpy as np
import pytest

import tamsel
from conftest import chroma_size, decode

# name: (codec, container, pixel format, width, height)
CLIPS = {
    "yuv420p mpeg4": ("mpeg4", "mp4", "yuv420p", 64, 48),
    "yuv420p raw odd": ("rawvideo", "nut", "yuv420p", 33, 17),
    "yuvj420p mjpeg": ("mjpeg", "avi", "yuvj420p", 48, 32),
    "nv12 raw odd": ("rawvideo", "nut", "nv12", 33, 17),
    "nv21 raw": ("rawvideo", "nut", "nv21", 40, 24),
    "gray ffv1 odd": ("ffv1", "nut", "gray", 35, 19),
}
FRAMES = 3
av.logging.set_level(av.logging.ERROR)


def picture(height, width, index):
    """Smooth colour ramps spanning the whole range, moving from frame to frame."""
    rows, cols = np.mgrid[0:height, 0:width]
    red = cols * 255 // max(width - 1, 1)
    green = rows * 255 // max(height - 1, 1)
    blue = np.clip((red + green) // 2 + 20 * index, 0, 255)
    return np.stack([red, green, blue], axis=-1).astype(np.uint8)


def decoded_frames(tmp_path, name):
    codec, container, pix_fmt, width, height = CLIPS[name]
    path = str(tmp_path / ("clip." + container))
    with av.open(path, "w") as output:
        stream = output.add_stream(codec, rate=10)
        stream.width, stream.height, stream.pix_fmt = width, height, pix_fmt
        for index in range(FRAMES):
            frame = av.VideoFrame.from_ndarray(picture(height, width, index), format="rgb24")
            output.mux(stream.encode(frame))
        output.mux(stream.encode())
    with av.open(path) as clip:
        frames = list(clip.decode(video=0))
    assert len(frames) == FRAMES and {f.format.name for f in frames} == {pix_fmt}
    return frames


def plane_array(frame, index, rows, row_bytes):
    """The plane's samples as a view of its buffer, at its line size."""
    plane = frame.planes[index]
    return np.frombuffer(plane, np.uint8).reshape(-1, plane.line_size)[:rows, :row_bytes]


def planes_stream(frame):
    """The same samples through the array functions, with the format's range."""
    width, height = frame.width, frame.height
    ch, cw = chroma_size(height, width)
    y = plane_array(frame, 0, height, width)
    name = frame.format.name
    if name == "gray":
        return tamsel.encode_gray(y, range="full")
    if name in ("yuv420p", "yuvj420p"):
        u, v = plane_array(frame, 1, ch, cw), plane_array(frame, 2, ch, cw)
        return tamsel.encode_yuv420(y, u, v, range="full" if name == "yuvj420p" else "limited")
    pairs = plane_array(frame, 1, ch, 2 * cw)
    encode = tamsel.encode_nv12 if name == "nv12" else tamsel.encode_nv21
    return encode(y, pairs, range="limited")


@pytest.mark.parametrize("name", CLIPS)
def test_av_frames_encode_as_their_planes(tmp_path, name):
    encoder = tamsel.Encoder()
    for frame in decoded_frames(tmp_path, name):
        stream = tamsel.encode_av_frame(frame)
        assert stream == planes_stream(frame)
        assert bytes(encoder.encode_av_frame_view(frame)) == stream
        # The range read from the format gives the colours PyAV itself shows.
        if frame.format.name == "gray":
            shown = frame.to_ndarray()
        else:
            shown = frame.to_ndarray(format="rgb24")
        error = np.abs(decode(stream).astype(int) - shown.astype(int)).mean()
        # (about 0.2 to 3.3 with the right range, 7.7 to 9.3 with the wrong one)
        assert error < 5, error


def test_range_keyword_overrides_the_format(tmp_path):
    frame = decoded_frames(tmp_path, "nv12 raw odd")[0]
    assert tamsel.encode_av_frame(frame, range="full") != tamsel.encode_av_frame(frame)
    assert tamsel.encode_av_frame(frame, 70, range="full") == tamsel.encode_nv12(
        plane_array(frame, 0, 17, 33), plane_array(frame, 1, 9, 34), 70)


# PyAV format: (the reference's format for the same bytes, the format's range)
AV_FORMATS = {
    "yuv422p": ("i422", "limited"), "yuvj422p": ("i422", "full"),
    "yuv440p": ("i440", "limited"), "yuvj440p": ("i440", "full"),
    "yuv444p": ("i444", "limited"), "yuvj444p": ("i444", "full"),
    "nv16": ("nv16", "limited"), "nv24": ("nv24", "limited"),
    "yuyv422": ("yuyv", "limited"), "uyvy422": ("uyvy", "limited"),
    "rgb24": ("rgb", "full"), "bgr24": ("bgr", "full"), "rgba": ("rgba", "full"),
    "bgra": ("bgra", "full"), "argb": ("argb", "full"), "abgr": ("abgr", "full"),
    "rgb0": ("rgba", "full"), "bgr0": ("bgra", "full"), "gray": ("gray", "full"),
}
PIXEL_BYTES = {"rgb": 3, "bgr": 3, "rgba": 4, "bgra": 4, "argb": 4, "abgr": 4}


def row_bytes(reference_format, index, plane, width):
    """The bytes of a row of the plane that the format describes."""
    if reference_format in ("yuyv", "uyvy"):
        return 4 * ((width + 1) // 2)
    if reference_format in PIXEL_BYTES:
        return PIXEL_BYTES[reference_format] * width
    return plane.width * (2 if reference_format.startswith("nv") and index == 1 else 1)


def filled_frame(format, width, height, seed=3):
    """A frame made here (nv16 cannot be converted to), every byte of its planes random,
    and its planes' described bytes."""
    frame = av.VideoFrame(width, height, format)
    rng = np.random.default_rng(seed)
    described = []
    for index, plane in enumerate(frame.planes):
        buffer = np.frombuffer(plane, np.uint8)
        buffer[...] = rng.integers(0, 256, size=buffer.size, dtype=np.uint8)
        rows = buffer.reshape(-1, plane.line_size)[:plane.height]
        described.append(rows[:, :row_bytes(AV_FORMATS[format][0], index, plane, width)])
    return frame, described


@pytest.mark.parametrize("size", [(33, 17), (64, 48), (1, 1)], ids=["33x17", "64x48", "1x1"])
@pytest.mark.parametrize("format", AV_FORMATS)
def test_av_formats_equal_library(reference, format, size):
    frame, planes = filled_frame(format, *size)
    assert frame.planes[0].line_size > planes[0].shape[1] or size == (64, 48)
    reference_format, range = AV_FORMATS[format]
    for subsampling in ("frame", "gray"):
        assert tamsel.encode_av_frame(frame, subsampling=subsampling) == reference(
            reference_format, planes, size[::-1], range=range, subsampling=subsampling)


@pytest.mark.parametrize("format", ["yuv422p", "yuvj444p", "yuv440p", "yuyv422", "uyvy422",
                                    "bgr24", "bgra", "argb", "rgb0"])
def test_av_formats_show_their_colours(format):
    # The format's range and channel order give the colours PyAV itself shows,
    # at the frame's sampling and at 4:2:0 (RGB: 4:4:4).
    picture_frame = av.VideoFrame.from_ndarray(picture(40, 56, 1), format="rgb24")
    frame = picture_frame.reformat(format=format)
    shown = frame.to_ndarray(format="rgb24").astype(int)
    other = "444" if AV_FORMATS[format][0] in PIXEL_BYTES else "420"
    for subsampling in ("frame", other):
        stream = tamsel.encode_av_frame(frame, subsampling=subsampling)
        error = np.abs(decode(stream).astype(int) - shown).mean()
        assert error < 3, (subsampling, error)
