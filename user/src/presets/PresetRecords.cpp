/*
 * Turns cereal preset documents into effect records and repairs numbers a render could not use.
 * The read_record overloads fill a record in place through small adapter structs that hold
 * references to its fields; where a record has gained keys over time, the class version passed in
 * decides which of them are expected. Values are not judged while reading. That is left to the
 * check_preset overloads, which compare a filled record with a default-constructed one, replace
 * unusable numbers through a PresetCheck, log each replacement and return how many there were.
 */
#include "PresetRecords.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "korvesta/base/Log.h"
#include "korvesta/framework/damage/DamageTypes.h"
#include "korvesta/user/presets/ToolProfileRepository.h"

namespace korvesta::presets {

namespace {

using cereal::make_nvp;

// An option object: "value", "min" and "max". The kernel range (out_min, out_max) is never in a
// file and keeps what the record held.
struct OptionIn {
  // The references write straight into the record, so an OptionIn must not outlive the option it
  // was made from. Here it lives only for the archive call it is passed to.
  float& value;
  float& min;
  float& max;
  void load(Archive& archive) {
    archive(make_nvp("value", value), make_nvp("min", min), make_nvp("max", max));
  }
};

// Accepts any option type with float value, min and max fields; for a MappedOption, out_min and
// out_max are simply not bound.
template <typename Option>
OptionIn option(Option& target) {
  return OptionIn{target.value, target.min, target.max};
}

// A nested object without a class version, read by `reader`.
template <typename Reader>
struct ObjectIn {
  Reader reader;
  // Without a version parameter cereal reads the object's keys directly. Adding one would make it
  // ask for cereal_class_version, which these nested objects do not carry.
  void load(Archive& archive) { reader(archive); }
};

template <typename Reader>
ObjectIn<Reader> object(Reader reader) {
  return ObjectIn<Reader>{std::move(reader)};
}

// A time curve: its amplitude option under "impact". A versioned type: the first time-curve object
// of a document carries "cereal_class_version".
struct TimeCurveIn {
  states::TimeCurve& curve;
  // The version value is ignored, but its parameter is what makes cereal treat the type as
  // versioned.
  void load(Archive& archive, std::uint32_t const) { archive(make_nvp("impact", option(curve.impact))); }
};

// One damage type of a film damage record; a versioned type like the time curve.
struct PatchStateIn {
  states::PatchState& patch;
  void load(Archive& archive, std::uint32_t const) {
    archive(make_nvp("enabled", patch.enabled), make_nvp("id", patch.id), make_nvp("name", patch.name),
            make_nvp("amount", option(patch.amount)), make_nvp("opacity", option(patch.opacity)),
            make_nvp("scale", option(patch.scale)), make_nvp("size_balance", option(patch.size_balance)),
            make_nvp("negative_balance", option(patch.negative_balance)),
            make_nvp("chromaticity", option(patch.chromaticity)));
  }
};

// Loads the enum as a 32-bit integer and assigns it only after the load, so an exception leaves
// the target unchanged. Numbers outside the known choices are not refused here; that is the job of
// PresetCheck::choice, for example for a stored 7 where only 0 and 1 exist.
template <typename Enum>
void read_enum(Archive& archive, const char* key, Enum& target) {
  std::int32_t value = static_cast<std::int32_t>(target);
  archive(make_nvp(key, value));
  target = static_cast<Enum>(value);
}

auto mask_view(states::MaskView& view) {
  return object([&view](Archive& archive) {
    archive(make_nvp("mode", view.mode), make_nvp("level", view.level));
  });
}

// The version from which the grain record holds its resolution keys, and its grain type.
constexpr std::uint32_t grain_resolution_version = 2;
constexpr std::uint32_t grain_type_version = 3;
constexpr std::uint32_t halation_smoothness_version = 2;
constexpr std::uint32_t damage_amount_jitter_version = 2;
constexpr std::uint32_t damage_freeze_version = 3;

}  // namespace

void read_record(Archive& archive, states::Grain& record, std::uint32_t version) {
  const states::Grain defaults;
  // Unlike the other overloads, this one resets the record first. Fields that an older version
  // lacks therefore end at their defaults and not at what the caller's record held.
  record = defaults;
  // Size and film resolution take only their values from a preset: their ranges are the
  // parameters' ranges, which a preset must not move.
  archive(make_nvp("scale", option(record.scale)));
  // The file's min and max are read along with the value and then dropped. A stored value 3 with
  // range 0 .. 50 keeps the 3 but gets the default min, max, out_min and out_max.
  record.scale = states::MappedOption{record.scale.value, defaults.scale.min, defaults.scale.max,
                                      defaults.scale.out_min, defaults.scale.out_max};
  archive(make_nvp("enabled", record.enabled),
          make_nvp("canvas_size", object([&record](Archive& nested) {
                     nested(make_nvp("width", record.canvas_size.width), make_nvp("height", record.canvas_size.height));
                   })),
          make_nvp("amount", option(record.amount)), make_nvp("shadows", option(record.shadows)),
          make_nvp("midtones", option(record.midtones)), make_nvp("highlights", option(record.highlights)),
          make_nvp("color", option(record.color)), make_nvp("cluster_size", record.cluster_size),
          make_nvp("rotation", record.rotation), make_nvp("is_colored", record.is_colored),
          make_nvp("is_clustered", record.is_clustered));
  // Versions build on each other: version 1 stops here with default resolution and type, version 2
  // goes on to the resolution keys and stops before the type, version 3 reads everything.
  if (version < grain_resolution_version) {
    return;
  }
  archive(make_nvp("resolution_factor", option(record.resolution_factor)));
  read_enum(archive, "resolution_type", record.resolution_type);
  record.resolution_factor =
      states::MappedOption{record.resolution_factor.value, defaults.resolution_factor.min,
                           defaults.resolution_factor.max, defaults.resolution_factor.out_min,
                           defaults.resolution_factor.out_max};
  if (version < grain_type_version) {
    return;
  }
  read_enum(archive, "type", record.type);
}

void read_record(Archive& archive, states::Halation& record, std::uint32_t version) {
  archive(make_nvp("enabled", record.enabled), make_nvp("basic_size", record.basic_size),
          make_nvp("mask_view", mask_view(record.mask_view)),
          make_nvp("exposure", object([&record](Archive& nested) {
                     nested(make_nvp("threshold", option(record.exposure.threshold)),
                            make_nvp("low", option(record.exposure.low)),
                            make_nvp("high", option(record.exposure.high)));
                   })),
          make_nvp("local_diffusion", option(record.local_diffusion)), make_nvp("hue", option(record.hue)),
          make_nvp("power", option(record.power)), make_nvp("blue_compensation", option(record.blue_compensation)),
          make_nvp("global_diffusion", option(record.global_diffusion)), make_nvp("opacity", option(record.opacity)));
  // There is no reset at the top of this overload, so a version 1 file leaves smoothness as the
  // caller's record had it.
  if (version >= halation_smoothness_version) {
    archive(make_nvp("smoothness", option(record.smoothness)));
  }
}

// The version is unused: the same keys are read for any version. The lambdas mirror the nesting of
// the document, so upper_value is looked up inside thresholds, itself inside bloom.
void read_record(Archive& archive, states::Bloom& record, std::uint32_t) {
  archive(make_nvp("enabled", record.enabled), make_nvp("mask_view", mask_view(record.mask_view)),
          make_nvp("basic_size", record.basic_size), make_nvp("lights_mask_level", option(record.lights_mask_level)),
          make_nvp("edges_mask", object([&record](Archive& nested) {
                     states::EdgesMask& edges = record.edges_mask;
                     nested(make_nvp("edge_radius", edges.edge_radius), make_nvp("edge_width", edges.edge_width),
                            make_nvp("edge_strength", edges.edge_strength),
                            make_nvp("details_radius", option(edges.details_radius)));
                   })),
          make_nvp("bloom", object([&record](Archive& nested) {
                     states::BloomDiffusion& bloom = record.bloom;
                     nested(make_nvp("thresholds", object([&bloom](Archive& inner) {
                                       inner(make_nvp("upper_value", bloom.thresholds.upper_value),
                                             make_nvp("min", bloom.thresholds.min),
                                             make_nvp("max", bloom.thresholds.max));
                                     })),
                            make_nvp("diffusion_amount", option(bloom.diffusion_amount)),
                            make_nvp("brightness_amplify", option(bloom.brightness_amplify)),
                            make_nvp("inverse_mask", object([&bloom](Archive& inner) {
                                       inner(make_nvp("edge_radius", bloom.inverse_mask.edge_radius));
                                     })));
                   })),
          make_nvp("falloff", option(record.falloff)), make_nvp("saturation", option(record.saturation)),
          make_nvp("impact", option(record.impact)));
}

// The three curves have to go through the one type TimeCurveIn. Cereal tracks class versions by
// type, reads the version with the first curve and reuses it for the rest, so a separate adapter
// for color would expect a version key of its own.
void read_record(Archive& archive, states::FilmBreath& record, std::uint32_t) {
  archive(make_nvp("enabled", record.enabled), make_nvp("period", record.period), make_nvp("length", record.length),
          make_nvp("exposure", TimeCurveIn{record.exposure}), make_nvp("contrast", TimeCurveIn{record.contrast}),
          make_nvp("color", TimeCurveIn{record.color}), make_nvp("impact", option(record.impact)));
}

void read_record(Archive& archive, states::GateWeave& record, std::uint32_t) {
  archive(make_nvp("enabled", record.enabled), make_nvp("auto_zoom", record.auto_zoom),
          make_nvp("period", record.period), make_nvp("length", record.length), make_nvp("scale", record.scale),
          make_nvp("translate_x", record.translate_x), make_nvp("translate_y", record.translate_y),
          make_nvp("angle", record.angle), make_nvp("translate_curve_x", TimeCurveIn{record.translate_curve_x}),
          make_nvp("translate_curve_y", TimeCurveIn{record.translate_curve_y}),
          make_nvp("rotate", TimeCurveIn{record.rotate}), make_nvp("impact", option(record.impact)));
}

// An element whose id names a built-in damage type takes that type's fields the file does not hold
// (time factor, reference width, random switches, output ranges), wherever it stands in the list;
// an unknown id keeps those of the type at its position.
void take_built_in_fields(states::PatchState& patch) {
  for (const DamageTypeDefinition& definition : damage_types_table()) {
    const states::PatchState& built_in = definition.state;
    // Matching needs the id from the file, so this has to run after the element is loaded. If the
    // list holds types A, B and the file stores B first, element 0 still has A's time_factor until
    // this loop finds B and copies B's.
    if (built_in.id != patch.id) continue;
    patch.time_factor = built_in.time_factor;
    patch.reference_width = built_in.reference_width;
    patch.random_scale_y = built_in.random_scale_y;
    patch.random_scale_x = built_in.random_scale_x;
    patch.random_perspective = built_in.random_perspective;
    patch.random_rotation = built_in.random_rotation;
    // Only the output side of an option is copied; value, min and max stay as the file gave them.
    const auto ranges = [](states::MappedOption& option, const states::MappedOption& from) {
      option.out_min = from.out_min;
      option.out_max = from.out_max;
    };
    ranges(patch.amount, built_in.amount);
    ranges(patch.negative_balance, built_in.negative_balance);
    ranges(patch.size_balance, built_in.size_balance);
    ranges(patch.opacity, built_in.opacity);
    ranges(patch.scale, built_in.scale);
    ranges(patch.chromaticity, built_in.chromaticity);
    return;
  }
}

void read_record(Archive& archive, states::FilmDamage& record, std::uint32_t version) {
  // The record is a fresh item's own copy: no other thread sees it while it is read.
  archive(make_nvp("enabled", record.enabled), make_nvp("opacity", option(record.opacity)),
          make_nvp("chromaticity", option(record.chromaticity)),
          make_nvp("total_amount", option(record.total_amount)), make_nvp("period", record.period),
          make_nvp("length", record.length));
  // The i-th object of "damage_types" is read into the i-th damage type, which keeps the fields a
  // file does not hold (time factor, reference width, random switches, kernel ranges).
  archive.setNextName("damage_types");
  // The array is walked by hand, so elements are loaded into existing objects. startNode enters
  // the array and loadSize gives its element count; finishNode has to follow before further keys
  // of the record are read, since names are looked up in the current node.
  archive.startNode();
  cereal::size_type count = 0;
  archive.loadSize(count);
  // A file with 3 elements cuts a longer list to 3. Elements kept by the resize hold their earlier
  // fields, and added ones begin default-constructed.
  record.damage_types.resize(static_cast<std::size_t>(count));
  for (states::PatchState& patch : record.damage_types) {
    archive(PatchStateIn{patch});
    take_built_in_fields(patch);
  }
  archive.finishNode();
  if (version >= damage_amount_jitter_version) {
    archive(make_nvp("amount_jitter", record.amount_jitter));
  }
  if (version >= damage_freeze_version) {
    archive(make_nvp("freeze", record.freeze));
  }
  // Files written before the switch existed lack it; their damage kept a regular rhythm.
  try {
    // This key is tried whatever the version, so its absence shows only as an exception.
    // RapidJSONException derives from cereal::Exception and its handler must stay first; in the
    // other order a value of the wrong type would count as a missing key and become false.
    archive(make_nvp("period_jitter", record.period_jitter));
  } catch (const cereal::RapidJSONException&) {
    throw;  // a value of the wrong type still fails the document
  } catch (const cereal::Exception&) {
    record.period_jitter = false;
  }
}

namespace {

// The attribute lets the compiler check arguments against the format: parameter 1 is the format,
// the arguments start at 2. It sits on a separate declaration because GCC does not accept it in
// this place on a definition.
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string text(const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  // A longer message is cut to 511 characters plus the terminator, so a very long key shortens the
  // log text and does not overrun the buffer.
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  va_end(arguments);
  return buffer;
}

// Corrections of one preset record: only what would break a render. Every correction is logged
// with the preset's file, name and id.
class PresetCheck {
 public:
  explicit PresetCheck(const std::string& where) : where_(where) {}

