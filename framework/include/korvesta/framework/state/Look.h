#pragma once

// Records of the look tools after the film stage: grain, halation, bloom, vignette, film breath,
// gate weave, output monitors, LUT export, blur and the colour chart.

#include <array>
#include <cstdint>

#include "korvesta/framework/state/Options.h"

namespace korvesta::states {

enum class FilmType : std::int32_t { negative = 0, positive = 1 };

// analogue: the film grain kernel; noise: the scan grain kernel.
enum class GrainType : std::int32_t { analogue = 0, noise = 1 };

struct CanvasSize {
  float width = 5200.0f;
  float height = 3100.0f;
};

struct Grain {
  bool include = true;
  bool enabled = true;
  CanvasSize canvas_size;
  // Grain size.
  MappedOption scale{1.0f, 1.0f, 48.0f, 1.0f, 2.5f};
  RangedOption amount{20.0f, 0.0f, 100.0f};
  RangedOption shadows{50.0f, 0.0f, 100.0f};
  RangedOption midtones{75.0f, 0.0f, 100.0f};
  RangedOption highlights{50.0f, 0.0f, 100.0f};
  // Chroma amount.
  RangedOption color{50.0f, 0.0f, 100.0f};
  // Film resolution. Stored inverted (min 100, max 0): a higher user value gives finer grain, the
  // user value 100 maps to 0.1 and 0 to 16.
  MappedOption resolution_factor{75.0f, 100.0f, 0.0f, 0.1f, 16.0f};
  // Uniformity of the clusters.
  float cluster_size = 1.6f;
  float rotation = 1.0f;
  bool is_colored = true;
  bool is_clustered = true;
  FilmType resolution_type = FilmType::negative;
  GrainType type = GrainType::analogue;
};

// The mask view is on while `mode` is set.
struct MaskView {
  bool mode = false;
  float level = 1.0f;
};

struct ExposureThreshold {
  MappedOption threshold{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption low{0.0f, 0.0f, 100.0f, 0.0f, 0.95f};
  MappedOption high{80.0f, 0.0f, 100.0f, 0.05f, 1.0f};
};

struct Halation {
  bool include = true;
  bool enabled = false;
  float basic_size = 1080.0f;
  MaskView mask_view;
  ExposureThreshold exposure;
  MappedOption local_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 16.0f};
  MappedOption hue{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption power{40.0f, 0.0f, 100.0f, -0.5f, 2.0f};
  MappedOption smoothness{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption blue_compensation{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption global_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 1.5f};
  MappedOption opacity{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct EdgesMask {
  float edge_radius = 5.0f;
  float edge_width = 4.0f;
  float edge_strength = 2.0f;
  MappedOption details_radius{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct Thresholds {
  float upper_value = 80.0f;
  float min = 0.0f;
  float max = 100.0f;
};

struct InverseMask {
  float edge_radius = 32.0f;
};

struct BloomDiffusion {
  Thresholds thresholds;
  MappedOption diffusion_amount{70.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption brightness_amplify{50.0f, 0.0f, 100.0f, 0.0f, 1.1f};
  InverseMask inverse_mask;

  // Diffusion size of the bloom kernel: the mapped diffusion amount in steps of 12.
  float diffusion_size() const { return diffusion_amount.remap_value(false) * 12.0f; }
};

struct Bloom {
  bool include = true;
  bool enabled = false;
  float basic_size = 1080.0f;
  MaskView mask_view;
  MappedOption lights_mask_level{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  EdgesMask edges_mask;
  BloomDiffusion bloom;
  MappedOption falloff{30.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  // Diffusion radius of the bloom kernel: the mapped diffusion amount in steps of 36.
  float diffusion_radius() const { return bloom.diffusion_amount.remap_value(false) * 36.0f; }
};

struct VignettePosition {
  // Centre of the vignette, -1 to 1 across the frame.
  std::array<float, 2> coord{0.0f, 0.0f};
  bool in_progress = false;
};

struct Vignette {
  bool include = true;
  bool enabled = false;
  MaskView mask_view;
  // Size, then feather.
  std::array<MappedOption, 2> gradient{MappedOption{50.0f, 0.0f, 100.0f, 0.0f, 1.0f},
                                       MappedOption{100.0f, 0.0f, 100.0f, 0.0f, 1.0f}};
  // Exposure change in stops.
  MappedOption exposure{-0.25f, -2.0f, 2.0f, 0.0f, 1.0f};
  VignettePosition position;
  MappedOption ratio{0.0f, -100.0f, 100.0f, 0.0f, 1.0f};
  MappedOption opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

// Amplitude of one animated quantity.
struct TimeCurve {
  MappedOption impact;
};

struct FilmBreath {
  bool include = false;
  bool enabled = false;
  // Frames from one random key to the next.
  std::int32_t period = 3;
  // Key intervals in one random sequence; a sequence lasts period * length frames.
  std::int32_t length = 24;
  TimeCurve exposure{{10.0f, 0.0f, 100.0f, 0.0f, 0.2f}};
  TimeCurve contrast{{10.0f, 0.0f, 100.0f, 0.0f, 4.0f}};
  TimeCurve color{{10.0f, 0.0f, 100.0f, 0.0f, 5.0f}};
  MappedOption impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct GateWeave {
  bool include = false;
  bool enabled = false;
  // The time-curve holder derives `scale` from the weave amplitudes.
  bool auto_zoom = true;
  std::int32_t period = 3;
  std::int32_t length = 24;
  // Per-frame outputs of the time-curve holder; no context writes them.
  float scale = 1.0f;
  float translate_x = 0.0f;
  float translate_y = 0.0f;
  float angle = 0.0f;
  TimeCurve translate_curve_x{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
  TimeCurve translate_curve_y{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
  TimeCurve rotate{{5.0f, 0.0f, 100.0f, 0.0f, 0.01f}};
  MappedOption impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct FalseColors {
  bool include = true;
  bool enabled = false;
  bool scale_enabled = true;
};

// Exposure clipping monitor: levels below `low` and above `high` are marked. 5 and 250 of 255 are
// the 8-bit code values at which a display has visibly clipped. Never written out.
struct ClippingColors {
  bool include = true;
  bool enabled = false;
  float low = 5.0f / 255.0f;
  float high = 250.0f / 255.0f;
};

// The output record has no enabled flag: `include`, then `space_active`.
struct Output {
  bool include = true;
  // The output colour conversion runs.
  bool space_active = true;
  FalseColors false_colors;
  ClippingColors clipping_colors;
  // Total impact of the whole effect.
  MappedOption opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

// Small: a 17-point cube; normal: a 33-point cube.
enum class LutSize : std::int32_t { small = 0, normal = 1 };

// Options of a LUT export; no flags of its own.
struct Export {
  struct Options {
    LutSize resolution = LutSize::normal;
  };
  // Which tools a LUT export bakes in.
  struct Enabled {
    bool grain = false;
    bool bloom = false;
    bool halation = false;
    bool vignette = false;
    bool film_damage = false;
    bool auto_expand = false;
    bool film_breath = false;
    bool gate_weave = false;
    bool overscan = false;
    bool camera_profile = true;
    bool film_compression = true;
    bool developer = true;
  };

  Options options;
  Enabled enabled;
};

// Per-channel blur; never written out.
struct Blur {
  bool include = false;
  bool enabled = false;
  bool legacy = false;
  bool gang = true;
  MappedOption r_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
  MappedOption g_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
  MappedOption b_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
};

enum class ColorCheckerType : std::int32_t { sg140 = 0, sg96 = 1, cc24 = 2 };

// Colour-chart generator; never written out.
struct ColorChecker {
  bool include = false;
  bool enabled = false;
  ColorCheckerType type = ColorCheckerType::sg140;
};

// Document encoders. The nested records (canvas size, mask view, edges mask, bloom diffusion with
// its thresholds and inverse mask, exposure threshold, vignette position) carry no class version;
// the time curve is a versioned type without a registration (version 0). Blur and the colour chart
// are never written.
void save(JsonArchive& archive, const CanvasSize& size);
void save(JsonArchive& archive, const Grain& grain, std::uint32_t version);
void save(JsonArchive& archive, const MaskView& view);
void save(JsonArchive& archive, const ExposureThreshold& threshold);
void save(JsonArchive& archive, const Halation& halation, std::uint32_t version);
void save(JsonArchive& archive, const EdgesMask& mask);
void save(JsonArchive& archive, const Thresholds& thresholds);
void save(JsonArchive& archive, const InverseMask& mask);
void save(JsonArchive& archive, const BloomDiffusion& diffusion);
void save(JsonArchive& archive, const Bloom& bloom, std::uint32_t version);
void save(JsonArchive& archive, const VignettePosition& position);
void save(JsonArchive& archive, const Vignette& vignette, std::uint32_t version);
void save(JsonArchive& archive, const TimeCurve& curve, std::uint32_t version);
void save(JsonArchive& archive, const FilmBreath& breath, std::uint32_t version);
void save(JsonArchive& archive, const GateWeave& weave, std::uint32_t version);
void save(JsonArchive& archive, const FalseColors& colors, std::uint32_t version);
void save(JsonArchive& archive, const ClippingColors& colors, std::uint32_t version);
void save(JsonArchive& archive, const Output& output, std::uint32_t version);
void save(JsonArchive& archive, const Export& options, std::uint32_t version);

}  // namespace korvesta::states
