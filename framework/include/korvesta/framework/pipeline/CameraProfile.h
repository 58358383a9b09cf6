#pragma once

// CameraProfileKernel: the camera profile of a camera input, a 3D LUT from the camera's native
// colours to the pipeline's colours ("kernel_korvesta_camera_profile"). The LUT comes from the
// process-wide profile source; without a loaded LUT the pass copies its input unchanged.

#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class CameraProfile;

class CameraProfileKernel : public Kernel {
 public:
  // Starts from the default State, then reload(state).
  CameraProfileKernel(cl_command_queue command_queue, const State& state,
                      const std::shared_ptr<TextureHolder>& source = {},
                      const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                      const std::string& library_path = {});
  ~CameraProfileKernel() override;

  // Copies the State and asks the profile source for the profile of input.camera.profile (its LUT
  // file path and cache folder) in the input's stream space. No source, or no profile for the file,
  // leaves the pass without a LUT.
  void reload(const State& state);

  using Kernel::process;
  // The LUT launch when a LUT is loaded, else a plain copy of the source into the destination.
  void process() override;
  // Binds the LUT (argument 2) when one is loaded.
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<CameraProfile>& get_profile() const { return profile_; }
  const State& get_state() const { return state_; }

 private:
  bool has_lut() const;

  State state_;
  std::shared_ptr<CameraProfile> profile_;
};

}  // namespace korvesta
