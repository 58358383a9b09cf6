/*
 * Applies a camera profile's lookup table to an image. reload() stores the state and asks the
 * profile source for the matching profile, and process() runs the kernel when that profile has a
 * texture, or a PassKernel from source to destination when it has not. The profile is looked up
 * only in reload(), so a changed state has no effect until it is called.
 */
#include "korvesta/framework/pipeline/CameraProfile.h"

#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/framework/pipeline/CameraProfileLut.h"
#include "korvesta/framework/pipeline/ProfileSource.h"

namespace korvesta {

namespace {

// Every profile request of the pipeline asks for this space mode.
constexpr std::int32_t pipeline_space_mode = 2;

}  // namespace

CameraProfileKernel::CameraProfileKernel(cl_command_queue command_queue, const State& state,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_camera_profile", source, destination, wait_until_completed, library_path),
      state_(default_state()) {
  reload(state);
}

CameraProfileKernel::~CameraProfileKernel() = default;

void CameraProfileKernel::reload(const State& state) {
  state_ = state;
  const states::CLutFile& file = state_.input.camera.profile;
  const auto source = profile_source();
  // Without a profile source the old profile is dropped too, and process() falls back to the pass.
  profile_ = source ? source->get_camera_profile(get_command_queue(), file.get_path(), file.get_cache_dir(),
                                                 state_.input.space, pipeline_space_mode)
                    : nullptr;
}

bool CameraProfileKernel::has_lut() const {
  // Each link is tested in turn, because setup() dereferences the whole chain from profile to
  // texture.
  return profile_ && profile_->get_lut() && profile_->get_lut()->get_texture();
}

void CameraProfileKernel::process() {
  if (has_lut()) {
    Kernel::process();
    return;
  }
  PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed()).process();
}

void CameraProfileKernel::setup(CommandEncoder& encoder) {
  if (has_lut()) {
    encoder.set(*profile_->get_lut()->get_texture(), 2);
  }
}

}  // namespace korvesta
