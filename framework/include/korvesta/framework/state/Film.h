#pragma once

// Records of the film look and the print stage: film profile, film compression, expand and print
// with its colour head and split toning.

#include <cstdint>

#include "korvesta/base/shared/BlendingMode.h"
#include "korvesta/base/shared/PrintExposureModel.h"
#include "korvesta/framework/state/Input.h"
#include "korvesta/framework/state/Options.h"

namespace korvesta::states {

// Used twice: as the State's film and as the print stage's print media.
struct FilmProfile {
  bool include = true;
  bool enabled = true;
  bool compensate_paper = false;
  // Push/pull of the film in stops; in the print media, the target white of the print.
  float iso_index = 0.0f;
  // Never written out; no context writes it.
  MappedOption opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  bool compression_enabled = true;
  MappedOption compression_impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  CLutFile profile;
};

struct FilmCompression {
  bool include = true;
  bool enabled = false;
  MappedOption impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Cut white_point{100.0f, 50.0f, 120.0f};
  MappedOption range{30.0f, 0.0f, 100.0f, 0.0f, 0.9f};
  MappedOption color_density{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

enum class ExpandColorMode : std::int32_t { normal = 0, luma = 1 };

struct ClippingRange {
  float low = 0.001f;
  float high = 0.001f;
};

struct Expand {
  struct Value {
    ExpandColorMode mode = ExpandColorMode::normal;
    float impact = 1.0f;
  };

  bool include = true;
  bool enabled = true;
  // Automatic black and white points.
  bool auto_enabled = false;
  Cut blacks{0.0f, -20.0f, 30.0f};
  Cut whites{100.0f, 30.0f, 120.0f};
  Value value;
  ClippingRange clipping;
};

struct ColorHead {
  struct Blending {
    KRVS_BlendingMode mode = KRVS_Normal;
    MappedOption opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  };

  bool include = true;
  bool enabled = false;
  MappedOption yellow{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  MappedOption magenta{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  MappedOption cyan{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  MappedOption preserve_exposure{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Blending blending;
  bool preserve_density = false;
  // The three filters move together.
  bool colors_gang = false;
};

// `enabled` is the first byte; there is no include flag.
struct SplitToning {
  bool enabled = false;
  MappedOption shadows{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
  MappedOption midtones{0.0f, -100.0f, 100.0f, -0.65f, 0.65f};
  MappedOption highlights{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
};

namespace detail {

// The print stock starts without compression.
inline FilmProfile default_print_media() {
  FilmProfile media;
  media.compression_enabled = false;
  return media;
}

}  // namespace detail

struct Print {
  bool include = true;
  bool enabled = true;
  // Set by the print target binding.
  bool cineon_print_space = false;
  // The print stock.
  FilmProfile print_media = detail::default_print_media();
  float print_density = 4.0f;
  // Print exposure in stops.
  float exposure = 0.0f;
  MappedOption tonal_contrast{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
  MappedOption color_density{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
  MappedOption saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  // Analogue range limiter.
  bool print_film_emulation = false;
  KRVS_PrintExposureModel print_model = KRVS_NormalPrintModel;
  ColorHead color_head;
  SplitToning toning;
};

// Document encoders. The film profile leaves out its opacity; the expand record writes its value
// member flattened ("value.mode", "value.impact"); the clipping range carries no class version.
void save(JsonArchive& archive, const FilmProfile& profile, std::uint32_t version);
void save(JsonArchive& archive, const FilmCompression& compression, std::uint32_t version);
void save(JsonArchive& archive, const ClippingRange& range);
void save(JsonArchive& archive, const Expand& expand, std::uint32_t version);
void save(JsonArchive& archive, const ColorHead::Blending& blending, std::uint32_t version);
void save(JsonArchive& archive, const ColorHead& head, std::uint32_t version);
void save(JsonArchive& archive, const SplitToning& toning, std::uint32_t version);
void save(JsonArchive& archive, const Print& print, std::uint32_t version);

}  // namespace korvesta::states
