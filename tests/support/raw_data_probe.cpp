#include "raw_data_probe.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <dlfcn.h>

#include <cstdlib>

namespace tamsel_test {
namespace {

struct ProbeState {
  bool active = false;
  bool refusing = false;
  unsigned refusedCount = 0;
  std::vector<RawDataCall> calls;
};

ProbeState& probeState() {
  static ProbeState state;
  return state;
}

using WriteRawData = JDIMENSION (*)(j_compress_ptr, JSAMPIMAGE, JDIMENSION);

WriteRawData libjpegWriteRawData() {
  static const auto real = reinterpret_cast<WriteRawData>(dlsym(RTLD_NEXT, "jpeg_write_raw_data"));
  if (real == nullptr) std::abort();
  return real;
}

RawDataCall recordCall(j_compress_ptr cinfo, JSAMPIMAGE data, JDIMENSION lines) {
  RawDataCall call{cinfo->next_scanline, lines, 0, {}, {}};
  for (int c = 0; c < cinfo->num_components; ++c) {
    const unsigned rowCount =
        c == 0 ? lines : lines * cinfo->comp_info[c].v_samp_factor / cinfo->max_v_samp_factor;
    // libjpeg reads whole blocks of each row.
    const unsigned rowBytes = cinfo->comp_info[c].width_in_blocks * DCTSIZE;
    call.rows.emplace_back();
    call.contents.emplace_back();
    for (unsigned r = 0; r < rowCount; ++r) {
      call.rows.back().push_back(data[c][r]);
      call.contents.back().emplace_back(data[c][r], data[c][r] + rowBytes);
    }
  }
  return call;
}

}  // namespace

RawDataProbe::RawDataProbe() {
  probeState() = ProbeState{};
  probeState().active = true;
}

RawDataProbe::~RawDataProbe() { probeState() = ProbeState{}; }

void RawDataProbe::refuseWith(unsigned count) {
  probeState().refusing = true;
  probeState().refusedCount = count;
}

const std::vector<RawDataCall>& RawDataProbe::calls() const { return probeState().calls; }

}  // namespace tamsel_test

extern "C" JDIMENSION jpeg_write_raw_data(j_compress_ptr cinfo, JSAMPIMAGE data, JDIMENSION lines) {
  using tamsel_test::probeState;
  if (!probeState().active) return tamsel_test::libjpegWriteRawData()(cinfo, data, lines);
  tamsel_test::RawDataCall call = tamsel_test::recordCall(cinfo, data, lines);
  call.result = probeState().refusing ? probeState().refusedCount
                                      : tamsel_test::libjpegWriteRawData()(cinfo, data, lines);
  probeState().calls.push_back(std::move(call));
  return probeState().calls.back().result;
}
