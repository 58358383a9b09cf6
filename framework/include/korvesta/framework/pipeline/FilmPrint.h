#pragma once

// FilmPrintKernel: printing the negative onto print stock. The print exposure (in stops, through
// measured exposure curves), tonal contrast, print density and colour density are baked into a
// 65^3 LUT by FilmPrintKernelProfile ("kernel_film_print_lut"); the frame is then read through that
// LUT ("kernel_film_print") and mixed with the input by an opacity that grows with how far the
// settings are from neutral.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class CLut;
class Function;
class MemoryHolder;

// Points per axis of the baked print LUT.
inline constexpr std::size_t film_print_lut_size = 65;

// 1 with the analogue range limiter (print_film_emulation), else min(ln(1 + 500 a), 1) with
// a = |exposure / 3| + |mapped tonal contrast| + |mapped colour density|: 0 at neutral settings, so
// the pass then leaves the frame unchanged.
float film_print_opacity(const states::Print& print);

namespace impl {

// Bakes the print settings into print_lut from the identity cube, on every process(): the
// per-channel exposure and contrast curve once per level ("kernel_film_print_curve"), then the
// cube from that curve with the colour density ("kernel_film_print_lut").
class FilmPrintKernelProfile : public korvesta::Kernel {
 public:
  FilmPrintKernelProfile(cl_command_queue command_queue, const State& state, bool wait_until_completed = false,
                         const std::string& library_path = {});
  ~FilmPrintKernelProfile() override;

  void set_state(const State& state);

  // Both forms read the identity cube and write print_lut; given textures are ignored.
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void process() override;
  // 2 the curve, 3 mapped colour density.
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<CLut>& get_print_lut() const { return print_lut_; }

 private:
  State state_;
  std::shared_ptr<CLut> identity_lut_;
  std::shared_ptr<CLut> print_lut_;
  // One float4 per level: the curve's red, green and blue and the alpha.
  std::shared_ptr<MemoryHolder> curve_;
  std::unique_ptr<Function> curve_function_;
};

}  // namespace impl

class FilmPrintKernel : public Kernel {
 public:
  FilmPrintKernel(cl_command_queue command_queue, const State& state,
                  const std::shared_ptr<TextureHolder>& source = {},
                  const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                  const std::string& library_path = {});
  ~FilmPrintKernel() override;

  // Copies the State here and into the LUT pass, and bakes the LUT at once when the settings it
  // depends on differ from those of the last bake (a frame's settings rarely touch it).
  void set_state(const State& state);

  // The first process after construction bakes the LUT first.
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void process() override;
  // 2 the baked LUT, 3 the opacity.
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<impl::FilmPrintKernelProfile>& get_lut_kernel() const { return lut_kernel_; }

 private:
  // The settings the LUT is baked from (the LUT pass's arguments).
  struct LutInputs {
    float exposure;
    bool film_emulation;
    float tonal_contrast;
    float print_density;
    float color_density;
    std::uint32_t print_model;
    bool operator==(const LutInputs&) const = default;
  };
  static LutInputs lut_inputs(const State& state);
  void bake_if_changed();

  // Those of the last bake; empty until the first.
  std::optional<LutInputs> baked_;
  State state_;
  std::shared_ptr<impl::FilmPrintKernelProfile> lut_kernel_;
};

}  // namespace korvesta
