// tamsel: raw frames in memory to baseline JPEG in memory.
//
// JpegEncoderHelper encodes one planar YUV 4:2:0 (I420) frame or one 8-bit
// grey plane into a baseline JPEG byte stream that stays owned by the object.
// It drives libjpeg's raw-data input path: no colour conversion and no
// downsampling happen here.
//
// Threads: one object serves one call at a time. Separate objects share
// nothing and may be used on separate threads at once.
//
// Failures: every member that can fail returns false and logs one or more
// lines at priority 6 through __brennic_log_print; the process is never ended.
// After a false result getCompressedImageSize() gives 0. The only exceptions
// are the standard library's allocation failures (std::bad_alloc,
// std::length_error); they reach the caller after everything the call took has
// been released, and the object stays usable.
#ifndef TAMSEL_JPEG_ENCODER_HELPER_H_
#define TAMSEL_JPEG_ENCODER_HELPER_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#define TAMSEL_JPEG_EXPORT __attribute__((visibility("default")))

// libjpeg's types, declared here so that hosts need not include jpeglib.h.
struct jpeg_compress_struct;
struct jpeg_common_struct;

namespace brennic {
namespace tamsel {
namespace detail {

// The output vector of JpegEncoderHelper: a growable, contiguous run of bytes
// (start, size, capacity). Unlike std::vector it leaves the bytes it grows by
// uninitialised, since libjpeg writes every byte of an output window before
// it becomes part of the stream, and it grows with realloc, which can move a
// large block by remapping its pages instead of copying them.
class ByteBuffer {
 public:
  ByteBuffer() noexcept = default;
  ByteBuffer(const ByteBuffer& other) { copyFrom(other); }
  ByteBuffer& operator=(const ByteBuffer& other) {
    if (this != &other) {
      ByteBuffer copy(other);
      swap(copy);
    }
    return *this;
  }
  ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    swap(other);
    return *this;
  }
  ~ByteBuffer() { std::free(data_); }

  uint8_t* data() noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  // Size 0; the storage stays.
  void clear() noexcept { size_ = 0; }
  // Sets the size; bytes beyond the old size are uninitialised. Throws
  // std::bad_alloc or std::length_error and leaves the buffer as it was
  // when the storage cannot grow.
  void resize(size_t size);

 private:
  void swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  void copyFrom(const ByteBuffer& other) {
    if (other.size_ == 0) return;
    data_ = static_cast<uint8_t*>(std::malloc(other.size_));
    if (data_ == nullptr) throw std::bad_alloc();
    std::memcpy(data_, other.data_, other.size_);
    size_ = capacity_ = other.size_;
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace detail

class TAMSEL_JPEG_EXPORT JpegEncoderHelper {
 public:
  // A new object holds no stream: the pointer is null and the size 0.
  JpegEncoderHelper();
  // Releases the stream's storage; pointers from getCompressedImagePtr() end.
  ~JpegEncoderHelper();

  // Encodes one frame into this object's stream, replacing the previous one.
  //   image          the pixels, only read, valid for the whole call:
  //                  singleChannel true:  width x height bytes, rows back to back;
  //                  singleChannel false: planar YUV 4:2:0, the Y plane
  //                  (width x height), then U ((width/2) x (height/2)), then V
  //                  starting (width x height)/4 bytes after U.
  //   width, height  1 to 65500 pixels.
  //   quality        libjpeg's 0..100 scale (values outside are clamped by libjpeg).
  //   iccProfile     written unchanged as the whole payload of one APP2 segment
  //                  when not null and iccProfileSize is not 0 (at most 65533 bytes).
  //   singleChannel  true: one-component greyscale; false: YCbCr sampled 2x2, 1x1, 1x1.
  // Returns true and logs one info line on success. Returns false (size 0) on
  // a null image, a bad size or profile, or any libjpeg error.
  bool compressImage(const void* image, int width, int height, int quality, const void* iccProfile,
                     unsigned int iccProfileSize, bool singleChannel);

  // Address of the first byte of the stream, valid until the next
  // compressImage() or encode() on this object or its destruction; null
  // before the first compression.
  void* getCompressedImagePtr();
  // Length of the stream in bytes; 0 before the first compression and after a failure.
  size_t getCompressedImageSize();

  // The steps of compressImage(), usable on their own.

  // compressImage() without emptying the stream first and without the info line.
  bool encode(const void* image, int width, int height, int quality, const void* iccProfile,
              unsigned int iccProfileSize, bool singleChannel);

  // Makes this object the receiver of cinfo's output. The record comes from
  // cinfo's permanent pool and is freed with cinfo. Call before jpeg_start_compress.
  void setJpegDestination(jpeg_compress_struct* cinfo);

  // Sets size, colour space, quality (baseline), raw-data input, the fast
  // integer DCT and, for YUV, the 2x2/1x1/1x1 sampling on a created cinfo.
  void setJpegCompressStruct(int width, int height, int quality, jpeg_compress_struct* cinfo,
                             bool singleChannel);

  // Feeds every row of `image` to a started cinfo with the matching feeder.
  bool compress(jpeg_compress_struct* cinfo, const uint8_t* image, bool singleChannel);

  // Feeds one grey plane of image_width x image_height bytes to a started
  // cinfo. False (one log line) when libjpeg takes other than 8 rows per call.
  bool compressSingleChannel(jpeg_compress_struct* cinfo, const uint8_t* image);

  // Feeds one planar YUV 4:2:0 frame (layout as for compressImage()) to a
  // started cinfo. False (one log line) when libjpeg takes other than 16 rows per call.
  bool compressYuv(jpeg_compress_struct* cinfo, const uint8_t* image);

  // libjpeg's output_message hook: logs the pending message at priority 6.
  static void outputErrorMessage(jpeg_common_struct* cinfo);

  // libjpeg's destination callbacks; cinfo's dest must come from setJpegDestination().
  // The first window is 16384 bytes; each further one adds 16384 bytes; the
  // end trims the stream to the bytes written.
  static void initDestination(jpeg_compress_struct* cinfo);
  static int emptyOutputBuffer(jpeg_compress_struct* cinfo);  // always TRUE
  static void terminateDestination(jpeg_compress_struct* cinfo);

 private:
  // The stream, as one contiguous vector of bytes that libjpeg writes into.
  detail::ByteBuffer encodedBytes;
};

}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_JPEG_ENCODER_HELPER_H_
