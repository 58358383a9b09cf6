// Two-stage image histogram of the library (no host class dispatches it): every work
// group counts its pixels in local memory and stores a partial histogram, then
// kernel_sum_partial_histogram_image adds the partial histograms bin by bin.
// Work items outside the image still reach every barrier of their group.
#ifndef KORVESTA_GPU_KERNELS_HISTOGRAM_IMAGE_KERNEL
#define KORVESTA_GPU_KERNELS_HISTOGRAM_IMAGE_KERNEL

#include "korvesta/gpu/kernels/histogram_common.cl"

__kernel void kernel_histogram_image(__read_only image2d_t image, int luma_type, __global uint* partial_histograms, int num_groups) {
  (void)num_groups;
  __local uint counts[KORVESTA_HISTOGRAM_SIZE];

  int tid = (int)(get_local_id(1) * get_local_size(0) + get_local_id(0));
  int group_size = (int)(get_local_size(0) * get_local_size(1));
  for (int i = tid; i < KORVESTA_HISTOGRAM_SIZE; i += group_size) counts[i] = 0u;
  barrier(CLK_LOCAL_MEM_FENCE);

  int2 gid = (int2)(get_global_id(0), get_global_id(1));
  if (gid.x < get_image_width(image) && gid.y < get_image_height(image)) {
    float4 c = read_image(image, gid);
    float luma = dot(c.xyz, histogram_luma_weights(luma_type));
    atomic_inc(&counts[histogram_bin(c.x)]);
    atomic_inc(&counts[KORVESTA_HISTOGRAM_BINS + histogram_bin(c.y)]);
    atomic_inc(&counts[2 * KORVESTA_HISTOGRAM_BINS + histogram_bin(c.z)]);
    atomic_inc(&counts[3 * KORVESTA_HISTOGRAM_BINS + histogram_bin(luma)]);
  }
  barrier(CLK_LOCAL_MEM_FENCE);

  size_t group = get_group_id(1) * get_num_groups(0) + get_group_id(0);
  __global uint* out = partial_histograms + group * KORVESTA_HISTOGRAM_SIZE;
  for (int i = tid; i < KORVESTA_HISTOGRAM_SIZE; i += group_size) out[i] = counts[i];
}

static inline void histogram_sum_bin(__global const uint* partial_histograms, int num_groups, __global uint* histogram, int bin) {
  if (bin < 0 || bin >= KORVESTA_HISTOGRAM_SIZE) return;
  uint total = 0u;
  for (int g = 0; g < num_groups; ++g) total += partial_histograms[g * KORVESTA_HISTOGRAM_SIZE + bin];
  histogram[bin] = total;
}

// Item g of group b handles bin g + b, and the first item of every group but the
// first also bin g + b - 1; a launch over 1028 items therefore covers every bin.
// Only the first row of a two-dimensional launch takes part.
__kernel void kernel_sum_partial_histogram_image(__global const uint* partial_histograms, int num_groups, __global uint* histogram) {
  if (get_global_id(1) != 0 || get_global_id(2) != 0) return;
  int g = (int)get_global_id(0);
  int b = (int)get_group_id(0);
  int bin = g + b;
  histogram_sum_bin(partial_histograms, num_groups, histogram, bin);
  if (b > 0 && get_local_id(0) == 0) histogram_sum_bin(partial_histograms, num_groups, histogram, bin - 1);
}

#endif
