// The main-entry action dispatch and the plug-in list behind the exported entry points.
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>

#include "ofxs/ImageEffect.h"
#include "ofxs/PluginEntry.h"

namespace OFX::Private {
namespace {

// ---- plug-in list

struct PluginList {
  // Set by the first build, even one that failed, and not cleared again, so later calls reuse the
  // records as they are.
  bool built = false;
  PluginFactoryArray factories;
  std::deque<OfxPlugin> records;  // stable addresses for OfxGetPlugin
};

// Constructed on the first call, so the list is ready even if it is asked for before other static
// objects of the binary are initialised.
PluginList& pluginList() {
  static PluginList list;
  return list;
}

// Each record carries this same function, so the plug-ins of one binary share the single host that
// setHost stores.
void setHostEntry(OfxHost* host) { setHost(host); }

// Fills the list once, on the first pluginCount or pluginAt. A getPluginIDs that throws is only
// logged; factories present in the list by then still get their records.
void buildPluginList() {
  PluginList& list = pluginList();
  if (list.built) {
    return;
  }
  // Set before the call that can fail, so a throwing getPluginIDs is logged once and not run again
  // for each index the host asks for.
  list.built = true;
  try {
    Plugin::getPluginIDs(list.factories);
  } catch (const std::exception& e) {
    Log::error(true, "getPluginIDs: %s", e.what());
  } catch (...) {
    Log::error(true, "getPluginIDs: unknown exception");
  }
  for (PluginFactory* factory : list.factories) {
    // Null entries get no record, so a record's index can differ from its factory's: with
    // factories {A, null, B}, B is record 1.
    if (factory == nullptr) {
      continue;
    }
    // The record keeps only the character pointer of the ID, so the string behind getID must stay
    // alive and unchanged for as long as the host may read the record.
    list.records.push_back(OfxPlugin{kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion,
                                     factory->getID().c_str(), factory->getMajorVersion(),
                                     factory->getMinorVersion(), &setHostEntry, factory->getMainEntry()});
  }
}

// ---- instances

ImageEffect* instanceOf(const void* handle) {
  // Finds the C++ object through the instance-data property that createInstance stored on the
  // handle. A null handle, a failed lookup and an unset pointer all end as kOfxStatErrBadHandle,
  // so callers need no null check.
  const auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  OfxPropertySetHandle props = nullptr;
  // gEffectSuite is set by now because dispatch runs ensureSuites before the actions that need an
  // instance.
  if (handle == nullptr || gEffectSuite->getPropertySet(effect, &props) != kOfxStatOK) {
    throw Exception::Suite(kOfxStatErrBadHandle);
  }
  auto* instance = static_cast<ImageEffect*>(PropertySet(props).propGetPointer(kOfxPropInstanceData, 0, false));
  if (instance == nullptr) {
    throw Exception::Suite(kOfxStatErrBadHandle);
  }
  return instance;
}

// Instance-changed notifications that arrive while an instance is still being constructed (a host that
// notifies parameter changes synchronously) wait here until createInstance has returned.
struct PendingChange {
  // Held by value: the property set these were read from belongs to the host's call and is not
  // kept.
  std::string type;
  std::string name;
  InstanceChangedArgs args;
};

// The mutex guards both containers. A handle is in `handles` from just before the factory call
// until its instance pointer is stored or creation has failed; `pending` keeps its changes in
// order of arrival.
struct Construction {
  std::mutex mutex;
  std::set<const void*> handles;
  std::map<const void*, std::vector<PendingChange>> pending;
};

Construction& construction() {
  static Construction state;
  return state;
}

// The answer can be out of date once the lock is released. Code that acts on it by queueing must
// test and push under one lock, as instanceChanged does.
bool isUnderConstruction(const void* handle) {
  Construction& state = construction();
  std::lock_guard lock(state.mutex);
  return state.handles.count(handle) != 0;
}

// A missing or unknown reason maps to eChangePluginEdit, and a missing time reads as 0.
InstanceChangedArgs readChangeArgs(const PropertySet& inArgs) {
  InstanceChangedArgs args;
  args.reason = mapChangeReasonStringToEnum(inArgs.propGetString(kOfxPropChangeReason, 0, false));
  args.time = inArgs.propGetDouble(kOfxPropTime, 0, false);
  // Without two values the default scale of InstanceChangedArgs stays; an unconditional
  // propGetDoubleN would overwrite it with zeros on failure.
  if (inArgs.propGetDimension(kOfxImageEffectPropRenderScale) >= 2) {
    inArgs.propGetDoubleN(kOfxImageEffectPropRenderScale, &args.renderScale.x, 2, false);
  }
  return args;
}

// Shared by live notifications and the replay in createInstance. A type that is neither parameter
// nor clip is dropped silently.
void dispatchChange(ImageEffect* instance, const std::string& type, const std::string& name,
                    const InstanceChangedArgs& args) {
  if (type == kOfxTypeParameter) {
    instance->changedParam(args, name);
  } else if (type == kOfxTypeClip) {
    instance->changedClip(args, name);
  }
}

// A flag is on only if its property exists and is non-zero, so hosts that know nothing of a GPU
// path leave it off.
void readGpuArgs(const PropertySet& inArgs, RenderArguments& args) {
  args.isEnabledOpenCLRender =
      inArgs.propExists(kOfxImageEffectPropOpenCLEnabled) && inArgs.propGetInt(kOfxImageEffectPropOpenCLEnabled, 0, false) != 0;
  args.isEnabledCudaRender =
      inArgs.propExists(kOfxImageEffectPropCudaEnabled) && inArgs.propGetInt(kOfxImageEffectPropCudaEnabled, 0, false) != 0;
  args.isEnabledMetalRender =
      inArgs.propExists(kOfxImageEffectPropMetalEnabled) && inArgs.propGetInt(kOfxImageEffectPropMetalEnabled, 0, false) != 0;
  args.isEnabledOpenGLRender = inArgs.propExists(kOfxImageEffectPropOpenGLEnabled) &&
                               inArgs.propGetInt(kOfxImageEffectPropOpenGLEnabled, 0, false) != 0;
  // The queue and stream pointers are read only when their flag is set; otherwise they keep the
  // defaults of RenderArguments.
  if (args.isEnabledOpenCLRender) {
    args.pOpenCLCmdQ = inArgs.propGetPointer(kOfxImageEffectPropOpenCLCommandQueue, 0, false);
  }
  if (args.isEnabledCudaRender) {
    args.pCudaStream = inArgs.propGetPointer(kOfxImageEffectPropCudaStream, 0, false);
  }
  if (args.isEnabledMetalRender) {
    args.pMetalCmdQ = inArgs.propGetPointer(kOfxImageEffectPropMetalCommandQueue, 0, false);
  }
}

// Falls back to full scale. The dimension test is what preserves 1,1 for a host without the
// property, since a failed propGetDoubleN fills its target with zeros.
OfxPointD readScale(const PropertySet& inArgs) {
  OfxPointD scale{1.0, 1.0};
  if (inArgs.propGetDimension(kOfxImageEffectPropRenderScale) >= 2) {
    inArgs.propGetDoubleN(kOfxImageEffectPropRenderScale, &scale.x, 2, false);
  }
  return scale;
}

// Serves both the begin and the end action, which hand over the same argument type.
BeginSequenceRenderArguments readSequenceArgs(const PropertySet& inArgs) {
  BeginSequenceRenderArguments args;
  // Writes two doubles starting at `min`, so `max` must follow it directly in OfxRangeD: a range
  // of 1 to 100 gives min 1 and max 100.
  inArgs.propGetDoubleN(kOfxImageEffectPropFrameRange, &args.frameRange.min, 2, false);
  // The explicit default matters: propGetDouble would report a missing step as 0, not as one
  // frame.
  args.frameStep = inArgs.propExists(kOfxImageEffectPropFrameStep) ? inArgs.propGetDouble(kOfxImageEffectPropFrameStep, 0, false) : 1.0;
  args.isInteractive = inArgs.propGetInt(kOfxPropIsInteractive, 0, false) != 0;
  args.renderScale = readScale(inArgs);
  args.sequentialRenderStatus = inArgs.propGetInt(kOfxImageEffectPropSequentialRenderStatus, 0, false) != 0;
  args.interactiveRenderStatus = inArgs.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, 0, false) != 0;
  // readGpuArgs fills a RenderArguments, so a temporary one takes the values before they are
  // copied across.
  RenderArguments gpu;
  readGpuArgs(inArgs, gpu);
  args.isEnabledOpenCLRender = gpu.isEnabledOpenCLRender;
  args.pOpenCLCmdQ = gpu.pOpenCLCmdQ;
  return args;
}

// ---- the actions

OfxStatus describe(const void* handle, PluginFactory* factory) {
  auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  // A fresh wrapper per call: a host may describe again, with the same handle or a new one.
  ImageEffectDescriptor descriptor(effect);
  factory->describe(descriptor);
  return kOfxStatOK;
}

// Descriptors of describe-in-context live as long as the plug-in is loaded, keyed by handle, so that a host that
// describes the same handle again gets the parameters it already has.
std::map<const void*, std::unique_ptr<ImageEffectDescriptor>>& contextDescriptors() {
  static std::map<const void*, std::unique_ptr<ImageEffectDescriptor>> descriptors;
  return descriptors;
}

OfxStatus describeInContext(const void* handle, OfxPropertySetHandle inArgs, PluginFactory* factory) {
  // The context is checked before the map is touched, so an unknown one is refused without leaving
  // an entry for the handle.
  const ContextEnum context =
      mapContextStringToEnum(PropertySet(inArgs).propGetString(kOfxImageEffectPropContext, 0, false));
  if (context == eContextNone) {
    return kOfxStatErrValue;
  }
  auto& descriptors = contextDescriptors();
  auto& descriptor = descriptors[handle];
  // Also true for an entry left empty when an earlier construction threw, so the next call tries
  // again.
  if (!descriptor) {
    descriptor = std::make_unique<ImageEffectDescriptor>(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)));
  }
  factory->describeInContext(*descriptor, context);
  return kOfxStatOK;
}

