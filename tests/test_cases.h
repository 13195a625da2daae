// What the parameterised tests share: the two kinds of classic frame, and
// test names taken from the cases themselves. Every case struct streams its
// name with operator<<, which gtest also prints as the failing parameter.
#ifndef TAMSEL_TESTS_TEST_CASES_H_
#define TAMSEL_TESTS_TEST_CASES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "frames.h"

namespace tamsel_test {

// compressImage()'s two input layouts: one plane, or planar 4:2:0.
enum class Kind { kGrey, kYuv };
constexpr Kind kKinds[] = {Kind::kGrey, Kind::kYuv};

inline std::ostream& operator<<(std::ostream& out, Kind kind) {
  return out << (kind == Kind::kGrey ? "Grey" : "Yuv");
}
// compressImage()'s flag for the kind.
inline bool isGrey(Kind kind) { return kind == Kind::kGrey; }
// A frame of the kind in compressImage()'s layout.
inline std::vector<uint8_t> frameOf(Kind kind, int width, int height, unsigned seed = 1) {
  return isGrey(kind) ? greyFrame(width, height, seed) : yuvFrame(width, height, seed);
}

// One kind of frame at one size; named as in "Yuv17x17".
struct KindedSize {
  Kind kind;
  Size size;
};
inline std::ostream& operator<<(std::ostream& out, const KindedSize& c) {
  out << c.kind;
  PrintTo(c.size, &out);
  return out;
}
// Each size in both kinds, grey first.
inline std::vector<KindedSize> inBothKinds(const std::vector<Size>& sizes) {
  std::vector<KindedSize> cases;
  for (const Kind kind : kKinds) {
    for (const Size size : sizes) cases.push_back({kind, size});
  }
  return cases;
}

// The test's name: the case as gtest prints it (its PrintTo, else its operator<<).
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return ::testing::PrintToString(info.param);
}

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_TEST_CASES_H_
