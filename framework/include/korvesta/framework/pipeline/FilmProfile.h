#pragma once

// The film profile passes: a film stock's under-, normal- and over-exposure 3D LUTs mixed by the
// profile's exposure index, with an optional compression curve and a paper-compensation curve
// ("kernel_korvesta_film_profile"). FilmProfileKernel applies the negative film (State::film),
// FilmPrintProfileKernel the print media (print_options.print_media, always without compression).
// The LUTs come from the process-wide profile source; a pass whose slots 0, 1 and 2 are not all
// loaded copies its input unchanged.
//
// FilmNormalizeKernel converts between Rec.709 gamma 2.2 and sRGB encodings ahead of the film
// profile ("kernel_korvesta_clut_normalize").

#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class FilmProfile;

// e^(-0.5 (2 iso_index)^2): 1 at index 0 (the normal LUT alone); the under or over LUT weighs
// 1 minus this.
float film_profile_mixing_opacity(float iso_index);

class FilmBaseProfileKernel : public Kernel {
 public:
  // Starts from the FilmProfile defaults and the default stream space, then load(...).
  FilmBaseProfileKernel(cl_command_queue command_queue, const states::FilmProfile& record,
                        const KRVS_StreamSpace& space, std::int32_t cache_value,
                        const std::shared_ptr<TextureHolder>& source = {},
                        const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                        const std::string& library_path = {});
  ~FilmBaseProfileKernel() override;

  // Copies the three, then asks the profile source for the profile of record.profile (LUT file
  // path and cache folder) in `space`; no source or no profile leaves the pass without LUTs.
  void load(const states::FilmProfile& record, const KRVS_StreamSpace& space, std::int32_t cache_value);

  using Kernel::process;
  // The LUT launch when LUT slots 0, 1 and 2 are loaded, else a plain copy.
  void process() override;
  // Binds the loaded LUTs (2 under, 3 normal, 4 over), then opacity, iso_index, mixing opacity,
  // compression flag and impact, paper compensation (5 to 10).
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<FilmProfile>& get_profile() const { return profile_; }
  const states::FilmProfile& get_record() const { return record_; }
  const KRVS_StreamSpace& get_space() const { return space_; }
  std::int32_t get_cache_value() const { return cache_value_; }

 private:
  bool has_luts() const;

  states::FilmProfile record_;
  KRVS_StreamSpace space_;
  std::int32_t cache_value_ = 2;
  std::shared_ptr<FilmProfile> profile_;
};

// The State's film record in the input's stream space.
class FilmProfileKernel : public FilmBaseProfileKernel {
 public:
  FilmProfileKernel(cl_command_queue command_queue, const State& state,
                    const std::shared_ptr<TextureHolder>& source = {},
                    const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                    const std::string& library_path = {});

  // load(state.film, state.input.space, 2).
  void set_state(const State& state);
};

// The print media record, with compression forced off whatever the record says.
class FilmPrintProfileKernel : public FilmBaseProfileKernel {
 public:
  FilmPrintProfileKernel(cl_command_queue command_queue, const State& state,
                         const std::shared_ptr<TextureHolder>& source = {},
                         const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                         const std::string& library_path = {});

  // load(print media without compression, state.input.space, 2).
  void set_state(const State& state);
};

class FilmNormalizeKernel : public Kernel {
 public:
  // direction false: Rec.709 gamma 2.2 decoded, then sRGB-encoded; true: Rec.709-encoded, then
  // sRGB-decoded.
  FilmNormalizeKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source = {},
                      const std::shared_ptr<TextureHolder>& destination = {}, bool direction = false,
                      bool wait_until_completed = false, const std::string& library_path = {});
  ~FilmNormalizeKernel() override;

  // Binds the direction (argument 2).
  void setup(CommandEncoder& encoder) override;

  bool get_direction() const { return direction_; }

 private:
  bool direction_;
};

}  // namespace korvesta
