// The analogue film grain pass on PoCL with small frames and a small canvas (64 x 48 frames with a
// 128 x 96 canvas: e = 2, a 128 x 96 grain texture).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/OpticalResolution.h"
#include "common/GrainStatistics.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/gpu/Command.h"
#include "support/GpuTest.h"
#include "support/GrainProbe.h"
#include "support/GrainPicture.h"
#include "support/GrainReference.h"
#include "support/LookReference.h"
#include "support/GlowImages.h"
#include "support/SamplingReference.h"

namespace korvesta {
namespace {

constexpr std::uint64_t width = 64;
constexpr std::uint64_t height = 48;

State small_canvas_state() {
  State state;
  state.grain_options.canvas_size = {128.0f, 96.0f};
  return state;
}

std::vector<float> flat_image(std::uint64_t w, std::uint64_t h, float grey, float alpha = 1.0f) {
  std::vector<float> pixels(w * h * 4, grey);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = alpha;
  return pixels;
}

std::vector<float> render(const State& state, const std::vector<float>& input, std::uint64_t w = width,
                          std::uint64_t h = height, const std::shared_ptr<TextureHolder>& mask = nullptr,
                          const std::vector<float>& initial_destination = {}) {
  auto source = test::make_texture(w, h, input);
  auto destination = test::make_texture(w, h, initial_destination);
  auto pass = std::make_shared<FilmGrainKernel>(test::gpu_queue(), state, source, destination);
  if (mask) pass->set_overscan_texture(mask);
  pass->process();
  return test::read_pixels(*destination);
}

double luma_deviation(const std::vector<float>& pixels) {
  std::vector<double> luma;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    luma.push_back(0.2125 * pixels[i] + 0.7154 * pixels[i + 1] + 0.0721 * pixels[i + 2]);
  }
  const double mean = std::accumulate(luma.begin(), luma.end(), 0.0) / static_cast<double>(luma.size());
  double square = 0.0;
  for (double l : luma) square += (l - mean) * (l - mean);
  return std::sqrt(square / static_cast<double>(luma.size()));
}

bool all_finite(const std::vector<float>& pixels) {
  for (float v : pixels) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

TEST(FilmGrainKernel, generator_luma_tile_interpolates_as_sampled_color_does) {
  // A smooth image sampled onto larger grids: the work groups' luma tiles against sampled_color.
  const std::uint64_t w = 70, h = 45;
  std::vector<float> pixels(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      float* p = &pixels[(y * w + x) * 4];
      p[0] = static_cast<float>(x) / w;
      p[1] = static_cast<float>((x * 7 + y * 13) % 17) / 17.0f;
      p[2] = static_cast<float>(y) / h;
      p[3] = 1.0f;
    }
  }
  auto source = test::make_texture(w, h, pixels);
  const struct {
    int width, height;
  } grids[] = {{201, 129}, {70, 45}, {35, 60}, {1000, 7}};
  for (const auto& grid : grids) {
    auto function = std::make_shared<Function>(test::gpu_queue(), "kernel_grain_probe_point_luma", true,
                                               test::grain_probe_program());
    const std::size_t count = static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height);
    auto out = MemoryHolder::Make(test::gpu_queue(), nullptr, count * sizeof(float));
    function->execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*out, 1);
      encoder.set(static_cast<std::int32_t>(grid.width), 2);
      encoder.set(static_cast<std::int32_t>(grid.height), 3);
      return CommandEncoder::Size{static_cast<std::uint64_t>(grid.width), static_cast<std::uint64_t>(grid.height), 1};
    });
    std::vector<float> differences(count);
    ASSERT_FALSE(out->get_contents(differences.data(), count * sizeof(float)));
    // The tile's source coordinate and sampled_color's may round one ulp apart (2^-17 below 128
    // texels): on this image, whose lumas step by up to about 0.68 between neighbours, that moves the
    // luma by up to about 5e-6. A wrong cell, fraction or tile index is off by far more.
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_NEAR(differences[i], 0.0f, 1e-5f) << grid.width << "x" << grid.height << " texel " << i;
    }
  }
}

TEST(FilmGrainKernel, generator_texels_follow_the_per_texel_formulas) {
  // The generator renders sixteen texels per work item in vector lanes and reads the source luma
  // through tiles of several runs; a probe evaluates the formulas texel by texel with the luma of
  // a host bilinear reference. Rotation 0 keeps the texel position out of the hash, so the two
  // agree but for texels on a lattice line, where a rounding difference picks the neighbouring
  // cell; a lane or run mapped to the wrong texel agrees almost nowhere. The grain texture is not a
  // multiple of sixteen texels wide; the sources give tiles of four runs, two runs and none.
  // A texture 520 wide takes one work group and eight texels of a second one in each row.
  const struct {
    std::uint64_t width, height;
    std::uint64_t w = 1003, h = 37;
  } sources[] = {{300, 20}, {502, 19}, {1000, 200}, {300, 20, 520, 21}};
  for (const auto& src : sources) {
    const std::uint64_t w = src.w, h = src.h;
    SCOPED_TRACE(std::to_string(src.width) + "x" + std::to_string(src.height) + " onto " + std::to_string(w) + "x" +
                 std::to_string(h));
    const auto pixels = test::ramp_image(src.width, src.height);
    auto source = test::make_texture(src.width, src.height, pixels);
    // Cleared, so that a texel the generator leaves out cannot show an earlier texture's contents.
    auto grain = test::make_texture(w, h, std::vector<float>(w * h * 4, 0.0f));
    FilmGrainGenerator::Options options;
    options.cluster_size = 1.6f;
    options.rotation = 0.0f;
    options.timer = 0.37f;
    auto generator = std::make_shared<FilmGrainGenerator>(test::gpu_queue(), options, source, grain, true);
    generator->process();
    const auto out = test::read_pixels(*grain);

    const auto luma_at = [&](int i, int j) {
      i = std::clamp(i, 0, static_cast<int>(src.width) - 1);
      j = std::clamp(j, 0, static_cast<int>(src.height) - 1);
      const float* p = &pixels[(static_cast<std::size_t>(j) * src.width + static_cast<std::size_t>(i)) * 4];
      return 0.2125 * p[0] + 0.7154 * p[1] + 0.0721 * p[2];
    };
    std::vector<float> inputs;
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        const double sx = static_cast<double>(x) / static_cast<double>(w - 1) * static_cast<double>(src.width - 1);
        const double sy = static_cast<double>(y) / static_cast<double>(h - 1) * static_cast<double>(src.height - 1);
        const float v[9] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                            options.scale, options.cluster_size, options.rotation, generator->get_timer(),
                            static_cast<float>(test::bilinear_reference(luma_at, sx, sy))};
        inputs.insert(inputs.end(), v, v + 9);
      }
    }
    const auto reference =
        test::run_float_probe(test::gpu_queue(), "kernel_grain_probe_generator_texel", inputs, w * h, 3);
    std::size_t agree = 0;
    for (std::size_t i = 0; i < w * h; ++i) {
      ASSERT_EQ(out[i * 4 + 3], 1.0f) << "texel " << i % w << "," << i / w << " is not written";
      bool same = true;
      for (std::size_t c = 0; c < 3; ++c) same = same && std::fabs(out[i * 4 + c] - reference[i * 3 + c]) < 2e-3f;
      if (same) ++agree;
    }
    EXPECT_GT(static_cast<double>(agree) / static_cast<double>(w * h), 0.97) << agree << " of " << w * h;
  }
}

