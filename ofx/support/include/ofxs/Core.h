#pragma once
// Core of the support layer: enumerations, the suite exception, the property-set wrapper, the host description
// and access to the host's suites.

#include <exception>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProgress.h"
#include "ofxProperty.h"
#include "ofxTimeLine.h"

namespace OFX {

enum ContextEnum {
  eContextNone,
  eContextGenerator,
  eContextFilter,
  eContextTransition,
  eContextPaint,
  eContextGeneral,
  eContextRetimer,
};

// The numeric values are part of log lines ("depth = %i, component = %i").
enum BitDepthEnum { eBitDepthNone = 0, eBitDepthUByte = 1, eBitDepthUShort = 2, eBitDepthHalf = 3, eBitDepthFloat = 4 };
enum PixelComponentEnum {
  ePixelComponentNone = 0,
  ePixelComponentRGBA = 1,
  ePixelComponentRGB = 2,
  ePixelComponentAlpha = 3,
};
enum PreMultiplicationEnum { eImageOpaque, eImagePreMultiplied, eImageUnPreMultiplied };
enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper, eFieldSingle, eFieldDoubled };
enum RenderThreadSafetyEnum { eRenderUnsafe, eRenderInstanceSafe, eRenderFullySafe };
enum InstanceChangeReason { eChangeUserEdit = 0, eChangePluginEdit = 1, eChangeTime = 2 };

namespace Message {
enum MessageTypeEnum { eMessageFatal, eMessageError, eMessageWarning, eMessageMessage, eMessageLog, eMessageQuestion };
enum MessageReplyEnum { eMessageReplyOK, eMessageReplyYes, eMessageReplyNo, eMessageReplyFailed };
// A message for the plug-in as a whole (no instance handle, as the message suite allows); returns
// kOfxStatFailed when the host has no message suite.
OfxStatus post(MessageTypeEnum type, const std::string& id, const std::string& msg);
}  // namespace Message

// Names of the status codes, e.g. "kOfxStatErrMemory"; "kOfxStatUnknownCode" for anything else.
const char* mapStatusToString(OfxStatus status);

const char* mapContextEnumToString(ContextEnum context);
ContextEnum mapContextStringToEnum(const std::string& context);
const char* mapBitDepthEnumToString(BitDepthEnum depth);
BitDepthEnum mapBitDepthStringToEnum(const std::string& depth);
const char* mapPixelComponentEnumToString(PixelComponentEnum components);
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& components);
const char* mapMessageTypeEnumToString(Message::MessageTypeEnum type);
const char* mapFieldEnumToString(FieldEnum field);
FieldEnum mapFieldStringToEnum(const std::string& field);
InstanceChangeReason mapChangeReasonStringToEnum(const std::string& reason);

namespace Exception {

// A failed suite call; what() is the status name ("kOfxStatErrMemory").
class Suite : public std::exception {
 public:
  explicit Suite(OfxStatus status) : _status(status) {}
  const char* what() const noexcept override { return mapStatusToString(_status); }
  OfxStatus status() const { return _status; }

 private:
  OfxStatus _status;
};

// The host lacks a suite or feature the plug-in cannot do without (reported as kOfxStatErrMissingHostFeature).
class HostInadequate : public std::exception {
 public:
  explicit HostInadequate(std::string what) : _what(std::move(what)) {}
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  std::string _what;
};

}  // namespace Exception

// Throws Exception::Suite unless status is kOfxStatOK.
void throwSuiteStatusException(OfxStatus status);

// Wrapper of one host property set. Setting a property the host does not know (kOfxStatErrUnknown) is logged and
// ignored: hosts refuse names they do not support, which only means "not supported". Every other failure throws.
class PropertySet {
 public:
  PropertySet() = default;
  explicit PropertySet(OfxPropertySetHandle handle) : _handle(handle) {}
  OfxPropertySetHandle getHandle() const { return _handle; }
  void setHandle(OfxPropertySetHandle handle) { _handle = handle; }
  bool isValid() const { return _handle != nullptr; }

