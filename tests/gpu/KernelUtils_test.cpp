// The kernel utilities hold no kernels: a test kernel appended to the program text calls them and
// writes what they answer into a buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "TextureTestSupport.h"
#include "korvesta/gpu/Program.h"

namespace korvesta {
namespace {

using testing::make_float_texture;

const char* const kProbe = R"CLC(
__kernel void kernel_utils_probe(__read_only image2d_t image, __global float* out, int2 gid, int radius,
                                 float16 m16, float4 m4, float3 v) {
  if (get_global_id(0) != 0) return;
  float3x3 m;
  m.s0 = m16.s012;
  m.s1 = m16.s456;
  m.s2 = m16.s89a;
  vstore3(mat3x3_mul_vec3(m, v), 0, out);
  vstore3(mat3x3_mul_vec3(v, m), 1, out);
  vstore2(mat2x2_mul_vec2(m4, v.xy), 3, out);
  vstore4(mat4x4_mul_vec4(m16, (float4)(v, 1.0f)), 2, out);
  KRVS_Kernel3x3Colors k = make_Kernel3x3Colors(image, gid, radius);
  KRVS_LineColors rows[3] = {k.top, k.mid, k.bottom};
  for (int r = 0; r < 3; ++r) {
    __global float* o = out + 12 + r * 12;
    vstore3(rows[r].left, 0, o);
    vstore3(rows[r].center, 1, o);
    vstore3(rows[r].right, 2, o);
    o[9] = rows[r].leftIntensity;
    o[10] = rows[r].centerIntensity;
    o[11] = rows[r].rightIntensity;
  }
  out[48] = left_luma(k.mid);
  out[49] = center_luma(k.mid);
  out[50] = right_luma(k.mid);
}
)CLC";

// The embedded program with the probe appended, built once for the test process's queue.
struct ProbeProgram {
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  std::string error;

  explicit ProbeProgram(cl_command_queue queue) {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    if (clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) != CL_SUCCESS ||
        clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr) != CL_SUCCESS) {
      error = "queue queries failed";
      return;
    }
    std::string text;
    get_kernel_source(text);
    text += kProbe;
    const char* source = text.c_str();
    const std::size_t length = text.size();
    cl_int status = CL_SUCCESS;
    program = clCreateProgramWithSource(context, 1, &source, &length, &status);
    if (status != CL_SUCCESS) {
      error = "clCreateProgramWithSource: " + std::to_string(status);
      return;
    }
    const std::string options = opencl::build_options(device);
    if (clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
      std::size_t size = 0;
      clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
      std::string log(size, '\0');
      clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
      error = "build failed: " + log;
      return;
    }
    kernel = clCreateKernel(program, "kernel_utils_probe", &status);
    if (status != CL_SUCCESS) error = "clCreateKernel: " + std::to_string(status);
  }
  ~ProbeProgram() {
    if (kernel) clReleaseKernel(kernel);
    if (program) clReleaseProgram(program);
  }
};

class KernelUtilsTest : public testing::QueueTest {
 protected:
  static void SetUpTestSuite() { probe_program_ = new ProbeProgram(test::gpu_queue()); }
  static void TearDownTestSuite() {
    delete probe_program_;
    probe_program_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(probe_program_->error.empty()) << probe_program_->error;
    kernel_ = probe_program_->kernel;
  }

  // Runs the probe at gid with radius over `image`; answers the 51 floats it writes.
  std::vector<float> probe(const TextureHolder& image, cl_int2 gid, cl_int radius) {
    std::vector<float> out(64, 0.0f);
    auto buffer = MemoryHolder::Make(queue, out.data(), out.size() * sizeof(float));
    cl_mem image_memory = image.get_memory();
    cl_mem buffer_memory = buffer->get_memory();
    // Row-major 4x4 and 2x2 matrices and a vector.
    const cl_float16 m16 = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    const cl_float4 m4 = {{1.5f, -2.0f, 0.5f, 3.0f}};
    const cl_float3 v = {{0.5f, -1.0f, 2.0f}};
    EXPECT_EQ(clSetKernelArg(kernel_, 0, sizeof(cl_mem), &image_memory), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(kernel_, 1, sizeof(cl_mem), &buffer_memory), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(kernel_, 2, sizeof(gid), &gid), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(kernel_, 3, sizeof(radius), &radius), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(kernel_, 4, sizeof(m16), &m16), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(kernel_, 5, sizeof(m4), &m4), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(kernel_, 6, sizeof(v), &v), CL_SUCCESS);
    const std::size_t global = 1;
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel_, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(buffer->get_contents(bytes));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
  }