namespace ref = test::grain_reference;

// The generator's texel (x, y) of a w x h grain texture by the formulas, for the clustered grain:
// one angle for the three channels from snoise of the texel position and the time, the four noise
// layers (red z = 0, green z = 1, blue z = 2 at the time, the luminance layer z = 1 at half the
// time) mixed by the point luma and the chroma.
std::array<float, 3> generator_reference(std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h,
                                         float scale, float cluster, float rotation, float chroma, float timer,
                                         float luma) {
  const float width = static_cast<float>(w) * scale;
  const float height = static_cast<float>(h) * scale;
  // The device divides by multiplying with the reciprocal (the unsafe-math build allows it).
  const ref::Float2 pos = {static_cast<float>(x) * (1.0f / width), static_cast<float>(y) * (1.0f / height)};
  const float angle = ref::snoise(timer, {pos[0], timer, pos[1], timer})[0] * rotation;
  const ref::Float2 rotated = ref::coord_rot(pos, ref::ksin(angle), ref::kcos(angle), width / height);
  const ref::Float2 p = {rotated[0] * (width / cluster / scale), rotated[1] * (height / cluster / scale)};
  const float unit = 1.0f / 256.0f / cluster;
  const float red = ref::pnoise_layer(p, 0.0f, timer, unit);
  const float green = ref::pnoise_layer(p, 1.0f, timer, unit);
  const float blue = ref::pnoise_layer(p, 2.0f, timer, unit);
  const float luminance = ref::pnoise_layer(p, 1.0f, timer / 2.0f, unit);
  const float grain = test::mixf(red, luminance, luma);
  return {grain + 0.5f, test::mixf(grain, green, chroma) + 0.5f, test::mixf(grain, blue, chroma) + 0.5f};
}

TEST(FilmGrainKernel, default_generator_texels_follow_the_formulas_on_the_cpu) {
  // The default grain (clustered, rotation 1, chroma 50, uniformity 1.6) against the formulas
  // evaluated on the CPU with the device's rounding: the rotation angle hashes the texel position,
  // so a wrong angle, rotation or snoise lane moves nearly every texel to other noise. A source of
  // the texture's size gives the point luma of its own texel; a smaller one is interpolated.
  const struct {
    std::uint64_t w, h, source_w, source_h;
    float rotation = 1.0f;
  } cases[] = {{520, 21, 520, 21}, {1003, 37, 300, 20}, {300, 17, 300, 17, 0.35f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " from " + std::to_string(c.source_w) + "x" +
                 std::to_string(c.source_h) + " rotation " + std::to_string(c.rotation));
    State state;
    state.grain_options.rotation = c.rotation;
    const auto& g = state.grain_options;
    const auto pixels = test::ramp_image(c.source_w, c.source_h);
    auto source = test::make_texture(c.source_w, c.source_h, pixels);
    auto grain = test::make_texture(c.w, c.h, std::vector<float>(c.w * c.h * 4, 0.0f));
    auto generator = std::make_shared<FilmGrainGenerator>(test::gpu_queue(), FilmGrainGenerator::make_options(g),
                                                          source, grain, true);
    generator->process();
    const auto out = test::read_pixels(*grain);
    const auto luma_at = [&](int i, int j) {
      i = std::clamp(i, 0, static_cast<int>(c.source_w) - 1);
      j = std::clamp(j, 0, static_cast<int>(c.source_h) - 1);
      const float* p = &pixels[(static_cast<std::size_t>(j) * c.source_w + static_cast<std::size_t>(i)) * 4];
      return 0.2125 * p[0] + 0.7154 * p[1] + 0.0721 * p[2];
    };
    // Settings as the record holds them: the generator's scale is the raw size clamped to
    // [0.5, 1.4], the chroma the colour amount out of 100.
    const float scale = std::clamp(g.scale.value, 0.5f, 1.4f);
    std::size_t agree = 0;
    for (std::uint64_t y = 0; y < c.h; ++y) {
      for (std::uint64_t x = 0; x < c.w; ++x) {
        const double luma =
            c.source_w == c.w && c.source_h == c.h
                ? luma_at(static_cast<int>(x), static_cast<int>(y))
                : test::bilinear_reference(luma_at,
                                           static_cast<double>(x) / static_cast<double>(c.w - 1) *
                                               static_cast<double>(c.source_w - 1),
                                           static_cast<double>(y) / static_cast<double>(c.h - 1) *
                                               static_cast<double>(c.source_h - 1));
        const auto expected = generator_reference(x, y, c.w, c.h, scale, g.cluster_size, g.rotation,
                                                  g.color.value / 100.0f, generator->get_timer(),
                                                  static_cast<float>(luma));
        // A lattice position one rounding apart moves the noise by about 1e-4 (its gradient times the
        // rounding of a coordinate near 300); other noise is off by tenths.
        bool same = test::pixel(out, c.w, x, y, 3) == 1.0f;
        for (int k = 0; k < 3; ++k) same = same && std::fabs(test::pixel(out, c.w, x, y, k) - expected[k]) < 1e-3f;
        if (same) ++agree;
      }
    }
    EXPECT_GT(static_cast<double>(agree), 0.99 * static_cast<double>(c.w * c.h)) << agree << " of " << c.w * c.h;
  }
}

