#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "korvesta/gpu/Kernel.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

using test::gpu_queue;
using test::make_texture;
using test::pixel;
using test::read_pixels;

TEST(PassKernel, equal_sizes_copy_texel_for_texel) {
  const auto image = test::ramp_image(64, 48);
  auto source = make_texture(64, 48, image);
  auto destination = make_texture(64, 48);
  PassKernel(gpu_queue(), source, destination, true).process();
  EXPECT_EQ(read_pixels(*destination), image);
}

}  // namespace
}  // namespace korvesta
