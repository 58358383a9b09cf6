/*
 * Connects the C++ layer to the host's C interface: it translates between enums and OFX strings,
 * wraps property access and holds the process-wide suite pointers. setHost stores the host;
 * fetchSuites then asks it for each suite and reads its properties into one host description.
 * Property access goes through the fetched property suite, so a getter or setter used before a
 * successful fetch throws. Failed suite calls become Exception::Suite, except where a caller asked
 * a getter not to throw or the host does not know a property being set.
 */
#include "ofxs/Core.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "korvesta/ofxapi/StatusName.h"
#include "ofxs/Log.h"

namespace OFX {
namespace {

// N is deduced from the array, so a new row needs no other change. The comparison is by content,
// as `text` is a std::string; text outside the table gives `fallback`.
template <typename Enum, size_t N>
Enum lookupEnum(const std::pair<Enum, const char*> (&table)[N], const std::string& text, Enum fallback) {
  for (const auto& [value, name] : table) {
    if (text == name) {
      return value;
    }
  }
  return fallback;
}

// Returns the table's own pointer or the caller's fallback, so the result is not to be freed.
template <typename Enum, size_t N>
const char* lookupName(const std::pair<Enum, const char*> (&table)[N], Enum value, const char* fallback) {
  for (const auto& [entry, name] : table) {
    if (entry == value) {
      return name;
    }
  }
  return fallback;
}

// Read in both directions. eContextNone has no row: it maps to an empty string, and an unknown
// string maps back to it, which describeInContext uses to refuse a context.
const std::pair<ContextEnum, const char*> kContexts[] = {
    {eContextGenerator, kOfxImageEffectContextGenerator}, {eContextFilter, kOfxImageEffectContextFilter},
    {eContextTransition, kOfxImageEffectContextTransition}, {eContextPaint, kOfxImageEffectContextPaint},
    {eContextGeneral, kOfxImageEffectContextGeneral},       {eContextRetimer, kOfxImageEffectContextRetimer},
};
// The none value has a row of its own, so it survives a round trip. Unknown text also ends as
// eBitDepthNone, so the two cannot be told apart afterwards.
const std::pair<BitDepthEnum, const char*> kDepths[] = {
    {eBitDepthNone, kOfxBitDepthNone}, {eBitDepthUByte, kOfxBitDepthByte},   {eBitDepthUShort, kOfxBitDepthShort},
    {eBitDepthHalf, kOfxBitDepthHalf}, {eBitDepthFloat, kOfxBitDepthFloat},
};
const std::pair<PixelComponentEnum, const char*> kComponents[] = {
    {ePixelComponentNone, kOfxImageComponentNone},
    {ePixelComponentRGBA, kOfxImageComponentRGBA},
    {ePixelComponentRGB, kOfxImageComponentRGB},
    {ePixelComponentAlpha, kOfxImageComponentAlpha},
};
const std::pair<Message::MessageTypeEnum, const char*> kMessageTypes[] = {
    {Message::eMessageFatal, kOfxMessageFatal},     {Message::eMessageError, kOfxMessageError},
    {Message::eMessageWarning, kOfxMessageWarning}, {Message::eMessageMessage, kOfxMessageMessage},
    {Message::eMessageLog, kOfxMessageLog},         {Message::eMessageQuestion, kOfxMessageQuestion},
};
const std::pair<FieldEnum, const char*> kFields[] = {
    {eFieldNone, kOfxImageFieldNone},     {eFieldBoth, kOfxImageFieldBoth},     {eFieldLower, kOfxImageFieldLower},
    {eFieldUpper, kOfxImageFieldUpper},   {eFieldSingle, kOfxImageFieldSingle}, {eFieldDoubled, kOfxImageFieldDoubled},
};
// Used only from string to enum; there is no mapping back.
const std::pair<InstanceChangeReason, const char*> kReasons[] = {
    {eChangeUserEdit, kOfxChangeUserEdited},
    {eChangePluginEdit, kOfxChangePluginEdited},
    {eChangeTime, kOfxChangeTime},
};

// Gate for the property calls below: without a fetched suite they throw instead of going through a
// null pointer. propGetDimension does its own test, because it must not throw.
const OfxPropertySuiteV1* props() {
  if (Private::gPropSuite == nullptr) {
    throw Exception::Suite(kOfxStatErrMissingHostFeature);
  }
  return Private::gPropSuite;
}

}  // namespace

const char* mapStatusToString(OfxStatus status) {
  // A code without a known name still gives a non-null text, so the result can go straight into a
  // %s of a log line.
  const char* name = korvesta::ofxapi::knownStatusName(status);
  return name ? name : "kOfxStatUnknownCode";
}

const char* mapContextEnumToString(ContextEnum context) { return lookupName(kContexts, context, ""); }
ContextEnum mapContextStringToEnum(const std::string& context) { return lookupEnum(kContexts, context, eContextNone); }
const char* mapBitDepthEnumToString(BitDepthEnum depth) { return lookupName(kDepths, depth, kOfxBitDepthNone); }
BitDepthEnum mapBitDepthStringToEnum(const std::string& depth) { return lookupEnum(kDepths, depth, eBitDepthNone); }
const char* mapPixelComponentEnumToString(PixelComponentEnum components) {
  return lookupName(kComponents, components, kOfxImageComponentNone);
}
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& components) {
  return lookupEnum(kComponents, components, ePixelComponentNone);
}
// A type outside the table is presented as an ordinary message rather than as an error or a
// question.
const char* mapMessageTypeEnumToString(Message::MessageTypeEnum type) {
  return lookupName(kMessageTypes, type, kOfxMessageMessage);
}
const char* mapFieldEnumToString(FieldEnum field) { return lookupName(kFields, field, kOfxImageFieldNone); }
FieldEnum mapFieldStringToEnum(const std::string& field) { return lookupEnum(kFields, field, eFieldNone); }
// Missing or unknown reasons count as edits by the plug-in, not by the user.
InstanceChangeReason mapChangeReasonStringToEnum(const std::string& reason) {
  return lookupEnum(kReasons, reason, eChangePluginEdit);
}

