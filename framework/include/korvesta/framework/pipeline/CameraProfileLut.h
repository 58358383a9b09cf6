#pragma once

// CameraProfile: the GPU form of a camera profile, the single 3D LUT built from the payload of its
// CLUT file. The payload is an encoded square LUT image (c^3 x c^3 texels of c x c tiles); load()
// decodes it and converts it into an n x n x n cube (n = c^2). Created and loaded once by a profile
// source, then only read: the camera profile pass samples get_lut().

#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "korvesta/base/Error.h"
#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/gpu/CLut.h"
#include "korvesta/gpu/Command.h"

namespace korvesta {

class CameraProfile : public Command {
 public:
  // `space` and `space_mode` describe what the profile was made for; they are handed to the LUT
  // conversion and to the profile source's keys, not used by the conversion itself.
  CameraProfile(cl_command_queue command_queue, const KRVS_StreamSpace& space, std::int32_t space_mode,
                bool wait_until_completed);
  ~CameraProfile() override;

  // Builds the cube from the bytes of an encoded square LUT image. An empty or undecodable payload
  // answers the decoder's error and leaves the LUT as it was. Conversion and texture failures throw
  // (std::runtime_error, texture::memory_exception).
  Error load(const std::vector<std::uint8_t>& payload);

  // The 3D LUT; empty until a load succeeded.
  std::shared_ptr<CLut>& get_lut() { return lut_; }

  const KRVS_StreamSpace& get_space() const { return space_; }
  std::int32_t get_space_mode() const { return space_mode_; }

 private:
  KRVS_StreamSpace space_;
  std::int32_t space_mode_;
  std::shared_ptr<CLut> lut_;
};

}  // namespace korvesta
