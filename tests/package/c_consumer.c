/* Encodes every sample case through an installed tamsel's C interface, in
   plain C99, and writes what came out into DIRECTORY: NAME.jpg, or
   NAME.failed with the error's text, and NAME.log with the lines its log
   sink received. cpp_reference writes the same files through the C++ call,
   for run.sh to compare. Exit 0 when every C-side check held. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tamsel/tamsel.h>

#include "sample_cases.h"

/* Runs the sample cases one after another through a single encoder, all reading the same pixel
   buffer. frame_of() lays a case's planes over that buffer, options_of() adds the settings and
   metadata, and tamsel_encode() gives a stream or an error, which write_result() stores. While a
   case is encoded, record_line() gathers its log lines in a log_record. Failed checks are counted
   rather than ending the run, and after the misuse calls main() turns the count into the exit
   status. */
struct log_record {
  char text[8192];
  size_t length;
};

static void record_line(void* context, int priority, const char* line) {
  struct log_record* record = (struct log_record*)context;
  const int written = snprintf(record->text + record->length, sizeof record->text - record->length,
                               "%d %s\n", priority, line);
  if (written > 0) record->length += (size_t)written;
  /* snprintf() returns the length it wanted to write, so a cut line can carry length past the end:
     8190 plus a 10-character line gives 8200, set back to 8191. That keeps the size passed to the
     next call at 1 or more, where the subtraction would otherwise wrap round. */
  if (record->length >= sizeof record->text) record->length = sizeof record->text - 1;
}

static tamsel_plane plane(const void* data, ptrdiff_t row_stride, int pixel_stride) {
  tamsel_plane made;
  made.data = data;
  made.row_stride = row_stride;
  made.pixel_stride = pixel_stride;
  return made;
}

static tamsel_frame frame_of(const struct sample_case* c, const unsigned char* pixels) {
  const int w = c->width, h = c->height;
  /* A stride of 0 stands for packed rows, so the width takes its place in finding the chroma
     plane. The constructors below still receive the 0 itself. */
  const ptrdiff_t packed = c->stride != 0 ? c->stride : w;
  const unsigned char* chroma = pixels + packed * h;
  tamsel_frame frame;
  /* The two layouts built by hand below set only the format, size and planes; the zeroing gives
     the other fields a defined value. */
  memset(&frame, 0, sizeof frame);
  switch (c->layout) {
    case LAYOUT_GREY:
      frame = tamsel_frame_grey(pixels, w, h, c->stride);
      break;
    case LAYOUT_I420:
      frame = tamsel_frame_i420(pixels, w, h);
      break;
    case LAYOUT_YV12:
      frame = tamsel_frame_yv12(pixels, w, h);
      break;
    case LAYOUT_NV12:
      frame = tamsel_frame_nv12(pixels, c->stride, chroma, c->stride, w, h);
      break;
    case LAYOUT_NV21:
      frame = tamsel_frame_nv21(pixels, c->stride, chroma, c->stride, w, h);
      break;
    case LAYOUT_I422:
      frame = tamsel_frame_i422(pixels, w, h);
      break;
    case LAYOUT_I444:
      frame = tamsel_frame_i444(pixels, w, h);
      break;
    case LAYOUT_NV16:
      frame = tamsel_frame_nv16(pixels, c->stride, chroma, c->stride, w, h);
      break;
    case LAYOUT_NV24:
      frame = tamsel_frame_nv24(pixels, c->stride, chroma, c->stride, w, h);
      break;
    case LAYOUT_YUYV:
      frame = tamsel_frame_yuyv(pixels, w, h, c->stride);
      break;
    case LAYOUT_UYVY:
      frame = tamsel_frame_uyvy(pixels, w, h, c->stride);
      break;
    case LAYOUT_YVYU:
      frame = tamsel_frame_yvyu(pixels, w, h, c->stride);
      break;
    case LAYOUT_RGB:
      frame = tamsel_frame_rgb(pixels, w, h, c->stride, c->order);
      break;
    case LAYOUT_BOTTOM_UP_420: {
      /* Bytes in one row of interleaved chroma, with the width rounded up to whole pairs: a width
         of 5 gives 2 * 3 = 6. */
      const ptrdiff_t pairs = 2 * ((w + 1) / 2);
      /* Start of the last chroma row. For a 5x5 frame there are 3 such rows after 25 luma bytes,
         so it lies at 25 + 6 * 2 = 37. */
      const unsigned char* lastPairs = pixels + w * h + pairs * ((h + 1) / 2 - 1);
      frame.format = TAMSEL_FORMAT_YUV420;
      frame.width = w;
      frame.height = h;
      /* The plane starts at the last row in memory, and the negative stride steps back towards the
         first. */
      frame.y = plane(pixels + w * (h - 1), -w, 1);
      frame.cb = plane(lastPairs, -pairs, 2);
      /* Cb and Cr share their rows one byte apart; the pixel stride of 2 steps over the other
         one's samples. */
      frame.cr = plane(lastPairs + 1, -pairs, 2);
      break;
    }
    case LAYOUT_PLANES_440:
      frame.format = TAMSEL_FORMAT_YUV440;
      frame.width = w;
      frame.height = h;
      frame.y = plane(pixels, w, 1);
      frame.cb = plane(pixels + w * h, w, 1);
      /* Chroma here has full width and half the height, rounded up, so for a height of 5 the Cr
         plane starts 3 rows after Cb. */
      frame.cr = plane(pixels + w * h + w * ((h + 1) / 2), w, 1);
      break;
  }
  /* Set after the switch, because the constructors' results replace the whole frame. */
  frame.range = c->limited_range ? TAMSEL_RANGE_LIMITED : TAMSEL_RANGE_FULL;
  return frame;
}

