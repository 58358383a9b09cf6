// The patch kernels on the device: masking, what lies outside the sprite, normal and negative
// patches, values above 1, the order of overlapping patches and degenerate transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/base/shared/PatchParams.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

using test::Rgba;

// The expected coordinates in both tests follow from this size: the centre falls at 8, so a 4 x 4
// sprite spans 6 to 10. Another frame size would move the patch away from the pixels tested.
constexpr std::uint64_t frame_w = 16, frame_h = 16;

// A patch at the frame centre drawn at its sprite's own size: the 4 x 4 sprite covers pixels 6..9.
patch_params_t centred_patch(bool inverse = false) {
  // Zeroes every field not set below, so the bytes copied into the device buffer are all defined.
  patch_params_t p{};
  p.position = {0.5f, 0.5f};
  p.scale = {1.0f, 1.0f};
  p.viewport_scale = 1.0f;
  // The last entry, warp[8], is what keeps the projective denominator at 1 here. Entries 6 and 7
  // are 0, so clearing warp[8] alone makes the denominator 0 at every pixel, which flat_warp
  // relies on.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) p.warp[i] = identity[i];
  p.opacity = 1.0f;
  p.chromaticity = 1.0f;
  p.inverse = inverse ? 1u : 0u;
  return p;
}

std::shared_ptr<TextureHolder> flat(std::uint64_t w, std::uint64_t h, const Rgba& c) {
  return test::make_texture(w, h, test::flat_image(w, h, c));
}

// One launch of kernel_korvesta_patch0N_overlay with N = params.size() sprites, all `sprite`.
std::vector<float> compose(const Rgba& frame, const std::vector<patch_params_t>& params,
                           const std::shared_ptr<TextureHolder>& mask,
                           const std::shared_ptr<TextureHolder>& sprite = flat(4, 4, {1, 1, 1, 1})) {
  const auto queue = test::gpu_queue();
  auto destination = test::make_texture(frame_w, frame_h);
  // The number of patches picks the kernel: one gives patch01, six give patch06. The fixed "0" in
  // the name suits counts of one digit.
  const std::string name = "kernel_korvesta_patch0" + std::to_string(params.size()) + "_overlay";
  Kernel kernel(queue, name, flat(frame_w, frame_h, frame), destination, true);
  // The setup functor captures by reference, so these buffers, the sprite and the mask must stay
  // alive until process() has returned.
  std::vector<std::shared_ptr<MemoryHolder>> buffers;
  for (const auto& p : params) buffers.push_back(MemoryHolder::Make(queue, &p, sizeof(p)));
  kernel.set_setup_functor([&](CommandEncoder& encoder) {
    // Patch arguments start at 2 and go in pairs of sprite and parameters, with the mask right
    // after the last pair. One patch uses 2 and 3 with the mask at 4; six use 2 to 13 with the
    // mask at 14.
    std::uint32_t index = 2;
    for (const auto& buffer : buffers) {
      encoder.set(*sprite, index++);
      encoder.set(*buffer, index++);
    }
    encoder.set(*mask, index);
  });
  kernel.process();
  return test::read_pixels(*destination);
}

