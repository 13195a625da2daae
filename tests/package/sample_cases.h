/* The frames that c_consumer.c encodes through the C interface and
   cpp_reference.cpp through the C++ one: every layout the library describes,
   odd sizes, strides and options. Plain C99 that C++ compiles too. */
#ifndef TAMSEL_TESTS_PACKAGE_SAMPLE_CASES_H_
#define TAMSEL_TESTS_PACKAGE_SAMPLE_CASES_H_

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

enum sample_layout {
  LAYOUT_GREY,
  LAYOUT_I420,
  LAYOUT_YV12,
  LAYOUT_NV12,
  LAYOUT_NV21,
  LAYOUT_I422,
  LAYOUT_I444,
  LAYOUT_NV16,
  LAYOUT_NV24,
  LAYOUT_YUYV,
  LAYOUT_UYVY,
  LAYOUT_YVYU,
  LAYOUT_RGB,
  /* Described plane by plane: 4:2:0 bottom-up with interleaved chroma, and 4:4:0. */
  LAYOUT_BOTTOM_UP_420,
  LAYOUT_PLANES_440
};

/* The option values are the C interface's enumerators, which the C++ ones
   mirror. */
struct sample_case {
  const char* name;
  int layout;
  int width, height;
  ptrdiff_t stride; /* for the layouts whose factory takes one (0: packed) */
  int order;        /* the pixel order of LAYOUT_RGB */
  int limited_range;
  int quality, accurate_dct, optimize_huffman, restart_rows, threads, subsampling;
  int metadata; /* EXIF, an ICC profile of two chunks and a raw APP2 */
  int refused;  /* a description the library refuses */
};

static const struct sample_case kSampleCases[] = {
    {"grey-odd", LAYOUT_GREY, 37, 29, 0, 0, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"grey-strided-limited", LAYOUT_GREY, 33, 17, 40, 0, 1, 80, 0, 1, 0, 1, 0, 0, 0},
    {"i420-odd", LAYOUT_I420, 37, 29, 0, 0, 0, 95, 1, 0, 2, 1, 0, 1, 0},
    {"i420-threads", LAYOUT_I420, 640, 480, 0, 0, 0, 90, 1, 0, 0, 0, 0, 0, 0},
    {"yv12", LAYOUT_YV12, 36, 20, 0, 0, 0, 75, 0, 0, 0, 1, 0, 0, 0},
    {"nv12-padded", LAYOUT_NV12, 35, 21, 48, 0, 1, 95, 1, 0, 0, 1, 0, 0, 0},
    {"nv21", LAYOUT_NV21, 32, 16, 0, 0, 0, 95, 1, 1, 0, 1, 0, 0, 0},
    {"bottom-up-420", LAYOUT_BOTTOM_UP_420, 31, 23, 0, 0, 0, 85, 1, 0, 1, 1, 0, 0, 0},
    {"i422", LAYOUT_I422, 37, 29, 0, 0, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"i422-as-420", LAYOUT_I422, 37, 29, 0, 0, 0, 95, 1, 0, 0, 1, 4, 0, 0},
    {"i444", LAYOUT_I444, 37, 29, 0, 0, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"nv16", LAYOUT_NV16, 37, 29, 0, 0, 1, 95, 1, 0, 0, 1, 0, 0, 0},
    {"nv24", LAYOUT_NV24, 37, 29, 80, 0, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"planes-440", LAYOUT_PLANES_440, 37, 29, 0, 0, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"yuyv", LAYOUT_YUYV, 37, 29, 0, 0, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"uyvy-strided", LAYOUT_UYVY, 37, 29, 84, 0, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"yvyu", LAYOUT_YVYU, 37, 29, 0, 0, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"rgb", LAYOUT_RGB, 37, 29, 0, 0, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"bgr-444", LAYOUT_RGB, 37, 29, 0, 1, 0, 95, 1, 0, 0, 1, 1, 0, 0},
    {"rgba-422", LAYOUT_RGB, 37, 29, 0, 2, 0, 95, 1, 0, 0, 1, 2, 0, 0},
    {"bgra-grey", LAYOUT_RGB, 37, 29, 0, 3, 0, 95, 1, 0, 0, 1, 5, 0, 0},
    {"argb-strided", LAYOUT_RGB, 37, 29, 160, 4, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"abgr", LAYOUT_RGB, 37, 29, 0, 5, 0, 95, 1, 0, 0, 1, 0, 0, 0},
    {"refused-size", LAYOUT_GREY, 37, 0, 0, 0, 0, 95, 1, 0, 0, 1, 0, 0, 1},
    {"refused-threads", LAYOUT_I420, 37, 29, 0, 0, 0, 95, 1, 0, 0, -1, 0, 0, 1},
};

enum { kSampleCaseCount = sizeof kSampleCases / sizeof kSampleCases[0] };

/* Room for the largest case's frame in any layout, with its strides. */
enum { kSampleBytes = 640 * 480 * 4 };

/* Smooth gradients with a little deterministic noise: sample i of a buffer. */
static unsigned char sample_at(size_t i, unsigned seed) {
  const size_t x = i % 97, y = i / 97;
  const unsigned noise = (unsigned)((i * 2654435761u + seed * 40503u) >> 13) & 7u;
  return (unsigned char)((x * 2 + y + seed * 37 + noise) & 0xff);
}

static unsigned char* sample_buffer(size_t bytes, unsigned seed) {
  unsigned char* buffer = (unsigned char*)malloc(bytes);
  size_t i;
  if (buffer == NULL) return NULL;
  for (i = 0; i < bytes; ++i) buffer[i] = sample_at(i, seed);
  return buffer;
}

/* The metadata payloads of the cases that carry metadata. */
enum { kExifBytes = 300, kIccBytes = 70000, kApp2Bytes = 100 };

/* Writes `bytes` bytes to `directory`/`name``suffix`; 0 on success. */
static int write_result(const char* directory, const char* name, const char* suffix,
                        const void* data, size_t bytes) {
  char path[4096];
  FILE* file;
  int ok;
  snprintf(path, sizeof path, "%s/%s%s", directory, name, suffix);
  file = fopen(path, "wb");
  if (file == NULL) return 1;
  ok = fwrite(data, 1, bytes, file) == bytes;
  return fclose(file) != 0 || !ok;
}

#endif /* TAMSEL_TESTS_PACKAGE_SAMPLE_CASES_H_ */
