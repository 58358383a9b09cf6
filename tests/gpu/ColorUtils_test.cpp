// The colour utilities are inline functions of the kernel program: a small probe kernel appended to
// the embedded program text calls them on a buffer of colours.

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "korvesta/gpu/Program.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

const char* const kProbe = R"CLC(
__kernel void probe_color_utils(__global const float* in, __global float* out, int mode, int n) {
  int i = get_global_id(0);
  if (i >= n) return;
  float3 c = vload3(i, in);
  float3 r = c;
  switch (mode) {
    case 0: r = ZVQlab2rgb(ZVQrgb2lab(c)); break;
    case 1: r = ZVQhsv2rgb(ZVQrgb2hsv(c)); break;
    case 2: r = ZVQrgb2hsv(c); break;
    case 3: r = ZVQrgb2lab(c); break;
    case 4: r = ZVQlch2rgb(ZVQrgb2lch(c)); break;
    case 5: r = ZVQyuv_n2rgb(ZVQrgb2yuv_n(c)); break;
    case 6: r = acescct_to_acescg((float4)(c, 1.0f)).xyz; break;
    case 7: r = ZVQsrgb2rgb(ZVQrgb2srgb(c)); break;
  }
  vstore3(r, i, out);
}
)CLC";

enum Mode { lab_round_trip, hsv_round_trip, to_hsv, to_lab, lch_round_trip, yuv_round_trip, acescct_to_cg, srgb_round_trip };

class ColorUtilsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    queue_ = test::gpu_queue();
    cl_device_id device = nullptr;
    clGetCommandQueueInfo(queue_, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
    clGetCommandQueueInfo(queue_, CL_QUEUE_CONTEXT, sizeof(context_), &context_, nullptr);
    std::string text;
    get_kernel_source(text);
    text += kProbe;
    const char* source = text.c_str();
    const std::size_t length = text.size();
    cl_int status = CL_SUCCESS;
    program_ = clCreateProgramWithSource(context_, 1, &source, &length, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const std::string options = opencl::build_options(device);
    ASSERT_EQ(clBuildProgram(program_, 1, &device, options.c_str(), nullptr, nullptr), CL_SUCCESS);
    kernel_ = clCreateKernel(program_, "probe_color_utils", &status);
    ASSERT_EQ(status, CL_SUCCESS);
  }
  static void TearDownTestSuite() {
    if (kernel_) clReleaseKernel(kernel_);
    if (program_) clReleaseProgram(program_);
  }

  // Runs `mode` over colours given as (r, g, b) triples.
  static std::vector<float> run(Mode mode, const std::vector<float>& colours) {
    cl_int status = CL_SUCCESS;
    const std::size_t bytes = colours.size() * sizeof(float);
    cl_mem in = clCreateBuffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes,
                               const_cast<float*>(colours.data()), &status);
    cl_mem out = clCreateBuffer(context_, CL_MEM_WRITE_ONLY, bytes, nullptr, &status);
    const cl_int m = mode;
    const cl_int n = static_cast<cl_int>(colours.size() / 3);
    clSetKernelArg(kernel_, 0, sizeof(cl_mem), &in);
    clSetKernelArg(kernel_, 1, sizeof(cl_mem), &out);
    clSetKernelArg(kernel_, 2, sizeof(cl_int), &m);
    clSetKernelArg(kernel_, 3, sizeof(cl_int), &n);
    const std::size_t global = static_cast<std::size_t>(n);
    EXPECT_EQ(clEnqueueNDRangeKernel(queue_, kernel_, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    std::vector<float> result(colours.size());
    EXPECT_EQ(clEnqueueReadBuffer(queue_, out, CL_TRUE, 0, bytes, result.data(), 0, nullptr, nullptr), CL_SUCCESS);
    clReleaseMemObject(in);
    clReleaseMemObject(out);
    return result;
  }

  static std::vector<float> unit_cube() {
    std::vector<float> colours;
    for (int r = 0; r <= 4; ++r)
      for (int g = 0; g <= 4; ++g)
        for (int b = 0; b <= 4; ++b) colours.insert(colours.end(), {r / 4.0f, g / 4.0f, b / 4.0f});
    colours.insert(colours.end(), {0.13f, 0.71f, 0.42f, 0.9f, 0.05f, 0.33f, 0.002f, 0.6f, 0.999f});
    return colours;
  }

  static cl_command_queue queue_;
  static cl_context context_;
  static cl_program program_;
  static cl_kernel kernel_;
};

cl_command_queue ColorUtilsTest::queue_ = nullptr;
cl_context ColorUtilsTest::context_ = nullptr;
cl_program ColorUtilsTest::program_ = nullptr;
cl_kernel ColorUtilsTest::kernel_ = nullptr;

TEST_F(ColorUtilsTest, round_trips_return_colours_inside_the_unit_cube) {
  struct Case {
    Mode mode;
    float tolerance;
  };
  const std::vector<float> colours = unit_cube();
  for (const Case c : {Case{lab_round_trip, 2e-3f}, Case{lch_round_trip, 2e-3f}, Case{hsv_round_trip, 1e-5f},
                       Case{yuv_round_trip, 1e-3f}, Case{srgb_round_trip, 1e-5f}}) {
    const std::vector<float> out = run(c.mode, colours);
    for (std::size_t i = 0; i < colours.size(); ++i)
      ASSERT_NEAR(out[i], colours[i], c.tolerance) << "mode " << c.mode << " value " << i;
  }
}

TEST_F(ColorUtilsTest, lab_values_and_clamping) {
  // sRGB white is L 100 with (nearly) no chroma; sRGB red is about (53.24, 80.09, 67.20).
  const std::vector<float> lab = run(to_lab, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(lab[0], 100.0f, 0.01f);
  EXPECT_NEAR(lab[1], 0.0f, 0.05f);
  EXPECT_NEAR(lab[2], 0.0f, 0.05f);
  EXPECT_NEAR(lab[3], 53.24f, 0.05f);
  EXPECT_NEAR(lab[4], 80.09f, 0.1f);
  EXPECT_NEAR(lab[5], 67.20f, 0.1f);
  // Colours outside [0, 1] come back clamped from Lab.
  const std::vector<float> out = run(lab_round_trip, {1.4f, 0.5f, -0.2f});
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
}

TEST_F(ColorUtilsTest, hsv_of_grey_has_no_hue_or_saturation) {
  const std::vector<float> hsv = run(to_hsv, {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_FLOAT_EQ(hsv[0], 0.0f);
  EXPECT_FLOAT_EQ(hsv[1], 0.0f);
  EXPECT_FLOAT_EQ(hsv[2], 0.5f);
  EXPECT_TRUE(std::isfinite(hsv[3]) && std::isfinite(hsv[4]));
  EXPECT_NEAR(hsv[6], 0.0f, 1e-6f);          // red: hue 0
  EXPECT_NEAR(hsv[9], 2.0f / 3.0f, 1e-6f);   // blue: hue 2/3
  EXPECT_NEAR(hsv[10], 1.0f, 1e-6f);
}

TEST_F(ColorUtilsTest, acescct_top_of_range_decodes_to_the_half_float_maximum) {
  const std::vector<float> out = run(acescct_to_cg, {1.4679963120447153f, 2.0f, 0.0729055341958355f});
  EXPECT_FLOAT_EQ(out[0], 65504.0f);
  EXPECT_FLOAT_EQ(out[1], 65504.0f);
  EXPECT_NEAR(out[2], 0.0f, 1e-7f);
}

}  // namespace
}  // namespace korvesta
