#pragma once

// Constants shared by the contexts, the passes and the State: the label lists of the State's
// enumerations, the preset selector's "custom" entry, the default film profile and the false-colour
// levels. The lists and ids are constant-initialised, so any static initialiser may read them.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvesta/base/Vector.h"
#include "korvesta/framework/state/Film.h"
#include "korvesta/framework/state/Look.h"
#include "korvesta/framework/state/Overscan.h"

namespace korvesta::states {

// Preset group of the tool presets.
enum class LookGroup : std::int32_t { none = -1, cinematic = 0, photo = 1 };

// Labels of LookGroup::cinematic and LookGroup::photo, by index.
inline constexpr std::array<std::string_view, 2> look_group_labels{"Cinematic", "Photo"};

inline constexpr std::array<std::string_view, 2> expand_color_mode_labels{"Normal", "Luma"};
inline constexpr std::array<ExpandColorMode, 2> expand_color_mode_values{ExpandColorMode::normal,
                                                                        ExpandColorMode::luma};

inline constexpr std::array<std::string_view, 3> perforation_mode_labels{"Negative", "Positive", "OFF"};
inline constexpr std::array<PerforationMode, 3> perforation_mode_values{
    PerforationMode::negative, PerforationMode::positive, PerforationMode::off};

inline constexpr std::array<std::string_view, 2> film_orientation_labels{"Vertical", "Horizontal"};
inline constexpr std::array<FilmOrientation, 2> film_orientation_values{FilmOrientation::vertical,
                                                                       FilmOrientation::horizontal};

inline constexpr std::array<std::string_view, 2> lut_size_labels{"Small (17x17x17)", "Normal (33x33x33)"};
inline constexpr std::array<LutSize, 2> lut_size_values{LutSize::small, LutSize::normal};

// Labels of the ColorCheckerType values, by index.
inline constexpr std::array<std::string_view, 3> color_checker_labels{"SG140, R0 (Mirelt Lab)",
                                                                      "SG96, R0 (Mirelt Lab)", "CC24 Passport"};

// The preset selector's entry under which a tool's detail parameters apply instead of a preset.
inline constexpr std::string_view custom_preset_id = "custom";
inline constexpr std::string_view custom_preset_label = "Custom";

}  // namespace korvesta::states

namespace korvesta {

// The film profile chosen when nothing else is.
inline constexpr std::string_view default_film_profile_id = "kodak-vision3-250d";

inline constexpr std::size_t false_color_levels = 16;

// RGB of the false-colour view's levels, darkest exposure band (level 0) first.
const std::vector<math::float3>& false_color_map();

// The same levels flattened as r, g, b per level: 48 floats.
std::vector<float> get_false_color_map();

}  // namespace korvesta