// Marks the handle as under construction, runs the factory, stores the instance on the handle,
// then replays the changes that instanceChanged queued meanwhile. On success the handle's
// instance-data property is the one link to the object, and destroyInstance deletes it through
// that.
OfxStatus createInstance(const void* handle, PluginFactory* factory) {
  const auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(gEffectSuite->getPropertySet(effect, &props));
  const PropertySet effectProps(props);
  const ContextEnum context = mapContextStringToEnum(effectProps.propGetString(kOfxImageEffectPropContext, 0, false));
  Construction& state = construction();
  {
    // The mark must be set before the factory runs, because the constructor itself may trigger
    // notifications. The inner scope releases the lock before that call: instanceChanged takes the
    // same non-recursive mutex, so a synchronous notification would otherwise deadlock.
    std::lock_guard lock(state.mutex);
    state.handles.insert(handle);
  }
  ImageEffect* instance = nullptr;
  try {
    instance = factory->createInstance(effect, context);
  } catch (...) {
    // A failed construction drops its mark and its queued changes; a mark left behind would make
    // later changes on this handle queue up without being delivered.
    std::lock_guard lock(state.mutex);
    state.handles.erase(handle);
    state.pending.erase(handle);
    throw;
  }
  if (instance == nullptr) {
    std::lock_guard lock(state.mutex);
    state.handles.erase(handle);
    state.pending.erase(handle);
    return kOfxStatFailed;
  }
  // Stored while the handle is still marked. If the mark went first, a change arriving in between
  // would reach instanceOf, find no pointer and fail with kOfxStatErrBadHandle.
  effectProps.propSetPointer(kOfxPropInstanceData, instance);
  std::vector<PendingChange> pending;
  {
    std::lock_guard lock(state.mutex);
    state.handles.erase(handle);
    // operator[] adds an empty entry when nothing was queued, so the erase below is needed in both
    // cases. The changes are moved out so that the replay runs without the lock; a handler may
    // cause new notifications, which take it again.
    pending = std::move(state.pending[handle]);
    state.pending.erase(handle);
  }
  // The host was already answered OK for these changes and the instance now exists: a change handler that
  // fails here is logged, and the instance stays created (failing the action would leave it without an owner).
  for (const PendingChange& change : pending) {
    try {
      // Each replayed change gets its own begin and end, because dispatch answered the host's own
      // pair during construction without passing it on.
      instance->beginChanged(change.args.reason);
      dispatchChange(instance, change.type, change.name, change.args);
      instance->endChanged(change.args.reason);
    } catch (const std::exception& e) {
      Log::error(true, "deferred change of %s: %s", change.name.c_str(), e.what());
    } catch (...) {
      Log::error(true, "deferred change of %s: unknown exception", change.name.c_str());
    }
  }
  return kOfxStatOK;
}

