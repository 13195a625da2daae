// Frames for the benchmarks, each in every layout a method needs: the
// library's I420 (chroma rounded down), TurboJPEG's (chroma rounded up) and
// grey (the Y plane alone).
#ifndef TAMSEL_BENCH_FRAMES_H_
#define TAMSEL_BENCH_FRAMES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tamsel_bench {

struct BenchFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> i420;      // the library's classic layout
  std::vector<uint8_t> tjPlanes;  // Y, then U and V of ceil(width/2) x ceil(height/2)
  const uint8_t* y() const { return i420.data(); }
  const uint8_t* u() const { return i420.data() + static_cast<size_t>(width) * height; }
  const uint8_t* v() const { return u() + static_cast<size_t>(width) * height / 4; }
  const uint8_t* tjU() const { return tjPlanes.data() + static_cast<size_t>(width) * height; }
  const uint8_t* tjV() const {
    return tjU() + static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  }
};

// Smooth gradients, mild noise and sharp edges.
BenchFrame syntheticFrame(int width, int height);
// The photograph at `path`, decoded by libjpeg and scaled to the size.
// An empty frame (width 0) when it cannot be read.
BenchFrame photoFrame(const std::string& path, int width, int height);

}  // namespace tamsel_bench

#endif  // TAMSEL_BENCH_FRAMES_H_