  static ProbeProgram* probe_program_;
  cl_kernel kernel_ = nullptr;
};

ProbeProgram* KernelUtilsTest::probe_program_ = nullptr;

TEST_F(KernelUtilsTest, matrix_products_follow_row_major_conventions) {
  auto image = make_float_texture(queue, std::vector<float>(4 * 4 * 4, 0.0f), 4, 4);
  const auto out = probe(*image, {{1, 1}}, 1);
  // Rows (1 2 3), (5 6 7), (9 10 11) times (0.5, -1, 2); both argument orders agree.
  const float expected3[3] = {4.5f, 10.5f, 16.5f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(out[i], expected3[i]);
    EXPECT_FLOAT_EQ(out[3 + i], expected3[i]);
  }
  // (1.5 -2; 0.5 3) times (0.5, -1).
  EXPECT_FLOAT_EQ(out[6], 2.75f);
  EXPECT_FLOAT_EQ(out[7], -2.75f);
  // The 4x4 rows times (0.5, -1, 2, 1).
  const float expected4[4] = {8.5f, 18.5f, 28.5f, 38.5f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[8 + i], expected4[i]);
}

// Red holds the column index and green the row index; a linear read at pixel / size lands half a
// texel before the pixel's centre, so it answers index - 0.5 (0 at the first index).
TEST_F(KernelUtilsTest, pixel_neighbourhood_folds_back_at_the_borders) {
  constexpr int w = 8, h = 6;
  std::vector<float> texels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) texels.insert(texels.end(), {static_cast<float>(x), static_cast<float>(y), 0.0f, 1.0f});
  auto image = make_float_texture(queue, texels, w, h);
  auto level = [](int index) { return index == 0 ? 0.0f : static_cast<float>(index) - 0.5f; };

  // Left border: the left sample at x = -1 is mirrored to x = 1.
  auto left = probe(*image, {{0, 2}}, 1);
  const float* mid = &left[12 + 12];
  EXPECT_FLOAT_EQ(mid[0], level(1));  // left colour, red
  EXPECT_FLOAT_EQ(mid[3], level(0));  // centre
  EXPECT_FLOAT_EQ(mid[6], level(1));  // right
  EXPECT_FLOAT_EQ(mid[9], mid[0]) << "intensities are the red components";
  EXPECT_FLOAT_EQ(mid[10], mid[3]);
  EXPECT_FLOAT_EQ(mid[11], mid[6]);

  // Bottom border: the row below reads y = height - radius.
  auto bottom = probe(*image, {{3, h - 1}}, 1);
  const float* below = &bottom[12 + 24];
  EXPECT_FLOAT_EQ(below[1], level(h - 1));  // left colour, green
  EXPECT_FLOAT_EQ(below[4], level(h - 1));
  EXPECT_FLOAT_EQ(below[7], level(h - 1));
  const float* above = &bottom[12];
  EXPECT_FLOAT_EQ(above[4], level(h - 2));

  // Right border: x past the width becomes width - radius.
  auto right = probe(*image, {{w - 1, 2}}, 2);
  EXPECT_FLOAT_EQ(right[12 + 12 + 6], level(w - 2));

  // Lumas of the middle row use the YCbCr weights.
  const float* m = &left[12 + 12];
  EXPECT_NEAR(left[48], 0.299f * m[0] + 0.587f * m[1] + 0.114f * m[2], 1e-6f);
  EXPECT_NEAR(left[49], 0.299f * m[3] + 0.587f * m[4] + 0.114f * m[5], 1e-6f);
  EXPECT_NEAR(left[50], 0.299f * m[6] + 0.587f * m[7] + 0.114f * m[8], 1e-6f);
}

}  // namespace
}  // namespace korvesta
