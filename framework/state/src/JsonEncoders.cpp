// cereal's JSON archive first: it sets RapidJSON's writer flags (NaN and infinities as bare tokens)
// and makes RapidJSON's assertions throw, which every RapidJSON user of the program must see alike.
#include <cereal/archives/json.hpp>
#include <cereal/types/array.hpp>
#include <cereal/types/vector.hpp>

#include <cstdint>

#include "korvesta/base/Hash.h"
#include "korvesta/framework/state/State.h"

// Each encoder writes its record's keys in the document's order. A versioned record's encoder gets
// the class version its type is registered with (the archive writes it at the type's first
// occurrence) and writes a gated key only from that version on; with this build's registrations
// every gated key is written.

namespace korvesta::states {

namespace {

using cereal::make_nvp;

// The document holds the enumerator's numeric value as a signed 32-bit number, whatever the enum's
// underlying type. Renumbering an enum therefore changes the meaning of documents already written.
template <typename Enum>
std::int32_t as_int(Enum value) {
  return static_cast<std::int32_t>(value);
}

}  // namespace

// This overload takes no version parameter, so cereal writes no class version for the type and
// nothing in the document tells a reader that its keys have changed. The same goes for the other
// two-parameter encoders.
void save(JsonArchive& archive, const RangedOption& option) {
  archive(make_nvp("value", option.value), make_nvp("min", option.min), make_nvp("max", option.max));
}

// The keys match those of RangedOption, so a document does not show which of the two types an
// option has; a reader must know it from the key that holds the option.
void save(JsonArchive& archive, const MappedOption& option) {
  archive(make_nvp("value", option.value), make_nvp("min", option.min), make_nvp("max", option.max));
}

// The version is unused here, but having the parameter selects cereal's versioned form: the first
// Cut in a document starts with cereal_class_version before value, later ones do not. Removing the
// parameter would change the layout.
void save(JsonArchive& archive, const Cut& cut, std::uint32_t) {
  archive(make_nvp("value", cut.value), make_nvp("min", cut.min), make_nvp("max", cut.max));
}

// --- input side ---

void save(JsonArchive& archive, const CLutFile& file) {
  // Hashes of the paths as they are written, for the reader to key its caches on; id_hash is
  // written as stored.
  const std::uint64_t path_hash = fnv1a64(file.local_path);
  const std::uint64_t cache_dir_hash = fnv1a64(file.cache_dir_path);
  const std::uint64_t storage_dir_hash = fnv1a64(file.storage_dir_path);
  // The path hashes are full 64-bit integers. Above 2^53 a reader that parses numbers as doubles
  // would round them and miss its cache key, so they need 64-bit integer parsing.
  archive(make_nvp("id", file.id), make_nvp("is_exist", file.is_exist), make_nvp("normalize", file.normalize),
          make_nvp("id_hash", file.id_hash), make_nvp("local_path", file.local_path),
          make_nvp("cache_dir_path", file.cache_dir_path), make_nvp("storage_dir_path", file.storage_dir_path),
          make_nvp("path_hash", path_hash), make_nvp("cache_dir_hash", cache_dir_hash),
          make_nvp("storage_dir_hash", storage_dir_hash));
}

void save(JsonArchive& archive, const Camera::Exposure& exposure, std::uint32_t) {
  archive(make_nvp("enabled", exposure.enabled), make_nvp("compensation", exposure.compensation),
          make_nvp("min", exposure.min), make_nvp("max", exposure.max), make_nvp("delim", exposure.delim));
}

void save(JsonArchive& archive, const Camera& camera, std::uint32_t) {
  // The settings are written even when enabled is false, so those of a switched-off tool survive
  // in the document. The other records with an enabled key do the same.
  archive(make_nvp("enabled", camera.enabled), make_nvp("profile", camera.profile),
          make_nvp("exposure", camera.exposure));
}

void save(JsonArchive& archive, const WhiteBalance& balance, std::uint32_t) {
  archive(make_nvp("temperature", balance.temperature), make_nvp("tint", balance.tint));
}

void save(JsonArchive& archive, const CAReduction& reduction, std::uint32_t) {
  archive(make_nvp("enabled", reduction.enabled), make_nvp("basic_size", reduction.basic_size),
          make_nvp("amount", reduction.amount), make_nvp("details", reduction.details));
}

void save(JsonArchive& archive, const Developer& developer, std::uint32_t) {
  archive(make_nvp("enabled", developer.enabled), make_nvp("contrast", developer.contrast),
          make_nvp("midtone_point", developer.midtone_point), make_nvp("color_contrast", developer.color_contrast),
          make_nvp("color_boost", developer.color_boost));
}

// The gates add up: version 5 writes wb, precision_half and space_active but not developer. A new
// key needs a higher registered version and its own gate after the existing ones, or the layout of
// older versions would change.
void save(JsonArchive& archive, const Input& input, std::uint32_t version) {
  const KRVS_StreamSpace& space = input.space;
  // Dotted keys such as space.type are flat names in this one object, not nested objects, so a
  // reader looks up the whole string. The comparisons with 0 turn the flags into JSON true or
  // false. Of the two transforms only the identity flag goes out, not their content.
  archive(make_nvp("enabled", input.enabled), make_nvp("space.type", as_int(space.type)),
          make_nvp("space.id", space.id), make_nvp("space.name", space.name),
          make_nvp("space.expandable", space.expandable != 0),
          make_nvp("space.transform_func.is_identity", space.transform_func.is_identity != 0),
          make_nvp("space.transform_lut.is_identity", space.transform_lut.is_identity != 0),
          make_nvp("camera", input.camera), make_nvp("ca_reduction", input.ca_reduction));
  if (version >= 2) {
    archive(make_nvp("wb", input.wb));
  }
  if (version >= 3) {
    archive(make_nvp("precision_half", input.precision_half));
  }
  if (version >= 4) {
    archive(make_nvp("space_active", input.space_active));
  }
  if (version >= 8) {
    archive(make_nvp("developer", input.developer));
  }
}

// --- film and print ---

void save(JsonArchive& archive, const FilmProfile& profile, std::uint32_t version) {
  archive(make_nvp("enabled", profile.enabled), make_nvp("iso_index", profile.iso_index),
          make_nvp("compression_impact", profile.compression_impact),
          make_nvp("compression_enabled", profile.compression_enabled), make_nvp("profile", profile.profile));
  if (version >= 2) {
    archive(make_nvp("compensate_paper", profile.compensate_paper));
  }
}

void save(JsonArchive& archive, const FilmCompression& compression, std::uint32_t) {
  archive(make_nvp("enabled", compression.enabled), make_nvp("impact", compression.impact),
          make_nvp("white_point", compression.white_point), make_nvp("range", compression.range),
          make_nvp("color_density", compression.color_density));
}

void save(JsonArchive& archive, const ClippingRange& range) {
  archive(make_nvp("low", range.low), make_nvp("high", range.high));
}

void save(JsonArchive& archive, const Expand& expand, std::uint32_t) {
  // value.mode and value.impact are flat names as well: expand.value gets no object of its own in
  // the document.
  archive(make_nvp("enabled", expand.enabled), make_nvp("auto_enabled", expand.auto_enabled),
          make_nvp("blacks", expand.blacks), make_nvp("whites", expand.whites),
          make_nvp("value.mode", as_int(expand.value.mode)), make_nvp("value.impact", expand.value.impact),
          make_nvp("clipping", expand.clipping));
}

void save(JsonArchive& archive, const ColorHead::Blending& blending, std::uint32_t) {
  archive(make_nvp("mode", as_int(blending.mode)), make_nvp("opacity", blending.opacity));
}

// head.include is not written. It says whether the build has the tool, and TimeCurveHolder::update
// also keeps it apart from the settings when it restores the defaults.
void save(JsonArchive& archive, const ColorHead& head, std::uint32_t) {
  archive(make_nvp("enabled", head.enabled), make_nvp("yellow", head.yellow), make_nvp("magenta", head.magenta),
          make_nvp("cyan", head.cyan), make_nvp("preserve_exposure", head.preserve_exposure),
          make_nvp("blending", head.blending), make_nvp("preserve_density", head.preserve_density),
          make_nvp("colors_gang", head.colors_gang));
}

void save(JsonArchive& archive, const SplitToning& toning, std::uint32_t) {
  archive(make_nvp("enabled", toning.enabled), make_nvp("shadows", toning.shadows),
          make_nvp("midtones", toning.midtones), make_nvp("highlights", toning.highlights));
}

void save(JsonArchive& archive, const Print& print, std::uint32_t version) {
  // Exposure and contrast are written as the state holds them now. With print enabled,
  // TimeCurveHolder::update adds the frame's breath to them in place: exposure 0.5 with a curve
  // value of 0.2 and a breath amount of 0.5 is written as 0.6 after an update.
  archive(make_nvp("enabled", print.enabled), make_nvp("print_density", print.print_density),
          make_nvp("exposure", print.exposure), make_nvp("tonal_contrast", print.tonal_contrast),
          make_nvp("color_density", print.color_density), make_nvp("saturation", print.saturation),
          make_nvp("print_film_emulation", print.print_film_emulation),
          make_nvp("print_model", as_int(print.print_model)), make_nvp("color_head", print.color_head));
  if (version >= 2) {
    archive(make_nvp("cineon_print_space", print.cineon_print_space));
  }
  if (version >= 3) {
    archive(make_nvp("print_media", print.print_media));
  }
  if (version >= 4) {
    archive(make_nvp("toning", print.toning));
  }
}

// --- look tools ---

void save(JsonArchive& archive, const CanvasSize& size) {
  archive(make_nvp("width", size.width), make_nvp("height", size.height));
}

void save(JsonArchive& archive, const Grain& grain, std::uint32_t version) {
  // The size comes first, ahead of the switch.
  archive(make_nvp("scale", grain.scale), make_nvp("enabled", grain.enabled),
          make_nvp("canvas_size", grain.canvas_size), make_nvp("amount", grain.amount),
          make_nvp("shadows", grain.shadows), make_nvp("midtones", grain.midtones),
          make_nvp("highlights", grain.highlights), make_nvp("color", grain.color),
          make_nvp("cluster_size", grain.cluster_size), make_nvp("rotation", grain.rotation),
          make_nvp("is_colored", grain.is_colored), make_nvp("is_clustered", grain.is_clustered));
  if (version >= 2) {
    archive(make_nvp("resolution_factor", grain.resolution_factor),
            make_nvp("resolution_type", as_int(grain.resolution_type)));
  }
  // The two enums have separate gates: a version 2 record has resolution_type but no type.
  if (version >= 3) {
    archive(make_nvp("type", as_int(grain.type)));
  }
}

void save(JsonArchive& archive, const MaskView& view) {
  archive(make_nvp("mode", view.mode), make_nvp("level", view.level));
}

void save(JsonArchive& archive, const ExposureThreshold& threshold) {
  archive(make_nvp("threshold", threshold.threshold), make_nvp("low", threshold.low),
          make_nvp("high", threshold.high));
}

void save(JsonArchive& archive, const Halation& halation, std::uint32_t version) {
  // Size before the mask view: the reverse of the bloom record.
  archive(make_nvp("enabled", halation.enabled), make_nvp("basic_size", halation.basic_size),
          make_nvp("mask_view", halation.mask_view), make_nvp("exposure", halation.exposure),
          make_nvp("local_diffusion", halation.local_diffusion), make_nvp("hue", halation.hue),
          make_nvp("power", halation.power), make_nvp("blue_compensation", halation.blue_compensation),
          make_nvp("global_diffusion", halation.global_diffusion), make_nvp("opacity", halation.opacity));
  if (version >= 2) {
    archive(make_nvp("smoothness", halation.smoothness));
  }
}

void save(JsonArchive& archive, const EdgesMask& mask) {
  archive(make_nvp("edge_radius", mask.edge_radius), make_nvp("edge_width", mask.edge_width),
          make_nvp("edge_strength", mask.edge_strength), make_nvp("details_radius", mask.details_radius));
}

// Uses upper_value where the option records use value, so code that reads an option does not fit
// this record although min and max match.
void save(JsonArchive& archive, const Thresholds& thresholds) {
  archive(make_nvp("upper_value", thresholds.upper_value), make_nvp("min", thresholds.min),
          make_nvp("max", thresholds.max));
}

// Stays an object with a single key instead of a bare number, so edge_radius sits one level
// further down in the document.
void save(JsonArchive& archive, const InverseMask& mask) { archive(make_nvp("edge_radius", mask.edge_radius)); }

void save(JsonArchive& archive, const BloomDiffusion& diffusion) {
  archive(make_nvp("thresholds", diffusion.thresholds), make_nvp("diffusion_amount", diffusion.diffusion_amount),
          make_nvp("brightness_amplify", diffusion.brightness_amplify),
          make_nvp("inverse_mask", diffusion.inverse_mask));
}

void save(JsonArchive& archive, const Bloom& bloom, std::uint32_t) {
  archive(make_nvp("enabled", bloom.enabled), make_nvp("mask_view", bloom.mask_view),
          make_nvp("basic_size", bloom.basic_size), make_nvp("lights_mask_level", bloom.lights_mask_level),
          make_nvp("edges_mask", bloom.edges_mask), make_nvp("bloom", bloom.bloom),
          make_nvp("falloff", bloom.falloff), make_nvp("saturation", bloom.saturation),
          make_nvp("impact", bloom.impact));
}

// A coord of 0.5 and 0.25 is written as value0 0.5 and value1 0.25, so a reader has to look up
// names, not array indexes.
void save(JsonArchive& archive, const VignettePosition& position) {
  // A two-element array is written as an object of unnamed members, "value0" and "value1".
  archive(make_nvp("coord", position.coord), make_nvp("in_progress", position.in_progress));
}

void save(JsonArchive& archive, const Vignette& vignette, std::uint32_t) {
  archive(make_nvp("enabled", vignette.enabled), make_nvp("mask_view", vignette.mask_view),
          make_nvp("gradient", vignette.gradient), make_nvp("exposure", vignette.exposure),
          make_nvp("position", vignette.position), make_nvp("ratio", vignette.ratio),
          make_nvp("opacity", vignette.opacity));
}

// The random walk itself is not stored. TimeCurveHolder recomputes it from the seed, the curve
// number and the frame, scaled by this impact.
void save(JsonArchive& archive, const TimeCurve& curve, std::uint32_t) {
  archive(make_nvp("impact", curve.impact));
}

// period and length go out raw. RandomTimeCurve bounds them only when it uses them: a period of 0
// stays 0 in the document and acts as 1. With period 4 and length 24, one sequence of a breath
// curve lasts 96 frames.
void save(JsonArchive& archive, const FilmBreath& breath, std::uint32_t) {
  archive(make_nvp("enabled", breath.enabled), make_nvp("period", breath.period), make_nvp("length", breath.length),
          make_nvp("exposure", breath.exposure), make_nvp("contrast", breath.contrast),
          make_nvp("color", breath.color), make_nvp("impact", breath.impact));
}

// scale, translate_x, translate_y and angle are results that TimeCurveHolder::update overwrites
// for the current frame. With auto zoom on, a weave amount of 0.5 and a reach of 0.25 set scale to
// 1 / 1.125, about 0.89, and that is what gets written after an update.
void save(JsonArchive& archive, const GateWeave& weave, std::uint32_t) {
  archive(make_nvp("enabled", weave.enabled), make_nvp("auto_zoom", weave.auto_zoom),
          make_nvp("period", weave.period), make_nvp("length", weave.length), make_nvp("scale", weave.scale),
          make_nvp("translate_x", weave.translate_x), make_nvp("translate_y", weave.translate_y),
          make_nvp("angle", weave.angle), make_nvp("translate_curve_x", weave.translate_curve_x),
          make_nvp("translate_curve_y", weave.translate_curve_y), make_nvp("rotate", weave.rotate),
          make_nvp("impact", weave.impact));
}

void save(JsonArchive& archive, const FalseColors& colors, std::uint32_t version) {
  archive(make_nvp("enabled", colors.enabled));
  if (version >= 2) {
    archive(make_nvp("scale_enabled", colors.scale_enabled));
  }
}

void save(JsonArchive& archive, const ClippingColors& colors, std::uint32_t) {
  // The clipping levels stay out: the reader uses its own.
  archive(make_nvp("enabled", colors.enabled));
}

void save(JsonArchive& archive, const Output& output, std::uint32_t version) {
  // opacity goes out unmapped. TimeCurveHolder multiplies the result of remap_value into weave and
  // damage, so a reader that wants the same strength has to apply the same mapping.
  archive(make_nvp("false_colors", output.false_colors), make_nvp("opacity", output.opacity));
  if (version >= 2) {
    archive(make_nvp("space_active", output.space_active));
  }
  if (version >= 3) {
    archive(make_nvp("clipping_colors", output.clipping_colors));
  }
}

void save(JsonArchive& archive, const Export& options, std::uint32_t version) {
  const Export::Enabled& enabled = options.enabled;
  archive(make_nvp("options.resolution", as_int(options.options.resolution)),
          make_nvp("enabled.grain", enabled.grain), make_nvp("enabled.bloom", enabled.bloom),
          make_nvp("enabled.halation", enabled.halation), make_nvp("enabled.vignette", enabled.vignette),
          make_nvp("enabled.auto_expand", enabled.auto_expand), make_nvp("enabled.film_breath", enabled.film_breath),
          make_nvp("enabled.gate_weave", enabled.gate_weave),
          make_nvp("enabled.camera_profile", enabled.camera_profile));
  // Version 2 adds no key here, so versions 1 and 2 give the same keys. Version counters are per
  // type: State writes film_compression from its version 2, Export the switch of that name from
  // its version 3.
  if (version >= 3) {
    archive(make_nvp("enabled.film_damage", enabled.film_damage),
            make_nvp("enabled.film_compression", enabled.film_compression),
            make_nvp("enabled.developer", enabled.developer));
  }
  if (version >= 4) {
    archive(make_nvp("enabled.overscan", enabled.overscan));
  }
}

// --- film damage and overscan ---

void save(JsonArchive& archive, const PatchState& patch, std::uint32_t) {
  // time_factor stays out: TimeCurveHolder::update computes it for the current frame from the
  // damage curves, so a stored one would be stale. The id matters to a reader because
  // set_damage_type matches entries by it.
  archive(make_nvp("enabled", patch.enabled), make_nvp("id", patch.id), make_nvp("name", patch.name),
          make_nvp("amount", patch.amount), make_nvp("opacity", patch.opacity), make_nvp("scale", patch.scale),
          make_nvp("size_balance", patch.size_balance), make_nvp("negative_balance", patch.negative_balance),
          make_nvp("chromaticity", patch.chromaticity));
}

void save(JsonArchive& archive, const FilmDamage& damage, std::uint32_t version) {
  // values() is read once into a local copy, so the keys below, gated ones included, come from the
  // same set of values even if another thread changes the object between the archive calls.
  const detail::FilmDamageValues values = damage.values();
  // damage_types becomes a JSON array of patch objects. The patch version is written once, in the
  // first patch the archive meets, so a reader cannot expect cereal_class_version in later
  // elements; an empty list writes none.
  archive(make_nvp("enabled", values.enabled), make_nvp("opacity", values.opacity),
          make_nvp("chromaticity", values.chromaticity), make_nvp("total_amount", values.total_amount),
          make_nvp("period", values.period), make_nvp("length", values.length),
          make_nvp("period_jitter", values.period_jitter), make_nvp("damage_types", values.damage_types));
  if (version >= 2) {
    archive(make_nvp("amount_jitter", values.amount_jitter));
  }
  if (version >= 3) {
    archive(make_nvp("freeze", values.freeze));
  }
}

void save(JsonArchive& archive, const Overscan& overscan, std::uint32_t version) {
  // A single copy here too, so the gated offsets below belong with the scale written before them.
  const detail::OverscanValues values = overscan.values();
  archive(make_nvp("enabled", values.enabled), make_nvp("id", values.id),
          make_nvp("gate_shape_id", values.gate_shape_id), make_nvp("scale", values.scale),
          make_nvp("gate_defocus", values.gate_defocus), make_nvp("exposure", values.exposure),
          make_nvp("static_gate", values.static_gate), make_nvp("perforation_mode", as_int(values.perforation_mode)),
          make_nvp("flip", values.flip));
  if (version >= 2) {
    archive(make_nvp("lens_zoom", values.lens_zoom), make_nvp("offset_x", values.offset_x),
            make_nvp("offset_y", values.offset_y), make_nvp("film_orientation", as_int(values.film_orientation)));
  }
}

}  // namespace korvesta::states

