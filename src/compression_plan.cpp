#include "compression_plan.h"

namespace brennic {
namespace tamsel {
namespace detail {

void setBaseSettings(j_compress_ptr cinfo, int width, int height, int quality, bool singleChannel) {
  const J_COLOR_SPACE colorSpace = singleChannel ? JCS_GRAYSCALE : JCS_YCbCr;
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = singleChannel ? 1 : 3;
  cinfo->in_color_space = colorSpace;
  // jpeg_set_defaults() resets what follows it, and jpeg_set_colorspace() the sampling.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_set_colorspace(cinfo, colorSpace);
  cinfo->raw_data_in = TRUE;
  cinfo->dct_method = JDCT_IFAST;
  if (!singleChannel) {
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    for (int component = 1; component < 3; ++component) {
      cinfo->comp_info[component].h_samp_factor = 1;
      cinfo->comp_info[component].v_samp_factor = 1;
    }
  }
}

void applyPlan(j_compress_ptr cinfo, const CompressionPlan& plan, int height) {
  setBaseSettings(cinfo, plan.width, height, plan.quality, plan.source.components == 1);
  cinfo->dct_method = plan.dctMethod;
  cinfo->optimize_coding = plan.optimizeHuffman ? TRUE : FALSE;
  cinfo->restart_in_rows = plan.restartRows;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
