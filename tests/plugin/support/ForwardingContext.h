#pragma once
// Pieces of the test bundles that put a context of their own in front of the real one of a tool.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "korvesta/ofx/grain/Factory.h"

namespace plugin_test {

// A tool context that hands every operation to the real context; a test bundle overrides the ones it
// watches or changes.
class ForwardingContext : public korvesta::ofx::EffectContext {
 public:
  ForwardingContext(std::shared_ptr<korvesta::ofx::EffectContext> inner, std::uint32_t tool_mask,
                    std::uint32_t options, std::shared_ptr<korvesta::platform::User> user, OFX::ImageEffect* effect)
      : EffectContext(tool_mask, options, std::move(user), effect), inner_(std::move(inner)) {}

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override {
    inner_->define_params(desc, context);
  }
  korvesta::State disable_all(korvesta::State state, const OFX::InstanceChangedArgs& args,
                              const std::string& name) override {
    return inner_->disable_all(std::move(state), args, name);
  }
  korvesta::State changed_param(korvesta::State state, const OFX::InstanceChangedArgs& args,
                                const std::string& name) override {
    return inner_->changed_param(std::move(state), args, name);
  }
  korvesta::State profiles_updated(korvesta::State state, const OFX::InstanceChangedArgs& args,
                                   const std::string& name) override {
    return inner_->profiles_updated(std::move(state), args, name);
  }
  korvesta::State update_state(korvesta::State state, const OFX::RenderArguments& args) override {
    return inner_->update_state(std::move(state), args);
  }

 private:
  std::shared_ptr<korvesta::ofx::EffectContext> inner_;
};

// Makes the context that stands in front of a tool's real one, or null to keep the real one alone.
using ContextWrapper = std::function<std::shared_ptr<korvesta::ofx::EffectContext>(
    korvesta::ofx::Tool tool, std::shared_ptr<korvesta::ofx::EffectContext> real, std::uint32_t tool_mask,
    std::uint32_t options, std::shared_ptr<korvesta::platform::User> user, OFX::ImageEffect* effect)>;

// Registers the plug-in with the bundle's tool mask and option word, every real context offered to
// `wrap`.
inline void register_wrapped(OFX::PluginFactoryArray& ids, std::uint32_t tool_mask, std::uint32_t options,
                             ContextWrapper wrap) {
  korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7::register_factory(
      ids, tool_mask, options,
      [wrap = std::move(wrap)](korvesta::ofx::Tool tool, std::uint32_t mask, std::uint32_t word,
                               std::shared_ptr<korvesta::platform::User> user,
                               OFX::ImageEffect* effect) -> std::shared_ptr<korvesta::ofx::EffectContext> {
        std::shared_ptr<korvesta::ofx::EffectContext> real =
            korvesta::ofx::make_tool_context(tool, mask, word, user, effect);
        if (!real) {
          return real;
        }
        std::shared_ptr<korvesta::ofx::EffectContext> front = wrap(tool, real, mask, word, user, effect);
        return front ? front : real;
      });
}

}  // namespace plugin_test
