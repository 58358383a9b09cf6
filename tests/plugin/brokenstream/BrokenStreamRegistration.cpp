// A bundle of the product whose input context hands on an input colour space that claims a colour
// table without any texels, so that the film filter fails inside its run (after a sound upload) the
// way a damaged stream space would. Everything else is the real plug-in.
#include <memory>
#include <string>
#include <utility>

#include "korvesta/ofx/grain/Factory.h"

namespace {

using korvesta::State;
using korvesta::ofx::EffectContext;
using korvesta::ofx::Tool;

class BrokenStreamContext : public EffectContext {
 public:
  BrokenStreamContext(std::shared_ptr<EffectContext> inner, std::uint32_t tool_mask, std::uint32_t options,
                      std::shared_ptr<korvesta::platform::User> user, OFX::ImageEffect* effect)
      : EffectContext(tool_mask, options, std::move(user), effect), inner_(std::move(inner)) {}

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override {
    inner_->define_params(desc, context);
  }
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override {
    return inner_->changed_param(std::move(state), args, name);
  }
  State update_state(State state, const OFX::RenderArguments& args) override {
    State result = inner_->update_state(std::move(state), args);
    KRVS_StreamSpace& space = result.input.space;
    space.id = "broken_space";
    for (KRVS_LutParameters* table : {&space.transform_lut.forward, &space.transform_lut.inverse}) {
      table->enabled = 1;
      table->size = 0;
      table->data = nullptr;
    }
    return result;
  }

 private:
  std::shared_ptr<EffectContext> inner_;
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7::register_factory(
      ids, KORVESTA_TOOL_MASK, KORVESTA_OPTION_WORD,
      [](Tool tool, std::uint32_t mask, std::uint32_t options, std::shared_ptr<korvesta::platform::User> user,
         OFX::ImageEffect* effect) -> std::shared_ptr<EffectContext> {
        std::shared_ptr<EffectContext> context = korvesta::ofx::make_tool_context(tool, mask, options, user, effect);
        if (context && tool == Tool::input) {
          return std::make_shared<BrokenStreamContext>(std::move(context), mask, options, std::move(user), effect);
        }
        return context;
      });
}
