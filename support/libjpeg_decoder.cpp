/*
 * Decodes a JPEG held in memory in three ways: to interleaved samples, to raw component planes, or
 * to its ICC profile alone. Each public function makes a result object and passes it, with the
 * step that fills it, to decode(), which owns the libjpeg object and the error jump around that
 * step. The step casts the untyped result back, so the two must be passed as a matching pair. A
 * raised libjpeg error and a step that declines both come back as false, which the callers turn
 * into an empty result.
 */
#include "libjpeg_decoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tamsel_support {
namespace {

struct DecodeErrors {
  jpeg_error_mgr manager;  // first: libjpeg sees only this part
  std::jmp_buf recovery;
};

// The cast holds because `manager` is the first member, so its address is that of the whole
// DecodeErrors. libjpeg does not expect error_exit to return, hence the jump.
[[noreturn]] void jumpBack(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->recovery, 1);
}

void silentMessage(j_common_ptr) {}

// What one decode does with the object once its source is set; false when
// the stream is not one it reads. `result` belongs to the caller.
using DecodeStep = bool (*)(jpeg_decompress_struct* cinfo, void* result);

// The one frame that sets the jump back. It and every step hold only
// trivially destructible locals, so that an error raised anywhere in libjpeg
// unwinds nothing that needed a destructor; what the steps fill is the caller's.
bool decode(const uint8_t* data, size_t size, DecodeStep step, void* result) {
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpBack;
  errors.manager.output_message = silentMessage;
  // Zero on the direct call, 1 when jumpBack() lands here. It precedes the creation of the object
  // because creating it and setting the source can already raise errors.
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  const bool done = step(&cinfo, result);
  jpeg_destroy_decompress(&cinfo);
  return done;
}

struct ScanlineDecode {
  J_COLOR_SPACE colorSpace;
  Picture picture;
};

bool readScanlines(jpeg_decompress_struct* cinfo, void* result) {
  auto* decode = static_cast<ScanlineDecode*>(result);
  Picture* picture = &decode->picture;
  jpeg_read_header(cinfo, TRUE);
  // Reading the header picks a default output space, so this choice must follow it and precede the
  // start, which fixes the output size and component count read below.
  cinfo->out_color_space = decode->colorSpace;
  jpeg_start_decompress(cinfo);
  picture->width = static_cast<int>(cinfo->output_width);
  picture->height = static_cast<int>(cinfo->output_height);
  picture->components = cinfo->output_components;
  const size_t stride = static_cast<size_t>(picture->width) * picture->components;
  picture->samples.resize(stride * picture->height);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = picture->samples.data() + stride * cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

struct RawDecode {
  RawPlanes planes;
  // One pointer per padded row, kept in the caller's result because a jump back would skip a local
  // vector's destructor.
  std::vector<JSAMPROW> rows[3];
};

bool readRaw(jpeg_decompress_struct* cinfo, void* result) {
  auto* decode = static_cast<RawDecode*>(result);
  RawPlanes* planes = &decode->planes;
  jpeg_read_header(cinfo, TRUE);
  cinfo->raw_data_out = TRUE;
  jpeg_start_decompress(cinfo);
  if (cinfo->num_components > 3) return false;
  planes->components = cinfo->num_components;
  // A raw call delivers one whole MCU row. At 4:2:0 that is 16 lines, so a height of 20 takes (20
  // + 15) / 16 = 2 calls and needs 32 luma rows and 16 rows of each chroma plane.
  const unsigned rowsPerCall = cinfo->max_v_samp_factor * DCTSIZE;
  const unsigned calls = (cinfo->output_height + rowsPerCall - 1) / rowsPerCall;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& component = cinfo->comp_info[c];
    planes->stride[c] = component.width_in_blocks * DCTSIZE;
    const size_t rowCount = static_cast<size_t>(calls) * component.v_samp_factor * DCTSIZE;
    planes->samples[c].resize(planes->stride[c] * rowCount);
    for (size_t r = 0; r < rowCount; ++r) {
      // These pointers stay good because samples[c] already has its final size; resizing it later
      // would leave them dangling.
      decode->rows[c].push_back(planes->samples[c].data() + r * planes->stride[c]);
    }
  }
  for (unsigned call = 0; cinfo->output_scanline < cinfo->output_height; ++call) {
    JSAMPARRAY batch[3];
    for (int c = 0; c < cinfo->num_components; ++c) {
      batch[c] = decode->rows[c].data() +
                 static_cast<size_t>(call) * cinfo->comp_info[c].v_samp_factor * DCTSIZE;
    }
    jpeg_read_raw_data(cinfo, batch, rowsPerCall);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

struct IccRead {
  JOCTET* profile = nullptr;  // libjpeg's malloc'd copy
  unsigned size = 0;
};

bool readIcc(jpeg_decompress_struct* cinfo, void* result) {
  auto* icc = static_cast<IccRead*>(result);
  // Must come before the header is read, as libjpeg otherwise skips APP2 markers without keeping
  // them; 0xFFFF keeps each one whole.
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  return jpeg_read_icc_profile(cinfo, &icc->profile, &icc->size) == TRUE;
}

}  // namespace

Picture decodeWithLibjpeg(const uint8_t* data, size_t size, int colorSpace) {
  ScanlineDecode result{static_cast<J_COLOR_SPACE>(colorSpace), {}};
  if (!decode(data, size, readScanlines, &result)) return {};
  return std::move(result.picture);
}

Picture decodeFileWithLibjpeg(const std::string& path, int colorSpace) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
  return decodeWithLibjpeg(bytes.data(), bytes.size(), colorSpace);
}

std::optional<RawPlanes> decodeRawWithLibjpeg(const uint8_t* data, size_t size) {
  RawDecode result;
  if (!decode(data, size, readRaw, &result)) return std::nullopt;
  return std::move(result.planes);
}

std::vector<uint8_t> readIccProfile(const uint8_t* data, size_t size) {
  IccRead icc;
  const bool found = decode(data, size, readIcc, &icc);
  std::vector<uint8_t> bytes;
  if (found) bytes.assign(icc.profile, icc.profile + icc.size);
  // Runs whether or not a profile was found: the pointer starts null, and freeing null does
  // nothing.
  std::free(icc.profile);
  return bytes;
}

}  // namespace tamsel_support
