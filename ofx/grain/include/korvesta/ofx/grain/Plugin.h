#pragma once

// The effect instance class the factory creates: the Interaction plus the render action.

#include "korvesta/ofx/grain/Interaction.h"

namespace korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7 {

// A render window of exactly one of these sizes is not processed: the output receives the source
// unchanged. (Hosts render their effect thumbnails at these sizes.)
bool is_render_window_allowed(const OFX::RenderArguments& args);

class Plugin : public Interaction {
 public:
  Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, std::uint32_t tool_mask,
         std::uint32_t options, const ContextMaker& maker = make_tool_context);
  ~Plugin() override;

  // Renders the frame; every failure is logged, posted to the host as a message and reported with
  // its status (kOfxStatFailed, kOfxStatErrMemory, kOfxStatErrUnsupported).
  void render(const OFX::RenderArguments& args) override;

 private:
  void copy_source(const OFX::RenderArguments& args);
};

}  // namespace korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7
