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
  int width;
  int height;
  int quality;
  J_DCT_METHOD dctMethod;
  bool optimizeHuffman;
  int restartRows;
  Metadata metadata;
};

// Sets size, colour space, quality (baseline), raw-data input, the fast
// integer DCT and, for three components, the 2x2/1x1/1x1 sampling on a
// created cinfo.
void setBaseSettings(j_compress_ptr cinfo, int width, int height, int quality, bool singleChannel);

// The base settings of `plan` for an image of `height` rows, then its DCT,
// Huffman and restart choices.
void applyPlan(j_compress_ptr cinfo, const CompressionPlan& plan, int height);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_COMPRESSION_PLAN_H_
