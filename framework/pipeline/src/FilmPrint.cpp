/*
 * Bakes the print settings into a 3D LUT and lays that LUT over frames at an opacity taken from
 * the same settings. A bake takes two launches: the first writes a curve buffer from the identity
 * LUT, the second reads that curve to fill the print LUT. FilmPrintKernel owns the profile kernel
 * that bakes, and compares the settings that enter the LUT with those of the last bake, so frames
 * with unchanged settings reuse it. The two kernels hold separate copies of the state, and the
 * profile kernel's copy is refreshed just before each bake.
 */
#include "korvesta/framework/pipeline/FilmPrint.h"

#include <algorithm>
#include <cmath>

#include "korvesta/gpu/CLut.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/gpu/TextureTransform.h"

namespace korvesta {

namespace {

// The print exposure tables cover -3 to +3 stops: the exposure's share of the distance from
// neutral is |exposure| / 3.
constexpr float exposure_range = 3.0f;
// How steeply the opacity rises from neutral settings: ln(1 + 500 a) reaches 1 at a = 0.0034, so
// the pass blends in fully after a hundredth of a stop.
constexpr float opacity_gain = 500.0f;

}  // namespace

// Exposure, contrast and density add up by magnitude, so a pull to either side raises the opacity
// alike. Neutral settings give ln(1) = 0. An exposure of 0.003 alone gives a distance of 0.001 and
// ln(1.5), about 0.41; an exposure of 0.3 gives ln(51), about 3.9, which is capped at 1.
float film_print_opacity(const states::Print& print) {
  // With the emulation on, the LUT has to show in full even when the other settings are neutral.
  if (print.print_film_emulation) {
    return 1.0f;
  }
  const float distance = std::fabs(print.exposure / exposure_range) + std::fabs(print.tonal_contrast.remap_value()) +
                         std::fabs(print.color_density.remap_value());
  return std::min(std::log(1.0f + opacity_gain * distance), 1.0f);
}

namespace impl {

// The base kernel gets no textures here because process() binds its own pair. print_lut_ starts as
// an identity LUT and is overwritten by each bake. The curve has four floats per LUT step and is
// closed to the host, so only kernels can fill or read it.
FilmPrintKernelProfile::FilmPrintKernelProfile(cl_command_queue command_queue, const State& state,
                                               bool wait_until_completed, const std::string& library_path)
    : korvesta::Kernel(command_queue, "kernel_film_print_lut", nullptr, nullptr, wait_until_completed, library_path),
      state_(state),
      identity_lut_(std::make_shared<CLut3DIdentity>(command_queue, film_print_lut_size, default_wait_until_completed)),
      print_lut_(std::make_shared<CLut3DIdentity>(command_queue, film_print_lut_size, default_wait_until_completed)),
      curve_(MemoryHolder::Make(command_queue, nullptr, film_print_lut_size * 4 * sizeof(float),
                                MemoryHolder::read_write | MemoryHolder::host_no_access)) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

void FilmPrintKernelProfile::set_state(const State& state) { state_ = state; }

// Both texture arguments are ignored: a bake reads the identity LUT and writes the print LUT.
void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>&, const std::shared_ptr<TextureHolder>&) {
  process();
}

void FilmPrintKernelProfile::process() {
  const std::shared_ptr<TextureHolder> identity = identity_lut_->get_texture();
  // Created at the first bake and kept for the later ones.
  if (!curve_function_) {
    curve_function_ = std::make_unique<Function>(get_command_queue(), "kernel_film_print_curve",
                                                 get_wait_completed(), get_library_path());
  }
  const states::Print& print = state_.print_options;
  // The curve goes first because the LUT launch below reads it through setup().
  curve_function_->execute([&](CommandEncoder& encoder) {
    encoder.set(*identity, 0);
    encoder.set(*curve_, 1);
    encoder.set(print.exposure, 2);
    encoder.set(print.print_film_emulation, 3);
    encoder.set(print.tonal_contrast.remap_value(), 4);
    encoder.set(print.print_density, 5);
    encoder.set(static_cast<std::uint32_t>(print.print_model), 6);
    // One work item for each four-float entry of the curve buffer.
    return CommandEncoder::Size{film_print_lut_size, 1, 1};
  });
  set_source(identity);
  set_destination(print_lut_->get_texture());
  korvesta::Kernel::process();
}

// Colour density enters here and not in the curve launch, so the curve does not depend on it.
void FilmPrintKernelProfile::setup(CommandEncoder& encoder) {
  encoder.set(*curve_, 2);
  encoder.set(state_.print_options.color_density.remap_value(), 3);
}

}  // namespace impl

FilmPrintKernel::FilmPrintKernel(cl_command_queue command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_film_print", source, destination, wait_until_completed, library_path),
      state_(state),
      lut_kernel_(std::make_shared<impl::FilmPrintKernelProfile>(command_queue, state_, wait_until_completed,
                                                                  library_path)) {}

FilmPrintKernel::~FilmPrintKernel() = default;

// Must name every setting that the profile kernel binds in process() and setup(). One left out
// could change without a new bake, and frames would keep the old LUT.
FilmPrintKernel::LutInputs FilmPrintKernel::lut_inputs(const State& state) {
  const states::Print& print = state.print_options;
  return {print.exposure,
          print.print_film_emulation,
          print.tonal_contrast.remap_value(),
          print.print_density,
          print.color_density.remap_value(),
          static_cast<std::uint32_t>(print.print_model)};
}

void FilmPrintKernel::bake_if_changed() {
  const LutInputs inputs = lut_inputs(state_);
  if (baked_ == inputs) {
    return;
  }
  lut_kernel_->set_state(state_);
  lut_kernel_->process();
  // Recorded only after the bake returns, so if it throws, the next call with the same settings
  // tries again.
  baked_ = inputs;
}

void FilmPrintKernel::set_state(const State& state) {
  state_ = state;
  bake_if_changed();
}

void FilmPrintKernel::process(const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination) {
  set_source(source);
  set_destination(destination);
  process();
}

void FilmPrintKernel::process() {
  // The constructor does not bake, so a kernel launched without a set_state() call gets its LUT
  // here.
  bake_if_changed();
  Kernel::process();
}

void FilmPrintKernel::setup(CommandEncoder& encoder) {
  encoder.set(*lut_kernel_->get_print_lut()->get_texture(), 2);
  // Worked out from the current state at each launch, not baked into the LUT.
  encoder.set(film_print_opacity(state_.print_options), 3);
}

}  // namespace korvesta
