/*
 * Checks the image kernels against scalar double-precision references. The resize tests launch a
 * kernel on a ramp image, read the destination back and pass it to expect_matches_reference, which
 * maps each destination texel to a source position and evaluates the reference filter there. Probe
 * kernels pin down argument indices, launch grids and subclass hooks, and further tests cover
 * queue order, two threads sharing a kernel, and launches that would read and write one image.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Kernel.h"
#include "support/GpuTest.h"
#include "support/ProbeProgram.h"
#include "support/SamplingReference.h"

namespace korvesta {
namespace {

using test::gpu_queue;
using test::make_texture;
using test::read_pixels;

using Color = std::array<double, 4>;

// Scalar references of the sampling helpers, on a float RGBA image of w x h.
struct Image {
  // Held by reference, so the vector must outlive the Image. Texels are stored row by row, four
  // floats each.
  const std::vector<float>& pixels;
  int width;
  int height;

  // Nearest read, clamped to the edge.
  Color at(int x, int y) const {
    // In an image 64 wide, column -1 reads column 0 and column 64 reads column 63, so the filters
    // can ask for neighbours without checking borders.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const float* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  // The device's linear filter at normalised coordinates with mirrored repeat.
  Color linear(double s, double t) const {
    // Subtracts the nearest even number and drops the sign, which folds a coordinate into [0, 1]:
    // -0.25 becomes 0.25, and 1.25 becomes |1.25 - 2| = 0.75.
    auto mirror = [](double v) { return std::fabs(v - 2.0 * std::rint(0.5 * v)); };
    // Texel centres lie at half positions, hence the 0.5. With s = 0 this gives u = -0.5, so the
    // taps are columns -1 and 0, and at() turns both into column 0.
    const double u = mirror(s) * width - 0.5;
    const double v = mirror(t) * height - 0.5;
    const int i0 = static_cast<int>(std::floor(u));
    const int j0 = static_cast<int>(std::floor(v));
    const double a = u - std::floor(u);
    const double b = v - std::floor(v);
    auto tap = [&](int i, int j) { return at(i, j); };
    const Color c00 = tap(i0, j0), c10 = tap(i0 + 1, j0), c01 = tap(i0, j0 + 1), c11 = tap(i0 + 1, j0 + 1);
    Color r{};
    for (int c = 0; c < 4; ++c) {
      r[c] = (1 - a) * (1 - b) * c00[c] + a * (1 - b) * c10[c] + (1 - a) * b * c01[c] + a * b * c11[c];
    }
    return r;
  }
};

using test::cubic_weights;
// Subtracted from a position before it is floored in the bicubic and box references, so it decides
// which texel is the base when the position is a whole number.
constexpr double shift = test::sampling_shift;

// The shared reference handles a single channel, so it runs once per channel; its reads go through
// at() and clamp to the edge.
Color bilinear(const Image& image, double x, double y) {
  Color r{};
  for (int c = 0; c < 4; ++c) {
    r[c] = test::bilinear_reference([&](int i, int j) { return image.at(i, j)[c]; }, x, y);
  }
  return r;
}

// Weighted sum over 4 x 4 taps, with separate weights for columns and rows. The tap callback gets
// each position both as integers, for a direct texel read, and as doubles, for a filtered read at
// normalised coordinates; the two bicubic references differ only in that callback.
Color bicubic_over(double x, double y, const std::function<Color(int, int, double, double)>& tap) {
  x -= shift;
  y -= shift;
  // A shifted position of 2.9 gives base 2, fraction 0.9 and taps at columns 1 to 4. floor keeps
  // the fraction in [0, 1) for positions below zero too, where a cast to int would round the wrong
  // way.
  const double px = std::floor(x);
  const double py = std::floor(y);
  const auto wx = cubic_weights(x - px);
  const auto wy = cubic_weights(y - py);
  Color r{};
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      const Color t = tap(static_cast<int>(px) - 1 + i, static_cast<int>(py) - 1 + j, px - 1 + i, py - 1 + j);
      for (int c = 0; c < 4; ++c) {
        r[c] += wy[static_cast<std::size_t>(j)] * wx[static_cast<std::size_t>(i)] * t[c];
      }
    }
  }
  return r;
}

Color bicubic(const Image& image, double x, double y) {
  return bicubic_over(x, y, [&](int i, int j, double, double) { return image.at(i, j); });
}

// Each of the 16 taps is itself a linear read, which blurs more than bicubic() does. Positions are
// divided by size - 1, so the last column maps to coordinate 1; the lower bound of 1 avoids a
// division by zero for an image one texel wide or high.
Color smooth_bicubic(const Image& image, double x, double y) {
  const double sx = std::max(image.width - 1, 1);
  const double sy = std::max(image.height - 1, 1);
  return bicubic_over(x, y, [&](int, int, double fx, double fy) { return image.linear(fx / sx, fy / sy); });
}

// Plain mean of the 3 x 3 texels around the base texel, without fractional weights. At a border
// the clamped reads count edge texels more than once, so the divisor stays 9. Alpha is not
// averaged but set to 1.
Color box_average(const Image& image, double x, double y) {
  const int px = static_cast<int>(std::floor(x - shift));
  const int py = static_cast<int>(std::floor(y - shift));
  Color r{};
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      for (int c = 0; c < 3; ++c) {
        r[c] += image.at(px + i, py + j)[c] / 9.0;
      }
    }
  }
  r[3] = 1.0;
  return r;
}

// Destination texel -> source position: corners onto corners; one texel has no span.
double to_source(int gid, int destination, int source) {
  // Going from 64 to 32 texels, index 31 maps to 31 / 31 * 63 = 63. With a single destination
  // texel the divisor becomes 1 and index 0 maps to 0.
  return static_cast<double>(gid) / std::max(destination - 1, 1) * (source - 1);
}

using Filter = std::function<Color(const Image&, double, double)>;

// With exact_when_equal set, equal sizes are compared with the source texels themselves instead of
// the filter. PassKernel needs that because it copies in this case, while ResampleKernel filters
// even then.
void expect_matches_reference(const std::vector<float>& source, int sw, int sh, const std::vector<float>& result, int dw,
                              int dh, const Filter& filter, bool exact_when_equal, double tolerance) {
  const Image image{source, sw, sh};
  int mismatches = 0;
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      const Color expected = (exact_when_equal && sw == dw && sh == dh)
                                 ? image.at(x, y)
                                 : filter(image, to_source(x, dw, sw), to_source(y, dh, sh));
      for (int c = 0; c < 4; ++c) {
        const double got = result[(static_cast<std::size_t>(y) * dw + x) * 4 + c];
        // The increment stands behind &&, so it counts only values out of tolerance. The first
        // five are printed; the check after the loops reports the total.
        if (std::abs(got - expected[c]) > tolerance && ++mismatches <= 5) {
          ADD_FAILURE() << "texel " << x << "," << y << " channel " << c << ": " << got << " vs " << expected[c];
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

struct SizeCase {
  int sw, sh, dw, dh;
};
// The cases with a side of one texel reach the lower bound in to_source, where size - 1 would be
// zero.
const SizeCase size_cases[] = {
    {64, 48, 64, 48},  // equal sizes
    {64, 48, 32, 24},  // down
    {64, 48, 100, 75}, // up
    {64, 48, 1, 48},   // one texel wide
    {16, 16, 64, 1},   // one texel high
};

TEST(PassKernel, equal_sizes_copy_texel_for_texel) {
  const auto image = test::ramp_image(64, 48);
  auto source = make_texture(64, 48, image);
  auto destination = make_texture(64, 48);
  // The result is compared without a tolerance, so any filtering at equal sizes would show up.
  PassKernel(gpu_queue(), source, destination, true).process();
  EXPECT_EQ(read_pixels(*destination), image);
}

// Between equal sizes of host-memory textures the pass copies texel buffers: the texels the image
// kernel writes (it runs where the destination is a small texture in the driver's memory), also
// through half conversions at the half range's edges; other sizes still resample.
TEST(PassKernel, copies_texel_buffers_as_the_image_kernel_copies) {
  constexpr auto f32 = TextureDesc::float32;
  constexpr auto f16 = TextureDesc::half_float;
  struct Case {
    TextureDesc::PixelFormat source;
    TextureDesc::PixelFormat destination;
  };
  const std::uint64_t w = 45, h = 7;
  // Covers both copies without conversion, the narrowing from float to half and the widening from
  // half to float.
  for (const Case c : {Case{f32, f32}, Case{f16, f16}, Case{f32, f16}, Case{f16, f32}}) {
    SCOPED_TRACE(std::string(c.source == f16 ? "half" : "float") + " into " + (c.destination == f16 ? "half" : "float"));
    auto source = test::make_host_texture(w, h, test::edge_value_image(w, h), c.source);
    auto in_images = make_texture(w, h, {}, c.destination);
    auto in_texels = test::make_host_texture(w, h, {}, c.destination);
    // Precondition of the comparison: without a texel buffer the destination forces the image
    // kernel. If it had one, both launches could take the same path and the test would compare the
    // copy with itself.
    ASSERT_EQ(in_images->get_texel_buffer(), nullptr);
    PassKernel images(gpu_queue(), source, in_images, true);
    images.process();
    EXPECT_FALSE(images.last_launch_copied_texels());
    PassKernel texels(gpu_queue(), source, in_texels, true);
    texels.process();
    EXPECT_TRUE(texels.last_launch_copied_texels());
    std::string where;
    // The two paths are compared with each other and not with the source image, since a half
    // destination cannot hold every float value.
    EXPECT_TRUE(test::same_texels(read_pixels(*in_texels), read_pixels(*in_images), where)) << where;
  }
  auto source = test::make_host_texture(w, h, test::edge_value_image(w, h));
  // 41 x 5 against 45 x 7: both textures are still in host memory, so only the size difference
  // rules out the texel copy.
  auto smaller = test::make_host_texture(w - 4, h - 2);
  PassKernel resize(gpu_queue(), source, smaller, true);
  resize.process();
  EXPECT_FALSE(resize.last_launch_copied_texels());
}

TEST(PassKernel, resizes_bilinearly_between_sizes) {
  for (const auto& c : size_cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh));
    const auto image = test::ramp_image(static_cast<std::uint64_t>(c.sw), static_cast<std::uint64_t>(c.sh));
    auto source = make_texture(static_cast<std::uint64_t>(c.sw), static_cast<std::uint64_t>(c.sh), image);
    auto destination = make_texture(static_cast<std::uint64_t>(c.dw), static_cast<std::uint64_t>(c.dh));
    // Built without textures; process(source, destination) supplies them, and waiting is switched
    // on through the setter.
    PassKernel kernel(gpu_queue());
    kernel.set_wait_completed(true);
    kernel.process(source, destination);
    expect_matches_reference(image, c.sw, c.sh, read_pixels(*destination), c.dw, c.dh, bilinear, true, 1e-4);
  }
}

TEST(PassKernel, full_hd_to_half_size) {
  const auto image = test::ramp_image(1920, 1080);
  auto source = make_texture(1920, 1080, image);
  auto destination = make_texture(960, 540);
  PassKernel(gpu_queue(), source, destination, true).process();
  // Source positions reach 1919, where neighbouring floats are about 1.2e-4 apart, against about
  // 4e-6 just below 64, so coordinate rounding weighs more here than in the small cases.
  expect_matches_reference(image, 1920, 1080, read_pixels(*destination), 960, 540, bilinear, true, 1e-4);
}

TEST(ResampleKernel, every_mode_matches_its_reference) {
  // Ties a mode to the kernel name it must select, to its reference and to the error allowed.
  struct Mode {
    KRVS_InterpolationMode mode;
    const char* kernel;
    Filter filter;
    double tolerance;
  };
  const Mode modes[] = {
      {KRVS_Bilinear, "kernel_bilinear", bilinear, 1e-4},
      {KRVS_Bicubic, "kernel_bicubic", bicubic, 1e-4},
      // The device's linear filter works in reduced precision on some devices.
      {KRVS_Smooth_Bicubic, "kernel_smooth_bicubic", smooth_bicubic, 5e-3},
      {KRVS_BoxAverage, "kernel_box_average", box_average, 1e-4},
  };
  for (const auto& m : modes) {
    for (const auto& c : size_cases) {
      SCOPED_TRACE(std::string(m.kernel) + " " + std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " +
                   std::to_string(c.dw) + "x" + std::to_string(c.dh));
      const auto image = test::ramp_image(static_cast<std::uint64_t>(c.sw), static_cast<std::uint64_t>(c.sh));
      auto source = make_texture(static_cast<std::uint64_t>(c.sw), static_cast<std::uint64_t>(c.sh), image);
      auto destination = make_texture(static_cast<std::uint64_t>(c.dw), static_cast<std::uint64_t>(c.dh));
      ResampleKernel kernel(gpu_queue(), source, destination, m.mode, true);
      EXPECT_EQ(kernel.get_name(), m.kernel);
      kernel.process();
      // exact_when_equal is false: at equal sizes the filter and its shift still apply.
      expect_matches_reference(image, c.sw, c.sh, read_pixels(*destination), c.dw, c.dh, m.filter, false,
                               m.tolerance);
    }
  }
}

TEST(ResampleKernel, bilinear_between_equal_sizes_keeps_the_tenth_texel_shift) {
  // A single bright texel spreads 0.81 / 0.09 / 0.09 / 0.01 onto itself and its right and lower
  // neighbours; the first texel, whose neighbours clamp to itself, stays unchanged.
  std::vector<float> image(8 * 8 * 4, 0.0f);
  // Writes the red channel only; the others stay zero.
  auto set = [&](int x, int y, float v) { image[(static_cast<std::size_t>(y) * 8 + x) * 4] = v; };
  set(3, 3, 1.0f);
  set(0, 0, 0.5f);
  auto source = make_texture(8, 8, image);
  auto destination = make_texture(8, 8);
  ResampleKernel(gpu_queue(), source, destination, KRVS_Bilinear, true).process();
  const auto out = read_pixels(*destination);
  auto red = [&](int x, int y) { return out[(static_cast<std::size_t>(y) * 8 + x) * 4]; };
  // Texel 3 samples at 2.9 and takes 0.9 of itself per axis, so 0.9 * 0.9 = 0.81. Texel 4 samples
  // at 3.9 and takes 0.1 of column 3, which gives 0.1 * 0.9 = 0.09.
  EXPECT_NEAR(red(3, 3), 0.81f, 1e-5);
  EXPECT_NEAR(red(4, 3), 0.09f, 1e-5);
  EXPECT_NEAR(red(3, 4), 0.09f, 1e-5);
  EXPECT_NEAR(red(4, 4), 0.01f, 1e-5);
  // The shift points one way: column 2 samples at 1.9, between columns 1 and 2, and gets nothing
  // from the bright texel.
  EXPECT_NEAR(red(2, 3), 0.0f, 1e-6);
  EXPECT_NEAR(red(0, 0), 0.5f, 1e-6);
}

TEST(ResampleKernel, box_average_answers_opaque_alpha_and_bad_modes_are_refused) {
  // Alpha starts at 0.2 as well, so an answer of 1 cannot have been averaged or copied from the
  // source.
  std::vector<float> image(4 * 4 * 4, 0.2f);
  auto source = make_texture(4, 4, image);
  auto destination = make_texture(2, 2);
  ResampleKernel(gpu_queue(), source, destination, KRVS_BoxAverage, true).process();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read_pixels(*destination)[i * 4 + 3], 1.0f);
  }
  // The constructor itself has to refuse the mode, since process() is not called.
  EXPECT_THROW(ResampleKernel(gpu_queue(), source, destination, static_cast<KRVS_InterpolationMode>(4)),
               std::invalid_argument);
  EXPECT_THROW(ResampleKernel(gpu_queue(), source, destination, static_cast<KRVS_InterpolationMode>(-1)),
               std::invalid_argument);
}

TEST(Kernel, binds_destination_only_at_zero_and_own_arguments_after) {
  auto destination = make_texture(6, 5);
  // The empty braces leave out the source, so the destination takes index 0 and the kernel's own
  // arguments start at 1.
  Kernel kernel(gpu_queue(), "kernel_probe_fill", {}, destination, true, test::probe_program());
  EXPECT_EQ(kernel.first_argument_index(), 1u);
  // The functor holds references to local objects, so the kernel must be launched while they are
  // in scope.
  kernel.set_setup_functor([&](CommandEncoder& encoder) {
    encoder.set(math::float4{0.5f, 0.25f, 0.125f, 1.0f}, kernel.first_argument_index());
  });
  kernel.process();
  const auto out = read_pixels(*destination);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      // The probe adds the column to red and the row to green: texel (5, 4) must hold 5.5 and
      // 4.25. Checking all 30 texels shows that the grid covers the whole destination.
      EXPECT_EQ(test::pixel(out, 6, x, y, 0), 0.5f + x);
      EXPECT_EQ(test::pixel(out, 6, x, y, 1), 0.25f + y);
      EXPECT_EQ(test::pixel(out, 6, x, y, 3), 1.0f);
    }
  }
}

TEST(Kernel, binds_source_only_at_zero_and_launches_over_its_size) {
  const auto image = test::ramp_image(7, 3);
  auto source = make_texture(7, 3, image);
  // One float per source texel, 21 in all; without a destination the launch grid has to come from
  // the source.
  auto out = MemoryHolder::Make(gpu_queue(), nullptr, 7 * 3 * sizeof(float));
  Kernel kernel(gpu_queue(), "kernel_probe_read", source, {}, true, test::probe_program());
  kernel.set_setup_functor([&](CommandEncoder& encoder) { encoder.set(*out, kernel.first_argument_index()); });
  kernel.process();
  std::vector<float> values(7 * 3);
  ASSERT_FALSE(out->get_contents(values.data(), values.size() * sizeof(float)));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(values[static_cast<std::size_t>(y * 7 + x)], test::pixel(image, 7, x, y, 0));
    }
  }
}

// A kernel of its own: argument 2 from setup(), and a set_source override that process (source,
// destination) must go through.
class ScaleKernel : public Kernel {
 public:
  ScaleKernel(cl_command_queue queue, float scale)
      : Kernel(queue, "kernel_probe_scale", {}, {}, true, test::probe_program()), scale_(scale) {}
  // Index 2, because source and destination occupy 0 and 1.
  void setup(CommandEncoder& encoder) override { encoder.set(scale_, 2); }
  // Counts the call and forwards to the base class, which must still store the source for
  // get_source() and the launch.
  void set_source(const std::shared_ptr<TextureHolder>& source) override {
    ++sources_set;
    Kernel::set_source(source);
  }
  int sources_set = 0;

 private:
  float scale_;
};

TEST(Kernel, subclasses_bind_their_arguments_and_overrides_apply) {
  const auto image = test::ramp_image(16, 8);
  auto source = make_texture(16, 8, image);
  auto destination = make_texture(16, 8);
  ScaleKernel kernel(gpu_queue(), 2.0f);
  kernel.process(source, destination);
  // Exactly one call shows that process(source, destination) goes through the virtual setter and
  // does so once.
  EXPECT_EQ(kernel.sources_set, 1);
  EXPECT_EQ(kernel.get_source(), source);
  EXPECT_EQ(kernel.get_destination(), destination);
  const auto out = read_pixels(*destination);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Doubling a float changes only its exponent here, so exact comparison holds.
    EXPECT_EQ(out[i], 2.0f * image[i]);
  }
  auto mask = make_texture(2, 2);
  kernel.set_mask_texture(mask);
  EXPECT_EQ(kernel.get_mask_texture(), mask);
}

// With neither texture there is no size to take a grid from, so process() has to throw. The catch
// block compares the full message, which must name the kernel.
TEST(Kernel, without_textures_needs_its_own_grid) {
  PassKernel kernel(gpu_queue());
  try {
    kernel.process();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "get_encoder_size must be defined for kernel: kernel_korvesta_pass");
  }
}

TEST(Kernel, launches_without_waiting_complete_in_queue_order) {
  const auto image = test::ramp_image(32, 16);
  auto source = make_texture(32, 16, image);
  auto middle = make_texture(32, 16);
  auto destination = make_texture(32, 16);
  // Neither launch waits, and the second reads what the first writes. The original pixels arrive
  // in the destination only if the queue runs both in order.
  PassKernel first(gpu_queue(), source, middle, false);
  PassKernel second(gpu_queue(), middle, destination, false);
  first.process();
  second.process();
  // The blocking read is queued after both launches.
  EXPECT_EQ(read_pixels(*destination), image);
}

TEST(Function, threads_sharing_one_kernel_launch_with_their_own_arguments) {
  // Two Functions of one name on one context share one cl_kernel. Binding and launch run in one
  // critical section, so no launch can pick up the other thread's buffer.
  auto& registry = get_gpu_device_cache();
  cl_device_id device = nullptr;
  clGetCommandQueueInfo(gpu_queue(), CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
  // The second thread gets a queue of its own on the same device, borrowed from the cache.
  cl_command_queue other_queue = registry.get_command_queue(device);
  ASSERT_NE(other_queue, nullptr);

  constexpr int launches = 150;
  constexpr std::size_t count = 64;
  // Every launch adds one to all 64 values, so 150 launches take 0 to 150 and 1000 to 1150. A
  // launch that picked up the other thread's buffer would leave one result too low and the other
  // too high.
  auto worker = [&](cl_command_queue queue, float start, std::vector<float>& result) {
    Function function(queue, "kernel_add_one", true, "tests/kernels/add_one.cl");
    std::vector<float> values(count, start);
    auto buffer = MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float));
    for (int i = 0; i < launches; ++i) {
      function.execute([&](CommandEncoder& encoder) {
        encoder.set(*buffer, 0);
        encoder.set(static_cast<std::uint32_t>(count), 1);
        return CommandEncoder::Size{count, 1, 1};
      });
    }
    result.resize(count);
    // A failed ASSERT leaves only this lambda; the result then stays at zeros and the comparisons
    // after the joins fail as well.
    ASSERT_FALSE(buffer->get_contents(result.data(), result.size() * sizeof(float)));
  };
  std::vector<float> a;
  std::vector<float> b;
  // std::thread copies its arguments, so std::ref is needed for the worker to fill the caller's
  // vector.
  std::thread first(worker, gpu_queue(), 0.0f, std::ref(a));
  std::thread second(worker, other_queue, 1000.0f, std::ref(b));
  first.join();
  second.join();
  // Returned only after both joins, because the worker uses the queue until it ends.
  registry.return_command_queue(other_queue);
  EXPECT_EQ(a, std::vector<float>(count, 0.0f + launches));
  EXPECT_EQ(b, std::vector<float>(count, 1000.0f + launches));
}

}  // namespace
}  // namespace korvesta

namespace korvesta {
namespace {

TEST(LaunchCheck, refuses_a_launch_that_reads_and_writes_one_image_and_names_the_kernel) {
  // Declared first so that it lives through all the launches of the test.
  const test::LaunchChecks checks;
  const auto pixels = test::ramp_image(8, 6);
  const auto a = test::make_texture(8, 6, pixels);
  const auto b = test::make_texture(8, 6);
  // A launch between two images has to pass, otherwise a check that refused everything would
  // satisfy the rest of the test.
  EXPECT_NO_THROW(PassKernel(test::gpu_queue(), a, b).process());
  try {
    PassKernel(test::gpu_queue(), a, a).process();
    ADD_FAILURE() << "the launch on one image ran";
  } catch (const std::logic_error& error) {
    EXPECT_NE(std::string(error.what()).find("kernel_korvesta_pass"), std::string::npos) << error.what();
  }
  EXPECT_EQ(test::read_pixels(*a), pixels);
}

// Launches chained through PingPong never read the image they write, and the result lands in the
// destination whatever the number of launches, also when the source is the destination.
TEST(PingPong, chained_launches_never_share_an_image_and_end_in_the_destination) {
  const test::LaunchChecks checks;
  const auto pixels = test::ramp_image(8, 6);
  // Zero to three launches cover even and odd counts, each with separate textures and with one
  // texture in both roles.
  for (const bool in_place : {false, true}) {
    for (int launches = 0; launches <= 3; ++launches) {
      SCOPED_TRACE(std::string(in_place ? "in place, " : "") + std::to_string(launches) + " launches");
      const auto source = test::make_texture(8, 6, pixels);
      // A separate destination starts at 0.5 throughout, so a result left in another image is
      // noticed.
      const auto destination = in_place ? source : test::make_texture(8, 6, std::vector<float>(8 * 6 * 4, 0.5f));
      PingPong textures(source, destination);
      PassKernel pass(test::gpu_queue());
      for (int k = 0; k < launches; ++k) {
        ASSERT_NO_THROW(pass.process(textures.input(), textures.output()));
        // Must follow each launch, so that the next one reads what this one wrote.
        textures.advance();
      }
      // Has to run before the destination is read: it brings the last result there if the chain
      // ended in another image.
      textures.finish();
      EXPECT_EQ(textures.wrote(), launches > 0);
      // With no launch, a separate destination received nothing and its content is not checked; in
      // place, the source pixels must still be there.
      if (launches > 0 || in_place) {
        EXPECT_EQ(test::read_pixels(*destination), pixels);
      }
    }
  }
}

}  // namespace
}  // namespace korvesta
