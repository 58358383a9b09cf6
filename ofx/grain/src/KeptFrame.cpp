// cereal's JSON archive first: it sets RapidJSON's writer flags for every RapidJSON user alike.
#include <cereal/archives/json.hpp>

#include "korvesta/ofx/grain/KeptFrame.h"

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "korvesta/base/Hash.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/ofx/grain/HostImage.h"

namespace korvesta::ofx {

namespace {

// Four floats, which makes exactly two of the 64-bit words that the digest consumes.
constexpr std::size_t pixel_bytes = 16;

// FNV-1a over 64-bit words instead of bytes: a 4K frame is digested in a few milliseconds. Rows are
// whole pixels, so their length is a multiple of the word.
std::uint64_t digest_row(std::uint64_t hash, const unsigned char* row, std::size_t bytes) {
  for (std::size_t at = 0; at < bytes; at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    // Copied rather than read through a cast pointer, as a row need not be aligned for a 64-bit
    // word.
    std::memcpy(&word, row + at, sizeof word);
    hash ^= word;
    hash *= fnv1a64_prime;
  }
  return hash;
}

}  // namespace

std::string state_document(const State& state) {
  std::ostringstream buffer;
  {
    // The inner scope matters: cereal writes the closing brace when the archive is destroyed, so
    // the text is complete only after it.
    cereal::JSONOutputArchive archive(buffer, cereal::JSONOutputArchive::Options::NoIndent());
    archive(cereal::make_nvp("state", state));
  }
  return std::move(buffer).str();
}

// Row padding is left out, so equal pixels give the same digest whatever their stride and whether
// they come from host memory or a device buffer. An empty rectangle yields the plain offset basis.
// The rectangle must lie inside the image's bounds.
std::uint64_t pixel_digest(const HostImage& image, int x1, int y1, int x2, int y2, bool device_buffer,
                           cl_command_queue queue) {
  const std::size_t row = static_cast<std::size_t>(x2 - x1) * pixel_bytes;
  std::uint64_t hash = fnv1a64_offset_basis;
  if (!device_buffer) {
    for (int y = y1; y < y2; ++y) {
      hash = digest_row(hash, image.pixel(x1, y), row);
    }
    return hash;
  }
  // The rows are packed without padding: 1920 by 1080 pixels take 30720 bytes per row, about 33 MB
  // in all.
  std::vector<unsigned char> rows(row * static_cast<std::size_t>(y2 - y1));
  const std::size_t origin[3] = {static_cast<std::size_t>(x1 - image.bounds.x1) * pixel_bytes,
                                 static_cast<std::size_t>(y1 - image.bounds.y1), 0};
  const std::size_t host_origin[3] = {0, 0, 0};
  const std::size_t region[3] = {row, static_cast<std::size_t>(y2 - y1), 1};
  if (!rows.empty()) {
    // The blocking read ensures the bytes have arrived before they are hashed.
    const cl_int status = clEnqueueReadBufferRect(queue, static_cast<cl_mem>(image.data()), CL_TRUE, origin,
                                                  host_origin, region, static_cast<std::size_t>(image.row_bytes), 0,
                                                  row, 0, rows.data(), 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      throw std::runtime_error("the source image could not be read for its digest (OpenCL error " +
                               std::to_string(status) + ")");
    }
  }
  // A zero width leaves the vector empty, so the loop never runs with a step of 0.
  for (std::size_t at = 0; at < rows.size(); at += row) {
    hash = digest_row(hash, rows.data() + at, row);
  }
  return hash;
}

// A hit shares ownership, so the caller's texture outlives a later drop. A miss also gives up the
// kept frame, so a following lookup with the old key misses as well.
std::shared_ptr<TextureHolder> KeptFrame::find(const FrameKey& key) {
  std::shared_ptr<TextureHolder> dropped;
  const std::lock_guard lock(mutex_);
  if (texture_ && key_ == key) {
    return texture_;
  }
  // Released outside the lock, when this returns.
  dropped = std::move(texture_);
  key_ = {};
  return nullptr;
}

void KeptFrame::keep(FrameKey key, std::shared_ptr<TextureHolder> texture) {
  const std::lock_guard lock(mutex_);
  key_ = std::move(key);
  texture_ = std::move(texture);
}

// The local is declared before the lock and so destroyed after it: the mutex is already free when
// the last reference to the texture may go.
void KeptFrame::drop() {
  std::shared_ptr<TextureHolder> dropped;
  const std::lock_guard lock(mutex_);
  dropped = std::move(texture_);
  key_ = {};
}

}  // namespace korvesta::ofx
