// The output vector as libjpeg's destination: its windows, its growth in
// 16384-byte steps, the final trim, and reuse across calls.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstring>

#include "encoding.h"
#include "frames.h"
#include "host_compress_object.h"
#include "jpeg_tools.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

// Exercises the output vector both by hand and through whole encodes. By hand,
// setJpegDestination() hooks the encoder's vector to a bare compress object, and the test plays
// libjpeg's part: init_destination, empty_output_buffer for a full window, then term_destination,
// moving next_output_byte and free_in_buffer itself. The whole encodes are compared with a
// reference stream or with one from a fresh object. The window checks rest on kChunk being the
// encoder's growth step.
constexpr size_t kChunk = 16384;

// Fills three windows whole and 100 bytes of a fourth, so the trim must leave 3 * 16384 + 100 =
// 49252 bytes.
TEST(OutputWindows, GrowByOneChunkAndTrimToTheBytesWritten) {
  JpegEncoderHelper encoder;
  EXPECT_EQ(encoder.getCompressedImagePtr(), nullptr);
  EXPECT_EQ(encoder.getCompressedImageSize(), 0u);

  HostCompressObject bare;
  encoder.setJpegDestination(&bare.cinfo);
  jpeg_destination_mgr* dest = bare.cinfo.dest;
  dest->init_destination(&bare.cinfo);
  // Until term_destination runs, the reported size is that of the whole vector, unwritten window
  // included, not the bytes written so far.
  EXPECT_EQ(encoder.getCompressedImageSize(), kChunk);
  EXPECT_EQ(dest->next_output_byte, encoder.getCompressedImagePtr());
  EXPECT_EQ(dest->free_in_buffer, kChunk);

  // Fill each window with its own number, as libjpeg would write the stream.
  for (uint8_t window = 1; window <= 3; ++window) {
    std::memset(dest->next_output_byte, window, dest->free_in_buffer);
    dest->next_output_byte += dest->free_in_buffer;
    dest->free_in_buffer = 0;
    EXPECT_TRUE(dest->empty_output_buffer(&bare.cinfo));
    EXPECT_EQ(encoder.getCompressedImageSize(), (window + 1u) * kChunk);
    // Growth may move the vector, so the base pointer is asked for again after each call. After
    // the first window the size is 32768 and writing goes on at offset 16384.
    EXPECT_EQ(dest->next_output_byte,
              static_cast<uint8_t*>(encoder.getCompressedImagePtr()) + window * kChunk);
    EXPECT_EQ(dest->free_in_buffer, kChunk);
  }
  dest->next_output_byte += 100;
  dest->free_in_buffer -= 100;
  dest->term_destination(&bare.cinfo);
  ASSERT_EQ(encoder.getCompressedImageSize(), 3 * kChunk + 100);
  const auto* bytes = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  // Each byte must still hold its window's number, which shows that growth kept the earlier
  // windows: byte 16384 gives 16384 / 16384 + 1 = 2.
  for (size_t i = 0; i < 3 * kChunk; ++i) ASSERT_EQ(bytes[i], i / kChunk + 1) << i;
}

TEST(OutputWindows, AnExactlyFullLastWindowIsKeptWhole) {
  JpegEncoderHelper encoder;
  HostCompressObject bare;
  encoder.setJpegDestination(&bare.cinfo);
  jpeg_destination_mgr* dest = bare.cinfo.dest;
  dest->init_destination(&bare.cinfo);
  // next_output_byte stays at the window's start, so the expected size of one chunk follows from
  // free_in_buffer alone.
  dest->free_in_buffer = 0;
  dest->term_destination(&bare.cinfo);
  EXPECT_EQ(encoder.getCompressedImageSize(), kChunk);
  // libjpeg may ask for another window after the last byte and then write nothing.
  dest->init_destination(&bare.cinfo);
  dest->free_in_buffer = 0;
  dest->empty_output_buffer(&bare.cinfo);
  // The vector now holds two chunks, the second wholly free, so the trim must leave 32768 - 16384
  // = 16384 bytes.
  dest->term_destination(&bare.cinfo);
  EXPECT_EQ(encoder.getCompressedImageSize(), kChunk);
}

