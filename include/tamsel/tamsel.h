/* tamsel: raw frames in memory to baseline JPEG in memory, from C.
 *
 * The C interface of libtamsel_jpeg, for C99 programs and for other
 * languages' foreign-function interfaces. It is the C++ API of
 * tamsel/jpeg_encoder_helper.h and tamsel/frame.h under other names: an
 * opaque encoder (JpegEncoderHelper), a frame description (Frame) and the
 * encode options (EncodeOptions), field for field, and the same streams byte
 * for byte. Link with `pkg-config --libs tamsel-jpeg`.
 *
 *   tamsel_encoder* encoder = tamsel_encoder_new();
 *   tamsel_frame frame = tamsel_frame_i420(pixels, width, height);
 *   tamsel_options options = tamsel_default_options();
 *   const void* jpeg;
 *   size_t size;
 *   if (tamsel_encode(encoder, &frame, &options, &jpeg, &size) != TAMSEL_OK)
 *     fprintf(stderr, "%s\n", tamsel_last_error(encoder));
 *   tamsel_encoder_free(encoder);
 *
 * Threads: one encoder serves one call at a time; separate encoders share
 * nothing and may be used on separate threads at once.
 *
 * Failures are statuses, never a longjmp, a signal or an exit, and no C++
 * exception leaves any of these functions. Each failed encode logs one line
 * or more at priority 6 (to the encoder's log sink, else the platform's log
 * call) and keeps its message for tamsel_last_error(). */
#ifndef TAMSEL_TAMSEL_H_
#define TAMSEL_TAMSEL_H_

#include <stddef.h>

#if defined(__GNUC__)
#define TAMSEL_C_EXPORT __attribute__((visibility("default")))
#else
#define TAMSEL_C_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The result of an encode. */
typedef enum tamsel_status {
  TAMSEL_OK = 0,
  /* The frame or options cannot be encoded as described (a null plane, a
     size outside 1..65500, a row stride shorter than the row, a negative
     restart_rows or threads, a payload too large...), or a null encoder or
     frame was passed. */
  TAMSEL_BAD_DESCRIPTION = 1,
  /* libjpeg refused the encode; tamsel_last_error() gives its message. */
  TAMSEL_LIBJPEG_ERROR = 2,
  /* Memory ran out, the library's or libjpeg's; everything the call took
     has been released. */
  TAMSEL_OUT_OF_MEMORY = 3
} tamsel_status;

/* How a frame's samples are laid out (FrameFormat). */
typedef enum tamsel_frame_format {
  TAMSEL_FORMAT_GREY = 0,   /* y */
  TAMSEL_FORMAT_YUV420 = 1, /* y; cb, cr: ceil(w/2) x ceil(h/2) */
  TAMSEL_FORMAT_YUV422 = 2, /* y; cb, cr: ceil(w/2) x h */
  TAMSEL_FORMAT_YUV440 = 3, /* y; cb, cr: w x ceil(h/2) */
  TAMSEL_FORMAT_YUV444 = 4, /* y; cb, cr: w x h */
  TAMSEL_FORMAT_RGB = 5     /* r, g, b: w x h each, usually interleaved in one buffer */
} tamsel_frame_format;

/* Byte order of packed pixels for tamsel_frame_rgb() (PixelOrder); the X/A
   byte is skipped. */
typedef enum tamsel_pixel_order {
  TAMSEL_ORDER_RGB = 0,
  TAMSEL_ORDER_BGR = 1,
  TAMSEL_ORDER_RGBA = 2,
  TAMSEL_ORDER_BGRA = 3,
  TAMSEL_ORDER_ARGB = 4,
  TAMSEL_ORDER_ABGR = 5
} tamsel_pixel_order;

/* The sampling of the JPEG written (Subsampling). */
typedef enum tamsel_subsampling {
  TAMSEL_SUBSAMPLING_FRAME = 0, /* the frame's own; RGB -> 4:2:0 */
  TAMSEL_SUBSAMPLING_444 = 1,
  TAMSEL_SUBSAMPLING_422 = 2,
  TAMSEL_SUBSAMPLING_440 = 3,
  TAMSEL_SUBSAMPLING_420 = 4,
  TAMSEL_SUBSAMPLING_GREY = 5 /* luma only, one component */
} tamsel_subsampling;

