// Watches and steers the library's calls of jpeg_write_raw_data: the test
// binary defines that function itself, records each call and then calls
// libjpeg's own, or returns a chosen count instead, or raises a libjpeg
// error. Calls from any thread are recorded, in the order they are made.
#ifndef TAMSEL_TESTS_RAW_DATA_PROBE_H_
#define TAMSEL_TESTS_RAW_DATA_PROBE_H_

#include <cstdint>
#include <vector>

namespace tamsel_test {

struct RawDataCall {
  unsigned nextScanline;  // when the call was made
  unsigned lineCount;     // the count passed
  unsigned result;        // what the caller got back
  // Per component, the row pointers offered and the bytes libjpeg reads of each row.
  std::vector<std::vector<const uint8_t*>> rows;
  std::vector<std::vector<std::vector<uint8_t>>> contents;
};

class RawDataProbe {
 public:
  // Records calls while alive.
  RawDataProbe();
  ~RawDataProbe();
  RawDataProbe(const RawDataProbe&) = delete;
  RawDataProbe& operator=(const RawDataProbe&) = delete;

  // From now on every call returns `count` without reaching libjpeg.
  void refuseWith(unsigned count);
  // Only the `call`-th call from now (from 1) returns `count` without reaching libjpeg.
  void refuseCall(unsigned call, unsigned count);
  // The `call`-th call from now (from 1) raises libjpeg's error `code`
  // (a J_MESSAGE_CODE) through the compress object's error manager.
  void failCall(unsigned call, int code);
  // The calls so far; read it once the library's call has returned.
  const std::vector<RawDataCall>& calls() const;
};

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_RAW_DATA_PROBE_H_