  void propSetPointer(const char* name, void* value, int index = 0) const;
  void propSetString(const char* name, const std::string& value, int index = 0) const;
  void propSetDouble(const char* name, double value, int index = 0) const;
  void propSetInt(const char* name, int value, int index = 0) const;
  void propSetStringN(const char* name, const std::vector<std::string>& values) const;
  void propSetDoubleN(const char* name, const double* values, int count) const;
  void propSetIntN(const char* name, const int* values, int count) const;

  // Getters throw Exception::Suite on failure unless throwOnFailure is false (then they return 0 / "" / null).
  void* propGetPointer(const char* name, int index = 0, bool throwOnFailure = true) const;
  std::string propGetString(const char* name, int index = 0, bool throwOnFailure = true) const;
  double propGetDouble(const char* name, int index = 0, bool throwOnFailure = true) const;
  int propGetInt(const char* name, int index = 0, bool throwOnFailure = true) const;
  void propGetDoubleN(const char* name, double* values, int count, bool throwOnFailure = true) const;
  void propGetIntN(const char* name, int* values, int count, bool throwOnFailure = true) const;
  std::vector<std::string> propGetStringN(const char* name, bool throwOnFailure = true) const;
  // Dimension, or -1 when the property does not exist (never throws).
  int propGetDimension(const char* name) const;
  bool propExists(const char* name) const { return propGetDimension(name) >= 0; }
  void propReset(const char* name) const;

 private:
  void check(OfxStatus status, const char* name, bool isSet) const;
  OfxPropertySetHandle _handle = nullptr;
};

// What the host said about itself; read once per load.
struct ImageEffectHostDescription {
  std::string hostName;
  std::string hostLabel;
  int APIVersionMajor = 1;
  int APIVersionMinor = 0;
  bool hostIsBackground = false;
  bool supportsOverlays = false;
  bool supportsMultiResolution = false;
  bool supportsTiles = false;
  bool temporalClipAccess = false;
  bool supportsMultipleClipDepths = false;
  bool supportsMultipleClipPARs = false;
  bool supportsSetableFrameRate = false;
  bool supportsSetableFielding = false;
  bool supportsStringAnimation = false;
  bool supportsCustomInteract = false;
  bool supportsChoiceAnimation = false;
  bool supportsBooleanAnimation = false;
  bool supportsCustomAnimation = false;
  bool supportsStrChoice = false;
  bool supportsStrChoiceAnimation = false;
  bool supportsOpenCLRender = false;  // OpenCL buffers
  bool supportsOpenCLImages = false;  // OpenCL images
  int maxParameters = -1;
  int maxPages = 0;
  std::vector<ContextEnum> supportedContexts;
  std::vector<PixelComponentEnum> supportedComponents;

  bool supportsContext(ContextEnum context) const;
};

// Null until the host has been set.
const ImageEffectHostDescription* getImageEffectHostDescription();

namespace Private {

// The host the plug-in was given (OfxPlugin::setHost or OfxSetHost); null before.
extern OfxHost* gHost;
extern const OfxPropertySuiteV1* gPropSuite;
extern const OfxImageEffectSuiteV1* gEffectSuite;
extern const OfxParameterSuiteV1* gParamSuite;
extern const OfxMemorySuiteV1* gMemorySuite;
extern const OfxMultiThreadSuiteV1* gThreadSuite;
extern const OfxMessageSuiteV1* gMessageSuiteV1;
extern const OfxMessageSuiteV2* gMessageSuiteV2;
extern const OfxProgressSuiteV1* gProgressSuiteV1;
extern const OfxProgressSuiteV2* gProgressSuiteV2;
extern const OfxTimeLineSuiteV1* gTimeLineSuite;

void setHost(OfxHost* host);
// Fetches the suites and reads the host description; throws Exception::HostInadequate when the property,
// image-effect or parameter suite is missing. Safe to call more than once.
void fetchSuites();
// Called before an action that needs the suites (a host may skip or repeat Load).
void ensureSuites();
void releaseSuites();

}  // namespace Private
}  // namespace OFX