// For suite calls whose failure the caller cannot handle; the status travels inside the exception
// up to mainEntryStr, which returns it to the host.
void throwSuiteStatusException(OfxStatus status) {
  if (status != kOfxStatOK) {
    throw Exception::Suite(status);
  }
}

// ---- PropertySet ----

void PropertySet::check(OfxStatus status, const char* name, bool isSet) const {
  // Turns a status into nothing, a warning or an exception. Setting a property the host does not
  // know is tolerated, since hosts differ in the optional ones they support; reading such a
  // property, or failing in another way, logs an error and throws.
  if (status == kOfxStatOK) {
    return;
  }
  if (isSet && status == kOfxStatErrUnknown) {
    Log::warning(true, "property '%s' is unknown to the host; ignored", name);
    return;
  }
  Log::error(true, "property '%s': %s %s", name, isSet ? "set" : "get", mapStatusToString(status));
  throw Exception::Suite(status);
}

void PropertySet::propSetPointer(const char* name, void* value, int index) const {
  check(props()->propSetPointer(_handle, name, index, value), name, true);
}
void PropertySet::propSetString(const char* name, const std::string& value, int index) const {
  check(props()->propSetString(_handle, name, index, value.c_str()), name, true);
}
void PropertySet::propSetDouble(const char* name, double value, int index) const {
  check(props()->propSetDouble(_handle, name, index, value), name, true);
}
void PropertySet::propSetInt(const char* name, int value, int index) const {
  check(props()->propSetInt(_handle, name, index, value), name, true);
}
void PropertySet::propSetStringN(const char* name, const std::vector<std::string>& values) const {
  // The suite wants an array of C strings. These pointers borrow from `values`, so they hold for
  // this call only, and the host has to copy what it keeps.
  std::vector<const char*> pointers;
  pointers.reserve(values.size());
  for (const auto& value : values) {
    pointers.push_back(value.c_str());
  }
  check(props()->propSetStringN(_handle, name, static_cast<int>(pointers.size()), pointers.data()), name, true);
}
// `values` must point to at least `count` doubles; callers pass the first member of a struct such
// as OfxRectD, with 4 for its four edges.
void PropertySet::propSetDoubleN(const char* name, const double* values, int count) const {
  check(props()->propSetDoubleN(_handle, name, count, values), name, true);
}
void PropertySet::propSetIntN(const char* name, const int* values, int count) const {
  check(props()->propSetIntN(_handle, name, count, values), name, true);
}