/* The range of a frame's samples (SampleRange). */
typedef enum tamsel_sample_range {
  TAMSEL_RANGE_FULL = 0,   /* JPEG's own: every value is used as it is */
  TAMSEL_RANGE_LIMITED = 1 /* studio range (Y 16-235, C 16-240), converted to full range */
} tamsel_sample_range;

/* One plane of 8-bit samples (Plane). */
typedef struct tamsel_plane {
  const void* data;     /* first sample of the top row */
  ptrdiff_t row_stride; /* bytes from one row to the next; negative: bottom-up; 0: packed */
  int pixel_stride;     /* bytes from one sample to the next in a row; at least 1 */
} tamsel_plane;

/* A frame in the caller's memory (Frame). It points at the caller's planes
   and owns nothing; only the described samples are read, never written, and
   they must stay valid for the encode call. A frame written by hand sets
   every member it uses: a plane's pixel_stride is 1 for plain rows, and a
   zeroed one is refused. The enumerations' members are plain ints, of a
   fixed size for other languages, and values outside them are refused. */
typedef struct tamsel_frame {
  int format;             /* a tamsel_frame_format */
  int width, height;      /* 1 to 65500 pixels */
  tamsel_plane y, cb, cr; /* YUV and grey formats */
  int range;              /* a tamsel_sample_range; RGB frames are always full range */
  tamsel_plane r, g, b;   /* the components of an RGB frame (y, cb, cr are then ignored) */
} tamsel_frame;

/* How to encode a frame (EncodeOptions); tamsel_default_options() gives the
   defaults. Flags are 0 (false) or any other value (true). */
typedef struct tamsel_options {
  int quality;             /* libjpeg's 0..100 scale (clamped by libjpeg); default 95 */
  int accurate_dct;        /* the accurate integer DCT (0: the fast one); default 1 */
  int optimize_huffman;    /* Huffman tables optimised for the frame, always on one thread; 0 */
  int restart_rows;        /* a restart marker every N MCU rows; 0: none */
  const void* icc_profile; /* a bare ICC profile, written as ICC_PROFILE APP2 chunks */
  size_t icc_profile_size; /* at most 255 chunks of 65519 bytes */
  const void* exif;        /* EXIF payload, with or without its leading "Exif\0\0" */
  size_t exif_size;        /* it must fit one APP1 segment with that prefix */
  const void* app2;        /* a payload written unchanged as one APP2 segment */
  size_t app2_size;        /* after the ICC chunks, at most 65533 bytes */
  /* 1: on the calling thread; N > 1: up to N threads; 0: one per core. Any
     value but 1 puts a restart marker every restart_rows MCU rows (every row
     when 0), with the same stream whatever the count. Negative: refused. */
  int threads;
  int subsampling; /* a tamsel_subsampling: the frame's own, or a coarser one */
} tamsel_options;

/* The encoder: owns its stream, its scratch memory and, once an encode asks
   for threads, its worker threads. */
typedef struct tamsel_encoder tamsel_encoder;

/* A new encoder, holding no stream; null when memory ran out. Free it with
   tamsel_encoder_free(). */
TAMSEL_C_EXPORT tamsel_encoder* tamsel_encoder_new(void);

/* Ends the encoder: joins its workers and releases its stream, which ends
   every pointer tamsel_encode() gave. Null is ignored. */
TAMSEL_C_EXPORT void tamsel_encoder_free(tamsel_encoder* encoder);

/* Encodes `frame` with `options` (null: the defaults) into the encoder's
   stream, replacing the previous one. The stream is the one the C++ call
   compressFrame() writes for the same description, byte for byte.
   On TAMSEL_OK, *stream and *size (either may be null) give the JPEG, owned
   by the encoder and valid until its next encode or its end. On any other
   status they give null and 0, the encoder holds no stream, the message is
   in tamsel_last_error(), and the encoder stays usable. */