  int corrections() const { return corrections_; }

  // An option's range must have an extent and its numbers must be finite (a range with min equal to
  // max would make the remap divide by zero); those take the default. A finite value outside the
  // range stands as the preset wrote it.
  template <typename Option>
  void option(const std::string& key, Option& target, const Option& fallback) {
    // Min and max are replaced together, so a default bound is never paired with one from the
    // file. A range 5 .. 5 with value 5 and default 0 .. 100 becomes 0 .. 100 and keeps the 5,
    // which counts as one correction. A reversed range such as 1 .. 0 has an extent and stands.
    if (!std::isfinite(target.min) || !std::isfinite(target.max) || target.min == target.max) {
      report(text("option %s has the range %g .. %g; the range %g .. %g is used", key.c_str(),
                  static_cast<double>(target.min), static_cast<double>(target.max),
                  static_cast<double>(fallback.min), static_cast<double>(fallback.max)));
      target.min = fallback.min;
      target.max = fallback.max;
    }
    if (!std::isfinite(target.value)) {
      report(text("option %s has a value that is not a finite number; %g is used", key.c_str(),
                  static_cast<double>(fallback.value)));
      target.value = fallback.value;
    }
  }

  // Replaces only NaN and the infinities; zero and negative numbers pass.
  void finite(const std::string& key, float& value, float fallback) {
    if (!std::isfinite(value)) {
      report(text("%s is not a finite number; %g is used", key.c_str(), static_cast<double>(fallback)));
      value = fallback;
    }
  }

