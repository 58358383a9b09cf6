#ifndef KORVESTA_SHADERS_SHARED_POINTWISE_STAGE_H
#define KORVESTA_SHADERS_SHARED_POINTWISE_STAGE_H

/* The operations of "kernel_pointwise_chain", four bits each in its stage word (the first stage in
   the lowest bits); KRVS_POINTWISE_END ends the list. A copy changes nothing: it keeps the place of
   a pass that only copies, whose texture may round. Compiled both as C++ and as OpenCL C. */

#define KRVS_POINTWISE_MAX_STAGES 8
#define KRVS_POINTWISE_END 0
#define KRVS_POINTWISE_STREAM_A 1
#define KRVS_POINTWISE_STREAM_B 2
#define KRVS_POINTWISE_WHITE_BALANCE 3
#define KRVS_POINTWISE_OUTPUT_BLEND 4
#define KRVS_POINTWISE_COPY 5
#define KRVS_POINTWISE_VIGNETTE 6
#define KRVS_POINTWISE_FILM_SATURATION 7
#define KRVS_POINTWISE_FILM_COMPRESSION 8

#endif
