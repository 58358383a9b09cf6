/*
 * Builds the chain of film passes and keeps it in step with the State. The constructor makes a
 * pass for each tool whose `include` flag is set, and the order of the `add_item` calls fixes the
 * chain's order; other passes stay null. `update()` then hands the State to the passes and
 * switches them by their `enabled` flags, and `process()` publishes the overscan mask where it is
 * needed early and runs the chain. The mask reaches its readers through listeners on the overscan
 * pass. Call `update()` before `process()`, which relies on the flags it stores.
 */
#include "korvesta/framework/pipeline/Base.h"

#include "korvesta/base/Log.h"
#include "korvesta/framework/damage/FilmDamage.h"
#include "korvesta/framework/overscan/OverscanKernel.h"
#include "korvesta/framework/overscan/OverscanMask.h"
#include "korvesta/framework/pipeline/Blur.h"
#include "korvesta/framework/pipeline/CAReduction.h"
#include "korvesta/framework/pipeline/CameraProfile.h"
#include "korvesta/framework/pipeline/ColorHead.h"
#include "korvesta/framework/pipeline/FilmBloom.h"
#include "korvesta/framework/pipeline/FilmCompression.h"
#include "korvesta/framework/pipeline/FilmExpand.h"
#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/FilmPrint.h"
#include "korvesta/framework/pipeline/FilmProfile.h"
#include "korvesta/framework/pipeline/FilmSaturation.h"
#include "korvesta/framework/pipeline/Halation.h"
#include "korvesta/framework/pipeline/HalationBloomMixer.h"
#include "korvesta/framework/pipeline/ScanGrain.h"
#include "korvesta/framework/pipeline/SourceBoost.h"
#include "korvesta/framework/pipeline/StreamLutTables.h"
#include "korvesta/framework/pipeline/StreamTransform.h"
#include "korvesta/framework/pipeline/Vignette.h"
#include "korvesta/framework/pipeline/WhiteBalance.h"

