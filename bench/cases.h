// The cases of tamsel_bench, by group; each case's name starts with its
// group ("encode/", "frame/", "parallel/", "formats/").
#ifndef TAMSEL_BENCH_CASES_H_
#define TAMSEL_BENCH_CASES_H_

#include <string>
#include <vector>

#include "bench_frames.h"
#include "frame_builders.h"
#include "rounds.h"

namespace tamsel_bench {

// The classic call against the floor, TurboJPEG and the scanline path over
// contents, sizes, qualities and kinds.
std::vector<Case> encodeCases(bool quick);
// Frames as cameras and decoders hand them over, through compressFrame().
std::vector<Case> frameCases(bool quick);
// One frame in strips on many threads against one thread and TurboJPEG.
std::vector<Case> parallelCases(bool quick);
// The layouts beyond 4:2:0 against their peers, and in strips beside the
// machine's ceiling.
std::vector<Case> formatCases(bool quick);

// The forest path photograph of Debian's plasma-workspace-wallpapers (or
// $TAMSEL_BENCH_PHOTO) scaled to the size; throws std::runtime_error when it
// cannot be read.
BenchFrame photo(int width, int height);

// "WxH", as everywhere.
using tamsel_support::sizeName;

}  // namespace tamsel_bench

#endif  // TAMSEL_BENCH_CASES_H_
