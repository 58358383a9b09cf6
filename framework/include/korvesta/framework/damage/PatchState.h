#pragma once

// One kind of sprite overlay: a damage type (dust, hairs, scratches), a gate frame shape or a
// perforation strip set. A default record holds the Dust values with an empty name and id.

#include <cstdint>
#include <string>

#include "korvesta/base/Hash.h"
#include "korvesta/framework/state/Options.h"

namespace korvesta::states {

struct PatchState {
  // The type is drawn.
  bool enabled = true;
  std::string name;
  // Its hash is the type's key.
  std::string id;

  // From here to the end the record is the type's per-frame factor and its options; they are
  // replaced as a whole when a damage type is set.

  // Multiplier of the patch count, rewritten per frame by the time-curve holder; never written out.
  float time_factor = 1.0f;
  // Frame width at which the sprites have their nominal size (a UHD frame).
  std::uint64_t reference_width = 3840;
  bool random_scale_y = true;
  bool random_scale_x = true;
  bool random_perspective = true;
  bool random_rotation = true;
  // Patches per frame: the unmapped value is used.
  MappedOption amount{4.0f, 0.0f, 128.0f, 0.0f, 128.0f};
  // Share of negative (darkening) patches.
  MappedOption negative_balance{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  // Spread over the sprite size groups: at 1 every group weighs the same.
  MappedOption size_balance{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption scale{50.0f, 0.0f, 100.0f, 0.0f, 2.0f};
  MappedOption chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  // Key of the type in the patch repository: the FNV-1a hash of the id.
  std::uint64_t get_id_hash() const { return fnv1a64(id); }

  bool operator==(const PatchState&) const = default;
};

}  // namespace korvesta::states