  // Sizes the passes divide by.
  void positive(const std::string& key, float& value, float fallback) {
    // The isfinite test is needed beside the comparison: NaN <= 0 is false and infinity is greater
    // than 0, so both would otherwise pass as positive.
    if (!std::isfinite(value) || value <= 0.0f) {
      report(text("%s is %g, not a positive number; %g is used", key.c_str(), static_cast<double>(value),
                  static_cast<double>(fallback)));
      value = fallback;
    }
  }

  // Frame counts of the time curves: a period or length below one frame has no key interval.
  void at_least_one(const std::string& key, std::int32_t& value) {
    // Nothing is taken from the defaults here: 0 and -5 both become 1.
    if (value < 1) {
      report(text("%s is %d, below 1; 1 is used", key.c_str(), value));
      value = 1;
    }
  }

  template <typename Enum>
  void choice(const std::string& key, Enum& value, std::int32_t count, Enum fallback) {
    // Takes the choices as numbered 0 to count - 1. With count 2, 0 and 1 pass while -1 and 2 fall
    // back, so a new enumerator also needs a higher count at the call in check_preset.
    const auto raw = static_cast<std::int32_t>(value);
    if (raw < 0 || raw >= count) {
      report(text("%s is %d, not a known choice; %d is used", key.c_str(), raw, static_cast<std::int32_t>(fallback)));
      value = fallback;
    }
  }