// The resampler at pixel (x, y) by the formulas, in float: the 3 x 3 box of grain texels around the
// pixel's grain position, the tone windows and the three overlays, laid over the input at 0.5.
// The resampler at pixel (x, y) whose box is centred on grain texel (cx, cy).
test::Rgba resampled_reference_at(const std::vector<float>& in, const std::vector<float>& grain, const float* mask,
                                  std::uint64_t w, std::uint64_t gw, std::uint64_t gh,
                                  const impl::FilmGrainKernelImpl::Arguments& a, std::uint64_t x, std::uint64_t y,
                                  int cx, int cy) {
  std::array<float, 3> g = {0.0f, 0.0f, 0.0f};
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const auto gx = static_cast<std::uint64_t>(std::clamp(cx + dx, 0, static_cast<int>(gw) - 1));
      const auto gy = static_cast<std::uint64_t>(std::clamp(cy + dy, 0, static_cast<int>(gh) - 1));
      for (std::size_t c = 0; c < 3; ++c) g[c] += grain[(gy * gw + gx) * 4 + c];
    }
  }
  float highlight_mask = 1.0f;
  for (std::size_t c = 0; c < 3; ++c) g[c] /= 9.0f;
  if (mask) {
    const float* m = mask + (y * w + x) * 4;
    for (std::size_t c = 0; c < 3; ++c) g[c] *= m[c];
    highlight_mask = 0.2125f * m[0] + 0.7154f * m[1] + 0.0721f * m[2];
  }
  const test::Rgba base = test::texel(in, w, x, y);
  const auto toned = ref::grain_tones({base[0], base[1], base[2]}, g, {a.amount, a.shadows, a.midtones, a.highlights},
                                      highlight_mask);
  return test::blend_reference(base, {toned[0], toned[1], toned[2], 0.5f}, KRVS_Normal,
                               test::Rgba{1.0f, 1.0f, 1.0f, 0.5f});
}

// The grain texel column (or row) whose box the pixel at `position` of `length` takes.
int grain_center(std::uint64_t position, std::uint64_t length, std::uint64_t grain_length, float scale) {
  const float span = static_cast<float>(std::max<std::uint64_t>(length - 1, 1));
  return static_cast<int>(static_cast<float>(position) * (1.0f / span) * (static_cast<float>(grain_length) / scale));
}

test::Rgba resampled_reference(const std::vector<float>& in, const std::vector<float>& grain, const float* mask,
                               std::uint64_t w, std::uint64_t h, std::uint64_t gw, std::uint64_t gh,
                               const impl::FilmGrainKernelImpl::Arguments& a, std::uint64_t x, std::uint64_t y) {
  return resampled_reference_at(in, grain, mask, w, gw, gh, a, x, y, grain_center(x, w, gw, a.scale),
                                grain_center(y, h, gh, a.scale));
}

TEST(FilmGrainKernel, resampler_lays_the_grain_as_the_formulas_say) {
  // Four pixels per work item against the formulas pixel by pixel, on widths that are not a
  // multiple of four, with and without an overscan mask and with a non-unit resampler scale. A work
  // group reads its pixels' grain region into a local tile when it fits: frames of several groups
  // each way, and a grain texture so much larger than the frame that full groups read the texture
  // directly while the narrow last group still takes a tile.
  // Shadows and highlights that differ (on a grey ramp through every tone window) tell the two
  // windows' strengths apart; the reference forms the strengths from the settings itself.
  const struct {
    std::uint64_t w, h;
    bool masked;
    std::uint64_t ratio;  // grain texels per pixel, each way
    float shadows = 50.0f, highlights = 50.0f;
    bool ramp = false;
  } cases[] = {{67, 5, false, 3}, {66, 7, true, 3}, {1, 6, true, 3}, {5, 1, false, 3}, {300, 37, false, 3},
               {140, 20, true, 6}, {67, 5, false, 3, 10.0f, 90.0f, true}, {140, 20, true, 6, 90.0f, 10.0f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.masked ? " masked" : "") + " ratio " +
                 std::to_string(c.ratio) + " shadows " + std::to_string(c.shadows) + " highlights " +
                 std::to_string(c.highlights));
    const std::uint64_t gw = c.ratio * c.w + 2, gh = c.ratio * c.h + 1;
    auto in = test::random_image(c.w, c.h, 11, -0.1f, 1.2f);
    if (c.ramp) {
      for (std::uint64_t y = 0; y < c.h; ++y) {
        for (std::uint64_t x = 0; x < c.w; ++x) {
          const float grey = -0.05f + 1.1f * static_cast<float>(x) / static_cast<float>(c.w - 1);
          for (int k = 0; k < 3; ++k) in[(y * c.w + x) * 4 + static_cast<std::uint64_t>(k)] = grey;
        }
      }
    }
    const auto grain_pixels = test::random_image(gw, gh, 12, 0.0f, 1.0f);
    const auto mask_pixels = test::random_image(c.w, c.h, 13, 0.0f, 1.0f);
    State state = small_canvas_state();
    state.grain_options.scale.value = 20.0f;
    state.grain_options.amount.value = 80.0f;
    state.grain_options.shadows.value = c.shadows;
    state.grain_options.highlights.value = c.highlights;
    // Strength of a setting out of 100: 0.2 + 0.68 n + 0.12 n^2.
    const auto strength = [](float value) {
      const float n = value / 100.0f;
      return 0.2f + 0.68f * n + 0.12f * n * n;
    };
    const impl::FilmGrainKernelImpl::Arguments arguments{
        state.grain_options.scale.remap_value(), strength(state.grain_options.amount.value), strength(c.shadows),
        strength(state.grain_options.midtones.value), strength(c.highlights)};
    auto destination = test::make_texture(c.w, c.h, in);
    auto grain = test::make_texture(gw, gh, grain_pixels);
    auto mask = c.masked ? test::make_texture(c.w, c.h, mask_pixels) : nullptr;
    auto resampler = std::make_shared<impl::FilmGrainKernelImpl>(test::gpu_queue(), state, false, destination,
                                                                 destination, grain, mask, true);
    resampler->process();
    const auto out = test::read_pixels(*destination);
    std::size_t agree = 0;
    for (std::uint64_t y = 0; y < c.h; ++y) {
      for (std::uint64_t x = 0; x < c.w; ++x) {
        // A mask one pixel wide or high means no mask.
        const bool applied = c.masked && c.w > 1 && c.h > 1;
        const auto expected = resampled_reference(in, grain_pixels, applied ? mask_pixels.data() : nullptr, c.w, c.h,
                                                  gw, gh, arguments, x, y);
        bool same = true;
        for (int k = 0; k < 4; ++k) same = same && std::fabs(test::pixel(out, c.w, x, y, k) - expected[k]) < 2e-5f;
        if (same) ++agree;
      }
    }
    // A grain position on a texel boundary may round to the neighbouring texel.
    EXPECT_GE(static_cast<double>(agree), 0.98 * static_cast<double>(c.w * c.h)) << agree;
  }
}