void* PropertySet::propGetPointer(const char* name, int index, bool throwOnFailure) const {
  void* value = nullptr;
  const OfxStatus status = props()->propGetPointer(_handle, name, index, &value);
  // With throwOnFailure false the host's status is lost: a null result may mean a missing property
  // or a stored null.
  if (status != kOfxStatOK) {
    if (throwOnFailure) {
      check(status, name, false);
    }
    return nullptr;
  }
  return value;
}
std::string PropertySet::propGetString(const char* name, int index, bool throwOnFailure) const {
  char* value = nullptr;
  const OfxStatus status = props()->propGetString(_handle, name, index, &value);
  if (status != kOfxStatOK || value == nullptr) {
    if (throwOnFailure) {
      // A host can answer OK and still deliver no string. check would let OK pass without
      // throwing, so that case is reported as kOfxStatErrValue.
      check(status == kOfxStatOK ? kOfxStatErrValue : status, name, false);
    }
    return {};
  }
  return value;  // host-owned: copied at once
}
double PropertySet::propGetDouble(const char* name, int index, bool throwOnFailure) const {
  double value = 0.0;
  const OfxStatus status = props()->propGetDouble(_handle, name, index, &value);
  if (status != kOfxStatOK) {
    if (throwOnFailure) {
      check(status, name, false);
    }
    // The same 0.0 as a genuine zero. Callers that need another default test propExists first, as
    // the frame step does.
    return 0.0;
  }
  return value;
}
int PropertySet::propGetInt(const char* name, int index, bool throwOnFailure) const {
  int value = 0;
  const OfxStatus status = props()->propGetInt(_handle, name, index, &value);
  if (status != kOfxStatOK) {
    if (throwOnFailure) {
      check(status, name, false);
    }
    return 0;
  }
  return value;
}
void PropertySet::propGetDoubleN(const char* name, double* values, int count, bool throwOnFailure) const {
  const OfxStatus status = props()->propGetDoubleN(_handle, name, count, values);
  if (status != kOfxStatOK) {
    // Overwrites whatever a failing call may have left half written, and does so before a possible
    // throw. It also wipes defaults the caller had put there, so those must be guarded by a
    // dimension test beforehand.
    std::fill(values, values + count, 0.0);
    if (throwOnFailure) {
      check(status, name, false);
    }
  }
}
void PropertySet::propGetIntN(const char* name, int* values, int count, bool throwOnFailure) const {
  const OfxStatus status = props()->propGetIntN(_handle, name, count, values);
  if (status != kOfxStatOK) {
    // As with doubles, all `count` entries become 0, so a rectangle read this way is either
    // complete or empty.
    std::fill(values, values + count, 0);
    if (throwOnFailure) {
      check(status, name, false);
    }
  }
}
std::vector<std::string> PropertySet::propGetStringN(const char* name, bool throwOnFailure) const {
  std::vector<std::string> values;
  // A dimension of -1 means the property could not be read, while 0 is a valid empty list and does
  // not throw.
  const int count = propGetDimension(name);
  if (count < 0) {
    if (throwOnFailure) {
      // propGetDimension hides the real status, so kOfxStatErrUnknown stands for whatever went
      // wrong.
      check(kOfxStatErrUnknown, name, false);
    }
    return values;
  }
  for (int index = 0; index < count; ++index) {
    // Without throwing, an unreadable entry becomes an empty string, so positions still match the
    // host's indices.
    values.push_back(propGetString(name, index, throwOnFailure));
  }
  return values;
}
int PropertySet::propGetDimension(const char* name) const {
  int count = 0;
  // Also gives -1 when no suite has been fetched, so this can be used as a probe without a try
  // block.
  if (Private::gPropSuite == nullptr || Private::gPropSuite->propGetDimension(_handle, name, &count) != kOfxStatOK) {
    return -1;
  }
  return count;
}
// Counts as a set: resetting a property unknown to the host only logs a warning.
void PropertySet::propReset(const char* name) const { check(props()->propReset(_handle, name), name, true); }

// ---- host description and suites ----

bool ImageEffectHostDescription::supportsContext(ContextEnum context) const {
  return std::find(supportedContexts.begin(), supportedContexts.end(), context) != supportedContexts.end();
}

