"""Raw frames to baseline JPEG: numpy images and planes and PyAV VideoFrames, read in place."""
from typing import Any, Literal, Optional, SupportsIndex, TypedDict, Union

from typing_extensions import TypeAlias, Unpack

__version__: str

# A uint8 array of the shape the call names, of any strides, read in place
# through the buffer protocol (numpy.ndarray, memoryview, ...).
_Samples: TypeAlias = Any
# Contiguous bytes: bytes, bytearray, a contiguous memoryview.
_Payload: TypeAlias = Union[bytes, bytearray, memoryview]
_Subsampling: TypeAlias = Literal["frame", "444", "422", "440", "420", "gray"]
_Colorspace: TypeAlias = Literal["RGB", "BGR", "RGBA", "BGRA", "ARGB", "ABGR", "RGBX", "BGRX",
                                 "XRGB", "XBGR", "GRAY"]

class _Options(TypedDict, total=False):
    accurate_dct: bool  # the accurate integer DCT (False: the fast one); default True
    optimize: bool  # Huffman tables optimised for this frame; default False
    restart_rows: SupportsIndex  # a restart marker every N MCU rows, 0 for none
    icc_profile: Optional[_Payload]  # written as ICC_PROFILE APP2 chunks
    exif: Optional[_Payload]  # with or without its "Exif\0\0"
    threads: SupportsIndex  # 1: the calling thread; N: up to N threads; 0: one per core
    subsampling: _Subsampling  # the JPEG's sampling; "frame": the frame's own (RGB: 4:2:0)
    range: Optional[Literal["full", "limited"]]  # arrays: "full"; PyAV frames: the format's

class Error(Exception):
    """A frame or option the library refused; the message is the library's."""

def encode(image: _Samples, quality: SupportsIndex = 95, *, colorspace: _Colorspace = "RGB",
           **options: Unpack[_Options]) -> bytes:
    """(h, w, 3) or (h, w, 4) pixels in colorspace's order, or an (h, w) / (h, w, 1) grey image."""
def encode_gray(plane: _Samples, quality: SupportsIndex = 95,
                **options: Unpack[_Options]) -> bytes:
    """One grey plane of (h, w)."""
def encode_yuv420(y: _Samples, u: _Samples, v: _Samples, quality: SupportsIndex = 95,
                  **options: Unpack[_Options]) -> bytes:
    """y (h, w); u, v (ceil(h/2), ceil(w/2))."""
def encode_yuv422(y: _Samples, u: _Samples, v: _Samples, quality: SupportsIndex = 95,
                  **options: Unpack[_Options]) -> bytes:
    """y (h, w); u, v (h, ceil(w/2))."""
def encode_yuv440(y: _Samples, u: _Samples, v: _Samples, quality: SupportsIndex = 95,
                  **options: Unpack[_Options]) -> bytes:
    """y (h, w); u, v (ceil(h/2), w)."""
def encode_yuv444(y: _Samples, u: _Samples, v: _Samples, quality: SupportsIndex = 95,
                  **options: Unpack[_Options]) -> bytes:
    """y, u, v (h, w)."""
def encode_nv12(y: _Samples, uv: _Samples, quality: SupportsIndex = 95,
                **options: Unpack[_Options]) -> bytes:
    """uv: (ceil(h/2), ceil(w/2), 2) or (ceil(h/2), 2*ceil(w/2)) pairs, U first."""
def encode_nv21(y: _Samples, vu: _Samples, quality: SupportsIndex = 95,
                **options: Unpack[_Options]) -> bytes:
    """As encode_nv12, V first."""
def encode_nv16(y: _Samples, uv: _Samples, quality: SupportsIndex = 95,
                **options: Unpack[_Options]) -> bytes:
    """uv: (h, ceil(w/2), 2) or (h, 2*ceil(w/2)) pairs, U first."""
def encode_nv24(y: _Samples, uv: _Samples, quality: SupportsIndex = 95,
                **options: Unpack[_Options]) -> bytes:
    """uv: (h, w, 2) or (h, 2*w) pairs, U first."""
def encode_yuyv(image: _Samples, quality: SupportsIndex = 95, *,
                width: Optional[SupportsIndex] = None, **options: Unpack[_Options]) -> bytes:
    """Packed Y0 U Y1 V rows, (h, w, 2) or (h, 2*w), w even; width w - 1 for an odd width."""
def encode_uyvy(image: _Samples, quality: SupportsIndex = 95, *,
                width: Optional[SupportsIndex] = None, **options: Unpack[_Options]) -> bytes:
    """As encode_yuyv, U Y0 V Y1."""
def encode_av_frame(frame: Any, quality: SupportsIndex = 95,
                    **options: Unpack[_Options]) -> bytes:
    """An av.VideoFrame, read from its planes."""

