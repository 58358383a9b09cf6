// The embedded artwork's images through the code that turns them into textures, as if the sprite
// and gate sets held the fuzzed PNG files: the damage-type bundle sizes each sprite with the 8-bit
// decode and sorts it into its size group, the patch cache uploads a grouped sprite with the float
// decode, and the gate cache decodes, fits, blurs and splits a frame and a perforation strip on the
// OpenCL device. A sprite the bundle keeps uploads at the size the bundle recorded, every group
// holds the same number of images, and no set of images takes the caller down.
//
// Input: byte 0 picks the damage kind and the gate settings (perforation mode, flip, keep height,
// defocus), byte 1 the frame seed, byte 2 the target size. Then up to four images, each a 16-bit
// little-endian length and that many bytes (the last one takes what is left).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "FuzzGpu.h"
#include "korvesta/framework/damage/PatchCache.h"
#include "korvesta/framework/damage/PatchRepository.h"
#include "korvesta/framework/overscan/GateCache.h"
#include "korvesta/framework/overscan/GateTable.h"

using namespace korvesta;

namespace {

constexpr std::size_t max_images = 4;

std::vector<std::vector<std::uint8_t>> images_of(fuzz::Input& input) {
  std::vector<std::vector<std::uint8_t>> images;
  while (input.remaining() > 0 && images.size() < max_images) {
    if (images.size() + 1 == max_images || input.remaining() < 2) {
      images.push_back(input.rest_bytes());
      break;
    }
    const std::size_t length = input.value<std::uint16_t>();
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < length && input.remaining() > 0) {
      bytes.push_back(input.byte());
    }
    images.push_back(std::move(bytes));
  }
  return images;
}

void sprites(const EmbeddedPngSet& set, std::int32_t kind) {
  states::PatchState state;
  state.id = "fuzz_sprites";
  state.name = "Fuzz sprites";
  const PatchBundle bundle(state, &set, kind, {});
  const PatchCache cache;
  const std::vector<std::uint64_t> areas = bundle.get_areas();
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (i > 0 && areas[i - 1] >= areas[i]) {
      fuzz::fail("size groups are not in ascending order");
    }
    if (bundle.get_group_size(areas[i]) != bundle.get_images_per_group()) {
      fuzz::fail("a size group holds another number of images than the others");
    }
    const auto image = bundle.get_image(areas[i], 0);
    if (!image || static_cast<std::uint64_t>(image->width * image->height) != areas[i]) {
      fuzz::fail("a grouped sprite's size does not give its group's area");
    }
    const auto texture = cache.get_texture(fuzz::gpu_queue(), image, i);
    if (!texture || texture->get_width() != static_cast<std::uint64_t>(image->width) ||
        texture->get_height() != static_cast<std::uint64_t>(image->height)) {
      fuzz::fail("a sprite the bundle sized does not upload at that size");
    }
  }
}

void gate(const EmbeddedPngSet& set, std::uint8_t mode, std::uint8_t seed, std::uint8_t size) {
  auto definition = std::make_shared<OverscanBundleDefinition>(film_gates_table().front());
  definition->id = "fuzz_gate";
  for (PatchBundleDefinition& shape : definition->shapes) {
    shape.images = &set;
  }
  definition->negative_perforations.images = &set;
  definition->positive_perforations.images = &set;

  states::Overscan state;
  state.gate_shape_id = definition->shapes.front().state.id;
  state.perforation_mode = static_cast<states::PerforationMode>((mode >> 2) % 3);
  state.flip = (mode & 16) != 0;
  state.static_gate = (mode & 32) != 0;
  state.gate_defocus.value = (mode & 128) != 0 ? 40.0f : 0.0f;

  GateCache cache;
  cache.set_gate(definition);
  cache.set_state(state);
  TextureDesc target;
  target.width = 8 + (size & 15) * 8;
  target.height = 6 + (size >> 4) * 6;
  const bool keep_height = (mode & 64) != 0;
  const states::Frame frame{seed, static_cast<double>(seed % 7)};
  if (const auto split = cache.get_frame(fuzz::gpu_queue(), target, keep_height, frame)) {
    if (!split->left || !split->right || !split->top || !split->bottom) {
      fuzz::fail("a gate frame split lacks a part");
    }
  }
  for (const PerforationSide side : {PerforationSide::left, PerforationSide::right}) {
    if (const auto strip = cache.get_perforation(fuzz::gpu_queue(), target, keep_height, frame, side)) {
      if (!strip->texture) {
        fuzz::fail("a perforation strip has no texture");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::gpu_queue();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  const std::uint8_t mode = input.byte();
  const std::uint8_t seed = input.byte();
  const std::uint8_t target = input.byte();
  const std::vector<std::vector<std::uint8_t>> images = images_of(input);
  const EmbeddedPngSet set(images);
  sprites(set, static_cast<std::int32_t>(mode & 3));
  try {
    gate(set, mode, seed, target);
  } catch (const std::exception&) {
    // Kernel and texture failures are documented to throw; the host's action catches them.
  }
  return 0;
}