namespace Private {

// Borrowed from the host and not freed here. The suite pointers below stay null until fetchSuites
// runs, and those it does not insist on can still be null afterwards.
OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gPropSuite = nullptr;
const OfxImageEffectSuiteV1* gEffectSuite = nullptr;
const OfxParameterSuiteV1* gParamSuite = nullptr;
const OfxMemorySuiteV1* gMemorySuite = nullptr;
const OfxMultiThreadSuiteV1* gThreadSuite = nullptr;
const OfxMessageSuiteV1* gMessageSuiteV1 = nullptr;
const OfxMessageSuiteV2* gMessageSuiteV2 = nullptr;
const OfxProgressSuiteV1* gProgressSuiteV1 = nullptr;
const OfxProgressSuiteV2* gProgressSuiteV2 = nullptr;
const OfxTimeLineSuiteV1* gTimeLineSuite = nullptr;

namespace {
// Owns the description that getImageEffectHostDescription hands out; each successful read replaces
// the object.
std::unique_ptr<ImageEffectHostDescription> gHostDescription;
// True only after a complete fetch for the current host; ensureSuites relies on it.
bool gSuitesFetched = false;

template <typename Suite>
const Suite* fetch(const char* name, int version) {
  // A missing host or function gives null, the same result as a suite the host does not offer, so
  // callers have one case to test.
  if (gHost == nullptr || gHost->fetchSuite == nullptr) {
    return nullptr;
  }
  return static_cast<const Suite*>(gHost->fetchSuite(gHost->host, name, version));
}

bool readBool(const PropertySet& host, const char* name, bool fallback) {
  // A property that exists counts as true for a non-zero value; `fallback` applies only when it is
  // absent.
  return host.propExists(name) ? host.propGetInt(name, 0, false) != 0 : fallback;
}

// The OpenCL flavours are string properties "false"/"true"; treat anything else as not supported.
bool readSupported(const PropertySet& host, const char* name) {
  return host.propExists(name) && host.propGetString(name, 0, false) == "true";
}

// Needs gPropSuite, so it runs after the suites are fetched. The description is filled in a local
// object and published at the end; an exception on the way leaves the previous one in place.
void readHostDescription() {
  auto description = std::make_unique<ImageEffectHostDescription>();
  const PropertySet host(gHost->host);
  description->hostName = host.propGetString(kOfxPropName, 0, false);
  description->hostLabel = host.propGetString(kOfxPropLabel, 0, false);
  // Major and minor are taken together or not at all: a host that gives fewer than two numbers
  // keeps the defaults of the description.
  if (host.propGetDimension(kOfxPropAPIVersion) >= 2) {
    description->APIVersionMajor = host.propGetInt(kOfxPropAPIVersion, 0, false);
    description->APIVersionMinor = host.propGetInt(kOfxPropAPIVersion, 1, false);
  }
  description->hostIsBackground = readBool(host, kOfxImageEffectHostPropIsBackground, false);
  description->supportsOverlays = readBool(host, kOfxImageEffectPropSupportsOverlays, false);
  description->supportsMultiResolution = readBool(host, kOfxImageEffectPropSupportsMultiResolution, false);
  description->supportsTiles = readBool(host, kOfxImageEffectPropSupportsTiles, false);
  description->temporalClipAccess = readBool(host, kOfxImageEffectPropTemporalClipAccess, false);
  description->supportsMultipleClipDepths = readBool(host, kOfxImageEffectPropSupportsMultipleClipDepths, false);
  description->supportsMultipleClipPARs = readBool(host, kOfxImageEffectPropSupportsMultipleClipPARs, false);
  description->supportsSetableFrameRate = readBool(host, kOfxImageEffectPropSetableFrameRate, false);
  description->supportsSetableFielding = readBool(host, kOfxImageEffectPropSetableFielding, false);
  description->supportsStringAnimation = readBool(host, kOfxParamHostPropSupportsStringAnimation, false);
  description->supportsCustomInteract = readBool(host, kOfxParamHostPropSupportsCustomInteract, false);
  description->supportsChoiceAnimation = readBool(host, kOfxParamHostPropSupportsChoiceAnimation, false);
  description->supportsBooleanAnimation = readBool(host, kOfxParamHostPropSupportsBooleanAnimation, false);
  description->supportsCustomAnimation = readBool(host, kOfxParamHostPropSupportsCustomAnimation, false);
  description->supportsStrChoice = readBool(host, kOfxParamHostPropSupportsStrChoice, false);
  description->supportsStrChoiceAnimation = readBool(host, kOfxParamHostPropSupportsStrChoiceAnimation, false);
  description->supportsOpenCLRender = readSupported(host, kOfxImageEffectPropOpenCLRenderSupported);
  description->supportsOpenCLImages = readSupported(host, kOfxImageEffectPropOpenCLSupported);
  // -1 marks a host that states no limit; the plain read would give 0, which looks like a limit of
  // no parameters.
  description->maxParameters = host.propExists(kOfxParamHostPropMaxParameters)
                                   ? host.propGetInt(kOfxParamHostPropMaxParameters, 0, false)
                                   : -1;
  description->maxPages = host.propGetInt(kOfxParamHostPropMaxPages, 0, false);
  for (const auto& context : host.propGetStringN(kOfxImageEffectPropSupportedContexts, false)) {
    // Contexts this layer does not know are left out, so supportsContext(eContextNone) stays
    // false.
    if (const ContextEnum value = mapContextStringToEnum(context); value != eContextNone) {
      description->supportedContexts.push_back(value);
    }
  }
  for (const auto& components : host.propGetStringN(kOfxImageEffectPropSupportedComponents, false)) {
    // Adds one entry for each string of the host; a name outside the table is entered as
    // ePixelComponentNone.
    description->supportedComponents.push_back(mapPixelComponentStringToEnum(components));
  }
  Log::print("host '%s' (OFX %d.%d): string choice %s, OpenCL buffers %s", description->hostName.c_str(),
             description->APIVersionMajor, description->APIVersionMinor,
             description->supportsStrChoice ? "yes" : "no", description->supportsOpenCLRender ? "yes" : "no");
  gHostDescription = std::move(description);
}
}  // namespace

void setHost(OfxHost* host) {
  // Only a different host discards the fetched state, so several plug-ins may pass the same host
  // without a new fetch. The old suite pointers remain until the next ensureSuites or fetchSuites
  // replaces them.
  if (host != gHost) {
    gSuitesFetched = false;
  }
  gHost = host;
}

// Throws HostInadequate without a host or without one of the three required suites, which
// mainEntryStr reports as kOfxStatErrMissingHostFeature.
void fetchSuites() {
  if (gHost == nullptr) {
    throw Exception::HostInadequate("no host was given to the plug-in");
  }
  gPropSuite = fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
  gEffectSuite = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
  gParamSuite = fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
  gMemorySuite = fetch<OfxMemorySuiteV1>(kOfxMemorySuite, 1);
  gThreadSuite = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
  // Both versions are asked for under one name; a host may offer either, both or neither.
  gMessageSuiteV1 = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
  gMessageSuiteV2 = fetch<OfxMessageSuiteV2>(kOfxMessageSuite, 2);
  gProgressSuiteV1 = fetch<OfxProgressSuiteV1>(kOfxProgressSuite, 1);
  gProgressSuiteV2 = fetch<OfxProgressSuiteV2>(kOfxProgressSuite, 2);
  gTimeLineSuite = fetch<OfxTimeLineSuiteV1>(kOfxTimeLineSuite, 1);
  // Tested here once, so that later code may use these three without a check. The memory, thread,
  // message, progress and timeline suites are optional and may be null.
  if (gPropSuite == nullptr || gEffectSuite == nullptr || gParamSuite == nullptr) {
    Log::error(true, "the host lacks the property, image-effect or parameter suite");
    throw Exception::HostInadequate("the host lacks the property, image-effect or parameter suite");
  }
  readHostDescription();
  // Set last: if a first fetch throws on the way, the flag stays false and the next action tries
  // again.
  gSuitesFetched = true;
}

// Cheap enough to run before each action: after a successful fetch it tests one flag.
void ensureSuites() {
  if (!gSuitesFetched) {
    fetchSuites();
  }
}

// Makes the next ensureSuites fetch anew. Pointers obtained from getImageEffectHostDescription
// dangle after this call.
void releaseSuites() {
  gSuitesFetched = false;
  gHostDescription.reset();
}

}  // namespace Private

// Null until the first successful fetch. The object stays owned here and is replaced by a later
// fetch, so callers should ask again rather than keep the pointer.
const ImageEffectHostDescription* getImageEffectHostDescription() { return Private::gHostDescription.get(); }

}  // namespace OFX
