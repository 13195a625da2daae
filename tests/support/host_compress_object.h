// A libjpeg compress object with libjpeg's standard error manager, as a host
// makes one, for calling the library's exported steps by hand.
#ifndef TAMSEL_TESTS_HOST_COMPRESS_OBJECT_H_
#define TAMSEL_TESTS_HOST_COMPRESS_OBJECT_H_

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace tamsel_test {

class HostCompressObject {
 public:
  HostCompressObject() {
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
  }
  ~HostCompressObject() { jpeg_destroy_compress(&cinfo); }
  HostCompressObject(const HostCompressObject&) = delete;
  HostCompressObject& operator=(const HostCompressObject&) = delete;
  jpeg_compress_struct cinfo;

 private:
  jpeg_error_mgr errors;
};

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_HOST_COMPRESS_OBJECT_H_
