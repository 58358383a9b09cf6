#pragma once

// SourceBoost: the first look pass of the input stage ("kernel_korvesta_source_boost"). Applies the
// film developer's contrast, midtone, colour contrast and colour boost when the developer is
// enabled, then the camera exposure compensation in stops, and clamps to [0, 1].

#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class SourceBoost : public Kernel {
 public:
  SourceBoost(cl_command_queue command_queue, const State& state, const std::shared_ptr<TextureHolder>& source = {},
              const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
              const std::string& library_path = {});
  ~SourceBoost() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // Binds 2 exposure (stops), 3 contrast, 4 midtone, 5 colour contrast, 6 colour boost (mapped
  // values), 7 developer enabled.
  void setup(CommandEncoder& encoder) override;

  using Kernel::process;
  // Between a source and a destination of one size that hold texel buffers
  // (TextureHolder::get_texel_buffer) the launch loads and stores their texels
  // ("kernel_korvesta_source_boost_texels", the same pixels), else it reads and writes the images.
  void process() override;
  bool last_launch_loaded_texels() const { return last_launch_loaded_texels_; }

 private:
  State state_;
  // The texel kernel, made on its first launch.
  std::shared_ptr<Function> texels_;
  bool last_launch_loaded_texels_ = false;
};

}  // namespace korvesta
