// What the tool's tests share besides running it: settings, readers of
// what it wrote, and YUV4MPEG2 streams built independently of the tool.
#ifndef TAMSEL_TESTS_CLI_SUPPORT_H_
#define TAMSEL_TESTS_CLI_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_tools.h"

namespace tamsel_test {

// libjpeg's settings for --dct fast.
ReferenceSettings fastDct();

// A frame as ffmpeg lays it out in a file (chroma rounded up), in each
// layout, and its planes as libjpeg's reference encoder takes them.
struct FileFrame {
  std::string i420, nv12, nv21, gray;
  ReferenceImage planes, grey;
};
FileFrame makeFileFrame(int width, int height, unsigned seed);
// The same frame's I420 file alone.
std::string i420File(int width, int height, unsigned seed);

// A number field of one --stats=json line; -1 when absent or not a number.
double jsonField(const std::string& json, const std::string& field);

// A YUV4MPEG2 stream: `header` after "YUV4MPEG2 ", then each frame after "FRAME\n".
std::string y4mStream(const std::string& header, const std::vector<std::string>& frames);

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_CLI_SUPPORT_H_