namespace korvesta::processor {

namespace {

// The print media id of a linear print: the film's normalisation follows the film switch alone.
constexpr const char* linear_print_media_id = "linear";

// Decides whether the colour transforms around the chain are worth running. An input space other
// than the default counts as a look by itself, even with every tool off. A new tool that works in
// the transformed space has to be listed here, or it would run alone on unconverted colour.
bool any_look(const State& state) {
  return state.input.ca_reduction.enabled || state.expand.enabled || state.print_options.enabled ||
         state.print_options.color_head.enabled || state.film.enabled || state.grain_options.enabled ||
         state.bloom_options.enabled || state.halation_options.enabled || state.vignette_options.enabled ||
         state.film_breath.enabled || state.blur.enabled || state.input.space.id != state.input.default_space.id;
}

}  // namespace

const KRVS_StreamSpace& cineon_print_log_space() {
  // Built on the first call and shared from then on; the language makes that first call safe
  // across threads, and the returned reference stays valid until the program ends.
  static const KRVS_StreamSpace space = [] {
    KRVS_StreamSpace s;
    s.type = KRVS_ColorSpace;
    s.expandable = 0;
    // The function part does nothing; the conversion lies in the two tables, so `is_identity` must
    // be 0.
    s.transform_func = stream_space_transform_func_identity;
    s.transform_lut.is_identity = 0;
    s.transform_lut.forward = stream_lut_parameters(StreamLut::cineon_forward);
    s.transform_lut.inverse = stream_lut_parameters(StreamLut::cineon_inverse);
    s.id = "cineon_print_log";
    s.name = "Cineon Film Log";
    return s;
  }();
  return space;
}

Base::Base(cl_command_queue command_queue, const State& state, bool /*reserved*/,
           const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed, const std::string& library_path)
    : Chain(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Base Filter";
  auto& p = passes_;
  const auto q = command_queue;
  const bool wait = wait_until_completed;
  const auto& lib = library_path;
  // Passes are made without textures, since which textures they work on depends on the frame and
  // on the passes enabled around them.
  const std::shared_ptr<TextureHolder> none;

  // 1. Colour transforms.
  if (state.input.camera.include || state.input.include) {
    p.input_transform =
        std::make_shared<StreamTransform>(q, none, none, state.input.space, KRVS_Inverse, 1.0f, wait, lib);
    // Made beside its counterpart from the same space but added last, so the inverse conversion
    // opens the chain and the forward one closes it.
    p.output_transform =
        std::make_shared<StreamTransform>(q, none, none, state.input.space, KRVS_Forward, 1.0f, wait, lib);
    add_item("input transform", p.input_transform, state.input.space_active, true);
  }
  // 2. Input passes.
  if (state.input.include) {
    p.source_boost_kernel = std::make_shared<SourceBoost>(q, state, none, none, wait, lib);
    if (state.input.camera.include) {
      p.camera_profile_kernel = std::make_shared<CameraProfileKernel>(q, state, none, none, wait, lib);
      add_item("source boost", p.source_boost_kernel, true, true);
      add_item("camera profile", p.camera_profile_kernel, true, true);
    }
    if (state.input.ca_reduction.include) {
      p.ca_reduction_kernel = std::make_shared<CAReductionKernel>(q, state, none, none, wait, lib);
      add_item("ca reduction", p.ca_reduction_kernel, true, false);
    }
    p.white_balance_kernel = std::make_shared<WBKernel>(q, state, none, none, wait, lib);
    add_item("white balance", p.white_balance_kernel, true, true);
  }
  // 3.
  if (state.film_compression.include) {
    p.film_compression_kernel = std::make_shared<FilmCompression>(q, state, none, none, wait, lib);
    add_item("film compression", p.film_compression_kernel, true, true);
  }
  // 4. The film-damage pass (added after the colour head).
  if (state.film_damage.include) {
    // Made ahead of the overscan pass because that pass's first listener captures this pointer.
    // Made later, the listener would hold a null copy for good.
    p.film_damage_kernel = std::make_shared<FilmDamageKernel>(q, state, none, none, wait, lib);
  }
  // 5. The overscan pass (added after the vignette). Its first listener serves the film-damage pass;
  // the others follow at the end.
  if (state.overscan.include) {
    p.overscan_kernel = std::make_shared<OverscanKernel>(q, state, none, none, wait, lib);
    // A plain pointer, because the overscan pass owns the listener: a shared pointer to itself in
    // there would keep it alive forever. The target pass is held by shared pointer, so it lives as
    // long as the listener.
    OverscanMask* const from = p.overscan_kernel.get();
    p.overscan_kernel->add_mask_listener([from, pass = p.film_damage_kernel] {
      // The listener is added whether or not the film damage is included, so the pass can be null
      // here.
      if (pass) pass->set_damage_mask(from->get_mask());
    });
  }
  // 6. Halation and bloom.
  if (state.halation_options.include && state.bloom_options.include) {
    // The mixer stands in for both single passes, so at most one of the three glow passes exists.
    // With both tools included, switching one off leaves the mixer in place and does not bring in
    // a single pass.
    p.halation_bloom_mixer = std::make_shared<HalationBloomMixer>(q, state, none, none, wait, lib);
    add_item("halation bloom mixer", p.halation_bloom_mixer, true, false);
  } else if (state.halation_options.include) {
    p.halation_kernel = std::make_shared<HalationKernel>(q, state, none, none, wait, lib);
    add_item("halation", p.halation_kernel, true, false);
  } else if (state.bloom_options.include) {
    p.bloom_kernel = std::make_shared<FilmBloomKernel>(q, state, none, none, wait, lib);
    add_item("bloom", p.bloom_kernel, true, false);
  }
  // 7.
  if (state.vignette_options.include) {
    p.vignette_kernel = std::make_shared<VignetteKernel>(q, state, none, none, wait, lib);
    add_item("vignette", p.vignette_kernel, true, true);
  }
  // 8.
  if (p.overscan_kernel) {
    add_item("overscan", p.overscan_kernel, true, true);
  }
  // 9.
  if (state.grain_options.include) {
    // Both grain passes are made whatever the type is now, so a later State can change the type
    // without a new chain.
    p.film_grain_kernel = std::make_shared<FilmGrainKernel>(q, state, none, none, wait, lib);
    p.scan_grain_kernel = std::make_shared<ScanGrainKernel>(q, state, none, none, wait, lib);
    add_item("film grain", p.film_grain_kernel, state.grain_options.type == states::GrainType::analogue, false);
    add_item("scan grain", p.scan_grain_kernel, state.grain_options.type == states::GrainType::noise, false);
  }
  // 10.
  if (state.print_options.include) {
    p.film_print_kernel = std::make_shared<FilmPrintKernel>(q, state, none, none, wait, lib);
    add_item("film print", p.film_print_kernel, true, true);
  }
  // 11.
  if (state.film.include) {
    p.film_profile_kernel = std::make_shared<FilmProfileKernel>(q, state, none, none, wait, lib);
    p.film_normalize_kernel = std::make_shared<FilmNormalizeKernel>(q, none, none, false, wait, lib);
    // Normalisation comes directly before the profile; the film print pass has already run by
    // then.
    add_item("film normalize", p.film_normalize_kernel, true, true);
    add_item("film profile", p.film_profile_kernel, true, true);
  }
  // 12.
  if (state.print_options.include && state.print_options.print_media.include) {
    p.print_profile_kernel = std::make_shared<FilmPrintProfileKernel>(q, state, none, none, wait, lib);
    add_item("print profile", p.print_profile_kernel, true, true);
    p.cineon_transform =
        std::make_shared<StreamTransform>(q, none, none, cineon_print_log_space(), KRVS_Inverse, 1.0f, wait, lib);
    // Starts disabled; `update()` switches it on when the print options ask for the Cineon space.
    add_item("cineon transform", p.cineon_transform, false, true);
  }
  // 13.
  if (state.expand.include) {
    p.film_expand_kernel = std::make_shared<FilmExpandKernel>(q, state, none, none, wait, lib);
    add_item("film expand", p.film_expand_kernel, true, true);
  }
  // The blur shares the expand tool's page and follows it.
  if (state.blur.include) {
    p.blur_kernel = std::make_shared<BlurKernel>(q, state, none, none, wait, lib);
    add_item("blur", p.blur_kernel, state.blur.enabled, false);
  }
  // 14. The colour head starts disabled; update switches it on.
  if (state.print_options.color_head.include || state.film_breath.include) {
    // One pass serves two tools, so either include flag is enough to make it. Film breath needs it
    // even where the print's colour head is left out.
    p.color_head_kernel = std::make_shared<ColorHeadKernel>(q, state, none, none, wait, lib);
    add_item("color head", p.color_head_kernel, false, true);
  }
  if (p.film_damage_kernel) {
    // The overscan pass comes earlier in the chain, so its listener has handed over the damage
    // mask before this pass runs.
    add_item("film damage", p.film_damage_kernel, false, true);
  }
  // 15.
  if (state.print_options.include || state.film_breath.include) {
    p.film_saturation_kernel = std::make_shared<FilmSaturationKernel>(q, state, none, none, wait, lib);
    add_item("film saturation", p.film_saturation_kernel, true, true);
  }
  // 16.
  add_item("output transform", p.output_transform, state.output.space_active, true);
  if (p.overscan_kernel) {
    // Done last because the listeners are added only for passes that exist at this moment; called
    // earlier, it would miss the grain and colour head passes.
    attach_overscan_mask(*p.overscan_kernel);
  }
}

Base::~Base() = default;

// Subscribes the passes that read the overscan mask. Each listener fetches the mask from the
// publisher when called, so a pass gets the newest one and not the one present at subscription.
// Passes that were not made get no listener, so these lambdas need no null check. The publisher is
// held by plain pointer and must stay alive while its listeners can be called.
void Base::attach_overscan_mask(OverscanMask& publisher) {
  auto& p = passes_;
  OverscanMask* const from = &publisher;
  if (p.halation_bloom_mixer) {
    publisher.add_mask_listener([from, pass = p.halation_bloom_mixer] { pass->set_overscan_texture(from->get_mask()); });
  }
  if (p.halation_kernel) {
    publisher.add_mask_listener([from, pass = p.halation_kernel] { pass->set_overscan_texture(from->get_mask()); });
  }
  if (p.bloom_kernel) {
    publisher.add_mask_listener([from, pass = p.bloom_kernel] { pass->set_overscan_texture(from->get_mask()); });
  }
  if (p.film_grain_kernel) {
    publisher.add_mask_listener([from, pass = p.film_grain_kernel] { pass->set_overscan_texture(from->get_mask()); });
  }
  if (p.color_head_kernel) {
    publisher.add_mask_listener([from, pass = p.color_head_kernel] { pass->set_overscan_mask(from->get_mask()); });
  }
}

// Passes take the new State even when they are about to be disabled, the camera profile excepted,
// so that switching one on never shows old settings. Include flags are not read here: a tool left
// out at construction can't be added by a later State.
void Base::update(const State& state) {
  auto& p = passes_;
  const bool look = any_look(state);
  const bool overscan_on = state.overscan.enabled;
  // `publish_frame_mask()` dereferences the overscan pass on the strength of this flag, so it
  // needs both the switch and the pass.
  overscan_on_ = overscan_on && p.overscan_kernel;
  // True when a glow pass exists and either glow is on. Only these readers of the mask sit ahead
  // of the overscan pass, so only they need an early publication.
  glows_on_ = (p.halation_bloom_mixer || p.halation_kernel || p.bloom_kernel) &&
              (state.halation_options.enabled || state.bloom_options.enabled);
  // A mask the overscan pass published does not outlive it: while it is off the masked passes
  // take the external mask alone, as a new filter's passes do.
  if (!overscan_on) {
    if (p.halation_bloom_mixer) p.halation_bloom_mixer->set_overscan_texture({});
    if (p.halation_kernel) p.halation_kernel->set_overscan_texture({});
    if (p.bloom_kernel) p.bloom_kernel->set_overscan_texture({});
    if (p.film_grain_kernel) p.film_grain_kernel->set_overscan_texture({});
    if (p.color_head_kernel) p.color_head_kernel->set_overscan_mask({});
  }
  // With the overscan on, the mask comes through the listeners and the external one is not set.
  // With it off, the external mask is set on each update, and an empty one clears what was there.
  const auto masked = [&](Kernel& pass) {
    if (!overscan_on) pass.set_mask_texture(external_mask_);
  };

  for (const auto& transform : {p.input_transform, p.output_transform}) {
    // Both transforms take the input space, so the output transform undoes exactly what the input
    // transform did. A different space for one of them would leave a colour shift behind.
    if (transform) transform->set_space(state.input.space);
  }
  enable(p.input_transform, look && state.input.space_active);

  if (p.film_compression_kernel) {
    p.film_compression_kernel->set_state(state);
    enable(p.film_compression_kernel, state.film_compression.enabled);
  }

  // Needs a camera space as well as the switch: a camera tool left on while a plain colour space
  // is chosen does nothing.
  const bool camera_on = state.input.space.type == KRVS_Camera && state.input.camera.enabled;
  if (p.source_boost_kernel) {
    p.source_boost_kernel->set_state(state);
    enable(p.source_boost_kernel, state.input.enabled);
  }
  if (camera_on && p.camera_profile_kernel) {
    // The profile is reloaded only when the pass will run; a disabled pass keeps the profile it
    // had until the camera is on again.
    p.camera_profile_kernel->reload(state);
  }
  enable(p.camera_profile_kernel, camera_on);

  if (p.ca_reduction_kernel) {
    p.ca_reduction_kernel->set_state(state);
    enable(p.ca_reduction_kernel, state.input.ca_reduction.enabled);
  }
  if (p.white_balance_kernel) {
    p.white_balance_kernel->set_state(state);
    enable(p.white_balance_kernel, state.input.enabled);
  }

  // The mixer stays enabled. Its mask is only touched while one of its glows is on, but it always
  // takes the State: a filter kept from frame to frame must not go on mixing the glows of a frame
  // whose tools have been switched off since.
  if (p.halation_bloom_mixer) {
    if (state.halation_options.enabled || state.bloom_options.enabled) {
      masked(*p.halation_bloom_mixer);
    }
    // Set after the mask, and also with both glows off, where it is what tells the mixer to stop
    // mixing them.
    p.halation_bloom_mixer->set_state(state);
    enable(p.halation_bloom_mixer, true);
  }
  if (p.halation_kernel) {
    masked(*p.halation_kernel);
    p.halation_kernel->set_state(state);
    enable(p.halation_kernel, state.halation_options.enabled);
  }
  if (p.bloom_kernel) {
    masked(*p.bloom_kernel);
    p.bloom_kernel->set_state(state);
    enable(p.bloom_kernel, state.bloom_options.enabled);
  }
  if (p.vignette_kernel) {
    masked(*p.vignette_kernel);
    p.vignette_kernel->set_state(state);
    // The overscan pass applies the vignette itself while it runs.
    enable(p.vignette_kernel, state.vignette_options.enabled && !(overscan_on && p.overscan_kernel));
  }

  // Film breath uses the print and saturation passes too, so they run for it even with the print
  // switched off.
  const bool print_or_breath = state.film_breath.enabled || state.print_options.enabled;
  if (p.film_print_kernel) {
    p.film_print_kernel->set_state(state);
    enable(p.film_print_kernel, print_or_breath);
  }
  if (p.film_saturation_kernel) {
    p.film_saturation_kernel->set_state(state);
    enable(p.film_saturation_kernel, print_or_breath);
  }

  const bool analogue = state.grain_options.type == states::GrainType::analogue;
  if (p.film_grain_kernel) {
    masked(*p.film_grain_kernel);
    p.film_grain_kernel->set_state(state);
    // The type tests exclude each other, so at most one grain pass runs. With analogue grain
    // switched on, this pass runs and the scan grain is turned off in the same update.
    enable(p.film_grain_kernel, analogue && state.grain_options.enabled);
  }
  if (p.scan_grain_kernel) {
    // Scan grain takes neither the external mask nor the overscan's, so there is no `masked` call
    // for it.
    p.scan_grain_kernel->set_state(state);
    enable(p.scan_grain_kernel, state.grain_options.type == states::GrainType::noise && state.grain_options.enabled);
  }

  // The two branches differ when only one of the tools is on. With the film off, the print on and
  // a profile that asks for normalisation, a linear print leaves the pass off and another print
  // medium turns it on. With the film on and a profile that does not ask for it, the linear print
  // still normalises.
  if (state.print_options.print_media.profile.id == linear_print_media_id) {
    enable(p.film_normalize_kernel, state.film.enabled);
  } else {
    enable(p.film_normalize_kernel,
           state.film.profile.normalize && (state.film.enabled || state.print_options.enabled));
  }
  if (p.film_profile_kernel && p.film_normalize_kernel) {
    p.film_profile_kernel->set_state(state);
    enable(p.film_profile_kernel, state.film.enabled);
  }
  if (p.print_profile_kernel) {
    p.print_profile_kernel->set_state(state);
    // A print medium without a profile has nothing to apply, so the print switch alone is not
    // enough.
    enable(p.print_profile_kernel,
           state.print_options.print_media.profile.is_exist && state.print_options.enabled);
  }
  enable(p.cineon_transform, state.print_options.cineon_print_space && state.print_options.enabled);
  if (p.color_head_kernel) {
    p.color_head_kernel->set_state(state);
    // Either tool turns the shared pass on; the State it has just been given tells it which of the
    // two is active.
    enable(p.color_head_kernel, state.film_breath.enabled || state.print_options.color_head.enabled);
  }
  if (p.overscan_kernel) {
    // This also advances the pass's generation, so a layer left over from an earlier frame is not
    // laid over a picture with new settings.
    p.overscan_kernel->set_state(state);
    enable(p.overscan_kernel, overscan_on);
  }
  if (p.film_damage_kernel) {
    // The film damage has two separate mask inputs: the external mask set here, and the damage
    // mask that comes from the overscan's listener.
    masked(*p.film_damage_kernel);
    // A mask published while the overscan ran does not outlive it.
    if (!overscan_on) p.film_damage_kernel->set_damage_mask({});
    p.film_damage_kernel->set_state(state);
    enable(p.film_damage_kernel, state.film_damage.enabled);
  }
  if (p.film_expand_kernel) {
    p.film_expand_kernel->set_state(state);
    enable(p.film_expand_kernel, state.expand.enabled);
  }
  if (p.blur_kernel) {
    p.blur_kernel->set_state(state);
    enable(p.blur_kernel, state.blur.enabled);
  }

  // Follows the same look test as the input transform. With no look, both are off and the picture
  // is not converted there and back for nothing.
  enable(p.output_transform, look && state.output.space_active);
}

// The glow passes run before the overscan pass, so its mask has to be published before the chain
// starts. In the other order they would work with no mask or with that of an earlier frame.
void Base::process(bool in_place) {
  publish_frame_mask(get_source());
  Chain::process(in_place);
}

// Skipped without glows, because the remaining readers (grain, colour head and film damage) come
// after the overscan pass and get the mask when it draws. When it does run, the layer it builds
// can be reused by that pass in the same frame, if the picture still has the source's size and
// format.
void Base::publish_frame_mask(const std::shared_ptr<TextureHolder>& source) {
  if (!overscan_on_ || !glows_on_ || !source) {
    return;
  }
  // The mask depends on the gate, the frame and the picture's size only, never on the pixels, so
  // the source stands in for the picture the overscan pass sees later in the chain; the picture
  // itself is not drawn.
  passes_.overscan_kernel->publish_mask(source);
  // `publish_mask()` puts back the textures the pass held before, which can belong to an earlier
  // frame. Clearing them keeps the pass from holding on to those images.
  passes_.overscan_kernel->set_source(nullptr);
  passes_.overscan_kernel->set_destination(nullptr);
}

}  // namespace korvesta::processor
