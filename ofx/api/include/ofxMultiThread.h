/* Our own declarations of the OFX C API, written from the API facts (OFX 1.5.1 ABI). */
#ifndef KORVESTA_OFX_MULTITHREAD_H
#define KORVESTA_OFX_MULTITHREAD_H

#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxMultiThreadSuite "OfxMultiThreadSuite"

typedef struct OfxMutex *OfxMutexHandle;
/* A function type, passed by value to multiThread (decays to a pointer). */
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax, void *customArg);

typedef struct OfxMultiThreadSuiteV1 {
  OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void *customArg);
  OfxStatus (*multiThreadNumCPUs)(unsigned int *nCPUs);
  OfxStatus (*multiThreadIndex)(unsigned int *threadIndex);
  int (*multiThreadIsSpawnedThread)(void);
  OfxStatus (*mutexCreate)(OfxMutexHandle *mutex, int lockCount);
  OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
  OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(OfxMultiThreadSuiteV1) == 72 && offsetof(OfxMultiThreadSuiteV1, multiThreadIsSpawnedThread) == 3 * 8 &&
                  offsetof(OfxMultiThreadSuiteV1, mutexUnLock) == 7 * 8,
              "OfxMultiThreadSuiteV1 layout");
#endif

#endif /* KORVESTA_OFX_MULTITHREAD_H */