// A buffer of half-float RGBA texels of a w x h grain as a float texture, and a half texture's texels
// as such a buffer (both by probe kernels).
std::shared_ptr<TextureHolder> half_buffer_as_texture(const std::shared_ptr<MemoryHolder>& buffer, std::uint64_t w,
                                                      std::uint64_t h) {
  auto texture = test::make_texture(w, h);
  Function(test::gpu_queue(), "kernel_grain_probe_half_to_image", true, test::grain_probe_program())
      .execute([&](CommandEncoder& encoder) {
        encoder.set(*buffer, 0);
        encoder.set(*texture, 1);
        return CommandEncoder::Size{w, h, 1};
      });
  return texture;
}

std::shared_ptr<MemoryHolder> texture_as_half_buffer(const std::shared_ptr<TextureHolder>& texture) {
  const std::uint64_t w = texture->get_width(), h = texture->get_height();
  auto buffer = MemoryHolder::Make(test::gpu_queue(), nullptr, w * h * 3 * sizeof(std::uint16_t));
  Function(test::gpu_queue(), "kernel_grain_probe_image_to_half", true, test::grain_probe_program())
      .execute([&](CommandEncoder& encoder) {
        encoder.set(*texture, 0);
        encoder.set(*buffer, 1);
        return CommandEncoder::Size{w, h, 1};
      });
  return buffer;
}

TEST(FilmGrainKernel, half_buffer_generator_and_resampler_equal_the_half_texture_ones) {
  // The pass keeps half-float grain in a buffer: the generator's buffer form renders the texels of its
  // half texture form bit for bit, and the resampler's buffer form lays the grain of a half texture as
  // the texture form does, on the generator's luma tiles of four runs, two and none, widths not a
  // multiple of sixteen or four, masked and unmasked frames and groups with and without a grain tile.
  // The uniformity's extremes put many texels in one lattice cell or one texel in many cells.
  const struct {
    std::uint64_t source_w, source_h, w, h;
    float rotation;
    float cluster = 1.6f;
    bool colored = true;
  } grains[] = {{300, 20, 1003, 37, 1.0f},     {502, 19, 520, 21, 0.0f},         {64, 36, 184, 103, 2.5f},
                {20, 30, 20, 30, 1.0f},        {300, 20, 1003, 37, 1.0f, 0.4f}, {300, 20, 1003, 37, -2.0f, 3.0f},
                {64, 36, 184, 103, 1.0f, 1.6f, false}};
  for (const auto& g : grains) {
    SCOPED_TRACE("grain " + std::to_string(g.w) + "x" + std::to_string(g.h) + " uniformity " + std::to_string(g.cluster));
    State state;
    state.grain_options.rotation = g.rotation;
    state.grain_options.cluster_size = g.cluster;
    state.grain_options.is_colored = g.colored;
    auto options = FilmGrainGenerator::make_options(state.grain_options);
    options.timer = 0.61f;
    auto source = test::make_texture(g.source_w, g.source_h, test::ramp_image(g.source_w, g.source_h));
    auto texture = test::make_texture(g.w, g.h, std::vector<float>(g.w * g.h * 4, 0.0f), TextureDesc::half_float);
    auto generator = std::make_shared<FilmGrainGenerator>(test::gpu_queue(), options, source, texture, true);
    generator->process();
    auto buffer = MemoryHolder::Make(test::gpu_queue(), nullptr, g.w * g.h * 3 * sizeof(std::uint16_t));
    generator->process_into(buffer, g.w, g.h);
    EXPECT_EQ(test::read_pixels(*half_buffer_as_texture(buffer, g.w, g.h)), test::read_pixels(*texture));
  }
  const struct {
    std::uint64_t w, h;
    bool masked;
    std::uint64_t ratio;
  } frames[] = {{67, 5, false, 3}, {66, 7, true, 3}, {1, 6, true, 3}, {300, 37, false, 3}, {140, 20, true, 6}};
  for (const auto& f : frames) {
    SCOPED_TRACE("frame " + std::to_string(f.w) + "x" + std::to_string(f.h));
    const std::uint64_t gw = f.ratio * f.w + 2, gh = f.ratio * f.h + 1;
    const auto in = test::random_image(f.w, f.h, 21, -0.1f, 1.2f);
    auto grain = test::make_texture(gw, gh, test::random_image(gw, gh, 22, 0.0f, 1.0f), TextureDesc::half_float);
    auto mask = f.masked ? test::make_texture(f.w, f.h, test::random_image(f.w, f.h, 23, 0.0f, 1.0f)) : nullptr;
    State state = small_canvas_state();
    state.grain_options.scale.value = 20.0f;
    state.grain_options.amount.value = 80.0f;
    auto by_texture = test::make_texture(f.w, f.h, in);
    std::make_shared<impl::FilmGrainKernelImpl>(test::gpu_queue(), state, false, by_texture, by_texture, grain, mask,
                                                true)
        ->process();
    auto by_buffer = test::make_texture(f.w, f.h, in);
    std::make_shared<impl::FilmGrainKernelImpl>(test::gpu_queue(), state, false, by_buffer, by_buffer, nullptr, mask,
                                                true)
        ->process_from(texture_as_half_buffer(grain), gw, gh);
    EXPECT_EQ(test::read_pixels(*by_buffer), test::read_pixels(*by_texture));
  }
}

TEST(FilmGrainKernel, the_resamplers_half_conversion_gives_every_half_exactly) {
  // The resampler converts the grain's halves eight at a time in integer steps: every one of the
  // 65536 patterns (zeros, subnormals, normals, infinities and NaNs of both signs) gives what
  // vload_half gives, and a few known ones their value.
  std::vector<std::uint32_t> firsts;
  for (std::uint32_t p = 0; p < 65536; p += 8) firsts.push_back(p);
  const auto out = test::run_uint_probe(test::gpu_queue(), "kernel_grain_probe_half_floats", firsts, firsts.size(), 16);
  const auto as_float = [](std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  };
  std::size_t same = 0;
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    for (std::size_t k = 0; k < 8; ++k) {
      const std::uint32_t converted = out[i * 16 + k], expected = out[i * 16 + 8 + k];
      const bool nan = std::isnan(as_float(expected));
      if (nan ? std::isnan(as_float(converted)) && (converted >> 31) == (expected >> 31) : converted == expected) {
        ++same;
      } else {
        ADD_FAILURE() << "half bits " << firsts[i] + k << ": " << as_float(converted) << " for " << as_float(expected);
      }
    }
  }
  EXPECT_EQ(same, 65536u);
  const struct {
    std::uint32_t half;
    float value;
  } known[] = {{0x0000, 0.0f},          {0x8000, -0.0f},         {0x0001, 0x1.0p-24f},       {0x03FF, 0x1.ff8p-15f},
               {0x0400, 0x1.0p-14f},    {0x3C00, 1.0f},          {0xB800, -0.5f},            {0x7BFF, 65504.0f},
               {0x7C00, INFINITY},      {0xFC00, -INFINITY}};
  for (const auto& k : known) {
    const std::uint32_t bits = out[(k.half / 8) * 16 + k.half % 8];
    EXPECT_EQ(bits, [&] {
      std::uint32_t b;
      std::memcpy(&b, &k.value, sizeof(b));
      return b;
    }()) << "half bits " << k.half;
  }
}

