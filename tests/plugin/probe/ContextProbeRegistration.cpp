// A bundle of the plug-in whose input, grain, export, colour-chart, vignette, blur, film compression and
// film expand tools are the real contexts, each behind a probe that posts what the context wrote:
// after every update_state, disable_all and changed_param a host message "record" carries the tool's
// record as JSON, so a test reads the State a render (or an export) would get. Ahead of a context
// the probe can set what earlier tools would have left in the State (LookRecords.h). The probe switches
// the film look off in the State it passes on, so renders only copy the source.
#include <string>

#include <nlohmann/json.hpp>

#include "../support/ForwardingContext.h"
#include "LookRecords.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/ofx/grain/Interaction.h"

namespace {

using korvesta::State;
using korvesta::ofx::EffectContext;
using korvesta::ofx::Tool;

nlohmann::json option(const korvesta::states::RangedOption& o) { return {o.value, o.min, o.max}; }
nlohmann::json option(const korvesta::states::MappedOption& o) { return {o.value, o.min, o.max}; }

nlohmann::json grain_record(const State& state) {
  const korvesta::states::Grain& g = state.grain_options;
  return {{"include", g.include},
          {"enabled", g.enabled},
          {"canvas_size", {g.canvas_size.width, g.canvas_size.height}},
          {"scale", option(g.scale)},
          {"amount", option(g.amount)},
          {"shadows", option(g.shadows)},
          {"midtones", option(g.midtones)},
          {"highlights", option(g.highlights)},
          {"color", option(g.color)},
          {"resolution_factor", option(g.resolution_factor)},
          {"cluster_size", g.cluster_size},
          {"rotation", g.rotation},
          {"is_colored", g.is_colored},
          {"is_clustered", g.is_clustered},
          {"resolution_type", static_cast<int>(g.resolution_type)},
          {"type", static_cast<int>(g.type)}};
}

nlohmann::json input_record(const State& state) {
  const korvesta::states::Input& in = state.input;
  return {{"ca_amount", option(in.ca_reduction.amount)},
          {"ca_details", option(in.ca_reduction.details)},
          {"ca_enabled", in.ca_reduction.enabled},
          {"exposure_compensation", in.camera.exposure.compensation},
          {"temperature", option(in.wb.temperature)},
          {"tint", option(in.wb.tint)},
          {"space", in.space.id},
          {"space_type", static_cast<int>(in.space.type)},
          {"default_space", in.default_space.id},
          {"camera_profile_exists", in.camera.profile.is_exist},
          {"film_compression_enabled", state.film.compression_enabled}};
}

class ProbeContext : public plugin_test::ForwardingContext {
 public:
  ProbeContext(Tool tool, std::shared_ptr<EffectContext> inner, std::uint32_t tool_mask, std::uint32_t options,
               std::shared_ptr<korvesta::platform::User> user, OFX::ImageEffect* effect)
      : ForwardingContext(std::move(inner), tool_mask, options, std::move(user), effect), tool_(tool) {}

  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override {
    State result = ForwardingContext::disable_all(std::move(state), args, name);
    post("disable_all", result);
    return result;
  }
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override {
    State result = ForwardingContext::changed_param(std::move(state), args, name);
    post("changed_param", result);
    return result;
  }
  State update_state(State state, const OFX::RenderArguments& args) override {
    plugin_test::apply_probe_state(tool_, state);
    State result = ForwardingContext::update_state(std::move(state), args);
    post("update_state", result);
    result.enabled = false;
    return result;
  }

 private:
  void post(const char* operation, const State& state) {
    if (effect() == nullptr) {
      return;
    }
    nlohmann::json message = {{"operation", operation}};
    if (const auto look = plugin_test::look_record(tool_, state)) {
      message["tool"] = look->first;
      message["record"] = look->second;
    } else {
      const bool grain = tool_ == Tool::grain;
      message["tool"] = grain ? "grain" : "input";
      message["record"] = grain ? grain_record(state) : input_record(state);
    }
    effect()->sendMessage(OFX::Message::eMessageLog, "record", message.dump());
  }

  Tool tool_;
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  plugin_test::register_wrapped(
      ids, KORVESTA_TOOL_MASK, KORVESTA_OPTION_WORD,
      [](Tool tool, std::shared_ptr<EffectContext> real, std::uint32_t mask, std::uint32_t options,
         std::shared_ptr<korvesta::platform::User> user, OFX::ImageEffect* effect) -> std::shared_ptr<EffectContext> {
        if (tool != Tool::grain && tool != Tool::input && !plugin_test::look_record(tool, korvesta::default_state())) {
          return nullptr;
        }
        return std::make_shared<ProbeContext>(tool, std::move(real), mask, options, std::move(user), effect);
      });
}
