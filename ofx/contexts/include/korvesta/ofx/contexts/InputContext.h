#pragma once

// The input tool: the source colour space, the camera exposure and white-balance compensation, the
// purple defringe (chromatic-aberration reduction) and the camera profile binding; it writes the
// State's `input` record and, for the camera stream, `film.compression_enabled`.
//
// Which parameters exist depends on the tool mask: the camera bit adds the source choice and the
// exposure, temperature and tint; the CA-reduction bit adds the three defringe parameters. The
// hidden vendor, model and format ids always exist; they keep a camera selection in the host's
// project.

#include <memory>

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::processor::video {
class StreamInputPlugin;
}  // namespace korvesta::processor::video

namespace korvesta::ofx {

class InputContext : public EffectContext {
 public:
  InputContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
               OFX::ImageEffect* effect);
  ~InputContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // The stream the source choice names; the list's default stream for an absent choice or an id the
  // list does not hold.
  const KRVS_StreamSpace& get_selected_stream() const;

 private:
  OFX::BooleanParam* ca_enabled_ = nullptr;
  OFX::DoubleParam* ca_amount_ = nullptr;
  OFX::DoubleParam* ca_details_ = nullptr;
  OFX::DoubleParam* temperature_ = nullptr;
  OFX::DoubleParam* tint_ = nullptr;
  OFX::StrChoiceParam* source_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::StringParam* vendor_id_ = nullptr;
  OFX::StringParam* model_id_ = nullptr;
  OFX::StringParam* format_id_ = nullptr;
  std::shared_ptr<processor::video::StreamInputPlugin> streams_;
};

}  // namespace korvesta::ofx
