#pragma once
// Float RGBA images of the host, and their files (PNG, TIFF, EXR through OpenCV).

#include <string>
#include <vector>

namespace korvesta::ofxhost {

// Interleaved float RGBA. Rows are stored bottom-up, as OFX images are: row 0 is the bottom row.
struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;  // width * height * 4

  FloatImage() = default;
  FloatImage(int w, int h, float fill = 0.0f) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, fill) {}
  float* at(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const float* at(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
  bool empty() const { return width <= 0 || height <= 0; }
};

// Reads PNG / TIFF / EXR (8/16-bit integers scaled to 0..1, floats as they are; grey and RGB get alpha 1).
// Throws std::runtime_error with the path on failure.
FloatImage readImage(const std::string& path);
// Writes by extension: .png as 16-bit (values clamped to 0..1), .tif/.tiff and .exr as 32-bit float.
void writeImage(const std::string& path, const FloatImage& image);

}  // namespace korvesta::ofxhost