OfxStatus destroyInstance(const void* handle) {
  const auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(gEffectSuite->getPropertySet(effect, &props));
  const PropertySet effectProps(props);
  // A handle without an instance is accepted: the read yields null, and deleting null does
  // nothing.
  auto* instance = static_cast<ImageEffect*>(effectProps.propGetPointer(kOfxPropInstanceData, 0, false));
  // Cleared before the delete, so a lookup through this handle during the destructor gets
  // kOfxStatErrBadHandle instead of a half-destroyed object.
  effectProps.propSetPointer(kOfxPropInstanceData, nullptr);
  delete instance;
  return kOfxStatOK;
}

OfxStatus instanceChanged(const void* handle, OfxPropertySetHandle inArgs) {
  const PropertySet args(inArgs);
  const std::string type = args.propGetString(kOfxPropType, 0, false);
  const std::string name = args.propGetString(kOfxPropName, 0, false);
  // Everything is copied out of the property set first, so the same values serve both the queue
  // and the direct call.
  const InstanceChangedArgs changeArgs = readChangeArgs(args);
  {
    Construction& state = construction();
    std::lock_guard lock(state.mutex);
    // Test and push share one lock. Otherwise createInstance could collect the queue between the
    // two, and the change would sit in `pending` unseen.
    if (state.handles.count(handle) != 0) {
      state.pending[handle].push_back({type, name, changeArgs});
      return kOfxStatOK;
    }
  }
  // Runs after the lock is released, so a handler may set parameters and so re-enter this
  // function.
  dispatchChange(instanceOf(handle), type, name, changeArgs);
  return kOfxStatOK;
}