class Encoder:
    """Encodes frame after frame, reusing its buffers. Each encode_* method takes what the
    module's function of that name takes; each encode_*_view returns a read-only memoryview
    onto the encoder's own stream, valid for as long as the view lives."""

    def __init__(self) -> None: ...
    def encode(self, image: _Samples, quality: SupportsIndex = 95, *,
               colorspace: _Colorspace = "RGB", **options: Unpack[_Options]) -> bytes: ...
    def encode_view(self, image: _Samples, quality: SupportsIndex = 95, *,
                    colorspace: _Colorspace = "RGB",
                    **options: Unpack[_Options]) -> memoryview: ...
    def encode_gray(self, plane: _Samples, quality: SupportsIndex = 95,
                    **options: Unpack[_Options]) -> bytes: ...
    def encode_gray_view(self, plane: _Samples, quality: SupportsIndex = 95,
                         **options: Unpack[_Options]) -> memoryview: ...
    def encode_yuv420(self, y: _Samples, u: _Samples, v: _Samples, quality: SupportsIndex = 95,
                      **options: Unpack[_Options]) -> bytes: ...
    def encode_yuv420_view(self, y: _Samples, u: _Samples, v: _Samples,
                           quality: SupportsIndex = 95,
                           **options: Unpack[_Options]) -> memoryview: ...
    def encode_yuv422(self, y: _Samples, u: _Samples, v: _Samples, quality: SupportsIndex = 95,
                      **options: Unpack[_Options]) -> bytes: ...
    def encode_yuv422_view(self, y: _Samples, u: _Samples, v: _Samples,
                           quality: SupportsIndex = 95,
                           **options: Unpack[_Options]) -> memoryview: ...
    def encode_yuv440(self, y: _Samples, u: _Samples, v: _Samples, quality: SupportsIndex = 95,
                      **options: Unpack[_Options]) -> bytes: ...
    def encode_yuv440_view(self, y: _Samples, u: _Samples, v: _Samples,
                           quality: SupportsIndex = 95,
                           **options: Unpack[_Options]) -> memoryview: ...
    def encode_yuv444(self, y: _Samples, u: _Samples, v: _Samples, quality: SupportsIndex = 95,
                      **options: Unpack[_Options]) -> bytes: ...
    def encode_yuv444_view(self, y: _Samples, u: _Samples, v: _Samples,
                           quality: SupportsIndex = 95,
                           **options: Unpack[_Options]) -> memoryview: ...
    def encode_nv12(self, y: _Samples, uv: _Samples, quality: SupportsIndex = 95,
                    **options: Unpack[_Options]) -> bytes: ...
    def encode_nv12_view(self, y: _Samples, uv: _Samples, quality: SupportsIndex = 95,
                         **options: Unpack[_Options]) -> memoryview: ...
    def encode_nv21(self, y: _Samples, vu: _Samples, quality: SupportsIndex = 95,
                    **options: Unpack[_Options]) -> bytes: ...
    def encode_nv21_view(self, y: _Samples, vu: _Samples, quality: SupportsIndex = 95,
                         **options: Unpack[_Options]) -> memoryview: ...
    def encode_nv16(self, y: _Samples, uv: _Samples, quality: SupportsIndex = 95,
                    **options: Unpack[_Options]) -> bytes: ...
    def encode_nv16_view(self, y: _Samples, uv: _Samples, quality: SupportsIndex = 95,
                         **options: Unpack[_Options]) -> memoryview: ...
    def encode_nv24(self, y: _Samples, uv: _Samples, quality: SupportsIndex = 95,
                    **options: Unpack[_Options]) -> bytes: ...
    def encode_nv24_view(self, y: _Samples, uv: _Samples, quality: SupportsIndex = 95,
                         **options: Unpack[_Options]) -> memoryview: ...
    def encode_yuyv(self, image: _Samples, quality: SupportsIndex = 95, *,
                    width: Optional[SupportsIndex] = None,
                    **options: Unpack[_Options]) -> bytes: ...
    def encode_yuyv_view(self, image: _Samples, quality: SupportsIndex = 95, *,
                         width: Optional[SupportsIndex] = None,
                         **options: Unpack[_Options]) -> memoryview: ...
    def encode_uyvy(self, image: _Samples, quality: SupportsIndex = 95, *,
                    width: Optional[SupportsIndex] = None,
                    **options: Unpack[_Options]) -> bytes: ...
    def encode_uyvy_view(self, image: _Samples, quality: SupportsIndex = 95, *,
                         width: Optional[SupportsIndex] = None,
                         **options: Unpack[_Options]) -> memoryview: ...
    def encode_av_frame(self, frame: Any, quality: SupportsIndex = 95,
                        **options: Unpack[_Options]) -> bytes: ...
    def encode_av_frame_view(self, frame: Any, quality: SupportsIndex = 95,
                             **options: Unpack[_Options]) -> memoryview: ...
