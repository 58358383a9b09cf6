#include "korvesta/framework/pipeline/StreamLutTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

namespace korvesta::processor {

namespace {

// Colours are computed in double precision and stored as floats.
using Rgb = std::array<double, 3>;
using Matrix = std::array<double, 9>;  // row order

struct Chromaticity {
  double x;
  double y;
};

struct Primaries {
  Chromaticity red;
  Chromaticity green;
  Chromaticity blue;
  Chromaticity white;
};

constexpr Chromaticity d65_white = {0.3127, 0.3290};
constexpr Primaries rec709_primaries = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, d65_white};
// ACES AP1 with the ACES white. The ACES conversions of the kernels apply the matrices one after
// another with no chromatic adaptation between the ACES and D65 whites; so do these tables.
constexpr Primaries ap1_primaries = {{0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, {0.32168, 0.33767}};
// The wide gamut of the "dvr_wg" spaces; its blue primary lies below the spectral locus (y < 0).
constexpr Primaries wide_gamut_primaries = {{0.8000, 0.3130}, {0.1682, 0.9877}, {0.0790, -0.1155}, d65_white};

Rgb multiply(const Matrix& m, const Rgb& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    }
  }
  return r;
}

Matrix inverse(const Matrix& m) {
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  return {c00 / det,
          (m[2] * m[7] - m[1] * m[8]) / det,
          (m[1] * m[5] - m[2] * m[4]) / det,
          c01 / det,
          (m[0] * m[8] - m[2] * m[6]) / det,
          (m[2] * m[3] - m[0] * m[5]) / det,
          c02 / det,
          (m[1] * m[6] - m[0] * m[7]) / det,
          (m[0] * m[4] - m[1] * m[3]) / det};
}

Rgb xyz_of(const Chromaticity& c) { return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y}; }

// Linear RGB -> CIE XYZ (Y of white = 1) of a set of primaries: the primaries' XYZ columns scaled
// so that RGB (1, 1, 1) is the white point.
Matrix rgb_to_xyz(const Primaries& p) {
  const Rgb r = xyz_of(p.red);
  const Rgb g = xyz_of(p.green);
  const Rgb b = xyz_of(p.blue);
  const Matrix columns = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
  const Rgb s = multiply(inverse(columns), xyz_of(p.white));
  return {columns[0] * s[0], columns[1] * s[1], columns[2] * s[2], columns[3] * s[0], columns[4] * s[1],
          columns[5] * s[2], columns[6] * s[0], columns[7] * s[1], columns[8] * s[2]};
}

// Linear RGB of one set of primaries into another, through XYZ.
Matrix conversion(const Primaries& from, const Primaries& to) {
  return multiply(inverse(rgb_to_xyz(to)), rgb_to_xyz(from));
}

