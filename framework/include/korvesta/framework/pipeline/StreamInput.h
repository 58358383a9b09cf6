#pragma once

// The input colour streams: the ordered list of stream spaces in which the host's frames may
// arrive, one of them the default. StreamInputPlugin fills the list with the video input spaces
// that the process-wide settings allow (input space mode, LUT spaces, camera input), read once
// when the list is made.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvesta/base/shared/StreamSpace.h"

namespace korvesta::processor {

class StreamInput {
 public:
  // An empty list whose default is the default stream space ("rec_709_g22" / "Rec.709").
  StreamInput();

  // The entry at `index`; the default space when the index is -1 (all bits set) or not below size().
  virtual const KRVS_StreamSpace& get_stream(std::size_t index) const;
  // Index of the first entry whose id (name) equals the string exactly, -1 when none.
  virtual std::int64_t find_by_id(const std::string& id) const;
  virtual std::int64_t find_by_name(const std::string& name) const;
  virtual ~StreamInput();

  std::size_t size() const { return streams_.size(); }
  // Appends a copy unless an entry with the same id exists; then nothing changes and the answer is
  // false.
  bool add_stream(const KRVS_StreamSpace& space);
  const KRVS_StreamSpace& get_default_stream() const { return default_space_; }

 protected:
  void set_default_stream(const KRVS_StreamSpace& space) { default_space_ = space; }

 private:
  KRVS_StreamSpace default_space_;
  std::vector<KRVS_StreamSpace> streams_;
};

// The transform functions of the input spaces.
// "Apple Gamma" curve: each channel raised to 1/0.9 forward and to 0.9 inverse, values below 0
// unchanged; identity matrices.
KRVS_StreamSpace_TransformFunc stream_gamma_function();
// The list's default function for an input space mode: the gamma function in mode 1, the identity
// function in every other mode.
KRVS_StreamSpace_TransformFunc stream_default_function(int input_space_mode);

namespace video {

// Mode 3: "aces_cct_ap1" only. Mode 2: "aces_linear" only. Any other mode: "rec_709_g22" (the
// default), "rec_2020_g22", "apple_gamma"; then, with LUT spaces, "aces_cct_ap1", "dvr_wg_rec709",
// "dvr_wg_intermediate", "cineon_log" (forward table only); then, with camera input, "camera".
// With the load action's settings (mode 4, no LUT spaces, no camera) the list is Rec.709,
// Rec.2020, Apple Gamma 2.0.
class StreamInputPlugin : public StreamInput {
 public:
  StreamInputPlugin();
};

}  // namespace video

}  // namespace korvesta::processor
