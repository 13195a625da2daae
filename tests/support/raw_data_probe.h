// Watches and steers the library's calls of jpeg_write_raw_data: the test
// binary defines that function itself, records each call and then calls
// libjpeg's own, or returns a chosen count instead.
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
  const std::vector<RawDataCall>& calls() const;
};

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_RAW_DATA_PROBE_H_
