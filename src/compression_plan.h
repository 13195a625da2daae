// Everything one compression needs, whichever call asked for it, and the
// libjpeg settings it stands for.
#ifndef TAMSEL_SRC_COMPRESSION_PLAN_H_
#define TAMSEL_SRC_COMPRESSION_PLAN_H_

#include "metadata_markers.h"
#include "plane_feeder.h"

namespace brennic {
namespace tamsel {
namespace detail {

struct CompressionPlan {
  FrameSource source;
  Sampling sampling;  // the JPEG's components
  int width;
  int height;
  int quality;
  J_DCT_METHOD dctMethod;
  bool optimizeHuffman;
  int restartRows;
  Metadata metadata;
};

// What libjpeg is handed: rows of its input colour space with `components`
// samples a pixel, as raw data (the JPEG's components themselves) or as
// scanlines.
struct InputForm {
  J_COLOR_SPACE colorSpace;
  int components;
  bool rawData;
};

// The raw-data input of a JPEG sampled as `sampling`.
InputForm rawInputOf(const Sampling& sampling);

// Sets size, input, colour space (greyscale for one component, else YCbCr),
// quality (baseline), the fast integer DCT and each component's sampling
// factors on a created cinfo.
void setBaseSettings(j_compress_ptr cinfo, int width, int height, int quality,
                     const Sampling& sampling, const InputForm& input);

// The base settings of `plan` for an image of `height` rows, then its DCT,
// Huffman and restart choices.
void applyPlan(j_compress_ptr cinfo, const CompressionPlan& plan, int height);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_COMPRESSION_PLAN_H_
