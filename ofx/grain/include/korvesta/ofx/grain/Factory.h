#pragma once

// The plug-in factory: answers load, describe, describeInContext, createInstance and unload. One
// process-wide recursive mutex serialises the constructor and every action. The factory keeps one
// description-time context per tool of the mask; describeInContext reaches the tools only through
// them.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/ofx/grain/ContextRegistry.h"
#include "korvesta/ofx/grain/Identity.h"
#include "ofxs/ImageEffect.h"

namespace korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7 {

class Factory : public OFX::PluginFactoryHelper<Factory> {
 public:
  Factory(const std::string& identifier, const std::string& name, const std::string& description,
          const std::string& version_tag, std::uint32_t tool_mask, std::uint32_t options,
          ContextMaker maker = make_tool_context);

  // Points the OpenCL binary cache at the container's "/opencl_cache" folder (created owner-only)
  // and fixes the process-wide input and overlay settings.
  void load() override;
  void unload() override;
  void describe(OFX::ImageEffectDescriptor& desc) override;
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;

  std::uint32_t tool_mask() const { return tool_mask_; }
  // Text after the product's title in the plug-in's labels (a test bundle says what it is).
  void set_label_suffix(std::string suffix) { label_suffix_ = std::move(suffix); }
  std::uint32_t options() const { return options_; }

 private:
  std::string identifier_;
  std::string name_;
  std::string description_;
  std::string version_tag_;
  std::uint32_t tool_mask_;
  std::uint32_t options_;
  ContextMaker maker_;
  std::string label_suffix_;
  std::shared_ptr<platform::User> user_;
  std::array<std::shared_ptr<EffectContext>, tool_count> contexts_{};
};

// Creates the one factory of the bundle with the build's tool mask, option word and plug-in
// identifier (and label suffix) and appends it to the plug-in list; an exception is logged and leaves
// the list without it.
void register_factory(OFX::PluginFactoryArray& ids, std::uint32_t tool_mask, std::uint32_t options,
                      ContextMaker maker = make_tool_context, const char* identifier = identity::identifier,
                      const char* label_suffix = "");

}  // namespace korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7
