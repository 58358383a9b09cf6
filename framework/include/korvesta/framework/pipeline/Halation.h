#pragma once

// HalationKernel: the red-orange glow that light scattered back from the film base lays around
// bright areas. The pass works at a reduced working size: the image is resampled down (its own
// bilinear launch), eroded and softened, a mask of the bright areas is built and dilated, a
// contrast-boosted copy and the mask are blurred in a log-encoded space (red wide, green narrower,
// blue untouched), and one last kernel at full size lays the glow over the image
// ("kernel_halation_layer").
//
// Where both blurs run at the working size itself (the default radii), the mask and the glow stay
// in buffers of channel planes from their first launch to the layer kernel: the mask, the contrast
// and the resampling of an unsoftened source in one launch, the dilation's column pass writing the
// mask's planes, both blurred together, the glow recoded between its two blurs, and the layer
// kernel decoding the planes ("kernel_halation_layer_planes"; below the source's size the planes
// are written into the working textures for "kernel_halation_layer"). The pixels are those of the
// texture passes.
//
// The kernel's own destination is the working texture; get_destination / set_destination answer
// and replace the final destination that the layer kernel writes.
//
// The host numbers of the pass are free functions below so that they can be checked without a GPU.

#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/framework/overscan/OverscanMask.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/BlendKernel.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/gpu/UnaryKernel.h"

namespace korvesta {

struct GlowWorkingSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The working size of the glow passes: s = min(basic_size / height, 1), 1 when the quotient is not a
// number; width x s and height x s truncated, never below one texel.
GlowWorkingSize glow_working_size(float basic_size, std::uint64_t width, std::uint64_t height);

struct HalationRadii {
  float red = 0.0f;
  float green = 0.0f;
};

// First blur: r_R = local_diffusion x (smoothness / 3 + 1) x (working_height / basic_size) +
// global_diffusion x 0.7734, r_G = r_R x hue (all remapped). 2.574 / 1.287 at the defaults on a
// 1080-row working size. A basic size that is not a positive number counts as the working height.
HalationRadii halation_radii(const states::Halation& halation, float working_height);
// Second, wider blur of the glow: the first radii times (power + 1). 3.861 / 1.931 at the defaults.
HalationRadii halation_wide_radii(const states::Halation& halation, float working_height);
// Dilation of the mask: floor((1 - high) x 3) + 4 with the remapped high of the exposure (4 at the
// defaults); never below 0 (a one-texel window) for a high beyond its range.
std::uint64_t halation_dilation_size(const states::Halation& halation);
// 1 / (power - power's out_min + 1): 0.5 at the defaults.
float halation_scattering_amp(const states::Halation& halation);

class HalationKernel : public ResampleKernel, public OverscanMask {
 public:
  HalationKernel(cl_command_queue command_queue, const State& state, const std::shared_ptr<TextureHolder>& source = {},
                 const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                 const std::string& library_path = {});
  ~HalationKernel() override;

  // Copies the State (the film chain calls it on every update).
  void set_state(const State& state);
  // The overscan mask the layer kernel multiplies the glow by; empty means no mask.
  void set_overscan_texture(const std::shared_ptr<TextureHolder>& texture);

  using Kernel::process;
  // The steps above. Nothing happens without a source or a final destination. The working textures
  // are made per call and dropped at its end, also when a step throws.
  void process() override;
  // The final destination.
  std::shared_ptr<TextureHolder> get_destination() const override;
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  // Stores the final destination; the Kernel's own destination stays the working texture.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  const State& get_state() const { return state_; }

  // Whether the blurs may run on channel planes in buffers (the default) where their radii allow
  // it; off, every blur runs on textures. Both give the same pixels.
  void set_planes_enabled(bool enabled) { planes_enabled_ = enabled; }
  std::shared_ptr<TextureHolder> get_overscan_texture() const { return overscan_texture_; }