/* The options only point at the metadata buffers, so the caller has to keep those alive until the
   encode returns. Without metadata, the defaults for these fields stay. */
static tamsel_options options_of(const struct sample_case* c, const unsigned char* exif,
                                 const unsigned char* icc, const unsigned char* app2) {
  tamsel_options options = tamsel_default_options();
  options.quality = c->quality;
  options.accurate_dct = c->accurate_dct;
  options.optimize_huffman = c->optimize_huffman;
  options.restart_rows = c->restart_rows;
  options.threads = c->threads;
  options.subsampling = c->subsampling;
  if (c->metadata) {
    options.exif = exif;
    options.exif_size = kExifBytes;
    options.icc_profile = icc;
    options.icc_profile_size = kIccBytes;
    options.app2 = app2;
    options.app2_size = kApp2Bytes;
  }
  return options;
}

/* The calls a C caller can get wrong end in a status, not a crash. */
static int misuse_fails_cleanly(tamsel_encoder* encoder) {
  const tamsel_frame frame = tamsel_frame_grey(NULL, 16, 16, 0);
  /* stream starts non-null, holding its own address, and size starts at 1, so a call that left the
     outputs untouched would fail the check below. */
  const void* stream = &stream;
  size_t size = 1;
  /* The steps are chained with &&, so after a first failure the later calls are skipped. Those
     that pass null for the outputs also check that a caller may leave them out. */
  int fine = tamsel_encode(NULL, &frame, NULL, &stream, &size) == TAMSEL_BAD_DESCRIPTION &&
             stream == NULL && size == 0;
  fine = fine && tamsel_encode(encoder, NULL, NULL, NULL, NULL) == TAMSEL_BAD_DESCRIPTION &&
         strcmp(tamsel_last_error(encoder), "Invalid call: the frame is null.") == 0;
  fine = fine && tamsel_encode(encoder, &frame, NULL, NULL, NULL) == TAMSEL_BAD_DESCRIPTION &&
         strcmp(tamsel_last_error(encoder), "Invalid frame: the Y plane is null.") == 0;
  fine = fine && strcmp(tamsel_last_error(NULL), "") == 0;
  tamsel_encoder_free(NULL);
  return fine;
}

int main(int argc, char** argv) {
  unsigned char* pixels = sample_buffer(kSampleBytes, 1);
  unsigned char* exif = sample_buffer(kExifBytes, 2);
  unsigned char* icc = sample_buffer(kIccBytes, 3);
  unsigned char* app2 = sample_buffer(kApp2Bytes, 4);
  tamsel_encoder* encoder = tamsel_encoder_new();
  int failures = 0;
  int i;
  if (argc != 2 || pixels == NULL || exif == NULL || icc == NULL || app2 == NULL ||
      encoder == NULL) {
    fprintf(stderr, "usage: c_consumer DIRECTORY\n");
    return 2;
  }
  for (i = 0; i < kSampleCaseCount; ++i) {
    const struct sample_case* c = &kSampleCases[i];
    const tamsel_frame frame = frame_of(c, pixels);
    const tamsel_options options = options_of(c, exif, icc, app2);
    struct log_record log;
    const void* stream;
    size_t size;
    tamsel_status status;
    /* record_line() appends at length, so both fields are reset for each case; a case that logs
       nothing then gives an empty log. */
    log.length = 0;
    log.text[0] = '\0';
    tamsel_set_log_sink(encoder, record_line, &log);
    status = tamsel_encode(encoder, &frame, &options, &stream, &size);
    /* log lives only for this pass of the loop, so the sink is taken off before its storage ends. */
    tamsel_set_log_sink(encoder, NULL, NULL);
    if (status == TAMSEL_OK) {
      failures += write_result(argv[1], c->name, ".jpg", stream, size);
    } else {
      const char* message = tamsel_last_error(encoder);
      failures += write_result(argv[1], c->name, ".failed", message, strlen(message));
      /* Neither variable is set before the call, so this relies on tamsel_encode() clearing both
         outputs when it fails. */
      if (stream != NULL || size != 0) {
        fprintf(stderr, "%s: a failed encode gave a stream\n", c->name);
        ++failures;
      }
      /* Only cases marked as refused must fail with this status; other failing cases may end in a
         different one. */
      if (c->refused && status != TAMSEL_BAD_DESCRIPTION) {
        fprintf(stderr, "%s: status %d, not a bad description\n", c->name, (int)status);
        ++failures;
      }
    }
    failures += write_result(argv[1], c->name, ".log", log.text, log.length);
  }
  if (!misuse_fails_cleanly(encoder)) {
    fprintf(stderr, "a misuse did not fail cleanly\n");
    ++failures;
  }
  tamsel_encoder_free(encoder);
  free(pixels);
  free(exif);
  free(icc);
  free(app2);
  return failures == 0 ? 0 : 1;
}
