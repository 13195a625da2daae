#include "jpeg_tools.h"

#include <stb/stb_image.h>

#include <cmath>

namespace tamsel_test {

Picture decodeWithStb(const uint8_t* data, size_t size) {
  int width = 0, height = 0, components = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &components, 0);
  if (pixels == nullptr) return {};
  Picture picture{
      width, height, components,
      std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(width) * height * components)};
  stbi_image_free(pixels);
  return picture;
}

double psnr(const uint8_t* a, size_t count, const uint8_t* b, size_t strideB, size_t offsetB) {
  double squared = 0;
  for (size_t i = 0; i < count; ++i) {
    const double difference = static_cast<double>(a[i]) - b[i * strideB + offsetB];
    squared += difference * difference;
  }
  if (squared == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * count / squared);
}

}  // namespace tamsel_test
