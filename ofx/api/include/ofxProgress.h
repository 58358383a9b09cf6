/* Our own declarations of the OFX C API, written from the API facts (OFX 1.5.1 ABI). */
#ifndef KORVESTA_OFX_PROGRESS_H
#define KORVESTA_OFX_PROGRESS_H

#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Both struct versions share this one suite name, so the version number passed with it to the
   host's fetchSuite decides which table comes back. */
#define kOfxProgressSuite "OfxProgressSuite"

typedef struct OfxProgressSuiteV1 {
  OfxStatus (*progressStart)(void *effectInstance, const char *label);
  OfxStatus (*progressUpdate)(void *effectInstance, double progress);
  OfxStatus (*progressEnd)(void *effectInstance);
} OfxProgressSuiteV1;

typedef struct OfxProgressSuiteV2 {
  /* Only this signature differs from V1. Both tables have the same size, so calling through the
     wrong version's struct compiles but passes mismatched arguments. */
  OfxStatus (*progressStart)(void *effectInstance, const char *message, const char *messageid);
  OfxStatus (*progressUpdate)(void *effectInstance, double progress);
  OfxStatus (*progressEnd)(void *effectInstance);
} OfxProgressSuiteV2;
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Three 8-byte pointers give 24 bytes, with progressEnd at 2 * 8 = 16, so a build with 32-bit
   pointers stops here. */
static_assert(sizeof(OfxProgressSuiteV1) == 24 && sizeof(OfxProgressSuiteV2) == 24 &&
                  offsetof(OfxProgressSuiteV2, progressEnd) == 16,
              "progress suite layouts");
#endif

#endif /* KORVESTA_OFX_PROGRESS_H */