TEST(FilmGrainKernel, half_buffer_resampler_lays_the_grain_as_the_formulas_say) {
  // The half-float buffer forms of the resampler against the formulas, pixel by pixel: a buffer of the
  // grain texture (boxes that overlap, two or three texels apart, and boxes cut by the texture's edge)
  // and a buffer of the frame's boxes side by side, on rows of eight pixels and on widths whose last
  // work item holds fewer, masked and not. Grain halves of every kind (zeros of both signs, subnormal,
  // negative and large ones) show the conversion of the halves.
  const struct {
    std::uint64_t w, h;
    bool boxes;
    bool masked;
    float grain_per_pixel;
  } cases[] = {{67, 5, false, false, 3.0f}, {67, 5, false, true, 1.4f}, {64, 4, false, false, 2.9f},
               {1, 6, false, true, 3.0f},   {67, 5, true, false, 3.0f}, {40, 3, true, true, 1.4f},
               {7, 4, true, false, 2.0f},   {1, 1, true, false, 3.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.boxes ? " boxes" : " texture") +
                 (c.masked ? " masked" : "") + " ratio " + std::to_string(c.grain_per_pixel));
    const auto gw = static_cast<std::uint64_t>(c.grain_per_pixel * static_cast<float>(c.w)) + 2;
    const auto gh = static_cast<std::uint64_t>(c.grain_per_pixel * static_cast<float>(c.h)) + 1;
    auto grain_values = test::random_image(gw, gh, 31, 0.0f, 1.0f);
    const float odd[] = {0.0f, -0.0f, 3.0e-7f, -2.0e-5f, 6.0e-5f, -0.75f, 2.5f, 60000.0f};
    for (std::size_t i = 0; i < grain_values.size(); i += 4 * 7) grain_values[i] = odd[(i / 28) % std::size(odd)];
    // The grain as its halves hold it.
    auto grain = test::make_texture(gw, gh, grain_values, TextureDesc::half_float);
    const auto grain_pixels = test::read_pixels(*grain);
    const auto in = test::random_image(c.w, c.h, 32, -0.1f, 1.2f);
    const auto mask_pixels = test::random_image(c.w, c.h, 33, 0.0f, 1.0f);
    auto mask = c.masked ? test::make_texture(c.w, c.h, mask_pixels) : nullptr;
    const bool applied = c.masked && c.w > 1 && c.h > 1;
    State state = small_canvas_state();
    state.grain_options.scale.value = 1.0f;
    state.grain_options.amount.value = 80.0f;
    state.grain_options.shadows.value = 30.0f;
    state.grain_options.highlights.value = 70.0f;
    const auto arguments = impl::FilmGrainKernelImpl::make_arguments(state.grain_options);
    ASSERT_EQ(arguments.scale, 1.0f);

    auto frame = test::make_texture(c.w, c.h, in);
    const auto resampler =
        std::make_shared<impl::FilmGrainKernelImpl>(test::gpu_queue(), state, false, frame, frame, nullptr, mask, true);
    std::vector<int> columns(c.w), rows(c.h);
    for (std::uint64_t x = 0; x < c.w; ++x) columns[x] = grain_center(x, c.w, gw, arguments.scale);
    for (std::uint64_t y = 0; y < c.h; ++y) rows[y] = grain_center(y, c.h, gh, arguments.scale);
    if (c.boxes) {
      // Texel t of the layout: texel t % 3 - 1 of the box of pixel t / 3, clamped to the texture.
      const std::uint64_t bw = 3 * c.w, bh = 3 * c.h;
      std::vector<float> box_pixels(bw * bh * 4);
      for (std::uint64_t ty = 0; ty < bh; ++ty) {
        for (std::uint64_t tx = 0; tx < bw; ++tx) {
          const auto gx = std::clamp<std::int64_t>(columns[tx / 3] + static_cast<std::int64_t>(tx % 3) - 1, 0,
                                                   static_cast<std::int64_t>(gw) - 1);
          const auto gy = std::clamp<std::int64_t>(rows[ty / 3] + static_cast<std::int64_t>(ty % 3) - 1, 0,
                                                   static_cast<std::int64_t>(gh) - 1);
          for (std::size_t k = 0; k < 4; ++k) {
            box_pixels[(ty * bw + tx) * 4 + k] = grain_pixels[(static_cast<std::uint64_t>(gy) * gw + static_cast<std::uint64_t>(gx)) * 4 + k];
          }
        }
      }
      GrainLayout layout;
      layout.size = {gw, gh};
      layout.extent = {bw, bh};
      layout.boxes = true;
      layout.columns.assign(columns.begin(), columns.end());
      layout.rows.assign(rows.begin(), rows.end());
      resampler->process_from(texture_as_half_buffer(test::make_texture(bw, bh, box_pixels, TextureDesc::half_float)),
                              layout);
    } else {
      resampler->process_from(texture_as_half_buffer(grain), gw, gh);
    }
    const auto out = test::read_pixels(*frame);
    std::size_t agree = 0;
    for (std::uint64_t y = 0; y < c.h; ++y) {
      for (std::uint64_t x = 0; x < c.w; ++x) {
        const auto expected = resampled_reference_at(in, grain_pixels, applied ? mask_pixels.data() : nullptr, c.w,
                                                     gw, gh, arguments, x, y, columns[x], rows[y]);
        bool same = true;
        for (int k = 0; k < 4; ++k) same = same && std::fabs(test::pixel(out, c.w, x, y, k) - expected[k]) < 2e-5f;
        if (same) ++agree;
      }
    }
    EXPECT_EQ(agree, c.w * c.h);
  }
}

