/*
 * Builds a 3D lookup table from the bytes of a square image: load() has CLutSquareInput read the
 * payload, then makes the cube with the space and mode given at construction.
 */
#include "korvesta/framework/pipeline/CameraProfileLut.h"

#include <utility>

#include "korvesta/gpu/TextureTransform.h"

namespace korvesta {

CameraProfile::CameraProfile(cl_command_queue command_queue, const KRVS_StreamSpace& space, std::int32_t space_mode,
                             bool wait_until_completed)
    : Command(command_queue, wait_until_completed), space_(space), space_mode_(space_mode) {}

CameraProfile::~CameraProfile() = default;

Error CameraProfile::load(const std::vector<std::uint8_t>& payload) {
  CLutSquareInput square(get_command_queue());
  // Returning on an error before lut_ is assigned keeps the table of an earlier successful load.
  Error error = square.load_from_data(payload);
  if (error) {
    return error;
  }
  // Size 0 keeps the square image's size: a c^3-wide image becomes a (c^2)^3 cube.
  lut_ = std::make_shared<CLutTransform>(get_command_queue(), square, CLut::lut_3d, 0, space_, space_mode_,
                                         default_wait_until_completed);
  return {};
}

}  // namespace korvesta
