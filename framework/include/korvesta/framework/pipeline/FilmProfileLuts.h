#pragma once

// FilmProfile: the GPU form of a film or print profile, up to four LUTs built from the payloads of
// its MLUT file. Slot i holds payload i: 0 the under-exposure, 1 the normal and 2 the over-exposure
// LUT (slot 3 is carried, no pass reads it). Created and loaded once by a profile source, then only
// read by the film profile passes.

#include <CL/cl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvesta/base/Error.h"
#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/gpu/CLut.h"
#include "korvesta/gpu/Command.h"

namespace korvesta {

class FilmProfile : public Command {
 public:
  static constexpr std::size_t slot_count = 4;

  // `lut_type` is the CLut::Type every payload is converted into (the film passes need 2, cubes).
  FilmProfile(cl_command_queue command_queue, std::int32_t lut_type, const KRVS_StreamSpace& space,
              std::int32_t space_mode, bool wait_until_completed);
  ~FilmProfile() override;

  // Converts each payload, in order, into the slot of its index; payloads past the fourth are
  // skipped. The first payload that is empty or not a decodable square LUT image ends the load
  // with the decoder's error: the slots before it keep their new LUTs, the later ones stay as they
  // were. No payload at all is success with nothing changed. Conversion and texture failures throw.
  Error load(const std::vector<std::vector<std::uint8_t>>& payloads);

  // The LUT of a slot; empty when the file had fewer LUTs. `index` must be below slot_count.
  std::shared_ptr<CLut>& get_lut(std::size_t index) { return luts_[index]; }

  std::int32_t get_lut_type() const { return lut_type_; }
  const KRVS_StreamSpace& get_space() const { return space_; }
  std::int32_t get_space_mode() const { return space_mode_; }

 private:
  KRVS_StreamSpace space_;
  std::int32_t space_mode_;
  std::array<std::shared_ptr<CLut>, slot_count> luts_;
  std::int32_t lut_type_;
};

}  // namespace korvesta
