/*
 * Builds a chain of output passes in the order blend, gate weave, monitor colours and colour
 * chart, and keeps their settings in step with the state. The constructor decides from the include
 * flags which passes exist. update() only passes new settings to those passes and switches them on
 * or off, so a changed include flag takes a new Post. The false and clipping colours sit between
 * an inverse and a forward stream transform, which update() switches together.
 */
#include "korvesta/framework/pipeline/Post.h"

#include "korvesta/framework/pipeline/ColorChecker.h"
#include "korvesta/framework/pipeline/FalseColors.h"
#include "korvesta/framework/pipeline/GateWeave.h"
#include "korvesta/framework/pipeline/OutputBlend.h"
#include "korvesta/framework/pipeline/StreamTransform.h"

namespace korvesta::processor {

Post::Post(cl_command_queue command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& blend_source, const std::shared_ptr<TextureHolder>& destination,
           const std::string& /*reserved_text*/, bool wait_until_completed, const std::string& library_path)
    : Chain(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Post Filter";
  auto& p = passes_;
  if (state.output.include) {
    p.output_blend = std::make_shared<OutputBlendKernel>(command_queue, state, blend_source, nullptr, nullptr,
                                                         wait_until_completed, library_path);
    add_item("output blend", p.output_blend, true, true);
  }
  if (state.gate_weave.include) {
    p.gate_weave =
        std::make_shared<GateWeaveKernel>(command_queue, state, nullptr, nullptr, wait_until_completed, library_path);
    add_item("gate weave", p.gate_weave, true, false);
  }
  const auto& output = state.output;
  if (output.false_colors.include || output.clipping_colors.include) {
    // The same test as the base chain's colour transforms.
    if (state.input.camera.include || state.input.include) {
      p.input_transform = std::make_shared<StreamTransform>(command_queue, nullptr, nullptr, state.input.space,
                                                            KRVS_Inverse, 1.0f, wait_until_completed, library_path);
      add_item("input transform", p.input_transform, true, true);
      // Made here beside its counterpart but added only after the monitor passes, so the
      // conversion back follows both of them.
      p.output_transform = std::make_shared<StreamTransform>(command_queue, nullptr, nullptr, state.input.space,
                                                             KRVS_Forward, 1.0f, wait_until_completed, library_path);
    }
    if (output.false_colors.include) {
      p.false_colors = std::make_shared<FalseColorsKernel>(command_queue, FalseColorsKernel::Options{}, source,
                                                           nullptr, wait_until_completed, library_path);
      add_item("false colors", p.false_colors, true, false);
    }
    if (output.clipping_colors.include) {
      p.clipping_colors =
          std::make_shared<ClippingColorsKernel>(command_queue, source, nullptr, wait_until_completed, library_path);
      add_item("clipping colors", p.clipping_colors, true, true);
    }
    add_item("output transform", p.output_transform, true, true);
  }
  // The chart comes last, in the output's colours, as a reference it must show unaltered.
  if (state.color_checker.include) {
    p.color_checker = std::make_shared<ColorCheckerKernel>(command_queue, state, nullptr, nullptr,
                                                           wait_until_completed, library_path);
    // The chart takes its switch from the state at once. Gate weave and the monitor passes are
    // added switched on and get their real setting from update().
    add_item("color checker", p.color_checker, state.color_checker.enabled, false);
  }
}

Post::~Post() = default;

void Post::update(const State& state) {
  auto& p = passes_;
  const auto& output = state.output;
  if (p.output_blend) {
    // The blend has no switch here. Its opacity is read from the stored state when it binds its
    // arguments or joins a pointwise chain, so replacing the state is enough.
    p.output_blend->set_state(state);
  }
  if (p.gate_weave) {
    p.gate_weave->set_state(state);
    enable(p.gate_weave, state.gate_weave.enabled);
  }
  // The list copies the shared pointers, not the transforms, so set_space() reaches the objects in
  // the chain. A pointer is null when the constructor made no transform.
  for (const auto& transform : {p.input_transform, p.output_transform}) {
    if (transform) transform->set_space(state.input.space);
  }

  // One active monitor pass is enough to need the transforms: false colours off and clipping
  // colours on gives true. With both off the pair is switched off too, which spares the frame two
  // conversions.
  bool monitor_on = false;
  if (p.false_colors) {
    p.false_colors->set_scale_enabled(output.false_colors.scale_enabled);
    enable(p.false_colors, output.false_colors.enabled);
    monitor_on = monitor_on || output.false_colors.enabled;
  }
  if (p.clipping_colors) {
    p.clipping_colors->set_levels(output.clipping_colors.low, output.clipping_colors.high);
    enable(p.clipping_colors, output.clipping_colors.enabled);
    monitor_on = monitor_on || output.clipping_colors.enabled;
  }
  // The constructor makes the transforms only alongside a monitor pass, so without one there is
  // nothing to switch.
  if (p.false_colors || p.clipping_colors) {
    enable(p.input_transform, monitor_on);
    enable(p.output_transform, monitor_on);
  }
  if (p.color_checker) {
    p.color_checker->set_state(state);
    enable(p.color_checker, state.color_checker.enabled);
  }
}

}  // namespace korvesta::processor
