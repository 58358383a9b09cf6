// A named kernel source published by the test executable itself, as another module of the process
// would publish one: the bytes under the path with "." and "/" turned into "_", and the length under
// the same name followed by "_len".
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) extern const char tests_kernels_add_one_cl[];
__attribute__((visibility("default"))) extern const std::uint32_t tests_kernels_add_one_cl_len;

const char tests_kernels_add_one_cl[] =
    "__kernel void kernel_add_one(__global float* values, uint count) {\n"
    "  /* Launch grids are rounded up to whole 2D work groups: only row 0 of the grid is real. */\n"
    "  const size_t i = get_global_id(0);\n"
    "  if (i < count && get_global_id(1) == 0) values[i] += 1.0f;\n"
    "}\n"
    "/* Compiled for 8 x 2 work groups: each item of the width x height extent records the shape of its\n"
    "   group as 100 x columns + rows. */\n"
    "__kernel __attribute__((reqd_work_group_size(8, 2, 1)))\n"
    "void kernel_group_shape(__global uint* shape, uint width, uint height) {\n"
    "  const size_t x = get_global_id(0), y = get_global_id(1);\n"
    "  if (x < width && y < height) shape[y * width + x] = (uint)(get_local_size(0) * 100 + get_local_size(1));\n"
    "}\n";
const std::uint32_t tests_kernels_add_one_cl_len = sizeof(tests_kernels_add_one_cl) - 1;

// Only the text, without its length symbol.
__attribute__((visibility("default"))) extern const char tests_kernels_no_length_cl[];
const char tests_kernels_no_length_cl[] = "__kernel void k(void) {}\n";
}