OfxStatus render(const void* handle, OfxPropertySetHandle inArgs) {
  const PropertySet in(inArgs);
  RenderArguments args;
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = readScale(in);
  // Fills x1, y1, x2, y2 as four consecutive ints: a full HD window arrives as 0, 0, 1920, 1080.
  // If the read fails, all four become 0, an empty window.
  in.propGetIntN(kOfxImageEffectPropRenderWindow, &args.renderWindow.x1, 4, false);
  args.fieldToRender = mapFieldStringToEnum(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
  args.sequentialRenderStatus = in.propGetInt(kOfxImageEffectPropSequentialRenderStatus, 0, false) != 0;
  args.interactiveRenderStatus = in.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, 0, false) != 0;
  args.renderQualityDraft = in.propGetInt(kOfxImageEffectPropRenderQualityDraft, 0, false) != 0;
  readGpuArgs(in, args);
  // An exception from the effect is not caught here; it travels up to mainEntryStr, which picks
  // the status.
  instanceOf(handle)->render(args);
  return kOfxStatOK;
}

OfxStatus isIdentity(const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  const PropertySet in(inArgs);
  IsIdentityArguments args;
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = readScale(in);
  in.propGetIntN(kOfxImageEffectPropRenderWindow, &args.renderWindow.x1, 4, false);
  args.fieldToRender = mapFieldStringToEnum(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
  Clip* identityClip = nullptr;
  // Starts at the requested time, so an effect that names only a clip passes that clip through at
  // the same frame.
  double identityTime = args.time;
  // A true answer without a clip counts as no identity, since the host needs a clip name to act
  // on.
  if (!instanceOf(handle)->isIdentity(args, identityClip, identityTime) || identityClip == nullptr) {
    return kOfxStatReplyDefault;
  }
  const PropertySet out(outArgs);
  out.propSetString(kOfxPropName, identityClip->name());
  out.propSetDouble(kOfxPropTime, identityTime);
  return kOfxStatOK;
}

OfxStatus regionOfDefinition(const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  const PropertySet in(inArgs);
  RegionOfDefinitionArguments args;
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = readScale(in);
  OfxRectD rod{};
  // The rectangle is written to the host only when the effect returned true; otherwise the default
  // reply leaves the choice to the host.
  if (!instanceOf(handle)->getRegionOfDefinition(args, rod)) {
    return kOfxStatReplyDefault;
  }
  PropertySet(outArgs).propSetDoubleN(kOfxImageEffectPropRegionOfDefinition, &rod.x1, 4);
  return kOfxStatOK;
}

OfxStatus regionsOfInterest(const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  const PropertySet in(inArgs);
  RegionsOfInterestArguments args;
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = readScale(in);
  in.propGetDoubleN(kOfxImageEffectPropRegionOfInterest, &args.regionOfInterest.x1, 4, false);
  RegionOfInterestSetter setter(outArgs);
  instanceOf(handle)->getRegionsOfInterest(args, setter);
  // An effect that set nothing must not answer OK, or the host would take the untouched out
  // arguments as its answer. The frames-needed and clip-preferences actions follow the same rule.
  return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus framesNeeded(const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  FramesNeededArguments args;
  args.time = PropertySet(inArgs).propGetDouble(kOfxPropTime, 0, false);
  FramesNeededSetter setter(outArgs);
  instanceOf(handle)->getFramesNeeded(args, setter);
  return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus clipPreferences(const void* handle, OfxPropertySetHandle outArgs) {
  ClipPreferencesSetter setter(outArgs);
  instanceOf(handle)->getClipPreferences(setter);
  return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus timeDomain(const void* handle, OfxPropertySetHandle outArgs) {
  OfxRangeD range{0, 0};
  if (!instanceOf(handle)->getTimeDomain(range)) {
    return kOfxStatReplyDefault;
  }
  PropertySet(outArgs).propSetDoubleN(kOfxImageEffectPropFrameRange, &range.min, 2);
  return kOfxStatOK;
}

// Compares the action with each known name in turn. Load and unload come before ensureSuites; the
// rest may rely on the property, image-effect and parameter suites being there.
OfxStatus dispatch(const std::string& action, const void* handle, OfxPropertySetHandle inArgs,
                   OfxPropertySetHandle outArgs, PluginFactory* factory) {
  if (action == kOfxActionLoad) {
    // Fetches even if suites are already present, and before load, so the factory can use them
    // there.
    fetchSuites();
    factory->load();
    return kOfxStatOK;
  }
  if (action == kOfxActionUnload) {
    // The factory unloads first and the descriptors go afterwards, so they still exist while its
    // unload runs.
    factory->unload();
    contextDescriptors().clear();
    return kOfxStatOK;
  }
  // Covers a host that sends another action without a load, or that was replaced through setHost
  // since the last fetch.
  ensureSuites();
  if (action == kOfxActionDescribe) {
    return describe(handle, factory);
  }
  if (action == kOfxImageEffectActionDescribeInContext) {
    return describeInContext(handle, inArgs, factory);
  }
  if (action == kOfxActionCreateInstance) {
    return createInstance(handle, factory);
  }
  if (action == kOfxActionDestroyInstance) {
    return destroyInstance(handle);
  }
  if (action == kOfxActionInstanceChanged) {
    return instanceChanged(handle, inArgs);
  }
  if (action == kOfxActionBeginInstanceChanged || action == kOfxActionEndInstanceChanged) {
    // There is no instance to notify yet. createInstance supplies a begin and end of its own
    // around each queued change.
    if (isUnderConstruction(handle)) {
      return kOfxStatOK;
    }
    const InstanceChangeReason reason =
        mapChangeReasonStringToEnum(PropertySet(inArgs).propGetString(kOfxPropChangeReason, 0, false));
    ImageEffect* instance = instanceOf(handle);
    if (action == kOfxActionBeginInstanceChanged) {
      instance->beginChanged(reason);
    } else {
      instance->endChanged(reason);
    }
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionRender) {
    return render(handle, inArgs);
  }
  if (action == kOfxImageEffectActionBeginSequenceRender) {
    instanceOf(handle)->beginSequenceRender(readSequenceArgs(PropertySet(inArgs)));
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionEndSequenceRender) {
    instanceOf(handle)->endSequenceRender(readSequenceArgs(PropertySet(inArgs)));
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionIsIdentity) {
    return isIdentity(handle, inArgs, outArgs);
  }
  if (action == kOfxImageEffectActionGetRegionOfDefinition) {
    return regionOfDefinition(handle, inArgs, outArgs);
  }
  if (action == kOfxImageEffectActionGetRegionsOfInterest) {
    return regionsOfInterest(handle, inArgs, outArgs);
  }
  if (action == kOfxImageEffectActionGetFramesNeeded) {
    return framesNeeded(handle, inArgs, outArgs);
  }
  if (action == kOfxImageEffectActionGetClipPreferences) {
    return clipPreferences(handle, outArgs);
  }
  if (action == kOfxImageEffectActionGetTimeDomain) {
    return timeDomain(handle, outArgs);
  }
  if (action == kOfxActionPurgeCaches) {
    instanceOf(handle)->purgeCaches();
    return kOfxStatOK;
  }
  if (action == kOfxActionSyncPrivateData) {
    instanceOf(handle)->syncPrivateData();
    return kOfxStatOK;
  }
  if (action == kOfxActionBeginInstanceEdit) {
    instanceOf(handle)->beginEdit();
    return kOfxStatOK;
  }
  if (action == kOfxActionEndInstanceEdit) {
    instanceOf(handle)->endEdit();
    return kOfxStatOK;
  }
  // An action not listed above is no error: this reply tells the host to do what it does by
  // default.
  return kOfxStatReplyDefault;
}

}  // namespace

OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, PluginFactory* factory) {
  // Checked outside the try block, since the handlers below print `action`.
  if (action == nullptr || factory == nullptr) {
    return kOfxStatErrBadHandle;
  }
  // No C++ exception may cross this C entry point: every one becomes a status and a log line.
  try {
    return dispatch(action, handle, inArgs, outArgs, factory);
  } catch (const Exception::Suite& e) {
    Log::error(true, "%s: suite error %s", action, e.what());
    // Passes on the exact status that a suite call or instanceOf raised, so the host can tell a
    // bad handle from a general failure.
    return e.status();
  } catch (const Exception::HostInadequate& e) {
    Log::error(true, "%s: host inadequate: %s", action, e.what());
    return kOfxStatErrMissingHostFeature;
  } catch (const std::bad_alloc& e) {
    // Caught ahead of std::exception, its base class, which would otherwise reduce it to
    // kOfxStatFailed.
    Log::error(true, "%s: out of memory: %s", action, e.what());
    return kOfxStatErrMemory;
  } catch (const std::exception& e) {
    Log::error(true, "%s: %s", action, e.what());
    return kOfxStatFailed;
  } catch (...) {
    Log::error(true, "%s: unknown exception", action);
    return kOfxStatFailed;
  }
}

// A failure while building the list is reported as no plug-ins, because the exported function has
// no status to return.
int pluginCount() {
  try {
    buildPluginList();
    return static_cast<int>(pluginList().records.size());
  } catch (...) {
    return 0;
  }
}

OfxPlugin* pluginAt(int nth) {
  try {
    buildPluginList();
    auto& records = pluginList().records;
    // Valid indices run from 0 to size - 1: with two records, 2 and -1 both give null. The sign
    // test must precede the cast to size_t below, which would turn -1 into a huge index.
    if (nth < 0 || nth >= static_cast<int>(records.size())) {
      return nullptr;
    }
    return &records[static_cast<size_t>(nth)];
  } catch (...) {
    return nullptr;
  }
}

}  // namespace OFX::Private