TEST(FilmGrainKernel, grain_laid_band_by_band_equals_the_whole_grain_laid_at_once) {
  // A frame whose grain buffer would be large renders its grain a band of rows at a time: the bands
  // cover the frame, and every pixel gets what the whole buffer laid at once gives, for grain buffers
  // of the whole texture and of the frame's boxes, masked or not, bands of several work groups or of
  // one and a last band shorter than the others.
  const struct {
    std::uint64_t w, h;
    float canvas_w, canvas_h;
    std::uint64_t budget_rows;
    bool masked;
  } cases[] = {{130, 70, 380.0f, 200.0f, 40, false}, {130, 70, 380.0f, 200.0f, 12, true},
               {40, 50, 1600.0f, 1000.0f, 90, true}, {33, 37, 90.0f, 100.0f, 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    State state;
    state.grain_options.canvas_size = {c.canvas_w, c.canvas_h};
    state.grain_options.amount.value = 80.0f;
    auto options = FilmGrainGenerator::make_options(state.grain_options);
    options.timer = 0.37f;
    const float scale = impl::FilmGrainKernelImpl::make_arguments(state.grain_options).scale;
    const auto size = film_grain_texture_size(state.grain_options.canvas_size, c.w, c.h, 16384, 16384);
    const auto layout = film_grain_layout(size, c.w, c.h, scale);
    const auto bands = film_grain_bands(layout, c.h, scale, c.budget_rows * layout.extent.width * 3 * sizeof(std::uint16_t));
    ASSERT_GT(bands.size(), 1u);
    std::uint64_t next = 0;
    std::uint64_t most_rows = 0;
    for (const auto& band : bands) {
      EXPECT_EQ(band.first_row, next);
      EXPECT_GT(band.end_row, band.first_row);
      EXPECT_LE(band.buffer_first + band.buffer_rows, layout.extent.height);
      next = band.end_row;
      most_rows = std::max(most_rows, band.buffer_rows);
    }
    EXPECT_EQ(next, c.h);

    const auto in = test::random_image(c.w, c.h, 41, 0.0f, 1.0f);
    auto source = test::make_texture(c.w, c.h, in);
    auto mask = c.masked ? test::make_texture(c.w, c.h, test::random_image(c.w, c.h, 42, 0.0f, 1.0f)) : nullptr;
    auto generator = std::make_shared<FilmGrainGenerator>(test::gpu_queue(), options, source, nullptr, true);

    auto whole = test::make_texture(c.w, c.h, in);
    auto whole_grain = MemoryHolder::Make(test::gpu_queue(), nullptr,
                                          layout.extent.width * layout.extent.height * 3 * sizeof(std::uint16_t));
    generator->process_into(whole_grain, layout);
    std::make_shared<impl::FilmGrainKernelImpl>(test::gpu_queue(), state, false, whole, whole, nullptr, mask, true)
        ->process_from(whole_grain, layout);

    auto banded = test::make_texture(c.w, c.h, in);
    auto band_grain =
        MemoryHolder::Make(test::gpu_queue(), nullptr, layout.extent.width * most_rows * 3 * sizeof(std::uint16_t));
    GrainWorkStorage storage;
    const auto resampler =
        std::make_shared<impl::FilmGrainKernelImpl>(test::gpu_queue(), state, false, banded, banded, nullptr, mask, true);
    for (const auto& band : bands) {
      generator->process_into(band_grain, layout, band, &storage);
      resampler->process_from(band_grain, layout, band);
    }
    EXPECT_EQ(test::read_pixels(*banded), test::read_pixels(*whole));
  }
}

// The pass's picture for fixed seeds and frame times against pixels recorded from the kernels as
// they were before their rework for speed: canvas ratios of a UHD, an HD and smaller frames (about
// 1.4, 2.9, 4.3 and more grain texels per pixel), a frame wider than the canvas's shape, rotations,
// chroma settings, cluster sizes, resampler scales above 1 and a proxy render. The grain moves an
// output value by hundredths, other noise by as much; a half-float grain texel rounding the other
// way moves it by about 1e-5. A lattice position one rounding apart may pick other noise for a
// texel, which a pixel's nine-texel box dilutes: two pixels of a case may differ.
TEST(FilmGrainKernel, the_picture_of_a_seed_stays_the_recorded_one) {
  for (const auto& c : test::grain_picture::cases()) {
    SCOPED_TRACE(c.name);
    State state;
    state.grain_options.canvas_size = {c.canvas_w, c.canvas_h};
    state.grain_options.rotation = c.rotation;
    state.grain_options.is_colored = c.colored;
    state.grain_options.color.value = c.color;
    state.grain_options.cluster_size = c.cluster;
    state.grain_options.scale.value = c.scale;
    state.grain_options.amount.value = c.amount;
    state.frame = {c.seed, c.time, c.render_scale};
    auto input = test::ramp_image(c.w, c.h);
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (i % 4 != 3) input[i] = 0.1f + 0.8f * input[i];
    }
    const auto out = render(state, input, c.w, c.h);
    std::size_t agree = 0;
    for (const auto& p : c.pixels) {
      bool same = true;
      for (int k = 0; k < 3; ++k) {
        same = same && std::fabs(test::pixel(out, c.w, p.x, p.y, k) - p.rgb[k]) < 2e-4f;
      }
      if (same) ++agree;
    }
    EXPECT_GE(agree + 2, c.pixels.size()) << agree << " of " << c.pixels.size();
  }
}

TEST(FilmGrainKernel, mid_grey_gets_grain_that_grows_with_amount) {
  const auto grey = flat_image(width, height, 0.5f);
  double previous = 0.0;
  for (float amount : {0.0f, 20.0f, 60.0f, 100.0f}) {
    auto state = small_canvas_state();
    state.grain_options.amount.value = amount;
    const auto out = render(state, grey);
    ASSERT_TRUE(all_finite(out));
    const double deviation = luma_deviation(out);
    // Amount 0 still grains: the resampler's strength is 0.2.
    EXPECT_GT(deviation, previous + 1e-3) << "amount " << amount;
    previous = deviation;
  }
}