  void mask_view(const std::string& key, states::MaskView& view, const states::MaskView& fallback) {
    finite(key + ".level", view.level, fallback.level);
  }

  void time_curve(const std::string& key, states::TimeCurve& curve, const states::TimeCurve& fallback) {
    option(key + ".impact", curve.impact, fallback.impact);
  }

 private:
  // The one place that raises the counter, so an option with both a bad range and a bad value adds
  // 2. In here text is the parameter and hides the formatting function of the same name.
  void report(const std::string& text) {
    ++corrections_;
    plugin_log_error(true, "Tool preset %s: %s", where_.c_str(), text.c_str());
  }

  // A reference, not a copy: the string must live as long as the check. In check_preset it is the
  // caller's argument, which outlasts the local object.
  const std::string& where_;
  int corrections_ = 0;
};

}  // namespace

}  // namespace korvesta::presets

namespace korvesta {

using presets::PresetCheck;

int check_preset(states::Grain& record, const std::string& where) {
  const states::Grain fallback;
  PresetCheck check(where);
  // read_record has already put the default range on scale and resolution_factor, so for these two
  // the value is what a check can change in a freshly read record.
  check.option("scale", record.scale, fallback.scale);
  check.positive("canvas_size.width", record.canvas_size.width, fallback.canvas_size.width);
  check.positive("canvas_size.height", record.canvas_size.height, fallback.canvas_size.height);
  check.option("amount", record.amount, fallback.amount);
  check.option("shadows", record.shadows, fallback.shadows);
  check.option("midtones", record.midtones, fallback.midtones);
  check.option("highlights", record.highlights, fallback.highlights);
  check.option("color", record.color, fallback.color);
  check.finite("cluster_size", record.cluster_size, fallback.cluster_size);
  check.finite("rotation", record.rotation, fallback.rotation);
  check.option("resolution_factor", record.resolution_factor, fallback.resolution_factor);
  check.choice("resolution_type", record.resolution_type, 2, fallback.resolution_type);
  check.choice("type", record.type, 2, fallback.type);
  return check.corrections();
}

int check_preset(states::Halation& record, const std::string& where) {
  const states::Halation fallback;
  PresetCheck check(where);
  check.positive("basic_size", record.basic_size, fallback.basic_size);
  check.mask_view("mask_view", record.mask_view, fallback.mask_view);
  check.option("exposure.threshold", record.exposure.threshold, fallback.exposure.threshold);
  check.option("exposure.low", record.exposure.low, fallback.exposure.low);
  check.option("exposure.high", record.exposure.high, fallback.exposure.high);
  check.option("local_diffusion", record.local_diffusion, fallback.local_diffusion);
  check.option("hue", record.hue, fallback.hue);
  check.option("power", record.power, fallback.power);
  check.option("blue_compensation", record.blue_compensation, fallback.blue_compensation);
  check.option("global_diffusion", record.global_diffusion, fallback.global_diffusion);
  check.option("opacity", record.opacity, fallback.opacity);
  check.option("smoothness", record.smoothness, fallback.smoothness);
  return check.corrections();
}

int check_preset(states::Bloom& record, const std::string& where) {
  const states::Bloom fallback;
  PresetCheck check(where);
  check.mask_view("mask_view", record.mask_view, fallback.mask_view);
  check.positive("basic_size", record.basic_size, fallback.basic_size);
  check.option("lights_mask_level", record.lights_mask_level, fallback.lights_mask_level);
  check.finite("edges_mask.edge_radius", record.edges_mask.edge_radius, fallback.edges_mask.edge_radius);
  check.finite("edges_mask.edge_width", record.edges_mask.edge_width, fallback.edges_mask.edge_width);
  check.finite("edges_mask.edge_strength", record.edges_mask.edge_strength, fallback.edges_mask.edge_strength);
  check.option("edges_mask.details_radius", record.edges_mask.details_radius, fallback.edges_mask.details_radius);
  // The thresholds are three plain numbers and not an option, so each is tested alone; min equal
  // to max is not corrected here.
  check.finite("bloom.thresholds.upper_value", record.bloom.thresholds.upper_value,
               fallback.bloom.thresholds.upper_value);
  check.finite("bloom.thresholds.min", record.bloom.thresholds.min, fallback.bloom.thresholds.min);
  check.finite("bloom.thresholds.max", record.bloom.thresholds.max, fallback.bloom.thresholds.max);
  check.option("bloom.diffusion_amount", record.bloom.diffusion_amount, fallback.bloom.diffusion_amount);
  check.option("bloom.brightness_amplify", record.bloom.brightness_amplify, fallback.bloom.brightness_amplify);
  check.finite("bloom.inverse_mask.edge_radius", record.bloom.inverse_mask.edge_radius,
               fallback.bloom.inverse_mask.edge_radius);
  check.option("falloff", record.falloff, fallback.falloff);
  check.option("saturation", record.saturation, fallback.saturation);
  check.option("impact", record.impact, fallback.impact);
  return check.corrections();
}

int check_preset(states::FilmBreath& record, const std::string& where) {
  const states::FilmBreath fallback;
  PresetCheck check(where);
  check.at_least_one("period", record.period);
  check.at_least_one("length", record.length);
  check.time_curve("exposure", record.exposure, fallback.exposure);
  check.time_curve("contrast", record.contrast, fallback.contrast);
  check.time_curve("color", record.color, fallback.color);
  check.option("impact", record.impact, fallback.impact);
  return check.corrections();
}

int check_preset(states::GateWeave& record, const std::string& where) {
  const states::GateWeave fallback;
  PresetCheck check(where);
  check.at_least_one("period", record.period);
  check.at_least_one("length", record.length);
  // Scale has to be above zero, while translations and angle may be zero or negative, so only
  // finiteness is tested for them.
  check.positive("scale", record.scale, fallback.scale);
  check.finite("translate_x", record.translate_x, fallback.translate_x);
  check.finite("translate_y", record.translate_y, fallback.translate_y);
  check.finite("angle", record.angle, fallback.angle);
  check.time_curve("translate_curve_x", record.translate_curve_x, fallback.translate_curve_x);
  check.time_curve("translate_curve_y", record.translate_curve_y, fallback.translate_curve_y);
  check.time_curve("rotate", record.rotate, fallback.rotate);
  check.option("impact", record.impact, fallback.impact);
  return check.corrections();
}

int check_preset(states::FilmDamage& record, const std::string& where) {
  const states::FilmDamage fallback;
  PresetCheck check(where);
  check.option("opacity", record.opacity, fallback.opacity);
  check.option("chromaticity", record.chromaticity, fallback.chromaticity);
  check.option("total_amount", record.total_amount, fallback.total_amount);
  check.at_least_one("period", record.period);
  check.at_least_one("length", record.length);
  const std::vector<states::PatchState> fallback_types = fallback.get_damage_types();
  for (std::size_t i = 0; i < record.damage_types.size(); ++i) {
    states::PatchState& patch = record.damage_types[i];
    // The fallback goes by position, not by id. If the default list had 4 types, element 3 would
    // use the last one and element 4 a plain PatchState, so a longer list is still checked without
    // reading past the end of the defaults.
    const states::PatchState patch_fallback = i < fallback_types.size() ? fallback_types[i] : states::PatchState{};
    // Gives log keys such as damage_types[2].amount, so a correction can be traced to its element.
    const std::string key = "damage_types[" + std::to_string(i) + "].";
    check.option(key + "amount", patch.amount, patch_fallback.amount);
    check.option(key + "opacity", patch.opacity, patch_fallback.opacity);
    check.option(key + "scale", patch.scale, patch_fallback.scale);
    check.option(key + "size_balance", patch.size_balance, patch_fallback.size_balance);
    check.option(key + "negative_balance", patch.negative_balance, patch_fallback.negative_balance);
    check.option(key + "chromaticity", patch.chromaticity, patch_fallback.chromaticity);
  }
  return check.corrections();
}

}  // namespace korvesta
