/* Our own declarations of the OFX C API, written from the API facts (OFX 1.5.1 ABI). */
#ifndef KORVESTA_OFX_MEMORY_H
#define KORVESTA_OFX_MEMORY_H

#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxMemorySuite "OfxMemorySuite"

typedef struct OfxMemorySuiteV1 {
  OfxStatus (*memoryAlloc)(void *handle, size_t nBytes, void **allocatedData);
  OfxStatus (*memoryFree)(void *allocatedData);
} OfxMemorySuiteV1;
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(OfxMemorySuiteV1) == 16 && offsetof(OfxMemorySuiteV1, memoryFree) == 8, "OfxMemorySuiteV1 layout");
#endif

#endif /* KORVESTA_OFX_MEMORY_H */
