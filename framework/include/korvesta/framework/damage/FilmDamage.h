#pragma once

// The film damage pass. FilmDamageKernel draws, per frame, every enabled damage type of the State's
// film damage record with one PatchKernel; a PatchKernel draws the type's patches in passes of up
// to six, as impl::PatchNxKernel would launch them (kernel_korvesta_patch0N_overlay over the whole
// frame), but composes each patch only over the frame pixels it can change: the destination is
// first a copy of the source, then the pixels of each patch's box are copied aside and
// kernel_korvesta_patch_boxes writes them back composed, up to six patches with disjoint boxes a
// launch. The picture is the full-frame passes'.
//
// Every draw of a frame comes from engines seeded from (instance seed, frame time, damage type), so
// the same frame shows the same marks however often and in whatever order it is rendered; frozen
// draws are kept per instance seed. No engine is shared between frames or instances.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "korvesta/framework/damage/PatchRepository.h"
#include "korvesta/base/shared/PatchParams.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class MemoryHolder;

struct PatchOptions {
  bool amount_jitter = false;
  bool freeze = false;
  // May be empty; a texture of width or height 1 is no mask.
  std::shared_ptr<TextureHolder> damage_mask;
  // The instance seed: frozen draws are kept per seed.
  std::uint32_t seed = 0;
};

// The viewport rectangle as fractions of the full frame.
struct PatchViewport {
  float x = 0.0f, y = 0.0f, width = 1.0f, height = 1.0f;
};

// A rectangle of frame pixels, x0 <= x < x1 and y0 <= y < y1; empty when x0 >= x1 or y0 >= y1.
struct PixelBox {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  std::int64_t width() const { return empty() ? 0 : x1 - x0; }
  std::int64_t height() const { return empty() ? 0 : y1 - y0; }
};

// The pixels of a width x height frame that a patch with these parameters and a sprite of
// sprite_width x sprite_height may change: its search box in the patch kernels cut to where the
// sprite lands under its flips, rotation, scale and warp, widened by a few pixels for the device's
// float rounding and clipped to the frame. Every finite pixel outside it keeps its colour under the
// patch. Empty for a box off the frame, non-finite positions or sizes and a scale of 0 (the kernels
// leave the frame as it is then); a box too large for the kernels' limit is the whole frame.
PixelBox patch_pixel_box(const patch_params_t& params, std::uint64_t sprite_width, std::uint64_t sprite_height,
                         std::uint64_t width, std::uint64_t height);

namespace impl {

// A normal draw by the polar method; the second value of each pair is kept for the next call.
class PolarNormal {
 public:
  PolarNormal(float mean, float deviation) : mean_(mean), deviation_(deviation) {}
  float operator()(std::mt19937_64& engine);

 private:
  float mean_, deviation_;
  bool pending_ = false;
  double next_ = 0.0;
};

// [0, 1) from the top 24 bits of one engine output.
float unit_draw(std::mt19937_64& engine);

struct PatchKernelImpl {
  states::PatchState state;
  std::shared_ptr<PatchBundle> bundle;
  PatchOptions options;
  std::vector<std::shared_ptr<TextureHolder>> sprite_textures;
  std::vector<std::shared_ptr<MemoryHolder>> param_buffers;
  std::shared_ptr<TextureHolder> placeholder;
  std::int32_t inverse_count = 0;
  std::optional<PatchViewport> viewport;

  // Sprite choice and every per-patch draw.
  std::mt19937_64 patch_engine;
  // The count jitter.
  std::mt19937_64 count_engine;
  PolarNormal jitter_distribution{-0.2f, 0.2f};
  PolarNormal angle_distribution{0.0f, 1.0f};
};

// One patch drawn for a frame: its sprite and its parameter record, uploaded.
struct DrawnPatch {
  std::shared_ptr<TextureHolder> sprite;
  patch_params_t params{};
  std::shared_ptr<MemoryHolder> buffer;
};

class PatchNxKernel : public korvesta::Kernel {
 public:
  PatchNxKernel(cl_command_queue command_queue, const std::string& kernel_name, std::int32_t offset,
                std::int32_t count, const std::shared_ptr<PatchKernelImpl>& record,
                const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                bool wait_until_completed = false, const std::string& library_path = {});
  ~PatchNxKernel() override;

