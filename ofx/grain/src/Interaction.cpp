#include "korvesta/ofx/grain/Interaction.h"

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "korvesta/ofx/grain/Identity.h"
#include "ofxs/Log.h"

namespace korvesta::ofx {

namespace {
constexpr const char* precision_name = "precisionComputation";
constexpr const char* precision_half_value = "half";
}  // namespace

int draw_instance_seed() {
  std::random_device device;
  std::uniform_int_distribution<int> positive(1, std::numeric_limits<int>::max());
  return positive(device);
}

bool varies_over_time(const State& state) {
  return (state.grain_options.include && state.grain_options.enabled) ||
         (state.film_breath.include && state.film_breath.enabled) ||
         (state.gate_weave.include && state.gate_weave.enabled) ||
         (state.film_damage.include && state.film_damage.enabled);
}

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
  // A new instance has the default 0 and gets its own seed; an instance a saved project restores
  // comes with the seed it was saved with.
  if (paramExists(grain_switch_param)) {
    grain_switch_ = fetchBooleanParam(grain_switch_param);
  }
  if (paramExists(random_seed_param)) {
    seed_param_ = fetchIntParam(random_seed_param);
    if (seed_param_->getValue() == 0) {
      drawn_seed_ = static_cast<std::uint32_t>(draw_instance_seed());
      try {
        seed_param_->setValue(static_cast<int>(drawn_seed_));
      } catch (const std::exception& e) {
        // A host that refuses the value still gets an instance; its grain is its own for this session
        // but not saved with the project.
        OFX::Log::error(true, "the random seed could not be stored: %s", e.what());
      }
    }
  }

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
  // Changes start from the parameter State, never from the last frame's: that one carries what the
  // time curves and the frame wrote into it, which would stay behind once their tool is off.
  State state = working_state_;
  if (name == "allDisableButton" && args.reason == OFX::eChangeUserEdit) {
    for (const auto& context : contexts_) {
      if (context) {
        state = context->disable_all(state, args, name);
      }
    }
  }
  state.input.precision_half = read_precision_half();
  for (const auto& context : contexts_) {
    if (context) {
      state = context->changed_param(state, args, name);
    }
  }
  working_state_ = state;
  live_state_ = std::move(state);
}

std::uint32_t Interaction::seed() const {
  const int stored = seed_param_ != nullptr ? seed_param_->getValue() : 0;
  return stored != 0 ? static_cast<std::uint32_t>(stored) : drawn_seed_;
}

void Interaction::getClipPreferences(OFX::ClipPreferencesSetter& preferences) {
  std::lock_guard lock(instance_mutex_);
  // The grain context writes its switch into the State when a frame is assembled; until then the
  // parameter tells.
  State state = working_state_;
  if (grain_switch_ != nullptr) {
    state.grain_options.enabled = grain_switch_->getValue();
  }
  preferences.setOutputFrameVarying(varies_over_time(state));
}

State Interaction::update(const OFX::RenderArguments& args) {
  std::lock_guard lock(instance_mutex_);
  for (const auto& context : contexts_) {
    if (context) {
      working_state_ = context->update_state(working_state_, args);
    }
  }
  live_state_ = working_state_;
  live_state_.frame.seed = seed();
  live_state_.frame.time = args.time;
  live_state_.frame.render_scale =
      std::isfinite(args.renderScale.x) && args.renderScale.x > 0.0 ? static_cast<float>(args.renderScale.x) : 1.0f;
  time_curves_.update(live_state_);
  return live_state_;
}

}  // namespace korvesta::ofx
