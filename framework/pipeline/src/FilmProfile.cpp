/*
 * Applies a film profile, held as three exposure LUTs, to a frame, and copies the frame unchanged
 * when the LUTs are not all there. The base kernel keeps the record and fetches its profile in
 * load(); its two subclasses differ in which record of the state they pass in, the film or the
 * print media. Each set_state() runs load() again, so the record, the stream space and the profile
 * change together. A further kernel runs the normalize pass in one of two directions.
 */
#include "korvesta/framework/pipeline/FilmProfile.h"

#include <cmath>

#include "korvesta/gpu/Texture.h"
#include "korvesta/framework/pipeline/FilmProfileLuts.h"
#include "korvesta/framework/pipeline/ProfileSource.h"

namespace korvesta {

namespace {

// The film chain asks every profile of this space mode.
constexpr std::int32_t pipeline_space_mode = 2;

// Slots of the under-, normal- and over-exposure LUTs, bound at arguments 2, 3 and 4.
constexpr std::size_t exposure_slots = 3;

}  // namespace

// A bell curve around index 0, equal on both sides: 1 at 0, exp(-0.5) or about 0.61 at 0.5 and
// -0.5, and exp(-2) or about 0.14 at 1 and -1.
float film_profile_mixing_opacity(float iso_index) {
  const float spread = 2.0f * iso_index;
  return std::exp(-0.5f * spread * spread);
}

// The default space only fills the member until load() in the body replaces it.
FilmBaseProfileKernel::FilmBaseProfileKernel(cl_command_queue command_queue, const states::FilmProfile& record,
                                             const KRVS_StreamSpace& space, std::int32_t cache_value,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_film_profile", source, destination, wait_until_completed, library_path),
      space_(default_stream_space()) {
  load(record, space, cache_value);
}

FilmBaseProfileKernel::~FilmBaseProfileKernel() = default;

// The old profile is replaced in every case. Without a profile source it becomes null, so
// process() copies the frame instead of using LUTs that belong to an earlier record.
void FilmBaseProfileKernel::load(const states::FilmProfile& record, const KRVS_StreamSpace& space,
                                 std::int32_t cache_value) {
  record_ = record;
  space_ = space;
  cache_value_ = cache_value;
  const auto source = profile_source();
  profile_ = source ? source->get_film_profile(get_command_queue(), record_.profile.get_path(),
                                               record_.profile.get_cache_dir(), space_, cache_value_)
                    : nullptr;
}

// One empty slot is enough to fail: the launch takes the three LUTs as separate arguments, so two
// of them would leave an argument unbound.
bool FilmBaseProfileKernel::has_luts() const {
  if (!profile_) {
    return false;
  }
  for (std::size_t slot = 0; slot < exposure_slots; ++slot) {
    const auto& lut = profile_->get_lut(slot);
    if (!lut || !lut->get_texture()) {
      return false;
    }
  }
  return true;
}

void FilmBaseProfileKernel::process() {
  if (has_luts()) {
    Kernel::process();
    return;
  }
  // A temporary pass on the same textures, so the destination still receives the image and the
  // next step of a chain has something to read.
  PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed()).process();
}

// Slots 0, 1 and 2 land at arguments 2, 3 and 4, and the numbers follow from 5. The LUT checks are
// repeated so that a null is not dereferenced, even if setup() runs without the test in process().
void FilmBaseProfileKernel::setup(CommandEncoder& encoder) {
  if (profile_) {
    for (std::size_t slot = 0; slot < exposure_slots; ++slot) {
      const auto& lut = profile_->get_lut(slot);
      if (lut && lut->get_texture()) {
        encoder.set(*lut->get_texture(), static_cast<std::uint32_t>(2 + slot));
      }
    }
  }
  encoder.set(record_.opacity.remap_value(), 5);
  // The index goes in as it is, next to the mixing opacity derived from it, so both always come
  // from the same record.
  encoder.set(record_.iso_index, 6);
  encoder.set(film_profile_mixing_opacity(record_.iso_index), 7);
  encoder.set(record_.compression_enabled, 8);
  encoder.set(record_.compression_impact.remap_value(), 9);
  encoder.set(record_.compensate_paper, 10);
}

// The film record is used with its own compression settings, unlike the print media below.
FilmProfileKernel::FilmProfileKernel(cl_command_queue command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.film, state.input.space, pipeline_space_mode, source, destination,
                            wait_until_completed, library_path) {}

void FilmProfileKernel::set_state(const State& state) { load(state.film, state.input.space, pipeline_space_mode); }

FilmPrintProfileKernel::FilmPrintProfileKernel(cl_command_queue command_queue, const State& state,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.print_options.print_media, state.input.space, pipeline_space_mode,
                            source, destination, wait_until_completed, library_path) {
  // The base constructor has already loaded the media with the compression flag it came with; this
  // second load switches it off.
  set_state(state);
}

// Works on a copy of the media, so the caller's state keeps its compression flag. Only the flag is
// cleared; the compression impact is still bound at argument 9.
void FilmPrintProfileKernel::set_state(const State& state) {
  states::FilmProfile media = state.print_options.print_media;
  media.compression_enabled = false;
  load(media, state.input.space, pipeline_space_mode);
}

// One kernel function serves both directions. An instance takes its direction here and binds it at
// each launch, so a chain that goes there and back can use two instances.
FilmNormalizeKernel::FilmNormalizeKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool direction,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_clut_normalize", source, destination, wait_until_completed,
             library_path),
      direction_(direction) {}

FilmNormalizeKernel::~FilmNormalizeKernel() = default;

void FilmNormalizeKernel::setup(CommandEncoder& encoder) { encoder.set(direction_, 2); }

}  // namespace korvesta