// Large enough a frame that the correlation of unrelated grain stays well inside 0.05.
TEST(FilmGrainKernel, one_frame_renders_one_picture_and_other_frames_or_seeds_are_uncorrelated) {
  constexpr std::uint64_t w = 256, h = 192;
  const auto grey = flat_image(w, h, 0.5f);
  auto state = small_canvas_state();
  state.grain_options.canvas_size = {512.0f, 384.0f};
  state.frame = {5u, 3.0, 1.0f};
  const auto frame = render(state, grey, w, h);
  EXPECT_EQ(render(state, grey, w, h), frame);
  const struct {
    const char* what;
    std::uint32_t seed;
    double time;
  } others[] = {{"next frame", 5u, 4.0}, {"other instance", 6u, 3.0}, {"frame before", 5u, 2.0},
                {"a field later", 5u, 3.5}};
  for (const auto& other : others) {
    State changed = state;
    changed.frame.seed = other.seed;
    changed.frame.time = other.time;
    EXPECT_LT(std::fabs(test::channel_correlation(frame, render(changed, grey, w, h))), 0.05) << other.what;
  }
}

TEST(FilmGrainKernel, output_alpha_is_half_plus_half_the_input_alpha) {
  std::vector<float> input = flat_image(width, height, 0.4f);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) input[(y * width + x) * 4 + 3] = static_cast<float>(y) / (height - 1);
  }
  const auto out = render(small_canvas_state(), input);
  for (std::uint64_t y = 0; y < height; ++y) {
    const float a = static_cast<float>(y) / (height - 1);
    for (std::uint64_t x = 0; x < width; x += 7) {
      EXPECT_NEAR(test::pixel(out, width, x, y, 3), 0.5f + 0.5f * a, 1e-5f) << x << "," << y;
    }
  }
}

TEST(FilmGrainKernel, white_mask_leaves_the_grain_and_black_mask_makes_it_black) {
  const auto grey = flat_image(width, height, 0.5f);
  const auto state = small_canvas_state();
  const auto unmasked = render(state, grey);
  const auto white = render(state, grey, width, height, test::make_texture(width, height, flat_image(width, height, 1.0f)));
  const auto one_texel = render(state, grey, width, height, test::make_texture(1, 1, flat_image(1, 1, 0.0f)));
  const auto black = render(state, grey, width, height, test::make_texture(width, height, flat_image(width, height, 0.0f)));
  for (std::size_t i = 0; i < unmasked.size(); ++i) {
    ASSERT_NEAR(white[i], unmasked[i], 1e-6f) << i;
    ASSERT_NEAR(one_texel[i], unmasked[i], 1e-6f) << i;
  }
  // A grain value of 0 is black to the overlay, not neutral: the midtones darken.
  double mean_black = 0.0, mean_unmasked = 0.0;
  for (std::size_t i = 0; i < black.size(); i += 4) {
    mean_black += black[i];
    mean_unmasked += unmasked[i];
  }
  EXPECT_LT(mean_black, mean_unmasked - 0.01 * static_cast<double>(black.size() / 4));
}

TEST(FilmGrainKernel, without_softening_the_resampler_reads_the_source) {
  // A resolution factor far outside its range remaps to a negative resolution: no softening runs.
  auto state = small_canvas_state();
  state.grain_options.resolution_factor.value = 300.0f;
  ASSERT_EQ(film_grain_softening_radius(state.grain_options, state.grain_options.canvas_size, width, height), 0.0f);
  const auto out = render(state, flat_image(width, height, 0.3f), width, height, nullptr,
                          flat_image(width, height, 7.0f));
  ASSERT_TRUE(all_finite(out));
  double mean = 0.0;
  for (std::size_t i = 0; i < out.size(); i += 4) mean += out[i];
  mean /= static_cast<double>(out.size() / 4);
  // Grain over 0.3, not over the destination's earlier 7.0 (which the overlay would clamp to 1).
  EXPECT_NEAR(mean, 0.3, 0.15);
}

TEST(FilmGrainKernel, one_texel_wide_or_high_frames_stay_finite) {
  const struct {
    std::uint64_t w, h;
  } sizes[] = {{1, 48}, {64, 1}, {1, 1}};
  for (const auto& s : sizes) {
    auto state = small_canvas_state();
    state.grain_options.canvas_size = {16.0f, 16.0f};
    const auto out = render(state, flat_image(s.w, s.h, 0.5f), s.w, s.h);
    EXPECT_TRUE(all_finite(out)) << s.w << "x" << s.h;
  }
}

TEST(FilmGrainKernel, degenerate_record_values_render_finite_grain) {
  auto state = small_canvas_state();
  state.grain_options.canvas_size = {0.0f, -5.0f};  // the default canvas replaces it
  state.grain_options.cluster_size = 0.0f;          // clamped to 0.4
  auto pass = std::make_shared<FilmGrainKernel>(test::gpu_queue(), state);
  EXPECT_EQ(pass->get_canvas().width, 5200.0f);
  EXPECT_EQ(pass->get_canvas().height, 3100.0f);
  EXPECT_FLOAT_EQ(pass->get_generator_options().cluster_size, 0.4f);

  state.grain_options.canvas_size = {128.0f, 96.0f};
  EXPECT_TRUE(all_finite(render(state, flat_image(width, height, 0.5f))));
}

// The kernels take the sine of the rotation (times the cluster noise), which breaks down beyond
// about 3e8: a huge rotation renders as the same angle reduced into one turn, bit for bit (one frame
// of one seed), and the grain keeps its strength.
TEST(FilmGrainKernel, a_huge_rotation_renders_as_its_angle_within_one_turn) {
  const auto grey = flat_image(width, height, 0.5f);
  const double turn = 2.0 * std::acos(-1.0);
  for (const float rotation : {7.0f, 3.2e8f, -4e9f, 1e30f}) {
    SCOPED_TRACE(rotation);
    auto state = small_canvas_state();
    state.grain_options.rotation = rotation;
    const auto huge = render(state, grey);
    state.grain_options.rotation = static_cast<float>(std::remainder(static_cast<double>(rotation), turn));
    const auto reduced = render(state, grey);
    ASSERT_TRUE(all_finite(huge));
    EXPECT_EQ(huge, reduced);
    EXPECT_GT(luma_deviation(huge), 0.5 * luma_deviation(render(small_canvas_state(), grey)));
  }
  // Without a finite angle the grain is not rotated.
  auto state = small_canvas_state();
  state.grain_options.rotation = std::numeric_limits<float>::infinity();
  const auto infinite = render(state, grey);
  state.grain_options.rotation = 0.0f;
  EXPECT_EQ(infinite, render(state, grey));
}

TEST(FilmGrainKernel, state_updates_keep_the_canvas_of_construction) {
  auto state = small_canvas_state();
  auto pass = std::make_shared<FilmGrainKernel>(test::gpu_queue(), state);
  state.grain_options.canvas_size = {640.0f, 480.0f};
  state.grain_options.scale.value = 48.0f;
  pass->set_state(state);
  EXPECT_EQ(pass->get_canvas().width, 128.0f);
  EXPECT_FLOAT_EQ(pass->get_generator_options().scale, 1.4f);
}

TEST(FilmGrainKernel, a_pass_that_keeps_its_working_memory_renders_what_fresh_passes_render) {
  // Frame sizes that change the grain texture (128 x 96, then 153 x 96 for 64 x 40) and the
  // softening buffers, and come back: whatever the kept pass holds from the frame before must not
  // reach the next one.
  const struct {
    std::uint64_t w, h;
    float grey;
  } frames[] = {{64, 48, 0.3f}, {64, 40, 0.6f}, {64, 48, 0.45f}, {64, 48, 0.45f}};
  const auto state = small_canvas_state();
  auto kept = std::make_shared<FilmGrainKernel>(test::gpu_queue(), state);
  for (const auto& f : frames) {
    const auto input = flat_image(f.w, f.h, f.grey);
    auto source = test::make_texture(f.w, f.h, input);
    auto destination = test::make_texture(f.w, f.h);
    kept->process(source, destination);
    EXPECT_EQ(test::read_pixels(*destination), render(state, input, f.w, f.h)) << f.w << "x" << f.h;
  }
}

// On the CPU device the kept softening buffers and the grain texture are views of one block of
// host memory. One kept pass runs frames in place (source and destination one texture, as the film
// chain runs it) through both softening paths, with a grain texture larger and smaller than the
// buffers and a proxy scale, and renders what a fresh pass renders each time.
TEST(FilmGrainKernel, shared_working_memory_renders_what_fresh_passes_render) {
  const auto many_taps = [](State& s) {
    s.grain_options.amount.value = s.grain_options.amount.max;
    s.grain_options.resolution_factor.value = 0.0f;
  };
  const struct Case {
    const char* name;
    std::uint64_t w, h;
    std::function<void(State&)> edit;
    bool rows_path;
  } cases[] = {
      {"grain texture larger than the buffers", 64, 48, nullptr, false},
      {"buffers larger than the grain texture", 256, 192, nullptr, false},
      {"row sums in a second buffer", 256, 192, many_taps, true},
      {"back to one buffer", 64, 48, nullptr, false},
      {"row sums on a small frame", 64, 48, many_taps, true},
      {"proxy scale", 64, 48, [](State& s) { s.frame.render_scale = 0.5f; }, false},
  };
  auto kept = std::make_shared<FilmGrainKernel>(test::gpu_queue(), small_canvas_state());
  float grey = 0.2f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = small_canvas_state();
    state.frame.seed = 11;
    if (c.edit) c.edit(state);
    const float radius = film_grain_softening_radius(state.grain_options, state.grain_options.canvas_size,
                                                     static_cast<float>(c.w), static_cast<float>(c.h));
    const auto taps = trimmed_blur_weights(quadratic_blur_weights(radius)).size();
    ASSERT_EQ(taps / 2 > 4, c.rows_path) << taps << " taps";
    grey += 0.1f;
    const auto input = flat_image(c.w, c.h, grey);
    const auto in_place = [&](const std::shared_ptr<FilmGrainKernel>& pass) {
      auto frame = test::make_texture(c.w, c.h, input);
      pass->set_state(state);
      pass->process(frame, frame);
      return test::read_pixels(*frame);
    };
    const auto fresh = in_place(std::make_shared<FilmGrainKernel>(test::gpu_queue(), small_canvas_state()));
    EXPECT_EQ(in_place(kept), fresh);
  }
}

// The storage's views of the shared block: buffers one after the other, the texture over them, and
// a block that grows only when a request outgrows it.
TEST(FilmGrainKernel, working_storage_keeps_one_block_for_buffers_and_texture) {
  GrainWorkStorage storage;
  const auto queue = test::gpu_queue();
  if (!storage.shares_memory(queue)) {
    GTEST_SKIP() << "not a CPU device";
  }
  const auto host_pointer = [](cl_mem memory) {
    void* pointer = nullptr;
    EXPECT_EQ(clGetMemObjectInfo(memory, CL_MEM_HOST_PTR, sizeof(pointer), &pointer, nullptr), CL_SUCCESS);
    return static_cast<unsigned char*>(pointer);
  };
  constexpr std::uint64_t bytes = 64 * 48 * 16;
  storage.reserve_buffers(queue, 2, bytes);
  const auto first = storage.buffer(queue, 0, bytes);
  const auto second = storage.buffer(queue, 1, bytes);
  TextureDesc desc;
  desc.width = 96;
  desc.height = 64;
  desc.pixel_format = TextureDesc::half_float;
  const auto texture = storage.texture(queue, desc);
  unsigned char* block = host_pointer(first->get_memory());
  ASSERT_NE(block, nullptr);
  EXPECT_GE(host_pointer(second->get_memory()), block + bytes);
  EXPECT_EQ(host_pointer(texture->get_memory()), block);
  // Kept while they fit: the same objects again.
  EXPECT_EQ(storage.buffer(queue, 0, bytes), first);
  EXPECT_EQ(storage.texture(queue, desc), texture);
  // A texture larger than the block moves everything to a larger one.
  desc.width = 1024;
  desc.height = 1024;
  const auto larger = storage.texture(queue, desc);
  const auto again = storage.buffer(queue, 0, bytes);
  EXPECT_NE(again, first);
  EXPECT_EQ(host_pointer(again->get_memory()), host_pointer(larger->get_memory()));
  // A texture of the block that the storage does not keep: the views it keeps stay.
  desc.width = 64;
  desc.height = 48;
  const auto output = storage.block_texture(queue, desc, bytes);
  ASSERT_TRUE(output);
  EXPECT_EQ(host_pointer(output->get_memory()), host_pointer(larger->get_memory()));
  EXPECT_NE(storage.texture(queue, desc), output);
  EXPECT_EQ(storage.buffer(queue, 0, bytes), again);
}

TEST(FilmGrainKernel, nothing_happens_without_source_or_destination) {
  auto destination = test::make_texture(width, height, flat_image(width, height, 0.25f));
  auto pass = std::make_shared<FilmGrainKernel>(test::gpu_queue(), small_canvas_state(), nullptr, destination);
  pass->process();
  EXPECT_EQ(test::read_pixels(*destination), flat_image(width, height, 0.25f));
}

}  // namespace
}  // namespace korvesta
