/* Our own declarations of the OFX C API, written from the API facts (OFX 1.5.1 ABI). */
#ifndef KORVESTA_OFX_TIMELINE_H
#define KORVESTA_OFX_TIMELINE_H

#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxTimeLineSuite "OfxTimeLineSuite"

typedef struct OfxTimeLineSuiteV1 {
  OfxStatus (*getTime)(void *instance, double *time);
  OfxStatus (*gotoTime)(void *instance, double time);
  OfxStatus (*getTimeBounds)(void *instance, double *firstTime, double *lastTime);
} OfxTimeLineSuiteV1;
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(OfxTimeLineSuiteV1) == 24 && offsetof(OfxTimeLineSuiteV1, getTimeBounds) == 16,
              "OfxTimeLineSuiteV1 layout");
#endif

#endif /* KORVESTA_OFX_TIMELINE_H */