TEST(PatchKernels, composition_table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // About 0.00501, some fifty times the tolerance of 1e-4, so the table tells this near black from
  // a true 0.
  const float dark = 1.0f - std::sqrt(0.99f);
  const Rgba grey{0.5f, 0.5f, 0.5f, 0.75f};
  const Rgba white{1.0f, 1.0f, 1.0f, 0.75f};
  // The single texel is black, yet the patch is expected in full: a 1 x 1 mask means no mask,
  // whatever its value.
  const auto no_mask = flat(1, 1, {0, 0, 0, 0});
  std::vector<float> holed = test::flat_image(frame_w, frame_h, {1, 1, 1, 1});
  // Clears the four components of texel (7, 7), floats 476 to 479, and leaves the rest of the mask
  // white.
  for (int c = 0; c < 4; ++c) holed[(7 * frame_w + 7) * 4 + static_cast<std::uint64_t>(c)] = 0.0f;
  const auto mask = test::make_texture(frame_w, frame_h, holed);

  auto scaled = [](float sx, float sy) {
    auto p = centred_patch();
    p.scale = {sx, sy};
    return p;
  };
  auto at = [](float x, float y) {
    auto p = centred_patch();
    p.position = {x, y};
    return p;
  };
  auto flat_warp = [] {
    auto p = centred_patch();
    p.warp[8] = 0.0f;  // denominator 0 everywhere
    return p;
  };

  struct Case {
    const char* name;
    Rgba frame;
    std::vector<patch_params_t> params;
    std::shared_ptr<TextureHolder> mask;
    std::uint64_t x, y;
    // Alpha must come from the frame, so grey rows expect 0.75 even though the sprite's alpha is
    // 1.
    Rgba want;
  };
  // The degenerate rows look at (8, 8), which an intact patch turns white, so getting the frame's
  // grey back proves that nothing was drawn. In the last row the fifth patch alone would leave the
  // pixel dark; white shows that the sixth was applied after it.
  const std::vector<Case> cases = {
      {"1x1 mask: unmasked", grey, {centred_patch()}, no_mask, 7, 7, {1, 1, 1, 0.75f}},
      {"black mask texel removes the patch", grey, {centred_patch()}, mask, 7, 7, grey},
      {"mask white beside the hole", grey, {centred_patch()}, mask, 8, 8, {1, 1, 1, 0.75f}},
      {"inside the box, outside the sprite", grey, {centred_patch()}, no_mask, 3, 3, grey},
      {"outside every box", grey, {centred_patch()}, no_mask, 15, 0, grey},
      {"white negative on white: near black, alpha kept", white, {centred_patch(true)}, no_mask, 8, 8,
       {dark, dark, 0.0f, 0.75f}},
      {"normal patch keeps a value above 1", {2, 3, 1.5f, 1}, {centred_patch()}, no_mask, 8, 8, {2, 3, 1.5f, 1}},
      {"negative patch on values above 1 never raises", {2, 3, 0.5f, 1}, {centred_patch(true)}, no_mask, 8, 8,
       {1, 1, 0, 1}},
      {"normal then negative", grey, {centred_patch(), centred_patch(true)}, no_mask, 8, 8, {dark, dark, 0, 0.75f}},
      {"negative then normal", grey, {centred_patch(true), centred_patch()}, no_mask, 8, 8, {1, 1, 1, 0.75f}},
      {"scale 0 on x", grey, {scaled(0.0f, 1.0f)}, no_mask, 8, 8, grey},
      {"scale 0 on both", grey, {scaled(0.0f, 0.0f)}, no_mask, 8, 8, grey},
      {"negative scale on y", grey, {scaled(1.0f, -1.0f)}, no_mask, 8, 8, grey},
      {"warp denominator 0", grey, {flat_warp()}, no_mask, 8, 8, grey},
      {"NaN position", grey, {at(nan, 0.5f)}, no_mask, 8, 8, grey},
      {"huge position", grey, {at(3.0e9f, 0.5f)}, no_mask, 8, 8, grey},
      {"six patches, the last one decides", grey,
       {centred_patch(), centred_patch(), centred_patch(), centred_patch(), centred_patch(true), centred_patch()},
       no_mask, 8, 8, {1, 1, 1, 0.75f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = compose(c.frame, c.params, c.mask);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(test::pixel(out, frame_w, c.x, c.y, k), c.want[static_cast<std::size_t>(k)], 1e-4f) << "c" << k;
    }
  }
}

TEST(PatchKernels, pixels_away_from_the_patch_are_copied_and_results_stay_in_range) {
  const auto no_mask = flat(1, 1, {0, 0, 0, 0});
  const auto frame = test::ramp_image(frame_w, frame_h);
  const auto queue = test::gpu_queue();
  auto destination = test::make_texture(frame_w, frame_h);
  Kernel kernel(queue, "kernel_korvesta_patch01_overlay", test::make_texture(frame_w, frame_h, frame), destination,
                true);
  // A negative patch can only darken, which is what makes the input an upper bound below; a normal
  // patch could raise a pixel.
  auto p = centred_patch(true);
  const auto buffer = MemoryHolder::Make(queue, &p, sizeof(p));
  const auto sprite = test::make_texture(4, 4, test::ramp_image(4, 4));
  kernel.set_setup_functor([&](CommandEncoder& encoder) {
    encoder.set(*sprite, 2);
    encoder.set(*buffer, 3);
    encoder.set(*no_mask, 4);
  });
  kernel.process();
  const auto out = test::read_pixels(*destination);
  for (std::uint64_t y = 0; y < frame_h; ++y) {
    for (std::uint64_t x = 0; x < frame_w; ++x) {
      for (int k = 0; k < 4; ++k) {
        const float v = test::pixel(out, frame_w, x, y, k);
        const float in = test::pixel(frame, frame_w, x, y, k);
        // Outside columns and rows 6 to 9, and for alpha everywhere, the input must come back: (5,
        // 8) is compared for equality, while the colour of (6, 8) is only bounded.
        if (x < 6 || x > 9 || y < 6 || y > 9 || k == 3) {
          ASSERT_FLOAT_EQ(v, in) << x << "," << y << " c" << k;
        } else {
          ASSERT_LE(v, in + 1e-6f) << x << "," << y << " c" << k;
          ASSERT_GE(v, 0.0f) << x << "," << y << " c" << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvesta
