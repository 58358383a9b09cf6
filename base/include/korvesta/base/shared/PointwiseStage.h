#ifndef KORVESTA_SHADERS_SHARED_POINTWISE_STAGE_H
#define KORVESTA_SHADERS_SHARED_POINTWISE_STAGE_H

/* The stages of "kernel_pointwise_chain" in the one order it runs them, which is the film filter's
   order of these passes: bit n of its stage word switches stage n on. Bit 0 of its rounding word
   rounds the colour read, bit n + 1 the colour after stage n. Compiled both as C++ and as OpenCL C. */

#define KRVS_POINTWISE_STREAM_A 0
#define KRVS_POINTWISE_WHITE_BALANCE 1
#define KRVS_POINTWISE_FILM_COMPRESSION 2
#define KRVS_POINTWISE_VIGNETTE 3
#define KRVS_POINTWISE_FILM_SATURATION 4
#define KRVS_POINTWISE_STREAM_B 5
#define KRVS_POINTWISE_OUTPUT_BLEND 6
#define KRVS_POINTWISE_STAGES 7

#endif