TAMSEL_C_EXPORT tamsel_status tamsel_encode(tamsel_encoder* encoder, const tamsel_frame* frame,
                                            const tamsel_options* options, const void** stream,
                                            size_t* size);

/* The message of the encoder's last failure: "" after a success, before the
   first encode, and for a null encoder. Owned by the encoder, valid until
   its next encode or its end. */
TAMSEL_C_EXPORT const char* tamsel_last_error(const tamsel_encoder* encoder);

/* Receives an encoder's log lines: priority (4 info, 6 error) and the line,
   without a trailing newline. Called on the thread that called
   tamsel_encode(), never concurrently for one encoder; it must return
   normally (no longjmp). */
typedef void (*tamsel_log_sink)(void* context, int priority, const char* line);

/* Sends the encoder's lines from its next one on to `sink` with `context`
   (not owned; both must stay valid while set); a null sink restores the
   platform's log call, __brennic_log_print. Call it between encodes. */
TAMSEL_C_EXPORT void tamsel_set_log_sink(tamsel_encoder* encoder, tamsel_log_sink sink,
                                         void* context);

/* The default options: quality 95, the accurate DCT, standard Huffman
   tables, no restart markers, no metadata, one thread, the frame's own
   sampling. */
TAMSEL_C_EXPORT tamsel_options tamsel_default_options(void);

/* The common layouts as frame descriptions, as Frame's factories give them.
   A layout they cannot describe (a null buffer, a size below 1, a row
   stride shorter than the packed row, an unknown pixel order) leaves the
   planes null, which tamsel_encode() refuses as TAMSEL_BAD_DESCRIPTION.
   A row_stride of 0 means packed rows. */

/* One grey plane. */
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_grey(const void* data, int width, int height,
                                               ptrdiff_t row_stride);
/* Y, then U, then V in one buffer, tightly packed, chroma rounded up
   (ffmpeg's yuv420p); yv12 has V before U. */
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_i420(const void* data, int width, int height);
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_yv12(const void* data, int width, int height);
/* A Y plane and one plane of interleaved chroma pairs, U first (nv12) or V
   first (nv21). */
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_nv12(const void* y, ptrdiff_t y_stride, const void* uv,
                                               ptrdiff_t uv_stride, int width, int height);
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_nv21(const void* y, ptrdiff_t y_stride, const void* vu,
                                               ptrdiff_t vu_stride, int width, int height);
/* ffmpeg's yuv422p (chroma ceil(width/2) x height) and yuv444p, planes back to back. */
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_i422(const void* data, int width, int height);
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_i444(const void* data, int width, int height);
/* Semi-planar 4:2:2 and 4:4:4, U first: chroma rows of 2 * ceil(width/2) or
   2 * width bytes. */
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_nv16(const void* y, ptrdiff_t y_stride, const void* uv,
                                               ptrdiff_t uv_stride, int width, int height);
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_nv24(const void* y, ptrdiff_t y_stride, const void* uv,
                                               ptrdiff_t uv_stride, int width, int height);
/* Packed 4:2:2, two pixels in four bytes: Y0 U Y1 V (yuyv), U Y0 V Y1
   (uyvy), Y0 V Y1 U (yvyu); packed rows are 4 * ceil(width/2) bytes. */
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_yuyv(const void* data, int width, int height,
                                               ptrdiff_t row_stride);
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_uyvy(const void* data, int width, int height,
                                               ptrdiff_t row_stride);
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_yvyu(const void* data, int width, int height,
                                               ptrdiff_t row_stride);
/* Packed pixels of 3 or 4 bytes in `order`, a tamsel_pixel_order. */
TAMSEL_C_EXPORT tamsel_frame tamsel_frame_rgb(const void* data, int width, int height,
                                              ptrdiff_t row_stride, int order);

#ifdef __cplusplus
}
#endif

#endif /* TAMSEL_TAMSEL_H_ */
