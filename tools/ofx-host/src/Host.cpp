/*
 * Loads one OpenFX image effect plug-in from a shared library, describes it, creates instances of
 * it and renders frames through them, on the CPU or with OpenCL. The calls build on each other:
 * loadBundle(), then describe(), then createInstance(), which describes a missing context itself,
 * then parameter edits and renders, and last unload(). Actions reach the plug-in's main entry
 * through Host::Impl::callAction(), which logs each one with its nesting depth. Failures met while
 * the plug-in is calling back cannot be thrown through its frames, so they queue in nestedFailures
 * until the host regains control. The address of an Effect is the handle the plug-in gets for a
 * descriptor or an instance, so an Effect must stay where it is while the plug-in can use it.
 */
#include "korvesta/ofxhost/Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

#include "Model.h"
#include "OpenCL.h"
#include "korvesta/ofxapi/StatusName.h"

namespace korvesta::ofxhost {

namespace fs = std::filesystem;
using detail::Effect;
using detail::HostImage;
using detail::Param;
using detail::ParamValueData;
using detail::PropertySet;
using detail::ValueKind;

namespace {

// A status the plug-in returned that the host does not accept.
constexpr bool kMayReplyDefault = true;
// For actions whose default is not good enough: describe, describe in context and create instance
// must answer kOfxStatOK, and kOfxStatReplyDefault is thrown as an error.
constexpr bool kMustTrap = false;

// Builds the text of a HostError: the action, the status by name, and the detail after a colon
// when there is one, so that an empty detail leaves no dangling colon.
std::string describeStatus(const std::string& action, OfxStatus status, const std::string& detail) {
  std::string text = action + " returned " + statusName(status);
  if (!detail.empty()) {
    text += ": " + detail;
  }
  return text;
}

}  // namespace

// The action and the status are also kept apart from the text, so a caller can tell failures from
// each other without parsing the message.
HostError::HostError(const std::string& action, OfxStatus status, const std::string& detail)
    : std::runtime_error(describeStatus(action, status, detail)), _action(action), _status(status) {}

// A status without a known name still gives readable text: 1234, if it has no name, becomes
// "status 1234".
std::string statusName(OfxStatus status) {
  const char* name = ofxapi::knownStatusName(status);
  return name ? name : "status " + std::to_string(status);
}

// ---------------------------------------------------------------- Host::Impl

struct Host::Impl : detail::HostImpl {
  explicit Impl(HostOptions hostOptions);
  ~Impl() override;

  // Overrides a virtual of the base, so code that knows just detail::HostImpl can send actions as
  // well. It does not throw on a bad status; the caller judges the returned value, or uses
  // expect().
  OfxStatus callAction(const char* action, const void* handle, PropertySet* inArgs, PropertySet* outArgs) override;
  void pluginChangedParam(Effect& effect, Param& param) override;
  // Calls an action and throws HostError unless it answered OK (or ReplyDefault where allowed), or a nested
  // action failed meanwhile.
  OfxStatus expect(const char* action, const void* handle, PropertySet* inArgs, PropertySet* outArgs,
                   bool mayReplyDefault);
  // Throws the oldest queued failure and empties the queue; it returns normally when nothing is
  // queued. Call it after the outermost action has returned, never from code that the plug-in
  // called.
  void throwNestedFailures();
  void sendChange(Effect& effect, const std::string& name, const char* reason, double time);
  void defineHostProps();
  void defineDescriptorProps(PropertySet& p) const;
  detail::OpenCLEnvironment& openCL();

