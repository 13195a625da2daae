// What the tool's tests share besides running it: settings, readers of
// what it wrote, and YUV4MPEG2 streams built independently of the tool.
#ifndef TAMSEL_TESTS_CLI_SUPPORT_H_
#define TAMSEL_TESTS_CLI_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_tools.h"

namespace tamsel_test {

// libjpeg's settings for the tool's defaults: the fast DCT.
ReferenceSettings fastDct();

// The ICC profile libjpeg's jpeg_read_icc_profile finds in `jpeg`; empty when none.
std::vector<uint8_t> readIccWithLibjpeg(const std::string& jpeg);

// A number field of one --stats=json line; -1 when absent or not a number.
double jsonField(const std::string& json, const std::string& field);

// A YUV4MPEG2 stream: `header` after "YUV4MPEG2 ", then each frame after "FRAME\n".
std::string y4mStream(const std::string& header, const std::vector<std::string>& frames);

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_CLI_SUPPORT_H_