namespace korvesta {

// Sits in korvesta and not in korvesta::states because cereal finds save by argument-dependent
// lookup, which searches the namespace of the record's type. state.frame is not written, so the
// document holds neither the seed nor the time that drive the curves.
void save(states::JsonArchive& archive, const State& state, std::uint32_t version) {
  using cereal::make_nvp;
  // A versioned nested record carries its own version, so a new key in Grain, for example, needs a
  // new Grain version and leaves this one alone.
  archive(make_nvp("enabled", state.enabled), make_nvp("input", state.input), make_nvp("film", state.film),
          make_nvp("expand", state.expand), make_nvp("print_options", state.print_options),
          make_nvp("grain_options", state.grain_options), make_nvp("bloom_options", state.bloom_options),
          make_nvp("halation_options", state.halation_options), make_nvp("vignette_options", state.vignette_options),
          make_nvp("film_breath", state.film_breath), make_nvp("gate_weave", state.gate_weave),
          make_nvp("output", state.output), make_nvp("export_options", state.export_options));
  if (version >= 2) {
    archive(make_nvp("film_compression", state.film_compression));
  }
  // Versions 3 to 5 add no key here. A version 6 document ends with film_damage and has no
  // overscan, whatever version Overscan itself is registered with.
  if (version >= 6) {
    archive(make_nvp("film_damage", state.film_damage));
  }
  if (version >= 7) {
    archive(make_nvp("overscan", state.overscan));
  }
}

}  // namespace korvesta
