#include "korvesta/framework/state/TimeCurveHolder.h"

#include <algorithm>
#include <cmath>

#include "korvesta/base/FrameRandom.h"
#include "korvesta/framework/state/DefaultState.h"

namespace korvesta {

namespace {

// Damage time curves walk between these bounds and start every sequence at 1, the
// undisturbed patch count. Values outside [0.01, 1] are clamped when applied, so a
// type sometimes shows its full amount for a while and sometimes nearly vanishes.
constexpr float kDamageCurveMin = -0.5f;
constexpr float kDamageCurveMax = 1.3f;
constexpr float kDamageCurveFirst = 1.0f;
constexpr float kDamageFactorMin = 0.01f;
constexpr float kDamageFactorMax = 1.0f;

}  // namespace

TimeCurveHolder::TimeCurveHolder() : base_(default_state()) {}

void TimeCurveHolder::prepare(Curve which, float amplitude, std::int32_t period,
                              std::int32_t length) {
  std::unique_ptr<RandomTimeCurve>& curve = curves_[which];
  if (curve) {
    curve->update(-amplitude, amplitude, period, length);
  } else {
    curve = std::make_unique<RandomTimeCurve>(-amplitude, amplitude, 0.0f, period, length, false);
  }
}

float TimeCurveHolder::value(Curve which) const {
  return curves_[which]->value_at({seed_, static_cast<std::uint32_t>(which), frame_});
}

void TimeCurveHolder::update(State& state) {
  std::lock_guard guard(lock_);
  seed_ = state.frame.seed;
  frame_ = frame_index(state.frame.time);

  const states::FilmBreath& breath = state.film_breath;
  states::GateWeave& weave = state.gate_weave;
  states::FilmDamage& damage = state.film_damage;

  prepare(print_exposure, breath.exposure.impact.remap_value(), breath.period, breath.length);

  if (damage_curves_.empty()) {
    const std::size_t n = std::max<std::size_t>(1, damage.damage_types_count());
    for (std::size_t i = 0; i < n; ++i) {
      damage_curves_.push_back(
          std::make_unique<RandomTimeCurve>(kDamageCurveMin, kDamageCurveMax, kDamageCurveFirst,
                                            damage.period, damage.length, damage.period_jitter));
    }
  } else {
    for (const std::unique_ptr<RandomTimeCurve>& curve : damage_curves_) {
      curve->update(kDamageCurveMin, kDamageCurveMax, damage.period, damage.length,
                    damage.period_jitter);
    }
  }

  const float contrast_range = breath.contrast.impact.remap_value();
  const float color_range = breath.color.impact.remap_value();
  prepare(print_contrast, contrast_range, breath.period, breath.length);
  prepare(head_yellow, color_range, breath.period, breath.length);
  prepare(head_magenta, color_range, breath.period, breath.length);
  prepare(head_cyan, color_range, breath.period, breath.length);
  prepare(weave_x, weave.translate_curve_x.impact.remap_value(), weave.period, weave.length);
  prepare(weave_y, weave.translate_curve_y.impact.remap_value(), weave.period, weave.length);
  prepare(weave_rotation, weave.rotate.impact.remap_value(), weave.period, weave.length);

  const float opacity = state.output.opacity.remap_value();
  const float breath_amount = breath.enabled ? breath.impact.remap_value() : 0.0f;
  const float weave_amount = weave.enabled ? weave.impact.remap_value() * opacity : 0.0f;
  const float damage_amount = damage.enabled ? opacity : 0.0f;

  // Print exposure and contrast: breath on top of the print stage's own values, or
  // breath alone while the print stage is off; with neither, the defaults.
  states::Print& print = state.print_options;
  if (print.enabled) {
    print.exposure += value(print_exposure) * breath_amount;
    print.tonal_contrast.value += value(print_contrast) * breath_amount;
  } else if (breath.enabled) {
    print.exposure = value(print_exposure) * breath_amount;
    print.tonal_contrast.value = value(print_contrast) * breath_amount;
  } else {
    print.exposure = base_.print_options.exposure;
    print.tonal_contrast.value = base_.print_options.tonal_contrast.value;
  }

  states::ColorHead& head = print.color_head;
  if (head.enabled) {
    head.yellow.value += value(head_yellow) * breath_amount;
    head.magenta.value += value(head_magenta) * breath_amount;
    head.cyan.value += value(head_cyan) * breath_amount;
  } else if (breath.enabled) {
    head.yellow.value = value(head_yellow) * breath_amount;
    head.magenta.value = value(head_magenta) * breath_amount;
    head.cyan.value = value(head_cyan) * breath_amount;
  } else {
    // Back to the defaults, but `include` says whether this build has the tool at
    // all: it stays as the caller set it.
    const bool include = head.include;
    head = base_.print_options.color_head;
    head.include = include;
  }

  weave.translate_x = value(weave_x) * weave_amount;
  weave.translate_y = value(weave_y) * weave_amount;
  weave.angle = value(weave_rotation) * weave_amount;

  // Zoom in just enough to hide the frame edges that the largest offset or rotation
  // could uncover.
  const float offset_reach = std::sqrt(
      std::max(std::fabs(curves_[weave_x]->get_max()), std::fabs(curves_[weave_y]->get_max())));
  const float rotation_reach = std::fabs(std::tan(std::fabs(curves_[weave_rotation]->get_max())));
  const float reach = std::max(offset_reach, rotation_reach);
  weave.scale = weave.auto_zoom && weave.enabled ? 1.0f / (1.0f + weave_amount * reach) : 1.0f;
  if (!weave.enabled) {
    weave.translate_x = 0.0f;
    weave.translate_y = 0.0f;
    weave.angle = 0.0f;
  }

  if (damage.enabled && !damage.freeze) {
    std::size_t j = 0;
    std::uint32_t type_curve = damage_curve_base;
    for (states::PatchState patch : damage.get_damage_types()) {
      float factor = 1.0f;
      if (damage.amount_jitter) {
        // A damage period below 2 keeps every type at its full amount.
        factor = damage.period < 2
                     ? 1.0f
                     : damage_curves_[j]->value_at({seed_, type_curve, frame_}) * damage_amount;
        factor = std::clamp(factor, kDamageFactorMin, kDamageFactorMax);
      }
      patch.time_factor = factor;
      damage.set_damage_type(patch);
      j = (j + 1) % damage_curves_.size();
      ++type_curve;
    }
  }
}

}  // namespace korvesta
