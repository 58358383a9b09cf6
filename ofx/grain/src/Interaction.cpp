#include "korvesta/ofx/grain/Interaction.h"

#include "korvesta/ofx/grain/Identity.h"

namespace korvesta::ofx {

namespace {
constexpr const char* precision_name = "precisionComputation";
constexpr const char* precision_half_value = "half";
}  // namespace

Interaction* EffectContext::get_interaction() const { return dynamic_cast<Interaction*>(effect_); }

Interaction::Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user,
                         std::uint32_t tool_mask, std::uint32_t options, const ContextMaker& maker)
    : OFX::ImageEffect(handle), label_(identity::title()), tool_mask_(tool_mask), options_(options),
      user_(std::move(user)) {
  for (const Tool tool : instance_creation_order) {
    if (has_context(tool, tool_mask_)) {
      by_tool_[static_cast<std::size_t>(tool)] = maker(tool, tool_mask_, options_, user_, this);
    }
  }
  apply_tool_mask(live_state_, tool_mask_);
  contexts_.reserve(tool_count);
  for (const Tool tool : list_order) {
    contexts_.push_back(by_tool_[static_cast<std::size_t>(tool)]);
  }
  if (paramExists(precision_name)) {
    precision_param_ = fetchStrChoiceParam(precision_name);
  }
  output_clip_ = fetchClip(kOfxImageEffectOutputClipName);
  source_clip_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
  live_state_.input.precision_half = read_precision_half();
  working_state_ = live_state_;

  OFX::RenderArguments first;
  first.time = 0.0;
  update(first);
}

Interaction::~Interaction() = default;

bool Interaction::read_precision_half() const {
  return precision_param_ != nullptr && precision_param_->getValue() == precision_half_value;
}

void Interaction::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) {
  std::lock_guard lock(instance_mutex_);
  if (name == "allDisableButton" && args.reason == OFX::eChangeUserEdit) {
    for (const auto& context : contexts_) {
      if (context) {
        live_state_ = context->disable_all(live_state_, args, name);
      }
    }
  }
  live_state_.input.precision_half = read_precision_half();
  for (const auto& context : contexts_) {
    if (context) {
      live_state_ = context->changed_param(live_state_, args, name);
    }
  }
  working_state_ = live_state_;
}

State Interaction::update(const OFX::RenderArguments& args) {
  std::lock_guard lock(instance_mutex_);
  for (const auto& context : contexts_) {
    if (context) {
      working_state_ = context->update_state(working_state_, args);
    }
  }
  live_state_ = working_state_;
  time_curves_.update(live_state_);
  return live_state_;
}

}  // namespace korvesta::ofx
