/*
 * Turns a plan into settings on a compress object that has already been created. applyPlan() works
 * out which rows libjpeg will be handed, passes that to setBaseSettings(), and then replaces the
 * DCT method and sets the Huffman and restart choices. Those must come last, since the base
 * settings start by resetting everything to libjpeg's defaults.
 */
#include "compression_plan.h"

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

J_COLOR_SPACE jpegColorSpaceOf(const Sampling& sampling) {
  return sampling.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
}

InputForm inputOf(const FrameSource& source, const Sampling& sampling) {
  if (source.form == RowForm::kRawPlanes) return rawInputOf(sampling);
  // A non-null `top` means the rows are read in place, so libjpeg must be told their own colour
  // space and bytes per pixel.
  if (source.inPlace.top != nullptr) {
    return {source.inPlace.colorSpace, source.inPlace.pixelBytes, false};
  }
  return {source.colorSpace, source.components, false};
}

}  // namespace

InputForm rawInputOf(const Sampling& sampling) {
  return {jpegColorSpaceOf(sampling), sampling.components, true};
}

void setBaseSettings(j_compress_ptr cinfo, int width, int height, int quality,
                     const Sampling& sampling, const InputForm& input) {
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = input.components;
  cinfo->in_color_space = input.colorSpace;
  // jpeg_set_defaults() resets what follows it, and jpeg_set_colorspace() the sampling.
  jpeg_set_defaults(cinfo);
  // TRUE limits the quantisation values to 255, which baseline JPEG requires even at the lowest
  // qualities.
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_set_colorspace(cinfo, jpegColorSpaceOf(sampling));
  cinfo->raw_data_in = input.rawData ? TRUE : FALSE;
  // No smoothing: its filter would reach across MCU rows, which strips do not see.
  cinfo->smoothing_factor = 0;
  cinfo->dct_method = JDCT_IFAST;
  for (int c = 0; c < sampling.components; ++c) {
    cinfo->comp_info[c].h_samp_factor = sampling.horizontal[c];
    cinfo->comp_info[c].v_samp_factor = sampling.vertical[c];
  }
}

void applyPlan(j_compress_ptr cinfo, const CompressionPlan& plan, int height) {
  setBaseSettings(cinfo, plan.width, height, plan.quality, plan.sampling,
                  inputOf(plan.source, plan.sampling));
  cinfo->dct_method = plan.dctMethod;
  cinfo->optimize_coding = plan.optimizeHuffman ? TRUE : FALSE;
  cinfo->restart_in_rows = plan.restartRows;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