  // On, the pass lays the colours rounded to half floats next to the source's own alpha: what a
  // copy of its image laid into a half-float texture, with the source's alpha, holds.
  // lays_half_colours tells whether process() of `source` honours it in a destination of any
  // format (the buffer path at the source's own size); otherwise only a half-float destination
  // holds those colours.
  void set_half_colours(bool enabled) { half_colours_ = enabled; }
  bool lays_half_colours(const TextureHolder& source) const;

 private:
  // What a frame of a source takes: the working size and its scale, the radii, both blurs, and
  // whether they run on planes and at the source's own size.
  struct Plan {
    GlowWorkingSize size;
    float to_working = 1.0f;
    HalationRadii radii;
    HalationRadii wide;
    std::shared_ptr<GaussianBlur> tight_blur;
    std::shared_ptr<GaussianBlur> wide_blur;
    bool on_planes = false;
    bool full_size = false;
  };
  Plan plan(const TextureHolder& source) const;
  void drop_working_textures();
  // The bright-area mask of `source` widened by `dilation` texels, into the mask texture.
  void dilated_mask(const std::shared_ptr<TextureHolder>& source, std::uint64_t dilation);
  const std::shared_ptr<TextureHolder>& layer_mask();

  // The blurred glow and mask of the buffer passes and the curves that decode them.
  struct GlowPlanes {
    // The glow's red and green in planes 0 and 1 of `glow`, the mask's in planes 2 and 3 of `planes`.
    std::shared_ptr<MemoryHolder> glow;
    std::shared_ptr<MemoryHolder> planes;
    std::shared_ptr<MemoryHolder> mask;
    std::shared_ptr<MemoryHolder> blue;
    math::float4 tight;
    math::float4 wide;
    math::float4 offset;
  };
  // The mask and the glow of `source`, blurred on buffers at the working size. The glow comes from
  // resampled_ (the softened working copy), or with `resample` from the source resampled in the
  // first launch.
  GlowPlanes glow_planes(const std::shared_ptr<TextureHolder>& source, const GlowWorkingSize& size,
                         std::uint64_t dilation, bool resample, const GaussianBlur& tight, const GaussianBlur& wide);
  // The layer kernel on the buffers, into the final destination (working size = the source's).
  void layer_planes(const std::shared_ptr<TextureHolder>& source, const GlowPlanes& planes);
  // The buffers into the glow and mask textures for the layer kernel.
  void planes_out(const GlowPlanes& planes, const GlowWorkingSize& size);

  State state_;
  std::shared_ptr<TextureHolder> final_destination_;
  std::shared_ptr<TextureHolder> resampled_;
  std::shared_ptr<TextureHolder> mask_;
  std::shared_ptr<TextureHolder> halation_;
  // The eroded copy of resampled_ that the last blend lays over the source.
  std::shared_ptr<TextureHolder> eroded_;
  std::shared_ptr<TextureHolder> overscan_texture_;
  // The 1 x 1 "no mask" texture, made by the first process() without an overscan mask.
  std::shared_ptr<TextureHolder> no_mask_;
  std::shared_ptr<Kernel> layer_kernel_;
  std::shared_ptr<Kernel> mask_kernel_;
  std::shared_ptr<Kernel> contrast_kernel_;
  std::shared_ptr<BlendKernel> blend_;
  bool planes_enabled_ = true;
  bool half_colours_ = false;
};

namespace impl {

// The description of a glow working texture: the source's, at `size`, 2D, with `pixel_format` and
// the device_only memory flag.
TextureDesc glow_working_desc(const TextureHolder& source, const GlowWorkingSize& size,
                              TextureDesc::PixelFormat pixel_format);

// Keeps `texture` when it has the size of `desc`, else makes a new one.
void prepare_glow_texture(cl_command_queue command_queue, std::shared_ptr<TextureHolder>& texture,
                          const TextureDesc& desc);

}  // namespace impl

}  // namespace korvesta
