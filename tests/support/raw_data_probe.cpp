#include "raw_data_probe.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace tamsel_test {
namespace {

struct ProbeState {
  bool active = false;
  bool refusing = false;
  unsigned refusedCount = 0;
  unsigned refusedCall = 0;  // 0: every call, while refusing
  unsigned failingCall = 0;  // 0: none
  int failingCode = 0;
  unsigned made = 0;  // calls made while active
  std::vector<RawDataCall> calls;
};

// The library calls from its workers as well as from the caller's thread.
std::mutex& probeMutex() {
  static std::mutex mutex;
  return mutex;
}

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

// Raises the error in a frame of its own that holds nothing to destroy, as
// the error manager's jump back skips it.
[[noreturn]] __attribute__((noinline)) void raiseError(j_compress_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  std::abort();  // error_exit does not return
}

// Which way the next call goes, decided under the lock; `value` is the
// error code to raise or the count to return.
enum class Steer { kPass, kRecord, kRefuse, kFail };

Steer steerCall(unsigned& value) {
  std::lock_guard<std::mutex> lock(probeMutex());
  ProbeState& state = probeState();
  if (!state.active) return Steer::kPass;
  const unsigned call = ++state.made;
  if (call == state.failingCall) {
    value = static_cast<unsigned>(state.failingCode);
    return Steer::kFail;
  }
  if (state.refusing && (state.refusedCall == 0 || state.refusedCall == call)) {
    value = state.refusedCount;
    return Steer::kRefuse;
  }
  return Steer::kRecord;
}

}  // namespace

RawDataProbe::RawDataProbe() {
  std::lock_guard<std::mutex> lock(probeMutex());
  probeState() = ProbeState{};
  probeState().active = true;
}

RawDataProbe::~RawDataProbe() {
  std::lock_guard<std::mutex> lock(probeMutex());
  probeState() = ProbeState{};
}

void RawDataProbe::refuseWith(unsigned count) { refuseCall(0, count); }

void RawDataProbe::refuseCall(unsigned call, unsigned count) {
  std::lock_guard<std::mutex> lock(probeMutex());
  probeState().refusing = true;
  probeState().refusedCall = call;
  probeState().refusedCount = count;
}

void RawDataProbe::failCall(unsigned call, int code) {
  std::lock_guard<std::mutex> lock(probeMutex());
  probeState().failingCall = call;
  probeState().failingCode = code;
}

const std::vector<RawDataCall>& RawDataProbe::calls() const { return probeState().calls; }

}  // namespace tamsel_test

extern "C" JDIMENSION jpeg_write_raw_data(j_compress_ptr cinfo, JSAMPIMAGE data, JDIMENSION lines) {
  using namespace tamsel_test;
  unsigned value = 0;
  const Steer steer = steerCall(value);
  if (steer == Steer::kPass) return libjpegWriteRawData()(cinfo, data, lines);
  if (steer == Steer::kFail) raiseError(cinfo, static_cast<int>(value));
  RawDataCall call = recordCall(cinfo, data, lines);
  call.result = steer == Steer::kRefuse ? value : libjpegWriteRawData()(cinfo, data, lines);
  const unsigned result = call.result;
  std::lock_guard<std::mutex> lock(probeMutex());
  probeState().calls.push_back(std::move(call));
  return result;
}
