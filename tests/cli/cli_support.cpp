#include "cli_support.h"

#include <cstdlib>

namespace tamsel_test {

ReferenceSettings fastDct() {
  ReferenceSettings settings;
  settings.accurateDct = false;
  return settings;
}

std::vector<uint8_t> readIccWithLibjpeg(const std::string& jpeg) {
  return readIccProfile(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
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
