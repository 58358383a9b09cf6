// A bundle of the plug-in whose input, grain, halation, bloom, film breath and gate weave tools are the
// real contexts, each behind a probe that posts what the context wrote: after every update_state,
// changed_param and disable_all a host message "record" carries the tool's record as JSON, so a test
// reads the State a render would get. The probe switches the film look off in the State it passes on,
// so renders only copy the source. KORVESTA_TEST_TOOL_MASK (hexadecimal), when set, replaces the
// bundle's tool mask.
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/ForwardingContext.h"
#include "korvesta/ofx/grain/Interaction.h"

namespace {

using korvesta::State;
using korvesta::ofx::EffectContext;
using korvesta::ofx::Tool;

// Both overloads give a three-element JSON array, value first and then the bounds, so an option at
// 0.5 in the range 0 to 1 reads as [0.5, 0.0, 1.0]. They only differ in the option type they take,
// which lets the record functions call option() on either.
nlohmann::json option(const korvesta::states::RangedOption& o) { return {o.value, o.min, o.max}; }
nlohmann::json option(const korvesta::states::MappedOption& o) { return {o.value, o.min, o.max}; }

nlohmann::json grain_record(const State& state) {
  const korvesta::states::Grain& g = state.grain_options;
  // The JSON library makes an object of a braced list when every element is a pair that starts
  // with a string, and an array otherwise. So the outer list becomes an object, while the two
  // numbers of canvas_size stay an array.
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
  // Not all of this comes from state.input: the last entry reads the compression flag kept in
  // state.film.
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

nlohmann::json halation_record(const State& state) {
  const korvesta::states::Halation& h = state.halation_options;
  // Nested fields are flattened: h.exposure.low is posted as "low" and h.mask_view.mode as
  // "mask_mode".
  return {{"include", h.include},
          {"enabled", h.enabled},
          {"basic_size", h.basic_size},
          {"mask_mode", h.mask_view.mode},
          {"threshold", option(h.exposure.threshold)},
          {"low", option(h.exposure.low)},
          {"high", option(h.exposure.high)},
          {"local_diffusion", option(h.local_diffusion)},
          {"hue", option(h.hue)},
          {"power", option(h.power)},
          {"smoothness", option(h.smoothness)},
          {"blue_compensation", option(h.blue_compensation)},
          {"global_diffusion", option(h.global_diffusion)},
          {"opacity", option(h.opacity)}};
}

nlohmann::json bloom_record(const State& state) {
  const korvesta::states::Bloom& b = state.bloom_options;
  // edge_radius and upper_value go out as bare values, unlike their neighbours, which carry their
  // bounds as well.
  return {{"include", b.include},
          {"enabled", b.enabled},
          {"basic_size", b.basic_size},
          {"mask_mode", b.mask_view.mode},
          {"lights_mask_level", option(b.lights_mask_level)},
          {"details_radius", option(b.edges_mask.details_radius)},
          {"edge_radius", b.edges_mask.edge_radius},
          {"upper_value", b.bloom.thresholds.upper_value},
          {"diffusion_amount", option(b.bloom.diffusion_amount)},
          {"brightness_amplify", option(b.bloom.brightness_amplify)},
          {"falloff", option(b.falloff)},
          {"saturation", option(b.saturation)},
          {"impact", option(b.impact)}};
}

nlohmann::json film_breath_record(const State& state) {
  const korvesta::states::FilmBreath& f = state.film_breath;
  // For exposure, contrast and color only the impact of each is posted; the last key, "impact", is
  // the separate one of the whole effect.
  return {{"include", f.include},
          {"enabled", f.enabled},
          {"period", f.period},
          {"length", f.length},
          {"exposure", option(f.exposure.impact)},
          {"contrast", option(f.contrast.impact)},
          {"color", option(f.color.impact)},
          {"impact", option(f.impact)}};
}

nlohmann::json gate_weave_record(const State& state) {
  const korvesta::states::GateWeave& g = state.gate_weave;
  return {{"include", g.include},
          {"enabled", g.enabled},
          {"auto_zoom", g.auto_zoom},
          {"period", g.period},
          {"length", g.length},
          {"translate_curve_x", option(g.translate_curve_x.impact)},
          {"translate_curve_y", option(g.translate_curve_y.impact)},
          {"rotate", option(g.rotate.impact)},
          {"impact", option(g.impact)}};
}

// The probed tools: their names in the messages and their records.
struct Probed {
  Tool tool;
  const char* name;
  // A plain function pointer keeps the struct a literal type, so the table below can be constexpr.
  nlohmann::json (*record)(const State&);
};
// One row here is enough to have a tool probed, since both the choice of contexts and the message
// contents are read from this table. Its rows live as long as the program, which the probes rely
// on because they keep references to them.
constexpr Probed probed[] = {
    {Tool::input, "input", input_record},          {Tool::grain, "grain", grain_record},
    {Tool::halation, "halation", halation_record}, {Tool::bloom, "bloom", bloom_record},
    {Tool::film_breath, "film_breath", film_breath_record}, {Tool::gate_weave, "gate_weave", gate_weave_record},
};

// Returns the tool's row, or null for a tool without one, such as Tool::vignette.
const Probed* find_probed(Tool tool) {
  for (const Probed& p : probed) {
    if (p.tool == tool) {
      return &p;
    }
  }
  return nullptr;
}

// Each override runs the real context first and posts the State it returned. define_params and
// profiles_updated are not overridden, so they reach the real context without a message.
class ProbeContext : public plugin_test::ForwardingContext {
 public:
  // The row is kept by reference and must outlive the context.
  ProbeContext(const Probed& tool, std::shared_ptr<EffectContext> inner, std::uint32_t tool_mask, std::uint32_t options,
               std::shared_ptr<korvesta::platform::User> user, OFX::ImageEffect* effect)
      : ForwardingContext(std::move(inner), tool_mask, options, std::move(user), effect), tool_(tool) {}

  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override {
    // The argument is moved into the real context, so from here on only result may be read.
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
    State result = ForwardingContext::update_state(std::move(state), args);
    // Posted before the switch below, so the message shows the State just as the real context
    // returned it.
    post("update_state", result);
    // This is the flag of the whole State, not the tool's own: a grain record can still say
    // "enabled": true for a frame rendered without the film look.
    result.enabled = false;
    return result;
  }

 private:
  void post(const char* operation, const State& state) {
    // Without an effect instance there is no host message to send; the operation still returns its
    // State.
    if (effect() == nullptr) {
      return;
    }
    const nlohmann::json message = {
        {"operation", operation}, {"tool", tool_.name}, {"record", tool_.record(state)}};
    // dump() writes one line with the keys in alphabetical order: operation, record, tool. A NaN
    // or infinite number comes out as null.
    effect()->sendMessage(OFX::Message::eMessageLog, "record", message.dump());
  }

  const Probed& tool_;
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  const char* text = std::getenv("KORVESTA_TEST_TOOL_MASK");
  // Base 16 takes the digits with or without a 0x prefix: "1F" and "0x1F" both give 31. Text that
  // does not start with a hexadecimal number, such as "xyz", gives 0 and not the bundle's mask.
  const auto tool_mask =
      text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16)) : KORVESTA_TOOL_MASK;
  plugin_test::register_wrapped(
      ids, tool_mask, KORVESTA_OPTION_WORD,
      [](Tool tool, std::shared_ptr<EffectContext> real, std::uint32_t mask, std::uint32_t options,
         std::shared_ptr<korvesta::platform::User> user, OFX::ImageEffect* effect) -> std::shared_ptr<EffectContext> {
        const Probed* p = find_probed(tool);
        if (p == nullptr) {
          // Null makes register_wrapped keep the real context, so the tool still works but posts
          // nothing.
          return nullptr;
        }
        // Passing *p is sound after the lambda returns because it refers to the static table, not
        // to a local copy.
        return std::make_shared<ProbeContext>(*p, std::move(real), mask, options, std::move(user), effect);
      });
}