template <typename F>
Rgb per_channel(const Rgb& v, F f) {
  return {f(v[0]), f(v[1]), f(v[2])};
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Odd tables are forward tables.
bool is_forward(StreamLut table) { return static_cast<int>(table) % 2 == 1; }

// ---- transfer curves --------------------------------------------------------------------------

// Rec.709: the working encoding, and the curve of "dvr_wg_rec709".
double rec709_encode(double x) { return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }
double rec709_decode(double x) { return x < 0.081 ? x / 4.5 : std::pow((x + 0.099) / 1.099, 1.0 / 0.45); }

// ACEScct, as the kernels' ACES functions define it.
constexpr double acescct_c1 = 0.0078125;
constexpr double acescct_c2 = 10.5402377416545;
constexpr double acescct_c3 = 0.155251141552511;
constexpr double acescct_min = 0.0729055341958355;
constexpr double acescct_max = 1.4679963120447153;
// Largest finite half float: what code values at the top of the range decode to.
constexpr double acescct_decoded_max = 65504.0;

double acescg_to_acescct(double c) {
  return c <= acescct_c1 ? acescct_c2 * c + acescct_min : (std::log2(c) + 9.72) / 17.52;
}
double acescct_to_acescg(double c) {
  if (c <= acescct_c3) {
    return (c - acescct_min) / acescct_c2;
  }
  return c < acescct_max ? std::exp2(17.52 * c - 9.72) : acescct_decoded_max;
}

// The log curve of "dvr_wg_intermediate": logarithmic above the cut, linear through 0 below it.
constexpr double intermediate_cut = 0.00262409;
constexpr double intermediate_offset = 0.0075;
constexpr double intermediate_log_shift = 7.0;
constexpr double intermediate_log_scale = 0.07329248;
constexpr double intermediate_linear_slope = 10.44426855;

double intermediate_encode(double x) {
  return x > intermediate_cut ? (std::log2(x + intermediate_offset) + intermediate_log_shift) * intermediate_log_scale
                              : intermediate_linear_slope * x;
}
double intermediate_decode(double y) {
  // The two pieces meet at the cut (both give 0.027407 there).
  return y > intermediate_linear_slope * intermediate_cut ? std::exp2(y / intermediate_log_scale - intermediate_log_shift) - intermediate_offset
                      : y / intermediate_linear_slope;
}

// Cineon printing density: 10-bit code values, reference white 685 and black 95, 0.002 density per
// code value, negative gamma 0.6. Linear 1 sits at the white and linear 0 at the black code.
constexpr double cineon_max_code = 1023.0;
constexpr double cineon_white = 685.0;
constexpr double cineon_black = 95.0;
constexpr double cineon_density_per_code = 0.002;
constexpr double cineon_gamma = 0.6;

double cineon_black_offset() {
  return std::pow(10.0, (cineon_black - cineon_white) * cineon_density_per_code / cineon_gamma);
}
double cineon_decode(double code01) {
  const double offset = cineon_black_offset();
  const double code = code01 * cineon_max_code;
  return (std::pow(10.0, (code - cineon_white) * cineon_density_per_code / cineon_gamma) - offset) / (1.0 - offset);
}
double cineon_encode(double linear) {
  const double offset = cineon_black_offset();
  // Below linear -offset / (1 - offset) the density is undefined: such values take the lowest code.
  const double exposure = std::max(linear * (1.0 - offset) + offset, 1e-12);
  return (cineon_white + std::log10(exposure) * cineon_gamma / cineon_density_per_code) / cineon_max_code;
}

// ---- table conversions ------------------------------------------------------------------------

Rgb working_to_linear(const Rgb& w) { return per_channel(w, rec709_decode); }
// Unclamped: see the inverse tables in build().
Rgb linear_to_working(const Rgb& l) { return per_channel(l, rec709_encode); }

Rgb aces_cct_forward(const Rgb& w) {
  static const Matrix to_ap1 = conversion(rec709_primaries, ap1_primaries);
  return per_channel(multiply(to_ap1, working_to_linear(w)), acescg_to_acescct);
}
Rgb aces_cct_inverse(const Rgb& code) {
  static const Matrix to_rec709 = conversion(ap1_primaries, rec709_primaries);
  return linear_to_working(multiply(to_rec709, per_channel(code, acescct_to_acescg)));
}

Rgb wide_gamut_forward(const Rgb& w, double (*encode)(double)) {
  static const Matrix to_wide = conversion(rec709_primaries, wide_gamut_primaries);
  return per_channel(multiply(to_wide, working_to_linear(w)), encode);
}
Rgb wide_gamut_inverse(const Rgb& code, double (*decode)(double)) {
  static const Matrix to_rec709 = conversion(wide_gamut_primaries, rec709_primaries);
  return linear_to_working(multiply(to_rec709, per_channel(code, decode)));
}

Rgb cineon_forward(const Rgb& w) { return per_channel(working_to_linear(w), cineon_encode); }
Rgb cineon_inverse(const Rgb& code) { return linear_to_working(per_channel(code, cineon_decode)); }

using Conversion = std::function<Rgb(const Rgb&)>;

// What level (r, g, b) of a table holds.
Conversion conversion_of(StreamLut table) {
  switch (table) {
    case StreamLut::aces_cct_forward: return aces_cct_forward;
    case StreamLut::aces_cct_inverse: return aces_cct_inverse;
    case StreamLut::dvr_wg_rec709_forward:
      return [](const Rgb& w) { return wide_gamut_forward(w, rec709_encode); };
    case StreamLut::dvr_wg_rec709_inverse:
      return [](const Rgb& c) { return wide_gamut_inverse(c, rec709_decode); };
    case StreamLut::dvr_wg_intermediate_forward:
      return [](const Rgb& w) { return wide_gamut_forward(w, intermediate_encode); };
    case StreamLut::dvr_wg_intermediate_inverse:
      return [](const Rgb& c) { return wide_gamut_inverse(c, intermediate_decode); };
    case StreamLut::cineon_forward: return cineon_forward;
    case StreamLut::cineon_inverse: return cineon_inverse;
  }
  throw std::out_of_range("stream colour table " + std::to_string(static_cast<int>(table)) + " is not 1 to 8");
}

StreamLutTable build(StreamLut which) {
  const Conversion convert = conversion_of(which);
  StreamLutTable table;
  const auto n = static_cast<std::size_t>(table.levels);
  table.texels.resize(n * n * n * static_cast<std::size_t>(table.channels));
  const auto level = [&](std::size_t k) { return stream_lut_level(which, static_cast<std::int64_t>(k)); };
  float* out = table.texels.data();
  // Forward tables hold code values, which the inverse tables take as coordinates: they are clamped
  // to the table range. Inverse tables hold the working colours as they come out, so that colours
  // at the gamut edge interpolate across a smooth conversion rather than across a clamp.
  const bool clamped = is_forward(which);
  const auto store = [clamped](double v) { return static_cast<float>(clamped ? clamp01(v) : v); };
  for (std::size_t b = 0; b < n; ++b) {
    for (std::size_t g = 0; g < n; ++g) {
      for (std::size_t red = 0; red < n; ++red) {
        const Rgb v = convert({level(red), level(g), level(b)});
        *out++ = store(v[0]);
        *out++ = store(v[1]);
        *out++ = store(v[2]);
        *out++ = 1.0f;
      }
    }
  }
  return table;
}

}  // namespace

double stream_lut_level(StreamLut table, std::int64_t k) {
  // The texel centre of level k in normalised coordinates.
  const double t = (static_cast<double>(k) + 0.5) / static_cast<double>(stream_lut_levels);
  return is_forward(table) ? stream_lut_forward_min + t * (double{stream_lut_forward_max} - stream_lut_forward_min)
                           : t;
}

const StreamLutTable& stream_lut_table(StreamLut table) {
  constexpr int count = 8;
  static std::array<std::once_flag, count> once;
  static std::array<StreamLutTable, count> tables;
  const int index = static_cast<int>(table) - 1;
  if (index < 0 || index >= count) {
    throw std::out_of_range("stream colour table " + std::to_string(index + 1) + " is not 1 to 8");
  }
  const auto slot = static_cast<std::size_t>(index);
  std::call_once(once[slot], [&] { tables[slot] = build(table); });
  return tables[slot];
}

KRVS_LutParameters stream_lut_parameters(StreamLut table) {
  const StreamLutTable& t = stream_lut_table(table);
  KRVS_LutParameters parameters;
  parameters.enabled = 1;
  parameters.size = static_cast<uint>(t.levels);
  parameters.channels = static_cast<uint>(t.channels);
  parameters.data = t.texels.data();
  return parameters;
}

}  // namespace korvesta::processor
