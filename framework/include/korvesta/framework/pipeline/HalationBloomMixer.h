#pragma once

// HalationBloomMixer: the one glow pass of a chain that includes both halation and bloom. Each glow
// is computed from the unaltered source (HalationKernel into a halated image, FilmBloomKernel into
// the bloom glow alone) and one kernel combines them ("kernel_halation_bloom_mixer"), so that the
// mask views of both tools keep their meaning:
//
//   halation  bloom  bloom view  halation view  result
//   on        on     on          on             max(H - in, B)
//   on        on     on          off            B
//   on        on     off         on             H - in
//   on        on     off         off            H + B
//   on        off    any         on             H - in
//   on        off    any         off            H
//   off       on     off         any            B + in
//   off       on     on          any            B
//   off       off    any         any            in
//
// Alpha is the source's.

#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class HalationBloomMixer : public Kernel {
 public:
  HalationBloomMixer(cl_command_queue command_queue, const State& state,
                     const std::shared_ptr<TextureHolder>& source = {},
                     const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                     const std::string& library_path = {});
  ~HalationBloomMixer() override;

  // Saves both mask-view modes of `state`, then keeps a copy in which the bloom delivers its glow
  // alone (mask view on) and the halation the halated image (mask view off).
  void set_state(const State& state);
  // Handed to both sub-passes (the film chain's overscan listener calls it).
  void set_overscan_texture(const std::shared_ptr<TextureHolder>& texture);

  using Kernel::process;
  // Runs the enabled sub-passes from the source into full-size glow textures, then the mixer kernel
  // from the source into the destination. A glow texture is made only for a pass that runs; a
  // disabled pass's slot is bound to the source, which the kernel then does not read. Nothing
  // happens without a source or a destination. One tool alone, into a destination of the source's
  // size that is not the source, with half-float glow textures, skips the mixer kernel: it lays its
  // result into the destination itself, rounded as the glow texture would have held it.
  void process() override;
  // Binds bloom_source, halation_source, bloom_enabled, halation_enabled and the two saved modes.
  void setup(CommandEncoder& encoder) override;

  // The State the sub-passes get (mask views adjusted).
  const State& get_state() const { return state_; }
  bool get_bloom_mask_mode() const { return bloom_mask_mode_; }
  bool get_halation_mask_mode() const { return halation_mask_mode_; }
  std::shared_ptr<TextureHolder> get_overscan_texture() const { return overscan_texture_; }

 private:
  State state_;
  bool bloom_mask_mode_ = false;
  bool halation_mask_mode_ = false;
  std::shared_ptr<TextureHolder> bloom_texture_;
  std::shared_ptr<TextureHolder> halation_texture_;
  std::shared_ptr<TextureHolder> overscan_texture_;
};

}  // namespace korvesta
