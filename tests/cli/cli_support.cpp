#include "cli_support.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace tamsel_test {
namespace {

struct ReadErrors {
  jpeg_error_mgr manager;  // first: libjpeg sees only this part
  std::jmp_buf recovery;
};

void jumpBack(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ReadErrors*>(cinfo->err)->recovery, 1);
}

// Only trivially destructible locals, so that the jump back is sound.
bool readIcc(const uint8_t* data, size_t size, JOCTET** profile, unsigned* length) {
  jpeg_decompress_struct cinfo;
  ReadErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpBack;
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  const bool found = jpeg_read_icc_profile(&cinfo, profile, length) == TRUE;
  jpeg_destroy_decompress(&cinfo);
  return found;
}

}  // namespace

ReferenceSettings fastDct() {
  ReferenceSettings settings;
  settings.accurateDct = false;
  return settings;
}

std::vector<uint8_t> readIccWithLibjpeg(const std::string& jpeg) {
  JOCTET* profile = nullptr;
  unsigned length = 0;
  std::vector<uint8_t> bytes;
  if (readIcc(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &profile, &length)) {
    bytes.assign(profile, profile + length);
  }
  std::free(profile);
  return bytes;
}

double jsonField(const std::string& json, const std::string& field) {
  const size_t at = json.find("\"" + field + "\": ");
  if (at == std::string::npos) return -1;
  const char* value = json.c_str() + at + field.size() + 4;
  char* end = nullptr;
  const double number = std::strtod(value, &end);
  return end == value ? -1 : number;
}

std::string y4mStream(const std::string& header, const std::vector<std::string>& frames) {
  std::string stream = "YUV4MPEG2 " + header + "\n";
  for (const std::string& frame : frames) stream += "FRAME\n" + frame;
  return stream;
}

}  // namespace tamsel_test