  using korvesta::Kernel::process;
  void process() override;

  // One patch's parameters, drawn in a fixed order from the record's engine.
  static patch_params_t random_params(PatchKernelImpl& record);
  // Positions drawn over the full frame expressed in the viewport; sizes scaled from the reference
  // width to a source of width x height.
  static patch_params_t map_to_viewport(const patch_params_t& p, const std::optional<PatchViewport>& viewport,
                                        std::uint64_t width, std::uint64_t height, std::uint64_t reference_width);
  // Chooses the type's sprites (once per record; a later pass tops the list up).
  static void select_textures(cl_command_queue command_queue, PatchKernelImpl& record);
  // Patch number j of the record drawn for a frame read at width x height: its sprite slot, its
  // random parameters (or the frozen ones) fitted to the frame, the buffer kept in the record. Makes
  // the record's placeholder sprite when no sprite was chosen.
  static DrawnPatch draw(cl_command_queue command_queue, PatchKernelImpl& record, std::uint64_t j,
                         std::uint64_t width, std::uint64_t height);

 private:
  void encode(CommandEncoder& encoder);

  std::shared_ptr<PatchKernelImpl> record_;
  std::int32_t offset_ = 0;
  std::int32_t count_ = 0;
};

}  // namespace impl

// floor(amount value x (freeze ? 1 : time factor)); 0 for a negative or non-finite product.
std::uint64_t patch_count(const impl::PatchKernelImpl& record);

// The 3 x 3 perspective transform (row-major) taking the y-up unit square onto the square with its
// corners moved by the jitters; the identity when the switch is off.
std::array<float, 9> perspective_jitter(const std::array<float, 8>& j, bool on);

// The reference width latched at the first call of the process.
std::uint64_t latched_reference_width(std::uint64_t reference_width);

class PatchKernel : public PassKernel {
 public:
  // The engines are seeded from engine_seed.
  PatchKernel(cl_command_queue command_queue, const states::PatchState& state,
              const std::shared_ptr<PatchBundle>& bundle, const PatchOptions& options, std::uint64_t engine_seed,
              const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
              bool wait_until_completed = false, const std::string& library_path = {});
  ~PatchKernel() override;

  void set_state(const states::PatchState& state);

  using PassKernel::process;
  void process() override;

  // The passes of the last process() as full-frame launches would run them (kernel name, offset of
  // the first patch, patches); the patches themselves are composed in their boxes.
  struct Launch {
    std::string kernel_name;
    std::int32_t offset = 0;
    std::int32_t count = 0;
  };
  const std::vector<Launch>& get_launches() const { return launches_; }
  // Some pass (or the pass-through copy) wrote the destination.
  bool wrote_destination() const { return wrote_; }
  const std::shared_ptr<impl::PatchKernelImpl>& get_record() const { return impl_; }

 private:
  std::shared_ptr<impl::PatchKernelImpl> impl_;
  std::vector<Launch> launches_;
  bool wrote_ = false;
};

class FilmDamageKernel : public PassKernel {
 public:
  FilmDamageKernel(cl_command_queue command_queue, const State& state,
                   const std::shared_ptr<TextureHolder>& source = {},
                   const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                   const std::string& library_path = {});
  ~FilmDamageKernel() override;

  void set_state(const State& state);
  void set_damage_mask(const std::shared_ptr<TextureHolder>& mask) { damage_mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_damage_mask() const { return damage_mask_; }

  using PassKernel::process;
  void process() override;

  // Seed of a damage type's engines for one frame.
  static std::uint64_t engine_seed(const states::Frame& frame, const states::PatchState& type, bool count);

 private:
  State state_;
  std::shared_ptr<TextureHolder> damage_mask_;
};

}  // namespace korvesta
