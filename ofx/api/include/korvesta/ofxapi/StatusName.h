#pragma once
// The names of the OFX status codes, for messages of the support layer and of the test host.

#include "ofxCore.h"
#include "ofxImageEffect.h"

namespace korvesta::ofxapi {

// "kOfxStatErrMemory" for kOfxStatErrMemory; nullptr for a code without a name (each caller words
// that case its own way).
inline const char* knownStatusName(OfxStatus status) {
  static constexpr struct {
    OfxStatus status;
    const char* name;
  } kStatusNames[] = {
      {kOfxStatOK, "kOfxStatOK"},
      {kOfxStatFailed, "kOfxStatFailed"},
      {kOfxStatErrFatal, "kOfxStatErrFatal"},
      {kOfxStatErrUnknown, "kOfxStatErrUnknown"},
      {kOfxStatErrMissingHostFeature, "kOfxStatErrMissingHostFeature"},
      {kOfxStatErrUnsupported, "kOfxStatErrUnsupported"},
      {kOfxStatErrExists, "kOfxStatErrExists"},
      {kOfxStatErrFormat, "kOfxStatErrFormat"},
      {kOfxStatErrMemory, "kOfxStatErrMemory"},
      {kOfxStatErrBadHandle, "kOfxStatErrBadHandle"},
      {kOfxStatErrBadIndex, "kOfxStatErrBadIndex"},
      {kOfxStatErrValue, "kOfxStatErrValue"},
      {kOfxStatReplyYes, "kOfxStatReplyYes"},
      {kOfxStatReplyNo, "kOfxStatReplyNo"},
      {kOfxStatReplyDefault, "kOfxStatReplyDefault"},
      {kOfxStatUnlicensed, "kOfxStatUnlicensed"},
      {kOfxStatErrImageFormat, "kOfxStatErrImageFormat"},
      {kOfxStatGPUOutOfMemory, "kOfxStatGPUOutOfMemory"},
      {kOfxStatGPURenderFailed, "kOfxStatGPURenderFailed"},
  };
  for (const auto& entry : kStatusNames) {
    if (entry.status == status) {
      return entry.name;
    }
  }
  return nullptr;
}

}  // namespace korvesta::ofxapi