TEST(OutputWindows, StreamsAcrossManyWindowsEqualLibjpegsOwn) {
  // Noise at quality 100 makes a stream far over one chunk.
  const std::vector<uint8_t> frame = noiseFrame(512 * 512);
  const Encoded encoded = compressFresh(frame.data(), 512, 512, 100, true);
  ASSERT_TRUE(encoded.ok);
  // More than 163840 bytes need at least eleven windows; without this check the comparison below
  // could pass on a stream that hardly grew the vector.
  EXPECT_GT(encoded.bytes.size(), 10 * kChunk);
  EXPECT_EQ(encoded.bytes, referenceStream(frame.data(), 512, 512, 100, {}, true));
}

// The state an object is left in before the encode under test.
enum class Earlier { kLongerStream, kShorterStream, kExactlyOneChunk };

class EncodeOverEarlierStream : public ::testing::TestWithParam<Earlier> {};

// Brings the object into the state the parameter names, then encodes a frame over it. Bytes or
// length left from before would make the result differ from a fresh object's stream.
TEST_P(EncodeOverEarlierStream, GivesTheNewStreamAlone) {
  const std::vector<uint8_t> large = noiseFrame(256 * 256);
  const std::vector<uint8_t> small = greyFrame(40, 30);
  const std::vector<uint8_t> medium = greyFrame(200, 150, 7);
  JpegEncoderHelper encoder;
  const std::vector<uint8_t>* next = &small;
  Size size{40, 30};
  switch (GetParam()) {
    case Earlier::kLongerStream:
      ASSERT_TRUE(encoder.compressImage(large.data(), 256, 256, 100, nullptr, 0, true));
      break;
    case Earlier::kShorterStream:
      ASSERT_TRUE(encoder.compressImage(small.data(), 40, 30, 50, nullptr, 0, true));
      // Here the earlier stream has to be the shorter one, so the second frame is the 200x150 one
      // instead of the 40x30 one.
      next = &medium;
      size = {200, 150};
      break;
    case Earlier::kExactlyOneChunk: {
      HostCompressObject bare;
      encoder.setJpegDestination(&bare.cinfo);
      bare.cinfo.dest->init_destination(&bare.cinfo);
      // init_destination has already made the vector one chunk long, so the fill stays inside it.
      // The pattern makes stale bytes easy to tell from a new stream.
      std::memset(encoder.getCompressedImagePtr(), 0xAB, kChunk);
      bare.cinfo.dest->free_in_buffer = 0;
      bare.cinfo.dest->term_destination(&bare.cinfo);
      ASSERT_EQ(encoder.getCompressedImageSize(), kChunk);
      break;
    }
  }
  // Drops the lines logged while setting up, so that the check after encode() sees only what
  // encode() itself logs.
  takeLogLines();
  ASSERT_TRUE(encoder.encode(next->data(), size.width, size.height, 90, nullptr, 0, true));
  EXPECT_TRUE(takeLogLines().empty()) << "encode() writes no success line";
  EXPECT_EQ(streamOf(encoder),
            compressFresh(next->data(), size.width, size.height, 90, true).bytes);
}

INSTANTIATE_TEST_SUITE_P(States, EncodeOverEarlierStream,
                         ::testing::Values(Earlier::kLongerStream, Earlier::kShorterStream,
                                           Earlier::kExactlyOneChunk));

TEST(OutputReuse, ASmallerSecondFrameKeepsTheStorage) {
  const std::vector<uint8_t> large = noiseFrame(256 * 256);
  const std::vector<uint8_t> small = greyFrame(40, 30);
  JpegEncoderHelper encoder;
  ASSERT_TRUE(encoder.compressImage(large.data(), 256, 256, 100, nullptr, 0, true));
  // A vector that shrinks and grows again within its capacity keeps its address, so an unchanged
  // pointer shows that the storage was kept.
  void* const storage = encoder.getCompressedImagePtr();
  const Encoded second = compressWith(encoder, small.data(), 40, 30, 90, true);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.bytes, compressFresh(small.data(), 40, 30, 90, true).bytes);
  EXPECT_EQ(encoder.getCompressedImagePtr(), storage) << "capacity was given back";
  // And the large one again fits without moving.
  ASSERT_TRUE(encoder.compressImage(large.data(), 256, 256, 100, nullptr, 0, true));
  EXPECT_EQ(encoder.getCompressedImagePtr(), storage);
}

}  // namespace
}  // namespace tamsel_test
