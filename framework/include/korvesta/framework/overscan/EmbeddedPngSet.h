#pragma once

// An ordered, immutable list of complete PNG files compiled into the library, seen as byte views
// of the embedded artwork. The gate and damage tables point at their sets and never own them, and
// nothing is decoded when a set is built. Tests may build a set over byte vectors of their own,
// which must outlive it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace korvesta {

class EmbeddedPngSet {
 public:
  using Image = std::span<const std::uint8_t>;

  EmbeddedPngSet() = default;
  explicit EmbeddedPngSet(std::vector<Image> images) : images_(std::move(images)) {}
  explicit EmbeddedPngSet(const std::vector<std::vector<std::uint8_t>>& images) {
    images_.reserve(images.size());
    for (const auto& image : images) images_.emplace_back(image.data(), image.size());
  }

  std::size_t size() const { return images_.size(); }
  bool empty() const { return images_.empty(); }
  // Image i's bytes, signature through IEND.
  Image operator[](std::size_t i) const { return images_[i]; }
  auto begin() const { return images_.begin(); }
  auto end() const { return images_.end(); }

 private:
  std::vector<Image> images_;
};

}  // namespace korvesta
