// Without a hook of its own, a host gets the library's lines from the
// platform stand-in on standard error: a priority letter, the text and
// exactly one newline. This binary does not define __brennic_log_print.
#include <gtest/gtest.h>
#include <tamsel/jpeg_encoder_helper.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Standard error redirected into a file while alive.
class CapturedStderr {
 public:
  CapturedStderr() : path_(testing::TempDir() + "stderr.txt") {
    std::fflush(stderr);
    saved_ = dup(2);
    std::FILE* file = std::fopen(path_.c_str(), "w");
    dup2(fileno(file), 2);
    std::fclose(file);
  }
  std::string release() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  int saved_;
};

TEST(LogStandIn, WritesEachLineOnceWithItsPriority) {
  const std::vector<uint8_t> frame(10 * 10, 90);
  brennic::tamsel::JpegEncoderHelper encoder;
  CapturedStderr captured;
  const bool bad = encoder.compressImage(frame.data(), 0, 10, 90, nullptr, 0, true);
  const bool good = encoder.compressImage(frame.data(), 10, 10, 90, nullptr, 0, true);
  const std::string text = captured.release();
  EXPECT_FALSE(bad);
  ASSERT_TRUE(good);
  EXPECT_EQ(text, "E Empty JPEG image (DNL not supported)\nI Compressed JPEG: 150[10x10] -> " +
                      std::to_string(encoder.getCompressedImageSize()) + " bytes\n");
}

}  // namespace
