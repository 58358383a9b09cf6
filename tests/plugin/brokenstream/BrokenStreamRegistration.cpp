// A bundle of the product whose input context hands on an input colour space that claims a colour
// table without any texels, so that the film filter fails inside its run (after a sound upload) the
// way a damaged stream space would. Everything else is the real plug-in.
#include "../support/ForwardingContext.h"

namespace {

class BrokenStreamContext : public plugin_test::ForwardingContext {
 public:
  using ForwardingContext::ForwardingContext;

  korvesta::State update_state(korvesta::State state, const OFX::RenderArguments& args) override {
    korvesta::State result = ForwardingContext::update_state(std::move(state), args);
    KRVS_StreamSpace& space = result.input.space;
    space.id = "broken_space";
    for (KRVS_LutParameters* table : {&space.transform_lut.forward, &space.transform_lut.inverse}) {
      table->enabled = 1;
      table->size = 0;
      table->data = nullptr;
    }
    return result;
  }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  plugin_test::register_wrapped(
      ids, KORVESTA_TOOL_MASK, KORVESTA_OPTION_WORD,
      [](korvesta::ofx::Tool tool, std::shared_ptr<korvesta::ofx::EffectContext> real, std::uint32_t mask,
         std::uint32_t options, std::shared_ptr<korvesta::platform::User> user,
         OFX::ImageEffect* effect) -> std::shared_ptr<korvesta::ofx::EffectContext> {
        if (tool != korvesta::ofx::Tool::input) {
          return nullptr;
        }
        return std::make_shared<BrokenStreamContext>(std::move(real), mask, options, std::move(user), effect);
      });
}
