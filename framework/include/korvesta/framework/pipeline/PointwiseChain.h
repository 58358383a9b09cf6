#pragma once

// PointwiseChainKernel: passes that change each pixel from that pixel's own value alone (colour
// transforms, white balance, output blend) run as one launch ("kernel_pointwise_chain"), in their
// order and each with its own kernel's arithmetic, instead of one launch and one full-frame texture
// per pass. PointwisePass is the side of such a pass that hands its settings to the chain.
//
//   PointwiseChainKernel chain(queue);
//   white_balance.append_to(chain);      // false when the chain has no room for the pass
//   output_blend.append_to(chain);
//   chain.round_stage_to_half(0);        // the white balance wrote a half texture: round as it did
//   chain.process(source, destination);  // the first stage reads the source at the destination's size
//   chain.clear();                       // drops the stages and the textures they hold
//
// The film filter builds its runs of such passes from its enabled passes for every frame (Film.h).

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/framework/pipeline/PointwisePass.h"
#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/base/shared/TransformDirection.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class CLut;

class PointwiseChainKernel : public Kernel {
 public:
  explicit PointwiseChainKernel(cl_command_queue command_queue, bool wait_until_completed = false,
                                const std::string& library_path = {});
  ~PointwiseChainKernel() override;

  // The size of the destination the chain will write, when known: a blend source of another size
  // (which the blend would resample) is then refused.
  void set_frame_size(std::uint64_t width, std::uint64_t height);

  // The stages run in one order, the film filter's (PointwiseStage.h): each answers false, changing
  // nothing, when the chain already holds a stage that runs after it (or the same stage). A stream
  // transform takes the slot before the other stages while the chain is empty, else the one after.
  // Throws std::runtime_error when the space's colour table could not be uploaded, as the
  // stream transform's own launch does. A transform without curves and table at impact 1 gives
  // every colour below 2^24 back unchanged and is added as a copy, taking no slot.
  bool add_stream_transform(const KRVS_StreamSpace& space, KRVS_TransformDirection direction, float impact);
  bool add_white_balance(float temperature, float tint);
  // The vignette's arguments in the vignette kernel's order: centre x and y, start, end, exposure,
  // ratio, opacity; the gate's height, offset and border rows; the region's min x, y, max x, y.
  struct Vignette {
    std::array<float, 7> shape{};
    std::array<std::int32_t, 3> gate{};
    std::array<float, 4> region{};
  };
  bool add_vignette(const Vignette& vignette);
  bool add_film_saturation(float level, float saturation);
  bool add_film_compression(float tone, float threshold, float white_point, float preserve_saturation);
  bool add_output_blend(const std::shared_ptr<TextureHolder>& blend_source, float opacity);
  // A pass that only copies: nothing changes, but its texture may round (round_stage_to_half).
  bool add_copy();
  // The colour after stage `stage` (from 0) is rounded to half precision and back, as a half
  // texture between that stage and the next would round it. Ignored outside the stages added.
  void round_stage_to_half(std::size_t stage);

  // The stages added, copies included.
  std::size_t stage_count() const { return round_bits_.size(); }
  // Forgets the stages, the frame size and every texture they hold, the source and destination
  // included.
  void clear();

  using Kernel::process;
  // Binds the placeholder table to an unused transform slot, then launches once over the
  // destination. Throws std::runtime_error without a source or destination. Where the source, the
  // destination and a blend source other than the source are all of the destination's size and
  // hold texel buffers (TextureHolder::get_texel_buffer), the launch loads and stores their texels
  // ("kernel_pointwise_chain_texels", the same pixels), else, and always with the vignette among
  // the stages, it reads and writes the images.
  void process() override;
  void setup(CommandEncoder& encoder) override;

  // Whether the texel kernel may serve (the default); off, every launch reads and writes the
  // images. last_launch_loaded_texels(): whether the last launch ran the texel kernel.
  void allow_texel_loads(bool allowed) { texel_loads_allowed_ = allowed; }
  bool last_launch_loaded_texels() const { return last_launch_loaded_texels_; }

 private:
  struct StreamSlot {
    std::shared_ptr<CLut> table;
    KRVS_StreamSpace_TransformFunc function;
    std::array<std::int32_t, 4> options{};
    float impact = 1.0f;
  };

  bool add_stage(std::int32_t stage);
  // Binds the stage arguments both kernels share (all but the blend source and whether it is the
  // source) and answers the index after them.
  std::uint32_t bind_stages(CommandEncoder& encoder);

  std::uint32_t stages_ = 0;
  std::uint32_t round_half_ = 0;
  std::int32_t last_stage_ = -1;
  // Per stage added: the bit of the rounding word that rounds the colour after it.
  std::vector<std::uint32_t> round_bits_;
  std::array<StreamSlot, 2> streams_;
  Vignette vignette_;
  std::array<float, 2> film_saturation_{};
  std::array<float, 4> film_compression_{};
  float temperature_ = 0.0f;
  float tint_ = 0.0f;
  std::uint64_t frame_width_ = 0;
  std::uint64_t frame_height_ = 0;
  std::shared_ptr<TextureHolder> blend_source_;
  float opacity_ = 1.0f;
  // The texel kernels with and without the stream transforms, each made on its first launch.
  std::array<std::unique_ptr<Function>, 2> texels_;
  bool texel_loads_allowed_ = true;
  bool last_launch_loaded_texels_ = false;
};

}  // namespace korvesta