  // The dlopen handle. A non-null value is what makes loadBundle() refuse a second bundle, and
  // unload() resets it after dlclose.
  void* library = nullptr;
  // Points to a record owned by the loaded library, so it is valid only while the library stays
  // open.
  OfxPlugin* ofxPlugin = nullptr;
  PluginInfo info;
  // Set once the load action has succeeded. It decides whether describe() may run and whether
  // unload() owes the plug-in an unload action.
  bool loaded = false;
  std::unique_ptr<Effect> descriptor;
  // One descriptor per context, keyed by the context name. createInstance() copies parameters and
  // clips from here, so a context is described once and then serves many instances.
  std::map<std::string, std::unique_ptr<Effect>> contextDescriptors;
  // Not owned: the caller holds the Instance objects. The set lets unload() destroy those still
  // alive before the library goes away, and Instance::Impl::destroy() takes itself out.
  std::set<Instance::Impl*> instances;
  struct Failure {
    std::string action;  // empty for failures of the host's own checks
    OfxStatus status;
    std::string detail;
  };
  std::vector<Failure> nestedFailures;
  void addNestedFailure(Failure failure);
  std::mutex clMutex;
  std::unique_ptr<detail::OpenCLEnvironment> cl;
};

// The options must be in place before the host properties are defined, since these depend on them.
// ofxHost carries a plain pointer to hostProps, so this object must not move once built; Host
// holds it through a unique_ptr.
Host::Impl::Impl(HostOptions hostOptions) {
  options = std::move(hostOptions);
  defineHostProps();
  ofxHost.host = reinterpret_cast<OfxPropertySetHandle>(&hostProps);
  ofxHost.fetchSuite = &detail::fetchSuite;
}

Host::Impl::~Impl() {
  // Another host may have become the current one since, and its pointer must survive the end of
  // this one.
  if (detail::gCurrentHost == this) {
    detail::gCurrentHost = nullptr;
  }
}

// States what this host offers, which the plug-in reads to adapt itself. The claims must agree
// with the rest of the code: one context is either filter or general, images are RGBA float, and a
// render may use tiles. With ofx14 set, the API version is 1.4 and the 1.5 properties are left
// undefined rather than set to false.
void Host::Impl::defineHostProps() {
  PropertySet& p = hostProps;
  const bool v15 = !options.ofx14;
  p.defineInt(kOfxPropAPIVersion, {1, v15 ? 5 : 4});
  p.defineString(kOfxPropType, {kOfxTypeImageEffectHost});
  p.defineString(kOfxPropName, {options.hostName});
  p.defineString(kOfxPropLabel, {"Korvesta OFX test host"});
  p.defineInt(kOfxPropVersion, {1, 0, 0});
  p.defineString(kOfxPropVersionLabel, {"1.0.0"});
  p.defineInt(kOfxImageEffectHostPropIsBackground, {1});
  p.defineInt(kOfxImageEffectPropSupportsOverlays, {0});
  p.defineInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.defineInt(kOfxImageEffectPropSupportsTiles, {1});
  p.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.defineString(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
  p.defineString(kOfxImageEffectPropSupportedContexts, {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
  p.defineString(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat});
  p.defineInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.defineInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.defineInt(kOfxImageEffectPropSetableFrameRate, {0});
  p.defineInt(kOfxImageEffectPropSetableFielding, {0});
  p.defineInt(kOfxParamHostPropSupportsCustomInteract, {0});
  p.defineInt(kOfxParamHostPropSupportsStringAnimation, {0});
  // Must match setParamKey(), which refuses keys under the same noAnimation option.
  p.defineInt(kOfxParamHostPropSupportsChoiceAnimation, {options.noAnimation ? 0 : 1});
  p.defineInt(kOfxParamHostPropSupportsBooleanAnimation, {options.noAnimation ? 0 : 1});
  p.defineInt(kOfxParamHostPropSupportsCustomAnimation, {0});
  // -1 tells the plug-in that there is no limit on the number of parameters.
  p.defineInt(kOfxParamHostPropMaxParameters, {-1});
  p.defineInt(kOfxParamHostPropMaxPages, {100});
  p.defineInt(kOfxParamHostPropPageRowColumnCount, {20, 2});
  p.defineString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
  p.defineInt(kOfxImageEffectInstancePropSequentialRender, {0});
  p.defineString(kOfxImageEffectHostPropNativeOrigin, {kOfxHostNativeOriginBottomLeft});
  if (v15) {
    p.defineInt(kOfxParamHostPropSupportsStrChoice, {1});
    p.defineInt(kOfxParamHostPropSupportsStrChoiceAnimation, {0});
    // OpenCL is offered for buffers only: this property is the buffer form, the next one the image
    // form. renderInto() accordingly hands out cl_mem buffers.
    p.defineString(kOfxImageEffectPropOpenCLRenderSupported, {"true"});
    p.defineString(kOfxImageEffectPropOpenCLSupported, {"false"});
    p.defineString(kOfxImageEffectPropCPURenderSupported, {"true"});
    p.defineInt(kOfxImageEffectPropRenderQualityDraft, {0});
  }
}

// Gives a fresh descriptor its defaults, which the describe action then overwrites. The lists of
// contexts and pixel depths start empty on purpose: the plug-in has to fill them, or describe()
// finds no supported context and renderInto() no float support. It reads info.bundlePath, so
// loadBundle() must have run.
void Host::Impl::defineDescriptorProps(PropertySet& p) const {
  p.defineString(kOfxPropType, {kOfxTypeImageEffect});
  p.defineString(kOfxPropLabel, {""});
  p.defineString(kOfxPropShortLabel, {""});
  p.defineString(kOfxPropLongLabel, {""});
  p.defineInt(kOfxPropVersion, {0});
  p.defineString(kOfxPropVersionLabel, {""});
  p.defineString(kOfxPropPluginDescription, {""});
  p.defineString(kOfxImageEffectPropSupportedContexts, {});
  p.defineString(kOfxImageEffectPluginPropGrouping, {""});
  p.defineInt(kOfxImageEffectPluginPropObsolete, {0});
  p.defineInt(kOfxImageEffectPluginPropSingleInstance, {0});
  p.defineString(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
  p.defineInt(kOfxImageEffectPluginPropHostFrameThreading, {1});
  p.definePointer(kOfxImageEffectPluginPropOverlayInteractV1, {nullptr});
  p.definePointer(kOfxImageEffectPluginPropOverlayInteractV2, {nullptr});
  p.defineInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.defineInt(kOfxImageEffectPropSupportsTiles, {1});
  p.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.defineString(kOfxImageEffectPropSupportedPixelDepths, {});
  p.defineInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
  p.defineInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.defineInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.defineString(kOfxImageEffectPropClipPreferencesSlaveParam, {});
  p.defineString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
  p.defineString(kOfxPluginPropFilePath, {info.bundlePath});
  if (!options.ofx14) {
    // 1.5 properties: an OFX 1.4 host does not know them (and a strict one refuses them).
    p.defineString(kOfxImageEffectPropOpenCLRenderSupported, {"false"});
    p.defineString(kOfxImageEffectPropOpenCLSupported, {"false"});
    p.defineString(kOfxImageEffectPropCPURenderSupported, {"true"});
    p.defineString(kOfxImageEffectPropNoSpatialAwareness, {"false"});
    p.defineString(kOfxImageEffectPropColourManagementStyle, {kOfxImageEffectColourManagementNone});
    p.defineString(kOfxImageEffectPropColourManagementAvailableConfigs, {});
  }
}

detail::OpenCLEnvironment& Host::Impl::openCL() {
  // Instances that render at once share the one environment, made by the first of them.
  std::lock_guard lock(clMutex);
  // Made on first use, so a host that never renders with OpenCL never sets it up. unload() drops
  // it, and a later render would make a new one.
  if (!cl) {
    cl = std::make_unique<detail::OpenCLEnvironment>();
  }
  return *cl;
}

OfxStatus Host::Impl::callAction(const char* action, const void* handle, PropertySet* inArgs, PropertySet* outArgs) {
  // Answered as a fatal status without a log entry, since no call was made. This is the state
  // before loadBundle() has accepted a plug-in and after unload().
  if (ofxPlugin == nullptr || ofxPlugin->mainEntry == nullptr) {
    return kOfxStatErrFatal;
  }
  detail::gCurrentHost = this;
  // Actions nest when the plug-in changes a parameter inside an action and is notified of it. The
  // depth is copied before the call, so the record carries this action's own level: 1 for the
  // outermost, 2 for one sent from inside it.
  ++actionDepth;
  const int depth = actionDepth;
  OfxStatus status = kOfxStatOK;
  try {
    status = ofxPlugin->mainEntry(action, handle, reinterpret_cast<OfxPropertySetHandle>(inArgs),
                                  reinterpret_cast<OfxPropertySetHandle>(outArgs));
  } catch (...) {
    // A C++ exception must never leave a plug-in's entry point; when one does, it is a fatal fault of the plug-in.
    status = kOfxStatErrFatal;
    // Queued with its own text so that expect() throws this explanation instead of the bare fatal
    // status. It comes before recordMutex is taken below, because addNestedFailure() locks the
    // same mutex.
    addNestedFailure({action, status, "an exception escaped the plug-in's main entry"});
  }
  --actionDepth;
  std::lock_guard lock(recordMutex);
  // Recorded after the return, since the status is part of the record. Nested actions therefore
  // stand before the action that caused them: a change sent during a render is listed first with
  // depth 2, then the render with depth 1.
  actions.push_back(ActionRecord{action, status, depth});
  return status;
}

// Takes recordMutex itself, so it must not be called with that mutex held.
void Host::Impl::addNestedFailure(Failure failure) {
  std::lock_guard lock(recordMutex);
  nestedFailures.push_back(std::move(failure));
}

void Host::Impl::throwNestedFailures() {
  std::optional<Failure> first;
  {
    std::lock_guard lock(recordMutex);
    if (!nestedFailures.empty()) {
      // The first failure is the one reported, as later ones may just follow from it. It is copied
      // out so that the lock is released before the throw, and the whole queue is emptied so that
      // leftovers do not surface from an unrelated later action.
      first = nestedFailures.front();
      nestedFailures.clear();
    }
  }
  if (first) {
    const Failure& failure = *first;
    // An empty action marks a check of the host itself, such as the nesting limit. It has no
    // meaningful status, so only its text is thrown.
    if (failure.action.empty()) {
      throw HostError(failure.detail);
    }
    throw HostError(failure.action, failure.status, failure.detail);
  }
}

OfxStatus Host::Impl::expect(const char* action, const void* handle, PropertySet* inArgs, PropertySet* outArgs,
                             bool mayReplyDefault) {
  const OfxStatus status = callAction(action, handle, inArgs, outArgs);
  // Comes before the status check: a nested failure is thrown even if the outer action answered
  // OK, and when both failed the nested one explains more.
  throwNestedFailures();
  if (status == kOfxStatOK || (mayReplyDefault && status == kOfxStatReplyDefault)) {
    return status;
  }
  throw HostError(action, status);
}

// Tells the plug-in of one parameter change with the begin, changed and end actions in that order,
// and logs it in the effect's changes. It does not throw, because it also runs below plug-in code
// through pluginChangedParam(); a refused action is queued, and a caller outside the plug-in
// follows with throwNestedFailures().
void Host::Impl::sendChange(Effect& effect, const std::string& name, const char* reason, double time) {
  PropertySet begin;
  begin.defineString(kOfxPropChangeReason, {reason});
  PropertySet args;
  args.defineString(kOfxPropType, {kOfxTypeParameter});
  args.defineString(kOfxPropName, {name});
  args.defineString(kOfxPropChangeReason, {reason});
  args.defineDouble(kOfxPropTime, {time});
  args.defineDouble(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  {
    std::lock_guard lock(effect.valueMutex);
    // The depth is the one callAction() is about to reach, hence the + 1: a change made by the
    // host at depth 0 is recorded as 1, one the plug-in makes inside that notification as 2. The
    // lock ends before the actions start, because the plug-in may use parameter values while
    // handling them.
    effect.changes.push_back(ChangeRecord{name, reason, actionDepth + 1});
  }
  for (const auto& [action, in] : {std::pair{kOfxActionBeginInstanceChanged, &begin},
                                   std::pair{kOfxActionInstanceChanged, &args},
                                   std::pair{kOfxActionEndInstanceChanged, &begin}}) {
    // The begin and end actions share one argument set, as they need only the reason. The first
    // answer other than OK or ReplyDefault stops the sequence at that action.
    const OfxStatus status = callAction(action, &effect, in, nullptr);
    if (status != kOfxStatOK && status != kOfxStatReplyDefault) {
      addNestedFailure({action, status, "parameter '" + name + "'"});
      return;
    }
  }
}

// Called when the plug-in itself has set a parameter. It sends the change back as a nested
// notification, if the options ask for that; otherwise the new value stands and no action is sent.
void Host::Impl::pluginChangedParam(Effect& effect, Param& param) {
  if (!options.nestedChangeNotifications) {
    return;
  }
  // Bounded: a plug-in that answers every change with another change must not recurse without end.
  constexpr int kMaxNesting = 16;
  // With the depth at 16 the next notification would be the 17th level. The refusal goes into the
  // queue and not into an exception, since plug-in frames lie between here and the host's own
  // caller.
  if (actionDepth >= kMaxNesting) {
    addNestedFailure({"", kOfxStatOK,
                      "parameter changes nested deeper than " + std::to_string(kMaxNesting) + " levels at '" +
                          param.name() + "'"});
    return;
  }
  double time = 0.0;
  {
    // Copied under a lock of its own, which must end before sendChange() locks the same mutex to
    // log the change.
    std::lock_guard lock(effect.valueMutex);
    time = effect.time;
  }
  sendChange(effect, param.name(), options.nestedChangesAsUserEdits ? kOfxChangeUserEdited : kOfxChangePluginEdited,
             time);
}

// ---------------------------------------------------------------- Instance::Impl

// The frame images of an instance, kept between renders as a real host keeps its frame buffers:
// a render of the same layout reuses them (and their OpenCL buffers) instead of allocating and
// faulting in new ones.
struct HostBuffer {
  // Holds rowBytes times the number of rows, as laid out by layOut(). Rows of pixels need not
  // start at a float boundary, so they are accessed as bytes.
  std::vector<unsigned char> memory;
  int rowBytes = 0;     // positive stride in memory
  bool topDown = false; // rows stored top-down (negative OFX row bytes)

  // Maps an image row, counted from the bottom, to its place in memory. With 4 rows of 80 bytes
  // stored top-down, y = 0 is index 3 at byte 240 and y = 1 is index 2 at byte 160, so a step of
  // -80 from the origin leads to the next row up. The height must be the one given to layOut().
  unsigned char* row(int y, int height) {
    const int index = topDown ? height - 1 - y : y;
    return memory.data() + static_cast<size_t>(index) * static_cast<size_t>(rowBytes);
  }
  // The OFX data pointer: the pixel (bounds.x1, bounds.y1).
  unsigned char* origin(int height) { return row(0, height); }
};

struct FrameBuffers {
  HostBuffer src;
  HostBuffer dst;
  cl_mem srcBuffer = nullptr;
  cl_mem dstBuffer = nullptr;
  // Compared with the context of the current environment before the buffers are reused: a cl_mem
  // works only with the context it was made in.
  cl_context context = nullptr;  // of the OpenCL buffers

  FrameBuffers() = default;
  // Not copyable, since two copies would release the same OpenCL buffers.
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;
  ~FrameBuffers() { releaseOpenCL(); }

  // Can be called repeatedly: released handles are set to null and skipped the next time. Clearing
  // the context as well makes the next OpenCL render create new buffers.
  void releaseOpenCL() {
    for (cl_mem* buffer : {&srcBuffer, &dstBuffer}) {
      if (*buffer != nullptr) {
        clReleaseMemObject(*buffer);
        *buffer = nullptr;
      }
    }
    context = nullptr;
  }
};

struct Instance::Impl {
  // Not owned. After unload() the destroyed flag keeps destroy() from using it again, so an
  // Instance may be dropped after its host has been unloaded.
  Host::Impl* host = nullptr;
  std::unique_ptr<Effect> effect;
  bool destroyed = false;
  FrameBuffers frames;

  // Looks a parameter up for the public methods and throws on an unknown name, so they can use the
  // reference without a check of their own.
  Param& param(const std::string& name) const {
    Param* p = effect->params.find(name);
    if (p == nullptr) {
      throw HostError("no parameter '" + name + "'");
    }
    return *p;
  }
  // Sends the destroy action at most once, whether the Instance goes first or Host::unload() does.
  // The flag is set before the call, so nothing that happens during the action can start a second
  // one.
  void destroy() {
    if (destroyed) {
      return;
    }
    destroyed = true;
    host->instances.erase(this);
    host->callAction(kOfxActionDestroyInstance, effect.get(), nullptr, nullptr);
    std::lock_guard lock(host->recordMutex);
    // The status of the destroy action is not looked at, and failures queued meanwhile are
    // dropped: this runs in a destructor, and left in the queue they would be thrown by the next
    // action of another instance.
    host->nestedFailures.clear();
  }
};

Instance::Instance(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

// An instance that unload() has already destroyed, or whose creation the plug-in refused, has its
// flag set, so this sends nothing for it.
Instance::~Instance() {
  if (_impl) {
    _impl->destroy();
  }
}

std::string Instance::context() const { return _impl->effect->context; }

std::vector<std::string> Instance::paramNames() const {
  std::vector<std::string> names;
  for (const auto& p : _impl->effect->params.params) {
    names.push_back(p->name());
  }
  return names;
}

bool Instance::hasParam(const std::string& name) const { return _impl->effect->params.find(name) != nullptr; }

std::string Instance::paramType(const std::string& name) const { return _impl->param(name).type(); }

namespace {

// Converts a caller's value into the form a parameter stores, sized to its dimension, and throws
// HostError when the type does not fit. It changes nothing in the parameter; setParam() and
// setParamKey() still ask accept() before they store the result.
ParamValueData toData(const Param& p, const ParamValue& value) {
  ParamValueData data;
  const std::string& type = p.type();
  // Takes a double, an int or a bool for a numeric parameter, with true as 1 and false as 0. A
  // string or a pair ends in the error.
  auto number = [&](double& out) {
    if (const auto* d = std::get_if<double>(&value)) {
      out = *d;
    } else if (const auto* i = std::get_if<int>(&value)) {
      out = *i;
    } else if (const auto* b = std::get_if<bool>(&value)) {
      out = *b ? 1 : 0;
    } else {
      throw HostError("parameter '" + p.name() + "' (" + type + ") takes a number");
    }
  };
  if (p.kind() == ValueKind::Double) {
    if (const auto* pair = std::get_if<std::pair<double, double>>(&value)) {
      data.d = {pair->first, pair->second};
    } else {
      double v = 0;
      number(v);
      // One number fills all components: 0.5 for a parameter of dimension 3 becomes 0.5, 0.5, 0.5.
      data.d.assign(static_cast<size_t>(p.dimension()), v);
    }
    // Matters for a pair, which brings exactly two numbers: a parameter of dimension 1 keeps the
    // first, and one of dimension 3 gets 0 as its third.
    data.d.resize(static_cast<size_t>(p.dimension()), 0.0);
  } else if (p.kind() == ValueKind::Int) {
    double v = 0;
    number(v);
    // NaN has to be refused here, because neither the clamp nor the rounding below gives it a
    // meaningful int.
    if (std::isnan(v)) {
      throw HostError("value refused for parameter '" + p.name() + "' (" + type + ")");
    }
    // A number beyond the int range stands for the nearest int (which the parameter's limits clamp further).
    v = std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                   static_cast<double>(std::numeric_limits<int>::max()));
    // Rounds to the nearest int, halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. The
    // clamp above keeps the result within int, so the cast cannot overflow.
    data.i.assign(static_cast<size_t>(p.dimension()), static_cast<int>(std::lround(v)));
  } else if (p.kind() == ValueKind::String) {
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) {
      throw HostError("parameter '" + p.name() + "' (" + type + ") takes a string");
    }
    data.s = *text;
  } else {
    throw HostError("parameter '" + p.name() + "' (" + type + ") has no value");
  }
  return data;
}

// The way back from toData() for callers: a pair for two-dimensional doubles, a bool for booleans,
// otherwise the first component or the text. Components beyond the first of other
// multi-dimensional parameters are not returned here; valueJson() gives them all.
ParamValue fromData(const Param& p, const ParamValueData& data) {
  const std::string& type = p.type();
  if (p.kind() == ValueKind::Double) {
    if (p.dimension() == 2) {
      return std::pair{data.d[0], data.d[1]};
    }
    return data.d.empty() ? 0.0 : data.d[0];
  }
  if (p.kind() == ValueKind::Int) {
    if (type == kOfxParamTypeBoolean) {
      return data.i[0] != 0;
    }
    return data.i.empty() ? 0 : data.i[0];
  }
  return data.s;
}

}  // namespace

void Instance::setParam(const std::string& name, const ParamValue& value, bool notify) {
  Param& p = _impl->param(name);
  ParamValueData data = toData(p, value);
  if (!p.accept(data)) {
    throw HostError("value refused for parameter '" + name + "' (" + p.type() + ")");
  }
  double time = 0.0;
  {
    const auto lock = detail::lockValues(p);
    time = _impl->effect->time;
    // A parameter with keys is edited by setting a key at the instance's current time, replacing
    // one already there, so the other keys stay. Without keys the constant value is replaced. The
    // current time is the one the latest render left in effect.time.
    if (!p.keys.empty()) {
      p.keys[time] = data;
    } else {
      p.value = std::move(data);
    }
  }
  // Outside the block above, so the value lock is gone when the plug-in is told and reads the new
  // value. Without notify the value is stored and the plug-in learns of it only when it next reads
  // the parameter.
  if (notify) {
    _impl->host->sendChange(*_impl->effect, name, kOfxChangeUserEdited, time);
    _impl->host->throwNestedFailures();
  }
}

// Reads text, as from a command line, according to the parameter's type and passes the result to
// setParam(), which does the checks and the notification. Each type is tried in turn, so a choice
// that matches no label falls through to being read as a number.
void Instance::setParamFromString(const std::string& name, const std::string& text, bool notify) {
  Param& p = _impl->param(name);
  const std::string& type = p.type();
  if (type == kOfxParamTypeBoolean) {
    // Only these eight lower-case words are accepted; anything else is an error instead of quietly
    // meaning false.
    const bool on = text == "1" || text == "true" || text == "on" || text == "yes";
    if (!on && text != "0" && text != "false" && text != "off" && text != "no") {
      throw HostError("parameter '" + name + "' takes true or false, not '" + text + "'");
    }
    setParam(name, on, notify);
    return;
  }
  if (type == kOfxParamTypeChoice) {
    const std::vector<std::string> options = p.props.getStrings(kOfxParamPropChoiceOption);
    // A label wins over a number: with the options "1", "2" and "4", the text "2" selects index 1.
    // Text that matches no label is read as an index further down.
    const auto found = std::find(options.begin(), options.end(), text);
    if (found != options.end()) {
      setParam(name, static_cast<int>(found - options.begin()), notify);
      return;
    }
  }
  if (type == kOfxParamTypeStrChoice) {
    // An option label is accepted in place of its value.
    const std::vector<std::string> labels = p.props.getStrings(kOfxParamPropChoiceOption);
    const std::vector<std::string> values = p.props.getStrings(kOfxParamPropChoiceEnum);
    const auto found = std::find(labels.begin(), labels.end(), text);
    const bool isValue = std::find(values.begin(), values.end(), text) != values.end();
    // The exact value has priority, so a label that equals another option's value cannot redirect
    // it. The size check covers a plug-in that gave fewer values than labels. If no label applies,
    // the text is passed on as it is by the string branch below.
    if (!isValue && found != labels.end() && static_cast<size_t>(found - labels.begin()) < values.size()) {
      setParam(name, values[static_cast<size_t>(found - labels.begin())], notify);
      return;
    }
  }
  if (p.kind() == ValueKind::String) {
    setParam(name, text, notify);
    return;
  }
  try {
    if (p.kind() == ValueKind::Double && p.dimension() == 2) {
      const auto comma = text.find(',');
      if (comma == std::string::npos) {
        throw HostError("parameter '" + name + "' takes x,y");
      }
      setParam(name, std::pair{std::stod(text.substr(0, comma)), std::stod(text.substr(comma + 1))}, notify);
      return;
    }
    size_t used = 0;
    const double number = std::stod(text, &used);
    // stod stops at the first character it cannot use: "1.5abc" gives 1.5 with 3 of 6 characters
    // read. The comparison turns such a remainder into an error.
    if (used != text.size()) {
      throw std::invalid_argument(text);
    }
    setParam(name, number, notify);
  } catch (const std::logic_error&) {
    // stod reports both unreadable and out-of-range numbers with exceptions derived from
    // std::logic_error. HostError is a std::runtime_error, so errors thrown inside the block, by
    // setParam() for example, pass through with their own text.
    throw HostError("parameter '" + name + "' (" + type + "): cannot read '" + text + "'");
  }
}

// Evaluates the parameter at the given time, which need not be the instance's current time. The
// value is converted while the lock is still held.
ParamValue Instance::getParam(const std::string& name, double time) const {
  const Param& p = _impl->param(name);
  const auto lock = detail::lockValues(p);
  return fromData(p, p.valueAt(time));
}

// Sets or replaces the key at one time and marks the parameter as animated. Unlike setParam() it
// never notifies the plug-in. From the first key on, setParam() edits keys instead of the constant
// value.
void Instance::setParamKey(const std::string& name, double time, const ParamValue& value) {
  Param& p = _impl->param(name);
  if (p.set->owner->host->options.noAnimation) {
    throw HostError("parameter '" + name + "': this host does not animate parameters");
  }
  ParamValueData data = toData(p, value);
  if (!p.accept(data)) {
    throw HostError("value refused for parameter '" + name + "'");
  }
  {
    const auto lock = detail::lockValues(p);
    p.keys[time] = data;
  }
  p.props.defineInt(kOfxParamPropIsAnimating, {1});
}

unsigned int Instance::paramKeyCount(const std::string& name) const {
  const Param& p = _impl->param(name);
  const auto lock = detail::lockValues(p);
  return static_cast<unsigned int>(p.keys.size());
}

nlohmann::json Instance::paramProperty(const std::string& name, const std::string& property) const {
  const nlohmann::json all = _impl->param(name).props.toJson();
  // An unknown property gives null instead of an error; an unknown parameter name throws.
  return all.contains(property) ? all[property] : nlohmann::json(nullptr);
}

namespace {

// Keeps the JSON simple to read: no components give null, one gives a plain value, several give an
// array. Booleans come out as true or false although they are stored as numbers, and a parameter
// without a value, such as a push button, gives null.
nlohmann::json valueJson(const Param& p, const ParamValueData& data) {
  auto many = [&](const auto& values) -> nlohmann::json {
    if (values.empty()) {
      return nullptr;
    }
    return values.size() == 1 ? nlohmann::json(values[0]) : nlohmann::json(values);
  };
  switch (p.kind()) {
    case ValueKind::Double:
      return many(data.d);
    case ValueKind::Int:
      if (p.type() == kOfxParamTypeBoolean) {
        return data.i.empty() ? nlohmann::json(nullptr) : nlohmann::json(data.i[0] != 0);
      }
      return many(data.i);
    case ValueKind::String:
      return data.s;
    case ValueKind::None:
      break;
  }
  return nullptr;
}

}  // namespace

nlohmann::json Instance::paramsJson(double time) const {
  nlohmann::json params = nlohmann::json::array();
  for (const auto& p : _impl->effect->params.params) {
    nlohmann::json entry;
    entry["name"] = p->name();
    entry["type"] = p->type();
    // Holds the lock over the value and the key count so that both describe the same state, and
    // lets go before the properties are read.
    auto lock = detail::lockValues(*p);
    entry["value"] = valueJson(*p, p->valueAt(time));
    entry["keyCount"] = p->keys.size();
    lock.unlock();
    entry["secret"] = p->props.getInt(kOfxParamPropSecret) != 0;
    entry["enabled"] = p->props.getInt(kOfxParamPropEnabled, 0, 1) != 0;
    if (p->type() == kOfxParamTypeChoice || p->type() == kOfxParamTypeStrChoice) {
      entry["options"] = p->props.getStrings(kOfxParamPropChoiceOption);
    }
    if (p->type() == kOfxParamTypeStrChoice) {
      entry["optionValues"] = p->props.getStrings(kOfxParamPropChoiceEnum);
    }
    params.push_back(std::move(entry));
  }
  return {{"time", time}, {"params", params}};
}

// A button has no value to set, so pressing it is just a change notification, sent as a user edit
// at the current time. Whatever the plug-in does in response happens before this returns, and a
// failure in it is thrown.
void Instance::pressButton(const std::string& name) {
  if (_impl->param(name).type() != kOfxParamTypePushButton) {
    throw HostError("'" + name + "' is not a push button");
  }
  double time = 0.0;
  {
    std::lock_guard lock(_impl->effect->valueMutex);
    time = _impl->effect->time;
  }
  _impl->host->sendChange(*_impl->effect, name, kOfxChangeUserEdited, time);
  _impl->host->throwNestedFailures();
}

// Refers to the live list that sendChange() appends to. Copy it if entries must outlast the
// instance, and do not keep iterators across calls that can change parameters.
const std::vector<ChangeRecord>& Instance::changes() const { return _impl->effect->changes; }

void Instance::purgeCaches() {
  _impl->host->expect(kOfxActionPurgeCaches, _impl->effect.get(), nullptr, nullptr, kMayReplyDefault);
}

// The plug-in writes into an initially empty set, so the JSON holds just what it chose to set.
// createInstance() calls this for every new instance and drops the result.
nlohmann::json Instance::clipPreferences() {
  PropertySet prefs;
  _impl->host->expect(kOfxImageEffectActionGetClipPreferences, _impl->effect.get(), nullptr, &prefs, kMayReplyDefault);
  return prefs.toJson();
}

// ---------------------------------------------------------------- render

namespace {

// Bytes of row padding are filled with this and must be found intact after the render.
constexpr unsigned char kPaddingGuard = 0xA5;

// Lays out a frame image of `height` rows: the same layout keeps its memory; every row's padding
// gets the guard bytes again (a plug-in that wrote there failed its render).
void layOut(HostBuffer& buffer, int rowBytes, int pixelRow, int height, bool topDown) {
  const size_t bytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  // The size alone does not identify the layout: 4 rows of 96 bytes and 6 rows of 64 are both 384
  // bytes. A new layout is filled with guard bytes throughout; the caller then writes all the
  // pixels and leaves the padding.
  if (buffer.memory.size() != bytes || buffer.rowBytes != rowBytes) {
    buffer.memory.assign(bytes, kPaddingGuard);
  } else if (rowBytes > pixelRow) {
    // Needed even when the memory is kept, because the split between pixels and padding can
    // differ: an 80-byte row may have held 5 pixels and now holds 4 with 16 bytes of padding. The
    // old pixel bytes there must become guard bytes, or the check after the render would fail.
    for (int y = 0; y < height; ++y) {
      std::fill(buffer.memory.begin() + static_cast<std::ptrdiff_t>(y) * rowBytes + pixelRow,
                buffer.memory.begin() + static_cast<std::ptrdiff_t>(y + 1) * rowBytes, kPaddingGuard);
    }
  }
  buffer.rowBytes = rowBytes;
  buffer.topDown = topDown;
}

// `bounds` is the image's data window, `rod` the frame it belongs to.
void fillImageProps(HostImage& image, const OfxRectI& bounds, const OfxRectI& rod, int rowBytes, void* data,
                    const RenderOptions& o, int serial) {
  // rowBytes may be negative, and data is then the bottom row, which lies last in memory. For
  // OpenCL renders, data is the cl_mem handle and not an address. The caller may override single
  // properties afterwards, as is done for the output format and a cropped source.
  image.defineString(kOfxPropType, {kOfxTypeImage});
  image.defineString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
  image.defineString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
  image.defineString(kOfxImageEffectPropPreMultiplication, {kOfxImageUnPreMultiplied});
  image.defineDouble(kOfxImageEffectPropRenderScale, {o.renderScaleX, o.renderScaleY});
  image.defineDouble(kOfxImagePropPixelAspectRatio, {1.0});
  image.definePointer(kOfxImagePropData, {data});
  image.defineInt(kOfxImagePropBounds, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
  image.defineInt(kOfxImagePropRegionOfDefinition, {rod.x1, rod.y1, rod.x2, rod.y2});
  image.defineInt(kOfxImagePropRowBytes, {rowBytes});
  image.defineString(kOfxImagePropField, {kOfxImageFieldNone});
  image.defineString(kOfxImagePropUniqueIdentifier, {"korvesta-frame-" + std::to_string(serial)});
}

}  // namespace

// Renders one frame into output and returns true if the plug-in declared itself an identity, in
// which case the host copied the source. The steps are: check the options, choose the memory,
// attach the images to the clips, ask for the regions and the identity, render, then bring the
// result back. Nothing is sent to the plug-in until all options have passed, and output may be the
// same object as source.
bool Instance::renderInto(const FloatImage& source, FloatImage& output, const RenderOptions& options) {
  Host::Impl& host = *_impl->host;
  Effect& effect = *_impl->effect;
  if (source.empty() || source.pixels.size() != static_cast<size_t>(source.width) * source.height * 4) {
    throw HostError("render: the source image is empty or malformed");
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative scales;
  // the scale is used as a divisor below.
  if (!(options.renderScaleX > 0) || !(options.renderScaleY > 0)) {
    throw HostError("render: the render scale must be positive");
  }
  if (options.rowPaddingBytes < 0) {
    throw HostError("render: negative row padding");
  }
  // The answer of the describe action decides: without float among the depths the render stops
  // here, since the host has no other image format to offer.
  const std::vector<std::string> depths = host.descriptor->props.getStrings(kOfxImageEffectPropSupportedPixelDepths);
  if (std::find(depths.begin(), depths.end(), kOfxBitDepthFloat) == depths.end()) {
    throw HostError("render: the plug-in does not take float images");
  }
  if (options.openCL) {
    if (host.options.ofx14) {
      throw HostError("render: an OFX 1.4 host offers no OpenCL render");
    }
    if (host.descriptor->props.getString(kOfxImageEffectPropOpenCLRenderSupported) != "true") {
      throw HostError("render: the plug-in does not support OpenCL buffer renders");
    }
    if (options.negativeRowBytes) {
      throw HostError("render: OpenCL buffers never have negative row bytes");
    }
  }
  const int width = source.width;
  const int height = source.height;
  // OFX gives bounds and row bytes as int: the sums are formed in 64 bits and must fit.
  const auto fitsInt = [](std::int64_t value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
  };
  // Example: boundsX 2147483000 with a width of 1000 would end at 2147484000, beyond the largest
  // int 2147483647. Once these checks have passed, the int arithmetic on bounds and rows below
  // cannot overflow.
  if (!fitsInt(std::int64_t{options.boundsX} + width) || !fitsInt(std::int64_t{options.boundsY} + height)) {
    throw HostError("render: the bounds offset puts the image beyond the int range");
  }
  if (!fitsInt(std::int64_t{width} * 16 + options.rowPaddingBytes)) {
    throw HostError("render: a row with its padding is beyond the int range of OFX row bytes");
  }
  // The upper edges are exclusive: a source 1920 wide at boundsX 10 covers 10 to 1930.
  const OfxRectI bounds{options.boundsX, options.boundsY, options.boundsX + width, options.boundsY + height};
  // Must lie within the bounds, but may be empty: only edges in the wrong order are refused, equal
  // ones pass.
  const OfxRectI window = options.renderWindow.value_or(bounds);
  if (window.x1 < bounds.x1 || window.y1 < bounds.y1 || window.x2 > bounds.x2 || window.y2 > bounds.y2 ||
      window.x1 > window.x2 || window.y1 > window.y2) {
    throw HostError("render: the render window lies outside the image");
  }
  // Lets the output image cover just a tile of the frame. The three rectangles are nested: the
  // render window lies in the output bounds, and these lie in the image bounds.
  const OfxRectI outBounds = options.outputBounds.value_or(bounds);
  if (outBounds.x1 < bounds.x1 || outBounds.y1 < bounds.y1 || outBounds.x2 > bounds.x2 || outBounds.y2 > bounds.y2 ||
      window.x1 < outBounds.x1 || window.y1 < outBounds.y1 || window.x2 > outBounds.x2 || window.y2 > outBounds.y2) {
    throw HostError("render: the output bounds must lie within the image and hold the render window");
  }
  const bool ownOutputBounds = outBounds.x1 != bounds.x1 || outBounds.y1 != bounds.y1 || outBounds.x2 != bounds.x2 ||
                               outBounds.y2 != bounds.y2;
  // 16 bytes per pixel, four floats: a width of 1920 gives 30720 bytes before padding.
  const int pixelRow = width * 16;
  const int rowBytes = pixelRow + options.rowPaddingBytes;
  // The output image's own rows: the whole frame's unless it has bounds of its own.
  const int outWidth = outBounds.x2 - outBounds.x1;
  const int outHeight = outBounds.y2 - outBounds.y1;
  const int outPixelRow = outWidth * 16;
  const int outRowBytes = outPixelRow + options.rowPaddingBytes;
  FrameBuffers& frames = _impl->frames;
  HostBuffer& src = frames.src;
  HostBuffer& dst = frames.dst;
  const size_t frameBytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  const size_t outBytes = static_cast<size_t>(outRowBytes) * static_cast<size_t>(outHeight);
  // An output of the right size is kept, so a caller that passes the same object for each frame
  // avoids an allocation. Its old pixels do not survive, whatever the layout.
  if (output.width != width || output.height != height ||
      output.pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    output = FloatImage(width, height);
  }
  // Tight rows from the bottom up are the layout of the caller's images themselves: the source
  // frame and the output frame serve as the OFX images (or fill the OpenCL buffers) directly, as a
  // host hands out its own frame buffers. Any other layout goes through the instance's frame
  // images, whose padding is guarded.
  const bool direct = rowBytes == pixelRow && !options.negativeRowBytes && &output != &source && !ownOutputBounds;
  // Rendering in place is excluded from the direct way, because filling the output would wipe the
  // source before it is read; the copying way saves the source in src first. Resetting src and dst
  // drops frame images left by an earlier render in another layout.
  if (direct) {
    src = {};
    dst = {};
    // For OpenCL the fill goes into the device buffer instead, and reading that buffer back later
    // overwrites the whole output.
    if (!options.openCL) {
      std::fill(output.pixels.begin(), output.pixels.end(), options.outputFill);
    }
  } else {
    layOut(src, rowBytes, pixelRow, height, options.negativeRowBytes);
    layOut(dst, outRowBytes, outPixelRow, outHeight, options.negativeRowBytes);
    // Padding that is no multiple of 4 leaves rows unaligned for floats: rows are copied as bytes.
    for (int y = 0; y < height; ++y) {
      std::memcpy(src.row(y, height), source.at(0, y), static_cast<size_t>(pixelRow));
    }
    // Every output pixel starts with the fill value, so those the plug-in leaves alone, outside
    // the render window for instance, have a known content and not that of the previous frame.
    const std::vector<float> fillRow(static_cast<size_t>(outWidth) * 4, options.outputFill);
    for (int y = 0; y < outHeight; ++y) {
      std::memcpy(dst.row(y, outHeight), fillRow.data(), static_cast<size_t>(outPixelRow));
    }
  }
  // Only the number told to the plug-in changes its sign. The host's own memory arithmetic keeps
  // the positive stride together with HostBuffer::row().
  const int ofxRowBytes = options.negativeRowBytes ? -rowBytes : rowBytes;
  const int ofxOutRowBytes = options.negativeRowBytes ? -outRowBytes : outRowBytes;

  // The plug-in only reads the source image.
  void* srcData = direct ? const_cast<float*>(source.pixels.data()) : static_cast<void*>(src.origin(height));
  void* dstData = direct ? output.pixels.data() : static_cast<void*>(dst.origin(outHeight));
  if (options.openCL) {
    detail::OpenCLEnvironment& env = host.openCL();
    if (options.newQueuePerRender) {
      env.renewQueue();
    }
    // Reuses the buffers of the previous render if they fit in size and context. The null test
    // must come before bufferSize() is asked. Both buffers are always replaced together, so
    // testing srcBuffer for null covers dstBuffer too.
    if (frames.context != env.context() || frames.srcBuffer == nullptr ||
        env.bufferSize(frames.srcBuffer) != frameBytes || env.bufferSize(frames.dstBuffer) != outBytes) {
      frames.releaseOpenCL();
      frames.srcBuffer = env.createBuffer(frameBytes);
      frames.dstBuffer = env.createBuffer(outBytes);
      frames.context = env.context();
    }
    if (direct) {
      env.write(frames.srcBuffer, frameBytes, source.pixels.data());
      env.fill(frames.dstBuffer, frameBytes, options.outputFill);
    } else {
      // The whole memory goes to the device, padding included, so the guard bytes make the round
      // trip and a kernel that writes into the padding is noticed.
      env.write(frames.srcBuffer, frameBytes, src.memory.data());
      env.write(frames.dstBuffer, outBytes, dst.memory.data());
    }
    srcData = frames.srcBuffer;
    dstData = frames.dstBuffer;
  }

  // Unique across the instances that render at once.
  static std::atomic<int> serial{0};
  HostImage srcImage;
  fillImageProps(srcImage, bounds, bounds, ofxRowBytes, srcData, options, ++serial);
  HostImage dstImage;
  fillImageProps(dstImage, outBounds, bounds, ofxOutRowBytes, dstData, options, ++serial);
  dstImage.defineString(kOfxImageEffectPropPixelDepth, {options.outputDepth});
  dstImage.defineString(kOfxImageEffectPropComponents, {options.outputComponents});
  // Canonical coordinates are pixels divided by the render scale: bounds from 0 to 960 at scale
  // 0.5 give 0 to 1920. The project size, extent and offset follow from them, so a plug-in sees
  // the same project at any scale.
  const OfxRectD canonical{bounds.x1 / options.renderScaleX, bounds.y1 / options.renderScaleY,
                           bounds.x2 / options.renderScaleX, bounds.y2 / options.renderScaleY};
  effect.props.defineDouble(kOfxImageEffectPropProjectSize, {canonical.x2 - canonical.x1, canonical.y2 - canonical.y1});
  effect.props.defineDouble(kOfxImageEffectPropProjectExtent, {canonical.x2, canonical.y2});
  effect.props.defineDouble(kOfxImageEffectPropProjectOffset, {canonical.x1, canonical.y1});
  detail::Clip* sourceClip = effect.findClip(kOfxImageEffectSimpleSourceClipName);
  detail::Clip* outputClip = effect.findClip(kOfxImageEffectOutputClipName);
  if (outputClip == nullptr) {
    throw HostError("render: the plug-in defined no Output clip");
  }
  // The clips outlive this render but the images are locals, so the pointers must go on return and
  // on every throw. Being declared after both images, this object is destroyed before them.
  struct DetachImages {
    detail::Clip* a;
    detail::Clip* b;
    ~DetachImages() {
      for (detail::Clip* c : {a, b}) {
        if (c != nullptr) {
          c->image = nullptr;
          c->outstanding.clear();
        }
      }
    }
  } detach{sourceClip, outputClip};
  if (sourceClip != nullptr) {
    sourceClip->image = options.withoutSourceImage ? nullptr : &srcImage;
    sourceClip->regionOfDefinition = canonical;
  }
  // Set again for each render, as the clip keeps its properties: an unusual depth or component
  // type asked for once does not carry over into the next frame.
  outputClip->props.defineString(kOfxImageEffectPropPixelDepth, {options.outputDepth});
  outputClip->props.defineString(kOfxImageEffectPropComponents, {options.outputComponents});
  outputClip->image = &dstImage;
  outputClip->regionOfDefinition = canonical;
  {
    std::lock_guard lock(effect.valueMutex);
    // Becomes the instance's current time, which setParam() and the change notifications use
    // afterwards. With currentTime given it can differ from the time in the action arguments.
    effect.time = options.currentTime.value_or(options.time);
  }

  auto scaleArgs = [&](PropertySet& p) { p.defineDouble(kOfxImageEffectPropRenderScale, {options.renderScaleX, options.renderScaleY}); };
  // Adds nothing for an OFX 1.4 host, which does not have these properties. Otherwise all of them
  // are defined, with OpenCL set to 0 and a null queue for a CPU render, so the plug-in can tell
  // the two cases apart.
  auto gpuArgs = [&](PropertySet& p) {
    if (host.options.ofx14) {
      return;
    }
    p.defineInt(kOfxImageEffectPropOpenCLEnabled, {options.openCL ? 1 : 0});
    p.definePointer(kOfxImageEffectPropOpenCLCommandQueue, {options.openCL ? static_cast<void*>(host.openCL().queue()) : nullptr});
    p.defineInt(kOfxImageEffectPropCudaEnabled, {0});
    p.defineInt(kOfxImageEffectPropMetalEnabled, {0});
    p.defineInt(kOfxImageEffectPropOpenGLEnabled, {0});
  };

  RenderResult result;
  {
    PropertySet in;
    in.defineDouble(kOfxPropTime, {options.time});
    scaleArgs(in);
    PropertySet out;
    // Holds the whole frame beforehand, which is the answer if the plug-in replies with the
    // default. Only the status of the reply is used here.
    out.defineDouble(kOfxImageEffectPropRegionOfDefinition, {canonical.x1, canonical.y1, canonical.x2, canonical.y2});
    host.expect(kOfxImageEffectActionGetRegionOfDefinition, &effect, &in, &out, kMayReplyDefault);
  }
  // The source image the plug-in gets: the part of the source it asked for.
  OfxRectI sourceBounds = window;
  // With sourceWindowOnly the question is skipped and the source image covers just the render
  // window.
  if (!options.sourceWindowOnly) {
    const OfxRectD asked{window.x1 / options.renderScaleX, window.y1 / options.renderScaleY,
                         window.x2 / options.renderScaleX, window.y2 / options.renderScaleY};
    PropertySet in;
    in.defineDouble(kOfxPropTime, {options.time});
    scaleArgs(in);
    in.defineDouble(kOfxImageEffectPropRegionOfInterest, {asked.x1, asked.y1, asked.x2, asked.y2});
    PropertySet out;
    const std::string roiName = std::string(kOfxImageClipPropRoI_) + kOfxImageEffectSimpleSourceClipName;
    // Starts as the region asked for, so a plug-in that replies with the default gets as much of
    // the source as it renders.
    out.defineDouble(roiName, {asked.x1, asked.y1, asked.x2, asked.y2});
    host.expect(kOfxImageEffectActionGetRegionsOfInterest, &effect, &in, &out, kMayReplyDefault);
    const std::vector<double> roi = out.getDoubles(roiName);
    // Infinite and NaN edges have to be refused before the conversion to pixels, where they would
    // not give a usable rectangle.
    if (roi.size() != 4 || !std::isfinite(roi[0]) || !std::isfinite(roi[1]) || !std::isfinite(roi[2]) ||
        !std::isfinite(roi[3])) {
      throw HostError(kOfxImageEffectActionGetRegionsOfInterest, kOfxStatOK, "the region of interest is not 4 numbers");
    }
    // In pixels, rounded outwards, within the source.
    const auto pixel = [](double value, bool up) {
      // Lower edges round down and upper edges up, so partly covered pixels are included: 10.2 to
      // 20.1 becomes 10 to 21. The clamp comes before the cast because converting a double beyond
      // the int range is undefined.
      const double rounded = up ? std::ceil(value) : std::floor(value);
      return static_cast<int>(std::clamp(rounded, -2147483648.0, 2147483647.0));
    };
    sourceBounds = OfxRectI{std::max(bounds.x1, pixel(roi[0] * options.renderScaleX, false)),
                            std::max(bounds.y1, pixel(roi[1] * options.renderScaleY, false)),
                            std::min(bounds.x2, pixel(roi[2] * options.renderScaleX, true)),
                            std::min(bounds.y2, pixel(roi[3] * options.renderScaleY, true))};
  }
  // Nothing asked for (an empty window or a region outside the source): the whole source, as before
  // any region was asked.
  if (sourceBounds.x1 >= sourceBounds.x2 || sourceBounds.y1 >= sourceBounds.y2) {
    sourceBounds = bounds;
  }
  // A part of the source: the same rows from the part's first pixel on (host memory), or a buffer
  // of the part's own (OpenCL, whose buffers have no offset).
  struct CropBuffer {
    cl_mem buffer = nullptr;
    ~CropBuffer() {
      if (buffer != nullptr) {
        clReleaseMemObject(buffer);
      }
    }
  } crop;
  // Only a real part of the source needs the changes below. If the region equals the bounds,
  // srcImage already describes it.
  if (sourceBounds.x1 != bounds.x1 || sourceBounds.y1 != bounds.y1 || sourceBounds.x2 != bounds.x2 ||
      sourceBounds.y2 != bounds.y2) {
    const int cropWidth = sourceBounds.x2 - sourceBounds.x1;
    const int cropHeight = sourceBounds.y2 - sourceBounds.y1;
    void* cropData = nullptr;
    int cropRowBytes = ofxRowBytes;
    if (options.openCL) {
      // The crop gets tight rows of its own width plus the padding asked for: 100 pixels with 8
      // bytes of padding give 1608 bytes, whatever the width of the full source.
      cropRowBytes = cropWidth * 16 + options.rowPaddingBytes;
      std::vector<unsigned char> rows(static_cast<size_t>(cropRowBytes) * static_cast<size_t>(std::max(cropHeight, 1)),
                                      kPaddingGuard);
      for (int y = 0; y < cropHeight; ++y) {
        // Read from the caller's source and not from the device buffer. That works for in-place
        // renders too, since the output is not written before the plug-in is done.
        std::memcpy(rows.data() + static_cast<size_t>(y) * cropRowBytes,
                    source.at(sourceBounds.x1 - bounds.x1, sourceBounds.y1 - bounds.y1 + y),
                    static_cast<size_t>(cropWidth) * 16);
      }
      detail::OpenCLEnvironment& env = host.openCL();
      crop.buffer = env.createBuffer(rows.size());
      env.write(crop.buffer, rows.size(), rows.data());
      cropData = crop.buffer;
    } else {
      // Moves to the part's first pixel and keeps the stride of the full image. With rows of 64
      // bytes, a part starting 2 rows up and 1 pixel in begins at 2 * 64 + 16 = 144. The
      // arithmetic is signed because top-down rows have a negative stride, which gives -128 + 16
      // instead.
      cropData = static_cast<unsigned char*>(srcData) +
                 static_cast<std::ptrdiff_t>(sourceBounds.y1 - bounds.y1) * ofxRowBytes +
                 static_cast<std::ptrdiff_t>(sourceBounds.x1 - bounds.x1) * 16;
    }
    // srcImage is already attached to the clip, so changing it in place is enough. Bounds, row
    // bytes and data must change together, or the plug-in would compute wrong pixel addresses. The
    // region of definition stays that of the whole frame.
    srcImage.defineInt(kOfxImagePropBounds, {sourceBounds.x1, sourceBounds.y1, sourceBounds.x2, sourceBounds.y2});
    srcImage.defineInt(kOfxImagePropRowBytes, {cropRowBytes});
    srcImage.definePointer(kOfxImagePropData, {cropData});
  }
  if (options.askIsIdentity) {
    PropertySet in;
    in.defineDouble(kOfxPropTime, {options.time});
    in.defineString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    in.defineInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    scaleArgs(in);
    PropertySet out;
    out.defineString(kOfxPropName, {""});
    out.defineDouble(kOfxPropTime, {options.time});
    // OK means the plug-in passes an input through; ReplyDefault means it wants to render.
    if (host.expect(kOfxImageEffectActionIsIdentity, &effect, &in, &out, kMayReplyDefault) == kOfxStatOK) {
      // The source clip is the only input the host can copy from, so any other name, or the empty
      // one left when the plug-in set none, is an error.
      if (out.getString(kOfxPropName) != kOfxImageEffectSimpleSourceClipName || sourceClip == nullptr) {
        throw HostError("OfxImageEffectActionIsIdentity named no input clip ('" + out.getString(kOfxPropName) + "')");
      }
      result.identity = true;
    }
  }
  if (!result.identity) {
    PropertySet sequence;
    sequence.defineDouble(kOfxImageEffectPropFrameRange, {options.time, options.time});
    sequence.defineDouble(kOfxImageEffectPropFrameStep, {1.0});
    sequence.defineInt(kOfxPropIsInteractive, {0});
    scaleArgs(sequence);
    sequence.defineInt(kOfxImageEffectPropSequentialRenderStatus, {0});
    sequence.defineInt(kOfxImageEffectPropInteractiveRenderStatus, {0});
    gpuArgs(sequence);
    // Throws on failure, and the render and end actions are then not sent: a sequence that did not
    // begin needs no end.
    host.expect(kOfxImageEffectActionBeginSequenceRender, &effect, &sequence, nullptr, kMayReplyDefault);

    PropertySet in;
    in.defineDouble(kOfxPropTime, {options.time});
    in.defineString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    in.defineInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    scaleArgs(in);
    in.defineInt(kOfxImageEffectPropSequentialRenderStatus, {0});
    in.defineInt(kOfxImageEffectPropInteractiveRenderStatus, {0});
    in.defineInt(kOfxImageEffectPropRenderQualityDraft, {0});
    gpuArgs(in);
    // Called directly and not through expect(), so that a failed render does not throw before the
    // sequence has been ended. Both statuses are judged afterwards.
    const OfxStatus renderStatus = host.callAction(kOfxImageEffectActionRender, &effect, &in, nullptr);
    const OfxStatus endStatus = host.callAction(kOfxImageEffectActionEndSequenceRender, &effect, &sequence, nullptr);
    host.throwNestedFailures();
    // Here kOfxStatReplyDefault is a failure as well: there is no default rendering, and the
    // output would hold nothing but the fill value. This check precedes that of the end action, so
    // the render's own failure is the one reported.
    if (renderStatus != kOfxStatOK) {
      throw HostError(kOfxImageEffectActionRender, renderStatus);
    }
    if (endStatus != kOfxStatOK && endStatus != kOfxStatReplyDefault) {
      throw HostError(kOfxImageEffectActionEndSequenceRender, endStatus);
    }
    // Images the plug-in fetched must be released by the end of the sequence, since they die with
    // this call. The check has to run before DetachImages clears the lists.
    size_t unreleased = outputClip->outstanding.size() + (sourceClip != nullptr ? sourceClip->outstanding.size() : 0);
    if (unreleased > 0) {
      throw HostError(kOfxImageEffectActionRender, kOfxStatOK,
                      "the plug-in kept " + std::to_string(unreleased) + " image(s) without releasing them");
    }
  }

  if (options.openCL) {
    detail::OpenCLEnvironment& env = host.openCL();
    // The plug-in may have left its kernels queued, so the queue is finished before the result is
    // read. After an identity the buffer holds the fill value, and the window is copied over it
    // below.
    env.finish();
    env.read(frames.dstBuffer, outBytes, direct ? static_cast<void*>(output.pixels.data()) : dst.memory.data());
  }
  if (direct) {
    if (result.identity) {
      // Copies the render window alone, so an identity leaves the pixels around it at the fill
      // value, just like a render. Rows and columns are offsets from the bounds: a window at x 110
      // in bounds starting at 100 begins in column 10.
      for (int y = window.y1 - bounds.y1; y < window.y2 - bounds.y1; ++y) {
        std::memcpy(output.at(window.x1 - bounds.x1, y), source.at(window.x1 - bounds.x1, y),
                    static_cast<size_t>(window.x2 - window.x1) * 16);
      }
    }
    return result.identity;
  }
  if (result.identity) {
    for (int y = window.y1; y < window.y2; ++y) {
      // The two images can have different origins and strides, so the same pixel is found
      // separately in each: by its distance from the output bounds in dst, and from the full
      // bounds in src.
      std::memcpy(dst.row(y - outBounds.y1, outHeight) + static_cast<size_t>(window.x1 - outBounds.x1) * 16,
                  src.row(y - bounds.y1, height) + static_cast<size_t>(window.x1 - bounds.x1) * 16,
                  static_cast<size_t>(window.x2 - window.x1) * 16);
    }
  }
  if (ownOutputBounds) {
    // The tile's rows cover just part of the frame, so the rest must be filled first. When the
    // bounds are the same, the loop below overwrites every pixel and no fill is needed.
    std::fill(output.pixels.begin(), output.pixels.end(), options.outputFill);
  }
  for (int y = 0; y < outHeight; ++y) {
    const unsigned char* row = dst.row(y, outHeight);
    // Any changed byte between the end of the pixels and the next row means the plug-in ignored
    // the row bytes or wrote too far. Rows before the one that fails have already been copied to
    // the output.
    for (int pad = outPixelRow; pad < outRowBytes; ++pad) {
      if (row[pad] != kPaddingGuard) {
        throw HostError(kOfxImageEffectActionRender, kOfxStatOK, "the plug-in wrote into the row padding");
      }
    }
    std::memcpy(output.at(outBounds.x1 - bounds.x1, outBounds.y1 - bounds.y1 + y), row, static_cast<size_t>(outPixelRow));
  }
  return result.identity;
}

// Starts with an empty output, so each call allocates a frame. Callers that render many frames can
// keep one image and use renderInto().
RenderResult Instance::render(const FloatImage& source, const RenderOptions& options) {
  RenderResult result;
  result.identity = renderInto(source, result.output, options);
  return result;
}

// ---------------------------------------------------------------- Host

Host::Host(HostOptions options) : _impl(std::make_unique<Impl>(std::move(options))) {}

Host::~Host() {
  try {
    unload();
  } catch (...) {
    // Destructors report nothing; unload() itself is the place that reports.
  }
}

// Searches the folders of OFX_PLUGIN_PATH in their order, then the standard one, and returns the
// first match at any depth. The suffix is optional: "Foo" and "Foo.ofx.bundle" find the same
// folder. Folders that are missing are skipped.
std::optional<std::string> Host::findBundle(const std::string& bundleName) {
  const std::string wanted = bundleName.ends_with(".ofx.bundle") ? bundleName : bundleName + ".ofx.bundle";
  std::vector<std::string> roots;
  if (const char* env = std::getenv("OFX_PLUGIN_PATH"); env != nullptr) {
    std::stringstream paths(env);
    std::string entry;
    while (std::getline(paths, entry, ':')) {
      if (!entry.empty()) {
        roots.push_back(entry);
      }
    }
  }
  roots.emplace_back("/usr/OFX/Plugins");
  for (const auto& root : roots) {
    std::error_code error;
    if (!fs::is_directory(root, error)) {
      continue;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    // Errors are taken as codes and not as exceptions: one that occurs on the way ends the walk of
    // this root, and the search goes on with the next.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("@")) {
        // Folders whose names begin with "@" are left out together with all they contain, even if
        // a bundle of the wanted name lies inside.
        it.disable_recursion_pending();
        continue;
      }
      if (name == wanted && it->is_directory(error)) {
        return it->path().string();
      }
    }
  }
  return std::nullopt;
}

// Accepts a bundle folder, the path of a binary, or a bare name to search for; an existing path
// wins over the search. It loads the library, checks its exports and the chosen plug-in's record,
// hands over the host and sends the load action. Only after all that is the host marked as loaded.
void Host::loadBundle(const std::string& bundleOrName, int pluginIndex) {
  Impl& impl = *_impl;
  if (impl.library != nullptr) {
    throw HostError("a bundle is already loaded");
  }
  std::error_code error;
  fs::path path = bundleOrName;
  if (!fs::exists(path, error)) {
    const auto found = findBundle(bundleOrName);
    if (!found) {
      throw HostError("bundle '" + bundleOrName + "' not found (searched OFX_PLUGIN_PATH and /usr/OFX/Plugins)");
    }
    path = *found;
  }
  fs::path binary = path;
  fs::path bundle;
  if (fs::is_directory(path, error)) {
    bundle = path;
    std::string stem = path.filename().string();
    // A path with a trailing slash has an empty file name: for "/x/Foo.ofx.bundle/" the name is
    // taken from the parent path.
    if (stem.empty()) {
      stem = path.parent_path().filename().string();
    }
    const std::string suffix = ".ofx.bundle";
    if (!stem.ends_with(suffix)) {
      throw HostError("'" + path.string() + "' is not a .ofx.bundle folder");
    }
    stem.resize(stem.size() - suffix.size());
    // For Foo.ofx.bundle this is Contents/Linux-x86-64/Foo.ofx within the bundle: the binary must
    // carry the name of its folder.
    binary = path / "Contents" / "Linux-x86-64" / (stem + ".ofx");
  } else if (path.parent_path().filename() == "Linux-x86-64") {
    // Three levels up from the binary: Linux-x86-64, Contents, the bundle. A binary anywhere else
    // loads too, but its bundle path stays empty.
    bundle = path.parent_path().parent_path().parent_path();
  }
  impl.info.binaryPath = binary.string();
  impl.info.bundlePath = bundle.string();
  // RTLD_LOCAL keeps the plug-in's symbols from satisfying lookups of libraries loaded later.
  impl.library = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (impl.library == nullptr) {
    const char* reason = dlerror();
    throw HostError("cannot load '" + binary.string() + "': " + (reason != nullptr ? reason : "unknown error"));
  }
  using SetHostFn = OfxStatus (*)(const OfxHost*);
  using CountFn = int (*)();
  using GetFn = OfxPlugin* (*)(int);
  auto setHost = reinterpret_cast<SetHostFn>(dlsym(impl.library, "OfxSetHost"));
  auto count = reinterpret_cast<CountFn>(dlsym(impl.library, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<GetFn>(dlsym(impl.library, "OfxGetPlugin"));
  if (count == nullptr || get == nullptr) {
    throw HostError("'" + binary.string() + "' exports no OfxGetNumberOfPlugins/OfxGetPlugin");
  }
  detail::gCurrentHost = &impl;
  // The export is optional and the option can leave it out. Only kOfxStatFailed turns the binary
  // down; other answers go on. It comes before the plug-ins are counted, so a binary can let the
  // host decide what it offers.
  if (setHost != nullptr && impl.options.callSetHost && setHost(&impl.ofxHost) == kOfxStatFailed) {
    throw HostError("OfxSetHost", kOfxStatFailed, "the binary is not for this host");
  }
  const int plugins = count();
  if (pluginIndex < 0 || pluginIndex >= plugins) {
    throw HostError("the binary has " + std::to_string(plugins) + " plug-in(s), not index " +
                    std::to_string(pluginIndex));
  }
  OfxPlugin* plugin = get(pluginIndex);
  // The fields are used without further tests from here on: as C strings and as functions to call.
  if (plugin == nullptr || plugin->pluginApi == nullptr || plugin->pluginIdentifier == nullptr ||
      plugin->setHost == nullptr || plugin->mainEntry == nullptr) {
    throw HostError("OfxGetPlugin returned an incomplete plug-in record");
  }
  if (std::strcmp(plugin->pluginApi, kOfxImageEffectPluginApi) != 0 ||
      plugin->apiVersion != kOfxImageEffectPluginApiVersion) {
    throw HostError(std::string("unsupported plug-in API '") + plugin->pluginApi + "' version " +
                    std::to_string(plugin->apiVersion));
  }
  impl.ofxPlugin = plugin;
  impl.info.identifier = plugin->pluginIdentifier;
  impl.info.versionMajor = plugin->pluginVersionMajor;
  impl.info.versionMinor = plugin->pluginVersionMinor;
  // The host must be handed over before the first action, since the plug-in fetches its suites
  // through it.
  plugin->setHost(&impl.ofxHost);
  impl.expect(kOfxActionLoad, nullptr, nullptr, nullptr, kMayReplyDefault);
  impl.loaded = true;
}

// Runs the describe action and then the describe in context action for one context, and keeps both
// results. Each call starts with a new general descriptor. createInstance() calls it for a context
// not yet described.
void Host::describe(const std::string& context) {
  Impl& impl = *_impl;
  if (!impl.loaded) {
    throw HostError("describe: no plug-in loaded");
  }
  // The second round sends the load and describe actions again without an unload between them, to
  // see that the plug-in copes with the repetition.
  const int rounds = impl.options.repeatLoadDescribe ? 2 : 1;
  for (int round = 0; round < rounds; ++round) {
    if (round > 0) {
      impl.expect(kOfxActionLoad, nullptr, nullptr, nullptr, kMayReplyDefault);
    }
    auto descriptor = std::make_unique<Effect>(&impl, Effect::Kind::Descriptor, impl.options.strictProperties);
    impl.defineDescriptorProps(descriptor->props);
    impl.expect(kOfxActionDescribe, descriptor.get(), nullptr, nullptr, kMustTrap);
    // Kept only after the action has succeeded, so a failing describe leaves the previous
    // descriptor in place.
    impl.descriptor = std::move(descriptor);
  }
  const std::vector<std::string> contexts = impl.descriptor->props.getStrings(kOfxImageEffectPropSupportedContexts);
  if (std::find(contexts.begin(), contexts.end(), context) == contexts.end()) {
    throw HostError("the plug-in does not support the context '" + context + "'");
  }
  auto contextDescriptor = std::make_unique<Effect>(&impl, Effect::Kind::ContextDescriptor, impl.options.strictProperties);
  // Starts from what the plug-in said in the describe action; what it adds for this context goes
  // into the copy and leaves the general descriptor as it was.
  contextDescriptor->props = impl.descriptor->props;
  contextDescriptor->context = context;
  PropertySet in;
  in.defineString(kOfxImageEffectPropContext, {context});
  impl.expect(kOfxImageEffectActionDescribeInContext, contextDescriptor.get(), &in, nullptr, kMustTrap);
  impl.contextDescriptors[context] = std::move(contextDescriptor);
}

// Builds an instance from the described context: properties, then copies of the parameters and
// clips, then the saved values, and last the create action. The caller owns the result; the host
// only remembers it for unload().
std::unique_ptr<Instance> Host::createInstance(const std::string& context, const SavedValues& saved) {
  Impl& impl = *_impl;
  if (impl.contextDescriptors.count(context) == 0) {
    describe(context);
  }
  const Effect& source = *impl.contextDescriptors.at(context);
  auto instanceImpl = std::make_unique<Instance::Impl>();
  instanceImpl->host = &impl;
  instanceImpl->effect = std::make_unique<Effect>(&impl, Effect::Kind::Instance, false);
  Effect& effect = *instanceImpl->effect;
  effect.context = context;
  PropertySet& p = effect.props;
  p.defineString(kOfxPropType, {kOfxTypeImageEffectInstance});
  p.defineString(kOfxImageEffectPropContext, {context});
  p.definePointer(kOfxPropInstanceData, {nullptr});
  // Stand until the first render, when renderInto() replaces size, offset and extent with those of
  // the actual frame.
  p.defineDouble(kOfxImageEffectPropProjectSize, {1920, 1080});
  p.defineDouble(kOfxImageEffectPropProjectOffset, {0, 0});
  p.defineDouble(kOfxImageEffectPropProjectExtent, {1920, 1080});
  p.defineDouble(kOfxImageEffectPropProjectPixelAspectRatio, {1.0});
  p.defineDouble(kOfxImageEffectInstancePropEffectDuration, {1.0});
  p.defineInt(kOfxImageEffectInstancePropSequentialRender, {0});
  p.defineInt(kOfxImageEffectPropSupportsTiles, {1});
  p.defineString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
  p.defineDouble(kOfxImageEffectPropFrameRate, {24.0});
  p.defineInt(kOfxPropIsInteractive, {0});
  p.definePointer(kOfxImageEffectPropPluginHandle, {impl.descriptor.get()});
  // Each instance gets parameters of its own, so edits affect neither the descriptor nor other
  // instances.
  effect.params.copyFrom(source.params);
  for (const auto& clipDescriptor : source.clips) {
    effect.clips.push_back(std::make_unique<detail::Clip>(&effect, clipDescriptor->name, false));
    PropertySet& c = effect.clips.back()->props;
    // The descriptor's properties come first and the definitions below add what only a clip of an
    // instance has, such as its actual format and its connection. Strictness is switched off for
    // the copy.
    c = clipDescriptor->props;
    c.setStrict(false);
    c.defineString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
    c.defineString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
    c.defineString(kOfxImageClipPropUnmappedPixelDepth, {kOfxBitDepthFloat});
    c.defineString(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentRGBA});
    c.defineString(kOfxImageEffectPropPreMultiplication, {kOfxImageUnPreMultiplied});
    c.defineDouble(kOfxImagePropPixelAspectRatio, {1.0});
    c.defineDouble(kOfxImageEffectPropFrameRate, {24.0});
    c.defineDouble(kOfxImageEffectPropFrameRange, {0.0, 0.0});
    c.defineDouble(kOfxImageEffectPropUnmappedFrameRate, {24.0});
    c.defineDouble(kOfxImageEffectPropUnmappedFrameRange, {0.0, 0.0});
    c.defineString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    c.defineInt(kOfxImageClipPropConnected, {1});
    c.defineInt(kOfxImageClipPropContinuousSamples, {0});
  }
  Instance::Impl* raw = instanceImpl.get();
  impl.instances.insert(raw);
  std::unique_ptr<Instance> instance(new Instance(std::move(instanceImpl)));
  // Applied before the create action, as when a saved project is opened: the plug-in finds the
  // values in place while it sets itself up, and gets no change notifications for them.
  for (const auto& [name, value] : saved) {
    instance->setParam(name, value, false);
  }
  try {
    impl.expect(kOfxActionCreateInstance, &effect, nullptr, nullptr, kMustTrap);
  } catch (...) {
    // The plug-in refused: there is nothing to destroy.
    raw->destroyed = true;
    impl.instances.erase(raw);
    throw;
  }
  // If this throws, the instance exists for the plug-in, so the destructor does send the destroy
  // action.
  instance->clipPreferences();
  return instance;
}

// Takes things down in the reverse order of their making: instances, the unload action,
// descriptors, the OpenCL environment, and the library last, since the plug-in's code must be
// present for the actions. A second call finds nothing left to do.
void Host::unload() {
  Impl& impl = *_impl;
  // Iterates over a copy, because destroy() erases the instance from the set. The Instance objects
  // themselves stay with their owners, marked as destroyed.
  for (Instance::Impl* instance : std::vector<Instance::Impl*>(impl.instances.begin(), impl.instances.end())) {
    instance->destroy();
  }
  if (impl.loaded) {
    // Cleared before the call, so the action is not sent twice. Its status goes into the action
    // log and is not checked.
    impl.loaded = false;
    impl.callAction(kOfxActionUnload, nullptr, nullptr, nullptr);
  }
  impl.contextDescriptors.clear();
  impl.descriptor.reset();
  impl.cl.reset();
  impl.ofxPlugin = nullptr;
  if (impl.library != nullptr) {
    dlclose(impl.library);
    impl.library = nullptr;
  }
}

const PluginInfo& Host::plugin() const { return _impl->info; }
const std::vector<Message>& Host::messages() const { return _impl->messages; }
void Host::clearMessages() { _impl->messages.clear(); }
// Like messages(), this refers to the live list, which grows with every action; callAction()
// appends to it.
const std::vector<ActionRecord>& Host::actions() const { return _impl->actions; }
const HostOptions& Host::options() const { return _impl->options; }

namespace {

nlohmann::json valueOrNull(const nlohmann::json& props, const char* name) {
  return props.contains(name) ? props[name] : nlohmann::json(nullptr);
}

// Describes one parameter twice over: well-known properties under short keys for easy reading, and
// all of them under "properties".
nlohmann::json paramJson(const Param& p) {
  const nlohmann::json props = p.props.toJson();
  nlohmann::json out;
  out["name"] = p.name();
  out["type"] = p.type();
  for (const auto& [key, prop] : {std::pair{"label", kOfxPropLabel}, std::pair{"shortLabel", kOfxPropShortLabel},
                                  std::pair{"longLabel", kOfxPropLongLabel}, std::pair{"hint", kOfxParamPropHint},
                                  std::pair{"default", kOfxParamPropDefault}, std::pair{"min", kOfxParamPropMin},
                                  std::pair{"max", kOfxParamPropMax}, std::pair{"displayMin", kOfxParamPropDisplayMin},
                                  std::pair{"displayMax", kOfxParamPropDisplayMax},
                                  std::pair{"increment", kOfxParamPropIncrement},
                                  std::pair{"doubleType", kOfxParamPropDoubleType},
                                  std::pair{"parent", kOfxParamPropParent},
                                  std::pair{"scriptName", kOfxParamPropScriptName},
                                  std::pair{"secret", kOfxParamPropSecret},
                                  std::pair{"enabled", kOfxParamPropEnabled},
                                  std::pair{"animates", kOfxParamPropAnimates},
                                  std::pair{"evaluateOnChange", kOfxParamPropEvaluateOnChange},
                                  std::pair{"persistent", kOfxParamPropPersistant}}) {
    // Properties the parameter does not have are left out instead of being given as null, so the
    // set of keys depends on its type.
    if (props.contains(prop)) {
      out[key] = props[prop];
    }
  }
  if (p.type() == kOfxParamTypeChoice || p.type() == kOfxParamTypeStrChoice) {
    out["options"] = p.props.getStrings(kOfxParamPropChoiceOption);
  }
  if (p.type() == kOfxParamTypeStrChoice) {
    out["optionValues"] = p.props.getStrings(kOfxParamPropChoiceEnum);
  }
  if (p.type() == kOfxParamTypePage) {
    out["children"] = p.props.getStrings(kOfxParamPropPageChild);
  }
  out["properties"] = props;
  return out;
}

}  // namespace

// Reports what is known so far and sends no action to the plug-in. Contexts appear once describe()
// has run for them.
nlohmann::json Host::descriptionJson() const {
  const Impl& impl = *_impl;
  nlohmann::json out;
  out["plugin"] = {{"identifier", impl.info.identifier},
                   {"versionMajor", impl.info.versionMajor},
                   {"versionMinor", impl.info.versionMinor},
                   {"bundlePath", impl.info.bundlePath},
                   {"binaryPath", impl.info.binaryPath}};
  out["host"] = {{"name", impl.options.hostName},
                 {"ofx14", impl.options.ofx14},
                 {"noAnimation", impl.options.noAnimation},
                 {"strictProperties", impl.options.strictProperties}};
  // Before describe() there is only the plug-in and host information, and the keys "descriptor"
  // and "contexts" are missing from the result.
  if (!impl.descriptor) {
    return out;
  }
  const nlohmann::json props = impl.descriptor->props.toJson();
  nlohmann::json descriptor;
  descriptor["label"] = valueOrNull(props, kOfxPropLabel);
  descriptor["shortLabel"] = valueOrNull(props, kOfxPropShortLabel);
  descriptor["longLabel"] = valueOrNull(props, kOfxPropLongLabel);
  descriptor["grouping"] = valueOrNull(props, kOfxImageEffectPluginPropGrouping);
  descriptor["description"] = valueOrNull(props, kOfxPropPluginDescription);
  descriptor["version"] = impl.descriptor->props.getInts(kOfxPropVersion);
  descriptor["versionLabel"] = valueOrNull(props, kOfxPropVersionLabel);
  descriptor["contexts"] = impl.descriptor->props.getStrings(kOfxImageEffectPropSupportedContexts);
  descriptor["pixelDepths"] = impl.descriptor->props.getStrings(kOfxImageEffectPropSupportedPixelDepths);
  descriptor["properties"] = props;
  out["descriptor"] = descriptor;
  nlohmann::json contexts = nlohmann::json::object();
  for (const auto& [name, effect] : impl.contextDescriptors) {
    nlohmann::json context;
    nlohmann::json clips = nlohmann::json::array();
    for (const auto& clip : effect->clips) {
      nlohmann::json c = clip->props.toJson();
      clips.push_back({{"name", clip->name},
                       {"components", clip->props.getStrings(kOfxImageEffectPropSupportedComponents)},
                       {"optional", clip->props.getInt(kOfxImageClipPropOptional)},
                       {"isMask", clip->props.getInt(kOfxImageClipPropIsMask)},
                       {"supportsTiles", clip->props.getInt(kOfxImageEffectPropSupportsTiles)},
                       {"temporalClipAccess", clip->props.getInt(kOfxImageEffectPropTemporalClipAccess)},
                       {"properties", c}});
    }
    context["clips"] = clips;
    context["pageOrder"] = effect->params.props.getStrings(kOfxPluginPropParamPageOrder);
    nlohmann::json pages = nlohmann::json::array();
    nlohmann::json params = nlohmann::json::array();
    for (const auto& p : effect->params.params) {
      nlohmann::json entry = paramJson(*p);
      // Pages are listed on their own and also among the parameters, so "params" stays complete
      // and in the order of the list.
      if (p->type() == kOfxParamTypePage) {
        pages.push_back(entry);
      }
      params.push_back(entry);
    }
    context["pages"] = pages;
    context["params"] = params;
    contexts[name] = context;
  }
  out["contexts"] = contexts;
  return out;
}

}  // namespace korvesta::ofxhost
