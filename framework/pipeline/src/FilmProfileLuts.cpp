/*
 * Turns a profile's payloads into LUT textures, one per slot in the order given. Each payload is
 * first parsed as a square LUT and then transformed with the type, stream space and space mode
 * fixed at construction.
 */
#include "korvesta/framework/pipeline/FilmProfileLuts.h"

#include "korvesta/base/Log.h"
#include "korvesta/gpu/TextureTransform.h"

namespace korvesta {

FilmProfile::FilmProfile(cl_command_queue command_queue, std::int32_t lut_type, const KRVS_StreamSpace& space,
                         std::int32_t space_mode, bool wait_until_completed)
    : Command(command_queue, wait_until_completed), space_(space), space_mode_(space_mode), lut_type_(lut_type) {}

FilmProfile::~FilmProfile() = default;

// Payloads past slot_count are ignored, and slots without a payload keep their content. An error
// stops the loop at once, with the slots before it already filled.
Error FilmProfile::load(const std::vector<std::vector<std::uint8_t>>& payloads) {
  for (std::size_t i = 0; i < payloads.size() && i < slot_count; ++i) {
    CLutSquareInput square(get_command_queue());
    Error error = square.load_from_data(payloads[i]);
    if (error) {
      return error;
    }
    luts_[i] = std::make_shared<CLutTransform>(get_command_queue(), square, static_cast<CLut::Type>(lut_type_), 0,
                                               space_, space_mode_, default_wait_until_completed);
    const auto texture = luts_[i]->get_texture();
    // Shifting by 20 rounds down to whole mebibytes: 3,000,000 bytes log as 2, and anything under
    // 1,048,576 as 0.
    const std::uint64_t length = texture ? texture->get_length() : 0;
    plugin_log_info("FilmProfile::load lut size = %zu, length = %zuMb.", luts_[i]->get_lut_size(),
                    static_cast<std::size_t>(length >> 20));
  }
  return {};
}

}  // namespace korvesta
