// A bundle of the plug-in whose every tool is a recording context: each context call is posted to the
// host as a message "dispatch" with the operation, the tool and what the context saw, so a test can
// read the order of dispatch and how the State travels from context to context.
#include <string>

#include "korvesta/ofx/grain/Factory.h"
#include "korvesta/ofx/grain/Interaction.h"

namespace {

using korvesta::State;
using korvesta::ofx::EffectContext;
using korvesta::ofx::Tool;

class RecordingContext : public EffectContext {
 public:
  RecordingContext(Tool tool, std::uint32_t tool_mask, std::uint32_t options,
                   std::shared_ptr<korvesta::platform::User> user, OFX::ImageEffect* effect)
      : EffectContext(tool_mask, options, std::move(user), effect), tool_(tool) {}

  // A page per tool, so the description shows the order in which the tools defined their parameters.
  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) override {
    OFX::PageParamDescriptor* page = desc.definePageParam(std::string(name()) + "Group");
    page->setLabels(name(), name(), name());
  }
  State disable_all(State state, const OFX::InstanceChangedArgs& /*args*/, const std::string& param) override {
    return record("disable_all", std::move(state), param);
  }
  State changed_param(State state, const OFX::InstanceChangedArgs& /*args*/, const std::string& param) override {
    return record("changed_param", std::move(state), param);
  }
  State profiles_updated(State state, const OFX::InstanceChangedArgs& /*args*/, const std::string& param) override {
    return record("profiles_updated", std::move(state), param);
  }
  State update_state(State state, const OFX::RenderArguments& /*args*/) override {
    State result = record("update_state", std::move(state), "");
    // The frames of this bundle need no film look: the render copies the source.
    result.enabled = false;
    return result;
  }

 private:
  std::string name() const { return std::string(korvesta::ofx::tool_name(tool_)); }

  // Reports the hop count carried in the State and the precision flag, then counts one hop more.
  State record(const char* operation, State state, const std::string& param) {
    if (effect() != nullptr) {
      const int hops = static_cast<int>(state.blur.r_radius.out_min);
      const std::string text = std::string(operation) + " " + name() + " " + param + " hop=" + std::to_string(hops) +
                               " half=" + (state.input.precision_half ? "1" : "0");
      effect()->sendMessage(OFX::Message::eMessageLog, "dispatch", text);
    }
    state.blur.r_radius.out_min += 1.0f;
    return state;
  }

  Tool tool_;
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7::register_factory(
      ids, KORVESTA_TOOL_MASK, KORVESTA_OPTION_WORD,
      [](Tool tool, std::uint32_t mask, std::uint32_t options, std::shared_ptr<korvesta::platform::User> user,
         OFX::ImageEffect* effect) -> std::shared_ptr<EffectContext> {
        return std::make_shared<RecordingContext>(tool, mask, options, std::move(user), effect);
      });
}
