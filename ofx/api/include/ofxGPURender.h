/* Our own declarations of the OFX C API, written from the API facts (OFX 1.5.1 ABI). */
#ifndef KORVESTA_OFX_GPU_RENDER_H
#define KORVESTA_OFX_GPU_RENDER_H

#include "ofxImageEffect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Extends the image-effect API with GPU rendering through OpenGL, CUDA, Metal and OpenCL. Host and
   plug-in first state what they support through the Supported properties; for a given render the
   Enabled properties then say which path is in use, and the queue, stream or texture properties
   carry the objects to work with. The two suites add calls for loading clips as OpenGL textures
   and for compiling OpenCL programs. */
#define kOfxOpenGLRenderSuite "OfxImageEffectOpenGLRenderSuite"
#define kOfxOpenCLProgramSuite "OfxOpenCLProgramSuite"

/* GPU render actions */
#define kOfxActionOpenGLContextAttached "OfxActionOpenGLContextAttached"
/* The value keeps the leading k, unlike the Attached action. The string is what gets compared, so
   it has to stay exactly like this. */
#define kOfxActionOpenGLContextDetached "kOfxActionOpenGLContextDetached"

/* GPU render properties (the *RenderSupported OpenCL property means buffers, the plain *Supported one images) */
#define kOfxImageEffectPropOpenGLRenderSupported "OfxImageEffectPropOpenGLRenderSupported"
#define kOfxOpenGLPropPixelDepth "OfxOpenGLPropPixelDepth"
#define kOfxImageEffectPropOpenGLEnabled "OfxImageEffectPropOpenGLEnabled"
/* Only meaningful together with the texture target, since both are needed to bind the texture. */
#define kOfxImageEffectPropOpenGLTextureIndex "OfxImageEffectPropOpenGLTextureIndex"
#define kOfxImageEffectPropOpenGLTextureTarget "OfxImageEffectPropOpenGLTextureTarget"
#define kOfxImageEffectPropCPURenderSupported "OfxImageEffectPropCPURenderSupported"
#define kOfxImageEffectPropCudaRenderSupported "OfxImageEffectPropCudaRenderSupported"
#define kOfxImageEffectPropCudaEnabled "OfxImageEffectPropCudaEnabled"
#define kOfxImageEffectPropCudaStreamSupported "OfxImageEffectPropCudaStreamSupported"
#define kOfxImageEffectPropCudaStream "OfxImageEffectPropCudaStream"
#define kOfxImageEffectPropMetalRenderSupported "OfxImageEffectPropMetalRenderSupported"
#define kOfxImageEffectPropMetalEnabled "OfxImageEffectPropMetalEnabled"
#define kOfxImageEffectPropMetalCommandQueue "OfxImageEffectPropMetalCommandQueue"
#define kOfxImageEffectPropOpenCLRenderSupported "OfxImageEffectPropOpenCLRenderSupported"
#define kOfxImageEffectPropOpenCLSupported "OfxImageEffectPropOpenCLSupported"
#define kOfxImageEffectPropOpenCLEnabled "OfxImageEffectPropOpenCLEnabled"
#define kOfxImageEffectPropOpenCLCommandQueue "OfxImageEffectPropOpenCLCommandQueue"
#define kOfxImageEffectPropOpenCLImage "OfxImageEffectPropOpenCLImage"

typedef struct OfxImageEffectOpenGLRenderSuiteV1 {
  /* On success the texture belongs to the caller until it goes back through clipFreeTexture, so
     early returns in a render need that call too. */
  OfxStatus (*clipLoadTexture)(OfxImageClipHandle clip, OfxTime time, const char *format, const OfxRectD *region,
                               OfxPropertySetHandle *textureHandle);
  OfxStatus (*clipFreeTexture)(OfxPropertySetHandle textureHandle);
  OfxStatus (*flushResources)(void);
} OfxImageEffectOpenGLRenderSuiteV1;

/* pResult is really a cl_program *. */
typedef struct OfxOpenCLProgramSuiteV1 {
  /* The result is void * so that this header does not depend on the OpenCL headers. */
  OfxStatus (*compileProgram)(const char *pszProgramSource, int fOptional, void *pResult);
} OfxOpenCLProgramSuiteV1;
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* One function pointer makes 8 bytes, three make 24. */
static_assert(sizeof(OfxOpenCLProgramSuiteV1) == 8 && sizeof(OfxImageEffectOpenGLRenderSuiteV1) == 24,
              "GPU render suite layouts");
#endif

#endif /* KORVESTA_OFX_GPU_RENDER_H */
