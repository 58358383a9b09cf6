// The API declarations against the facts that are easy to get wrong: string values that are not the macro name
// without its "k", values that keep the "k", and suite member positions.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"

namespace {

// Host and plug-in find properties, suites and actions by comparing the characters of these
// strings. A wrong value still compiles and shows up only at run time as an unknown name, so each
// macro is set against its literal text.
TEST(OfxApi, trap_string_values_match_the_standard) {
  const struct {
    const char* macro;
    const char* expected;
  } cases[] = {
      {kOfxImageEffectPropSupportsMultipleClipDepths, "OfxImageEffectPropMultipleClipDepths"},
      {kOfxImageEffectPropProjectPixelAspectRatio, "OfxImageEffectPropPixelAspectRatio"},
      {kOfxParamPropCustomInterpCallbackV1, "OfxParamPropCustomCallbackV1"},
      {kOfxInteractPropViewportSize, "OfxInteractPropViewport"},
      {kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied"},
      {kOfxImageUnPreMultiplied, "OfxImageAlphaUnPremultiplied"},
      {kOfxImageFieldNone, "OfxFieldNone"},
      {kOfxImageFieldDoubled, "OfxFieldDoubled"},
      {kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI"},
      {kOfxOpenGLRenderSuite, "OfxImageEffectOpenGLRenderSuite"},
      {kOfxParamPropUseHostOverlayHandle, "kOfxParamPropUseHostOverlayHandle"},
      {kOfxPropKeySym, "kOfxPropKeySym"},
      {kOfxPropKeyString, "kOfxPropKeyString"},
      {kOfxActionOpenGLContextDetached, "kOfxActionOpenGLContextDetached"},
      {kOfxHostNativeOriginBottomLeft, "kOfxImageEffectHostPropNativeOriginBottomLeft"},
      {kOfxParamPropPersistant, "OfxParamPropPersistant"},
      {kOfxParamPropInteractPreferedSize, "OfxParamPropInteractPreferedSize"},
      {kOfxImageEffectPropOpenCLRenderSupported, "OfxImageEffectPropOpenCLRenderSupported"},
      {kOfxImageEffectPropOpenCLSupported, "OfxImageEffectPropOpenCLSupported"},
      {kOfxParamTypeStrChoice, "OfxParamTypeStrChoice"},
      {kOfxParamHostPropSupportsStrChoice, "OfxParamHostPropSupportsStrChoice"},
      {kOfxActionDescribeInteract, "OfxActionDescribe"},
      {kOfxMessageSuite, "OfxMessageSuite"},
  };
  for (const auto& entry : cases) {
    // A failed EXPECT lets the loop go on, so one run lists all the mismatches; the message prints
    // both strings, which is enough to find the entry.
    EXPECT_STREQ(entry.macro, entry.expected);
  }
}

// Status codes cross the border between separately built binaries as plain integers, so the
// numbers themselves are the contract and not the macro names.
TEST(OfxApi, status_codes_have_their_numbers) {
  EXPECT_EQ(kOfxStatOK, 0);
  EXPECT_EQ(kOfxStatErrValue, 11);
  EXPECT_EQ(kOfxStatReplyDefault, 14);
  EXPECT_EQ(kOfxStatUnlicensed, 15);
  EXPECT_EQ(kOfxStatErrImageFormat, 1000);
  EXPECT_EQ(kOfxStatGLOutOfMemory, 1001);
  EXPECT_EQ(kOfxStatGPURenderFailed, 1002);
}

// A suite is a table of function pointers that the other side calls by position. A member added,
// dropped or moved shifts those after it, and calls would then land in the wrong function without
// any compiler error.
TEST(OfxApi, suite_members_sit_at_their_abi_positions) {
  constexpr size_t kSlot = sizeof(void*);
  // The multiplier is the number of members in front: nine pointers precede propGetString, which
  // puts it at byte 72 where a pointer has 8 bytes.
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetString), 9 * kSlot);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, clipReleaseImage), 6 * kSlot);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, imageMemoryAlloc), 9 * kSlot);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramSetValueAtTime), 9 * kSlot);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramEditBegin), 16 * kSlot);
  EXPECT_EQ(offsetof(OfxMultiThreadSuiteV1, mutexTryLock), 8 * kSlot);
  EXPECT_EQ(offsetof(OfxMessageSuiteV2, setPersistentMessage), 1 * kSlot);
  // These byte counts hold for 64-bit pointers: the API name at 0, its version at 8 with 4 bytes
  // of padding, the identifier at 16, two version numbers at 24 and 28, setHost at 32 and
  // mainEntry at 40, which ends at 48.
  EXPECT_EQ(sizeof(OfxPlugin), 48u);
  EXPECT_EQ(offsetof(OfxPlugin, mainEntry), 40u);
}

}  // namespace
