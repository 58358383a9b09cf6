// Kernel of CameraProfileKernel (CameraProfile.cpp): the camera's native colours through the
// profile's 3D LUT, read trilinearly at normalised coordinates; alpha passes through.
#ifndef KRVS_CAMERA_PROFILE_CL
#define KRVS_CAMERA_PROFILE_CL

#include "korvesta/gpu/kernels/common.cl"

__kernel void kernel_korvesta_camera_profile(__read_only image2d_t source,
                                             __write_only image2d_t destination,
                                             __read_only image3d_t camera_lut)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;

    const float4 input = sampled_color(source, texel.size, texel.gid);
    const float3 result = read_image(camera_lut, input.xyz).xyz;
    write_image(destination, (float4)(result, input.w), texel.gid);
}

#endif
