/*
 * Wraps the host's parameter suite in typed C++ classes, one family for describing parameters and
 * one for using them on an instance. Descriptors come from ParamSetDescriptor::define and fill
 * property sets; Param objects come from ParamSet::fetch and move values through variadic suite
 * calls whose status goes to check(). Both sets cache by name and own what they return. The string
 * choice spans the two phases: on a host without that type it is stored as an index, and the
 * matching strings pass from descriptor to instance through a process-wide registry.
 */
#include "ofxs/Param.h"

#include <algorithm>
#include <mutex>

#include "ofxs/Log.h"

namespace OFX {
namespace {

// Tested on each use, so a call made without a parameter suite ends in an exception and not in a
// null dereference.
const OfxParameterSuiteV1* params() {
  if (Private::gParamSuite == nullptr) {
    throw Exception::Suite(kOfxStatErrMissingHostFeature);
  }
  return Private::gParamSuite;
}

// Takes the parameter's name so that the log tells which one failed, then throws the host's own
// status so that the caller can pass it on.
void check(OfxStatus status, const std::string& name, const char* what) {
  if (status != kOfxStatOK) {
    Log::error(true, "parameter '%s': %s failed with %s", name.c_str(), what, mapStatusToString(status));
    throw Exception::Suite(status);
  }
}

// Holds the option strings of string choices that the host stores as plain index choices. Position
// in a list equals the host's option index, so the order must match the labels sent to the host.
struct FallbackRegistry {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> values;
};

// Built on first use and shared by descriptors and instances, which have no other link between
// them here.
FallbackRegistry& fallbackRegistry() {
  static FallbackRegistry registry;
  return registry;
}

const std::pair<DoubleTypeEnum, const char*> kDoubleTypes[] = {
    {eDoubleTypePlain, kOfxParamDoubleTypePlain},
    {eDoubleTypeAngle, kOfxParamDoubleTypeAngle},
    {eDoubleTypeScale, kOfxParamDoubleTypeScale},
    {eDoubleTypeTime, kOfxParamDoubleTypeTime},
    {eDoubleTypeAbsoluteTime, kOfxParamDoubleTypeAbsoluteTime},
    {eDoubleTypeX, kOfxParamDoubleTypeX},
    {eDoubleTypeXAbsolute, kOfxParamDoubleTypeXAbsolute},
    {eDoubleTypeY, kOfxParamDoubleTypeY},
    {eDoubleTypeYAbsolute, kOfxParamDoubleTypeYAbsolute},
    {eDoubleTypeXY, kOfxParamDoubleTypeXY},
    {eDoubleTypeXYAbsolute, kOfxParamDoubleTypeXYAbsolute},
};

}  // namespace

// A value missing from the table is reported as a plain double, so a new enum value needs its row
// in kDoubleTypes to have an effect.
const char* mapDoubleTypeEnumToString(DoubleTypeEnum type) {
  for (const auto& [value, name] : kDoubleTypes) {
    if (value == type) {
      return name;
    }
  }
  return kOfxParamDoubleTypePlain;
}

namespace Private {
// Returns a copy made under the lock, so the caller can keep using it while another thread
// replaces the entry. An unknown name gives an empty list, the same as a name recorded without
// options.
std::vector<std::string> fallbackStrChoiceValues(const std::string& name) {
  FallbackRegistry& registry = fallbackRegistry();
  std::lock_guard lock(registry.mutex);
  const auto found = registry.values.find(name);
  return found == registry.values.end() ? std::vector<std::string>{} : found->second;
}
// Replaces the whole entry. Callers pass their complete list after each change, and an empty one
// to clear what was recorded before.
void setFallbackStrChoiceValues(const std::string& name, const std::vector<std::string>& values) {
  FallbackRegistry& registry = fallbackRegistry();
  std::lock_guard lock(registry.mutex);
  registry.values[name] = values;
}
}  // namespace Private

// ---------------------------------------------------------------- descriptors

ParamDescriptor::ParamDescriptor(std::string name, std::string type, OfxPropertySetHandle props)
    : _name(std::move(name)), _type(std::move(type)), _props(props) {}

void ParamDescriptor::setLabel(const std::string& label) { _props.propSetString(kOfxPropLabel, label); }
void ParamDescriptor::setShortLabel(const std::string& label) { _props.propSetString(kOfxPropShortLabel, label); }
void ParamDescriptor::setLongLabel(const std::string& label) { _props.propSetString(kOfxPropLongLabel, label); }
void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  setLabel(label);
  setShortLabel(shortLabel);
  setLongLabel(longLabel);
}
void ParamDescriptor::setHint(const std::string& hint) { _props.propSetString(kOfxParamPropHint, hint); }
void ParamDescriptor::setScriptName(const std::string& name) { _props.propSetString(kOfxParamPropScriptName, name); }
void ParamDescriptor::setIsSecret(bool secret) { _props.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }
void ParamDescriptor::setEnabled(bool enabled) { _props.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }
// The link is stored as the group's name and not as a pointer, so the overload below serves
// callers that have the name but not the descriptor.
void ParamDescriptor::setParent(const GroupParamDescriptor& group) { setParent(group.getName()); }
void ParamDescriptor::setParent(const std::string& groupName) {
  _props.propSetString(kOfxParamPropParent, groupName);
}
// Hands over the bare pointer. Nothing here copies or frees what it points to, so that remains the
// caller's task.
void ParamDescriptor::setDataPtr(void* data) { _props.propSetPointer(kOfxParamPropDataPtr, data); }

void ValueParamDescriptor::setAnimates(bool animates) { _props.propSetInt(kOfxParamPropAnimates, animates ? 1 : 0); }
void ValueParamDescriptor::setIsPersistent(bool persistent) {
  _props.propSetInt(kOfxParamPropPersistant, persistent ? 1 : 0);
}
void ValueParamDescriptor::setEvaluateOnChange(bool evaluate) {
  _props.propSetInt(kOfxParamPropEvaluateOnChange, evaluate ? 1 : 0);
}
void ValueParamDescriptor::setCanUndo(bool canUndo) { _props.propSetInt(kOfxParamPropCanUndo, canUndo ? 1 : 0); }
// The last branch covers the remaining values with the widest invalidation, so an unexpected value
// costs extra rendering rather than leaving stale frames.
void ValueParamDescriptor::setCacheInvalidation(CacheInvalidationEnum invalidation) {
  const char* value = invalidation == eCacheInvalidateValueChange      ? kOfxParamInvalidateValueChange
                      : invalidation == eCacheInvalidateValueChangeToEnd ? kOfxParamInvalidateValueChangeToEnd
                                                                         : kOfxParamInvalidateAll;
  _props.propSetString(kOfxParamPropCacheInvalidation, value);
}
void ValueParamDescriptor::setUseHostOverlayHandle(bool use) {
  _props.propSetInt(kOfxParamPropUseHostOverlayHandle, use ? 1 : 0);
}

void DoubleParamDescriptor::setDefault(double value) { _props.propSetDouble(kOfxParamPropDefault, value); }
// The hard limits and the display range are separate property pairs. Changing one leaves the other
// as it was, and neither call compares min with max.
void DoubleParamDescriptor::setRange(double min, double max) {
  _props.propSetDouble(kOfxParamPropMin, min);
  _props.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max) {
  _props.propSetDouble(kOfxParamPropDisplayMin, min);
  _props.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParamDescriptor::setIncrement(double increment) {
  _props.propSetDouble(kOfxParamPropIncrement, increment);
}
void DoubleParamDescriptor::setDigits(int digits) { _props.propSetInt(kOfxParamPropDigits, digits); }
void DoubleParamDescriptor::setDoubleType(DoubleTypeEnum type) {
  _props.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToString(type));
}

void Double2DParamDescriptor::setDefault(double x, double y) {
  const double values[2] = {x, y};
  _props.propSetDoubleN(kOfxParamPropDefault, values, 2);
}
// Arguments come as both minimums and then both maximums, and are regrouped by property:
// setRange(0, 0, 1920, 1080) stores {0, 0} as the minimum and {1920, 1080} as the maximum.
// setDisplayRange takes the same order.
void Double2DParamDescriptor::setRange(double minX, double minY, double maxX, double maxY) {
  const double mins[2] = {minX, minY};
  const double maxs[2] = {maxX, maxY};
  _props.propSetDoubleN(kOfxParamPropMin, mins, 2);
  _props.propSetDoubleN(kOfxParamPropMax, maxs, 2);
}
void Double2DParamDescriptor::setDisplayRange(double minX, double minY, double maxX, double maxY) {
  const double mins[2] = {minX, minY};
  const double maxs[2] = {maxX, maxY};
  _props.propSetDoubleN(kOfxParamPropDisplayMin, mins, 2);
  _props.propSetDoubleN(kOfxParamPropDisplayMax, maxs, 2);
}
// One step serves both dimensions, so this is a single double where the default and the ranges are
// pairs.
void Double2DParamDescriptor::setIncrement(double increment) {
  _props.propSetDouble(kOfxParamPropIncrement, increment);
}
void Double2DParamDescriptor::setDigits(int digits) { _props.propSetInt(kOfxParamPropDigits, digits); }
void Double2DParamDescriptor::setDoubleType(DoubleTypeEnum type) {
  _props.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToString(type));
}
// Whatever is not canonical is sent as normalised.
void Double2DParamDescriptor::setDefaultCoordinateSystem(CoordinateSystemEnum system) {
  _props.propSetString(kOfxParamPropDefaultCoordinateSystem,
                       system == eCoordinatesCanonical ? kOfxParamCoordinatesCanonical : kOfxParamCoordinatesNormalised);
}

void IntParamDescriptor::setDefault(int value) { _props.propSetInt(kOfxParamPropDefault, value); }
void IntParamDescriptor::setRange(int min, int max) {
  _props.propSetInt(kOfxParamPropMin, min);
  _props.propSetInt(kOfxParamPropMax, max);
}
void IntParamDescriptor::setDisplayRange(int min, int max) {
  _props.propSetInt(kOfxParamPropDisplayMin, min);
  _props.propSetInt(kOfxParamPropDisplayMax, max);
}

void BooleanParamDescriptor::setDefault(bool value) { _props.propSetInt(kOfxParamPropDefault, value ? 1 : 0); }

// The index counts from 0 and is not compared with the number of options, so the default can be
// set before the options are appended.
void ChoiceParamDescriptor::setDefault(int index) { _props.propSetInt(kOfxParamPropDefault, index); }
// Reads the labels back from the host, adds one and writes the full list. A described option also
// adds a line to the hint: with the hint Mode, an option Fast described as low quality gives Mode
// followed by a line reading Fast: low quality.
void ChoiceParamDescriptor::appendOption(const std::string& option, const std::string& description) {
  std::vector<std::string> options = _props.propGetStringN(kOfxParamPropChoiceOption, false);
  options.push_back(option);
  _props.propSetStringN(kOfxParamPropChoiceOption, options);
  if (!description.empty()) {
    // Kept apart from _baseHint so that a later setHint can replace the main text without losing
    // the option lines.
    _optionHints += "\n" + option + ": " + description;
    ParamDescriptor::setHint(_baseHint + _optionHints);
  }
}
// The clamp turns a negative dimension into a count of 0, so callers can use the result as a loop
// bound.
int ChoiceParamDescriptor::getNOptions() const {
  return std::max(0, _props.propGetDimension(kOfxParamPropChoiceOption));
}
void ChoiceParamDescriptor::resetOptions() {
  _props.propSetStringN(kOfxParamPropChoiceOption, {});
  _optionHints.clear();
}
// Works before or after appendOption, because the hint is rebuilt from both parts. The base call
// must stay qualified; a plain setHint would call this method again without end.
void ChoiceParamDescriptor::setHint(const std::string& hint) {
  _baseHint = hint;
  ParamDescriptor::setHint(_baseHint + _optionHints);
}

// isNative decides both the type given to the base class and, through _native, which properties
// the other methods write. It has to agree with the type the parameter was defined with on the
// host.
StrChoiceParamDescriptor::StrChoiceParamDescriptor(std::string name, OfxPropertySetHandle props, bool isNative)
    : ValueParamDescriptor(std::move(name), isNative ? kOfxParamTypeStrChoice : kOfxParamTypeChoice, props),
      _native(isNative) {
  // _values is still empty here, so this clears strings recorded under the same name by an earlier
  // description. Without it, an instance could map indices to outdated options.
  if (!_native) {
    Private::setFallbackStrChoiceValues(_name, _values);
  }
}
// Adds to the labels and to the values at once, so that entry n of one belongs to entry n of the
// other. An empty label shows the value itself.
void StrChoiceParamDescriptor::appendOption(const std::string& value, const std::string& label) {
  std::vector<std::string> labels = _props.propGetStringN(kOfxParamPropChoiceOption, false);
  labels.push_back(label.empty() ? value : label);
  _values.push_back(value);
  _props.propSetStringN(kOfxParamPropChoiceOption, labels);
  if (_native) {
    _props.propSetStringN(kOfxParamPropChoiceEnum, _values);
  } else {
    Private::setFallbackStrChoiceValues(_name, _values);
    // Covers a default that was set before its option existed. After setDefault with b, appending
    // a changes nothing, and appending b makes the size 2 and writes index 2 - 1 = 1.
    if (value == _default) {
      _props.propSetInt(kOfxParamPropDefault, static_cast<int>(_values.size()) - 1);
    }
  }
}
// A native host takes the string itself. Otherwise the string is turned into its index, and if the
// option is not there yet, _default remembers it until appendOption adds it.
void StrChoiceParamDescriptor::setDefault(const std::string& value) {
  _default = value;
  if (_native) {
    _props.propSetString(kOfxParamPropDefault, value);
    return;
  }
  const auto found = std::find(_values.begin(), _values.end(), value);
  if (found != _values.end()) {
    _props.propSetInt(kOfxParamPropDefault, static_cast<int>(found - _values.begin()));
  }
}
// Clears the values wherever they are kept: in the host's enum property or in the registry.
// Leaving either behind would pair old strings with the next set of labels.
void StrChoiceParamDescriptor::resetOptions() {
  _values.clear();
  _props.propSetStringN(kOfxParamPropChoiceOption, {});
  if (_native) {
    _props.propSetStringN(kOfxParamPropChoiceEnum, {});
  } else {
    Private::setFallbackStrChoiceValues(_name, _values);
  }
}

void StringParamDescriptor::setDefault(const std::string& value) {
  _props.propSetString(kOfxParamPropDefault, value);
}
// The enum value is used directly as an index into kModes, so the table must keep the order of
// StringTypeEnum, and a new enum value needs an entry at its own position.
void StringParamDescriptor::setStringType(StringTypeEnum type) {
  static constexpr const char* kModes[] = {kOfxParamStringIsSingleLine,    kOfxParamStringIsMultiLine,
                                           kOfxParamStringIsFilePath,      kOfxParamStringIsDirectoryPath,
                                           kOfxParamStringIsLabel,         kOfxParamStringIsRichTextFormat};
  _props.propSetString(kOfxParamPropStringMode, kModes[type]);
}
void StringParamDescriptor::setFilePathExists(bool exists) {
  _props.propSetInt(kOfxParamPropStringFilePathExists, exists ? 1 : 0);
}

void GroupParamDescriptor::setOpen(bool open) { _props.propSetInt(kOfxParamPropGroupOpen, open ? 1 : 0); }

void PageParamDescriptor::addChild(const ParamDescriptor& param) { appendChild(param.getName()); }
// Row and column breaks are entries in the same list as the parameters, so the order of the
// addChild and addSkip calls is the layout of the page.
void PageParamDescriptor::addSkipRow() { appendChild(kOfxParamPageSkipRow); }
void PageParamDescriptor::addSkipColumn() { appendChild(kOfxParamPageSkipColumn); }
void PageParamDescriptor::appendChild(const std::string& name) {
  _children.push_back(name);
  _props.propSetStringN(kOfxParamPropPageChild, _children);
}

void ParamSetDescriptor::setParamSetHandle(OfxParamSetHandle handle) { _paramSetHandle = handle; }

// Common path of the define functions. A name is sent to the host once; asking again with the same
// class returns the existing descriptor, and asking with another class throws kOfxStatErrExists.
// The set owns the descriptor, so the returned pointer lasts as long as the set.
template <typename T, typename... Extra>
T* ParamSetDescriptor::define(const std::string& name, const char* type, Extra... extra) {
  if (const auto found = _definedParams.find(name); found != _definedParams.end()) {
    // A host that describes again on the same handle: hand back the descriptor defined the first time.
    if (auto* existing = dynamic_cast<T*>(found->second.get()); existing != nullptr) {
      return existing;
    }
    throw Exception::Suite(kOfxStatErrExists);
  }
  OfxPropertySetHandle props = nullptr;
  // Runs before the descriptor is built, because the descriptor needs the property set the host
  // creates here. If the host refuses, nothing is stored, so the name stays free.
  check(params()->paramDefine(_paramSetHandle, type, name.c_str(), &props), name, "paramDefine");
  auto descriptor = [&] {
    // Two constructor forms are in use. Plain descriptors take the type string; with extra
    // arguments it is left out, because StrChoiceParamDescriptor works out its type from the
    // native flag.
    if constexpr (sizeof...(Extra) == 0) {
      return std::make_unique<T>(name, type, props);
    } else {
      return std::make_unique<T>(name, props, extra...);
    }
  }();
  T* result = descriptor.get();
  _definedParams.emplace(name, std::move(descriptor));
  return result;
}

DoubleParamDescriptor* ParamSetDescriptor::defineDoubleParam(const std::string& name) {
  return define<DoubleParamDescriptor>(name, kOfxParamTypeDouble);
}
Double2DParamDescriptor* ParamSetDescriptor::defineDouble2DParam(const std::string& name) {
  return define<Double2DParamDescriptor>(name, kOfxParamTypeDouble2D);
}
IntParamDescriptor* ParamSetDescriptor::defineIntParam(const std::string& name) {
  return define<IntParamDescriptor>(name, kOfxParamTypeInteger);
}
BooleanParamDescriptor* ParamSetDescriptor::defineBooleanParam(const std::string& name) {
  return define<BooleanParamDescriptor>(name, kOfxParamTypeBoolean);
}
ChoiceParamDescriptor* ParamSetDescriptor::defineChoiceParam(const std::string& name) {
  return define<ChoiceParamDescriptor>(name, kOfxParamTypeChoice);
}
// Without a host description the native type is not assumed, and the parameter becomes an index
// choice. The type string and the flag come from the same test, so the host's parameter and the
// descriptor's behaviour agree.
StrChoiceParamDescriptor* ParamSetDescriptor::defineStrChoiceParam(const std::string& name) {
  const ImageEffectHostDescription* host = getImageEffectHostDescription();
  const bool native = host != nullptr && host->supportsStrChoice;
  return define<StrChoiceParamDescriptor>(name, native ? kOfxParamTypeStrChoice : kOfxParamTypeChoice, native);
}
StringParamDescriptor* ParamSetDescriptor::defineStringParam(const std::string& name) {
  return define<StringParamDescriptor>(name, kOfxParamTypeString);
}
PushButtonParamDescriptor* ParamSetDescriptor::definePushButtonParam(const std::string& name) {
  return define<PushButtonParamDescriptor>(name, kOfxParamTypePushButton);
}
GroupParamDescriptor* ParamSetDescriptor::defineGroupParam(const std::string& name) {
  return define<GroupParamDescriptor>(name, kOfxParamTypeGroup);
}
// Page order is the order of the first definitions. Defining a page again returns the same
// descriptor and leaves the order alone.
PageParamDescriptor* ParamSetDescriptor::definePageParam(const std::string& name) {
  PageParamDescriptor* page = define<PageParamDescriptor>(name, kOfxParamTypePage);
  if (std::find(_pageOrder.begin(), _pageOrder.end(), name) == _pageOrder.end()) {
    _pageOrder.push_back(name);
    OfxPropertySetHandle setProps = nullptr;
    // The status is tested here instead of going to check(): if the host gives no property set for
    // the parameter set, the page is still defined and just its order goes unpublished.
    if (params()->paramSetGetPropertySet(_paramSetHandle, &setProps) == kOfxStatOK) {
      PropertySet(setProps).propSetStringN(kOfxPluginPropParamPageOrder, _pageOrder);
    }
  }
  return page;
}

// Looks in what was defined through this set and does not ask the host. Null means the name was
// not defined; the set keeps ownership.
ParamDescriptor* ParamSetDescriptor::getParamDescriptor(const std::string& name) const {
  const auto found = _definedParams.find(name);
  return found == _definedParams.end() ? nullptr : found->second.get();
}

// ---------------------------------------------------------------- instances

Param::Param(ParamSet* paramSet, std::string name, std::string type, OfxParamHandle handle)
    : _paramSet(paramSet), _name(std::move(name)), _type(std::move(type)), _paramHandle(handle) {
  // Fetched once, so label, hint and range access later needs no further lookup. A failure throws,
  // so a Param that exists has passed this call.
  OfxPropertySetHandle props = nullptr;
  check(params()->paramGetPropertySet(_paramHandle, &props), _name, "paramGetPropertySet");
  _props.setHandle(props);
}

std::string Param::getLabel() const { return _props.propGetString(kOfxPropLabel, 0, false); }
std::string Param::getHint() const { return _props.propGetString(kOfxParamPropHint, 0, false); }
bool Param::getIsSecret() const { return _props.propGetInt(kOfxParamPropSecret, 0, false) != 0; }
// A host that lacks the property cannot disable parameters, so its absence counts as enabled.
bool Param::getIsEnable() const {
  return !_props.propExists(kOfxParamPropEnabled) || _props.propGetInt(kOfxParamPropEnabled, 0, false) != 0;
}
void Param::setLabel(const std::string& label) { _props.propSetString(kOfxPropLabel, label); }
void Param::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  _props.propSetString(kOfxPropLabel, label);
  _props.propSetString(kOfxPropShortLabel, shortLabel);
  _props.propSetString(kOfxPropLongLabel, longLabel);
}
void Param::setHint(const std::string& hint) { _props.propSetString(kOfxParamPropHint, hint); }
void Param::setIsSecret(bool secret) { _props.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }
void Param::setEnabled(bool enabled) { _props.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }

bool ValueParam::getIsAnimating() const { return _props.propGetInt(kOfxParamPropIsAnimating, 0, false) != 0; }
unsigned int ValueParam::getNumKeys() const {
  unsigned int keys = 0;
  check(params()->paramGetNumKeys(_paramHandle, &keys), _name, "paramGetNumKeys");
  return keys;
}
// Keys are numbered from 0 to getNumKeys() - 1. The index is cast to unsigned, so a negative one
// turns into a very large number and must be avoided by the caller.
double ValueParam::getKeyTime(int nthKey) const {
  OfxTime time = 0;
  check(params()->paramGetKeyTime(_paramHandle, static_cast<unsigned int>(nthKey), &time), _name, "paramGetKeyTime");
  return time;
}
void ValueParam::deleteKeyAtTime(double time) {
  check(params()->paramDeleteKey(_paramHandle, time), _name, "paramDeleteKey");
}
void ValueParam::deleteAllKeys() { check(params()->paramDeleteAllKeys(_paramHandle), _name, "paramDeleteAllKeys"); }
// For callers that expect a refusal: the status comes back without a log line or an exception. A
// missing suite still throws, through params().
OfxStatus ValueParam::tryDeleteAllKeys() { return params()->paramDeleteAllKeys(_paramHandle); }
void ValueParam::setEvaluateOnChange(bool evaluate) {
  _props.propSetInt(kOfxParamPropEvaluateOnChange, evaluate ? 1 : 0);
}

// Double
void DoubleParam::getValue(double& value) const {
  // The suite function is variadic, so the compiler cannot check the pointer's type. It must point
  // to a double here, and in each class below to the type the host stores for that parameter.
  check(params()->paramGetValue(_paramHandle, &value), _name, "paramGetValue");
}
// The forms that return a value wrap the ones with an output argument, so the host call and its
// check exist once.
double DoubleParam::getValue() const {
  double value = 0;
  getValue(value);
  return value;
}
void DoubleParam::getValueAtTime(double time, double& value) const {
  check(params()->paramGetValueAtTime(_paramHandle, time, &value), _name, "paramGetValueAtTime");
}
double DoubleParam::getValueAtTime(double time) const {
  double value = 0;
  getValueAtTime(time, value);
  return value;
}
void DoubleParam::setValue(double value) { check(params()->paramSetValue(_paramHandle, value), _name, "paramSetValue"); }
void DoubleParam::setValueAtTime(double time, double value) {
  check(params()->paramSetValueAtTime(_paramHandle, time, value), _name, "paramSetValueAtTime");
}
double DoubleParam::getDefault() const { return _props.propGetDouble(kOfxParamPropDefault); }
// These reads come from the property set, not from a value call, so they give the limits now in
// force on this instance, including changes made by setRange.
void DoubleParam::getRange(double& min, double& max) const {
  min = _props.propGetDouble(kOfxParamPropMin);
  max = _props.propGetDouble(kOfxParamPropMax);
}
void DoubleParam::getDisplayRange(double& min, double& max) const {
  min = _props.propGetDouble(kOfxParamPropDisplayMin);
  max = _props.propGetDouble(kOfxParamPropDisplayMax);
}
void DoubleParam::setDefault(double value) { _props.propSetDouble(kOfxParamPropDefault, value); }
void DoubleParam::setRange(double min, double max) {
  _props.propSetDouble(kOfxParamPropMin, min);
  _props.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParam::setDisplayRange(double min, double max) {
  _props.propSetDouble(kOfxParamPropDisplayMin, min);
  _props.propSetDouble(kOfxParamPropDisplayMax, max);
}

// Double2D
void Double2DParam::getValue(double& x, double& y) const {
  // The host writes one double through each pointer, in x, y order. Both must be passed, because a
  // variadic call gives no warning about a missing one.
  check(params()->paramGetValue(_paramHandle, &x, &y), _name, "paramGetValue");
}
OfxPointD Double2DParam::getValue() const {
  OfxPointD value{};
  getValue(value.x, value.y);
  return value;
}
void Double2DParam::getValueAtTime(double time, double& x, double& y) const {
  check(params()->paramGetValueAtTime(_paramHandle, time, &x, &y), _name, "paramGetValueAtTime");
}
OfxPointD Double2DParam::getValueAtTime(double time) const {
  OfxPointD value{};
  getValueAtTime(time, value.x, value.y);
  return value;
}
void Double2DParam::setValue(double x, double y) {
  check(params()->paramSetValue(_paramHandle, x, y), _name, "paramSetValue");
}
void Double2DParam::setValueAtTime(double time, double x, double y) {
  check(params()->paramSetValueAtTime(_paramHandle, time, x, y), _name, "paramSetValueAtTime");
}
// Both numbers sit in one property, so they are read into an array that starts as zeros and are
// then returned as a point.
OfxPointD Double2DParam::getDefault() const {
  double values[2] = {0, 0};
  _props.propGetDoubleN(kOfxParamPropDefault, values, 2);
  return {values[0], values[1]};
}

// Int
void IntParam::getValue(int& value) const { check(params()->paramGetValue(_paramHandle, &value), _name, "paramGetValue"); }
int IntParam::getValue() const {
  int value = 0;
  getValue(value);
  return value;
}
void IntParam::getValueAtTime(double time, int& value) const {
  check(params()->paramGetValueAtTime(_paramHandle, time, &value), _name, "paramGetValueAtTime");
}
int IntParam::getValueAtTime(double time) const {
  int value = 0;
  getValueAtTime(time, value);
  return value;
}
void IntParam::setValue(int value) { check(params()->paramSetValue(_paramHandle, value), _name, "paramSetValue"); }
void IntParam::setValueAtTime(double time, int value) {
  check(params()->paramSetValueAtTime(_paramHandle, time, value), _name, "paramSetValueAtTime");
}
int IntParam::getDefault() const { return _props.propGetInt(kOfxParamPropDefault); }
void IntParam::getRange(int& min, int& max) const {
  min = _props.propGetInt(kOfxParamPropMin);
  max = _props.propGetInt(kOfxParamPropMax);
}
void IntParam::getDisplayRange(int& min, int& max) const {
  min = _props.propGetInt(kOfxParamPropDisplayMin);
  max = _props.propGetInt(kOfxParamPropDisplayMax);
}
void IntParam::setDefault(int value) { _props.propSetInt(kOfxParamPropDefault, value); }
void IntParam::setRange(int min, int max) {
  _props.propSetInt(kOfxParamPropMin, min);
  _props.propSetInt(kOfxParamPropMax, max);
}
void IntParam::setDisplayRange(int min, int max) {
  _props.propSetInt(kOfxParamPropDisplayMin, min);
  _props.propSetInt(kOfxParamPropDisplayMax, max);
}

// Boolean (an int on the C side)
void BooleanParam::getValue(bool& value) const {
  // The host writes a full int. Passing the address of the bool would let it write past the single
  // variable, so the value goes through raw and a non-zero result becomes true.
  int raw = 0;
  check(params()->paramGetValue(_paramHandle, &raw), _name, "paramGetValue");
  value = raw != 0;
}
bool BooleanParam::getValue() const {
  bool value = false;
  getValue(value);
  return value;
}
void BooleanParam::getValueAtTime(double time, bool& value) const {
  int raw = 0;
  check(params()->paramGetValueAtTime(_paramHandle, time, &raw), _name, "paramGetValueAtTime");
  value = raw != 0;
}
bool BooleanParam::getValueAtTime(double time) const {
  bool value = false;
  getValueAtTime(time, value);
  return value;
}
void BooleanParam::setValue(bool value) {
  // Sent as an int to match what the host reads from the variadic arguments.
  check(params()->paramSetValue(_paramHandle, value ? 1 : 0), _name, "paramSetValue");
}
void BooleanParam::setValueAtTime(double time, bool value) {
  check(params()->paramSetValueAtTime(_paramHandle, time, value ? 1 : 0), _name, "paramSetValueAtTime");
}
bool BooleanParam::getDefault() const { return _props.propGetInt(kOfxParamPropDefault) != 0; }
void BooleanParam::setDefault(bool value) { _props.propSetInt(kOfxParamPropDefault, value ? 1 : 0); }

// Choice
void ChoiceParam::getValue(int& value) const {
  // The value is the option's index, counted from 0. getOption turns it into the label.
  check(params()->paramGetValue(_paramHandle, &value), _name, "paramGetValue");
}
int ChoiceParam::getValue() const {
  int value = 0;
  getValue(value);
  return value;
}
void ChoiceParam::getValueAtTime(double time, int& value) const {
  check(params()->paramGetValueAtTime(_paramHandle, time, &value), _name, "paramGetValueAtTime");
}
int ChoiceParam::getValueAtTime(double time) const {
  int value = 0;
  getValueAtTime(time, value);
  return value;
}
void ChoiceParam::setValue(int value) { check(params()->paramSetValue(_paramHandle, value), _name, "paramSetValue"); }
void ChoiceParam::setValueAtTime(double time, int value) {
  check(params()->paramSetValueAtTime(_paramHandle, time, value), _name, "paramSetValueAtTime");
}
int ChoiceParam::getDefault() const { return _props.propGetInt(kOfxParamPropDefault); }
void ChoiceParam::setDefault(int value) { _props.propSetInt(kOfxParamPropDefault, value); }
int ChoiceParam::getNOptions() const { return std::max(0, _props.propGetDimension(kOfxParamPropChoiceOption)); }
// Unlike the descriptor, an instance does not keep the base hint and the option lines apart; the
// text is added to whatever hint the host holds now.
void ChoiceParam::appendOption(const std::string& option, const std::string& description) {
  std::vector<std::string> options = _props.propGetStringN(kOfxParamPropChoiceOption, false);
  options.push_back(option);
  _props.propSetStringN(kOfxParamPropChoiceOption, options);
  if (!description.empty()) {
    setHint(getHint() + "\n" + option + ": " + description);
  }
}
void ChoiceParam::resetOptions() { _props.propSetStringN(kOfxParamPropChoiceOption, {}); }
// An index outside the options gives an empty string instead of an error, so a stored index that
// no longer fits the list is harmless here.
void ChoiceParam::getOption(int index, std::string& option) const {
  option = index >= 0 && index < getNOptions() ? _props.propGetString(kOfxParamPropChoiceOption, index, false) : "";
}

// String choice
StrChoiceParam::StrChoiceParam(ParamSet* paramSet, std::string name, OfxParamHandle handle, bool isNative,
                               std::vector<std::string> fallbackValues)
    : ValueParam(paramSet, std::move(name), isNative ? kOfxParamTypeStrChoice : kOfxParamTypeChoice, handle),
      _native(isNative),
      _fallbackValues(std::move(fallbackValues)) {
  if (!_native && _fallbackValues.empty()) {
    // Nothing was recorded for this name (described by another build): the labels are the best values there are.
    _fallbackValues = _props.propGetStringN(kOfxParamPropChoiceOption, false);
  }
}
// Gives an empty string for an index without an entry, which can happen when the list has become
// shorter than the stored index expects.
std::string StrChoiceParam::valueOfIndex(int index) const {
  return index >= 0 && index < static_cast<int>(_fallbackValues.size()) ? _fallbackValues[static_cast<size_t>(index)]
                                                                        : std::string{};
}
// Returns -1 for an unknown string. With duplicates the first match wins, so writing a value and
// reading it back still gives the same string.
int StrChoiceParam::indexOfValue(const std::string& value) const {
  const auto found = std::find(_fallbackValues.begin(), _fallbackValues.end(), value);
  return found == _fallbackValues.end() ? -1 : static_cast<int>(found - _fallbackValues.begin());
}
void StrChoiceParam::getValue(std::string& value) const {
  // A native parameter delivers the string itself. The pointer is copied into value at once, so
  // the caller does not depend on the host's memory, and null reads as an empty string.
  if (_native) {
    char* raw = nullptr;
    check(params()->paramGetValue(_paramHandle, &raw), _name, "paramGetValue");
    value = raw != nullptr ? raw : "";
    return;
  }
  // On the index route the host knows just a number. With the values low, mid and high, index 2
  // becomes high.
  int index = 0;
  check(params()->paramGetValue(_paramHandle, &index), _name, "paramGetValue");
  value = valueOfIndex(index);
}
std::string StrChoiceParam::getValue() const {
  std::string value;
  getValue(value);
  return value;
}
void StrChoiceParam::getValueAtTime(double time, std::string& value) const {
  if (_native) {
    char* raw = nullptr;
    check(params()->paramGetValueAtTime(_paramHandle, time, &raw), _name, "paramGetValueAtTime");
    value = raw != nullptr ? raw : "";
    return;
  }
  int index = 0;
  check(params()->paramGetValueAtTime(_paramHandle, time, &index), _name, "paramGetValueAtTime");
  value = valueOfIndex(index);
}
std::string StrChoiceParam::getValueAtTime(double time) const {
  std::string value;
  getValueAtTime(time, value);
  return value;
}
// The native route leaves judging the string to the host. The index route has to find it in the
// list first, because an index is all it can send.
void StrChoiceParam::setValue(const std::string& value) {
  if (_native) {
    check(params()->paramSetValue(_paramHandle, value.c_str()), _name, "paramSetValue");
    return;
  }
  const int index = indexOfValue(value);
  // Thrown before the host is called, so the parameter keeps its old value. Sending -1 would store
  // an index that belongs to no option.
  if (index < 0) {
    Log::error(true, "parameter '%s': '%s' is not one of its options", _name.c_str(), value.c_str());
    throw Exception::Suite(kOfxStatErrValue);
  }
  check(params()->paramSetValue(_paramHandle, index), _name, "paramSetValue");
}
void StrChoiceParam::setValueAtTime(double time, const std::string& value) {
  if (_native) {
    // The string must go as a char pointer, since a std::string object cannot be passed to a
    // variadic C function that expects one.
    check(params()->paramSetValueAtTime(_paramHandle, time, value.c_str()), _name, "paramSetValueAtTime");
    return;
  }
  const int index = indexOfValue(value);
  if (index < 0) {
    Log::error(true, "parameter '%s': '%s' is not one of its options", _name.c_str(), value.c_str());
    throw Exception::Suite(kOfxStatErrValue);
  }
  check(params()->paramSetValueAtTime(_paramHandle, time, index), _name, "paramSetValueAtTime");
}
// The default is held in the same form as the value: a string on a native host, otherwise an index
// that is translated back. An index outside the list gives an empty string.
std::string StrChoiceParam::getDefault() const {
  if (_native) {
    return _props.propGetString(kOfxParamPropDefault, 0, false);
  }
  return valueOfIndex(_props.propGetInt(kOfxParamPropDefault, 0, false));
}
void StrChoiceParam::setDefault(const std::string& value) {
  if (_native) {
    _props.propSetString(kOfxParamPropDefault, value);
    return;
  }
  // A string that is not an option leaves the old default in place without an error, unlike
  // setValue, which throws.
  if (const int index = indexOfValue(value); index >= 0) {
    _props.propSetInt(kOfxParamPropDefault, index);
  }
}
int StrChoiceParam::getNOptions() const { return std::max(0, _props.propGetDimension(kOfxParamPropChoiceOption)); }
// Goes through the batch form so that labels and values are extended by the same code. For several
// options, one appendOptions call reads and writes the lists once instead of once per option.
void StrChoiceParam::appendOption(const std::string& value, const std::string& label) {
  appendOptions({Option{value, label}});
}
void StrChoiceParam::appendOptions(const std::vector<Option>& options) {
  if (options.empty()) {
    return;
  }
  std::vector<std::string> labels = _props.propGetStringN(kOfxParamPropChoiceOption, false);
  // The number of labels before the new ones are added. It fixes the index at which the new values
  // must start.
  const std::size_t existing = labels.size();
  labels.reserve(existing + options.size());
  for (const Option& option : options) {
    labels.push_back(option.label.empty() ? option.value : option.label);
  }
  // A native host keeps the values in its own property, while the fallback list is moved out and
  // put back at the end, which saves a copy.
  std::vector<std::string> values =
      _native ? _props.propGetStringN(kOfxParamPropChoiceEnum, false) : std::move(_fallbackValues);
  // Lines the values up with the labels before adding. With labels A and B but one value a, the
  // list becomes a and an empty entry, so a new value c lands at index 2 beside its label. Surplus
  // values are cut off for the same reason.
  values.resize(existing);
  values.reserve(labels.size());
  for (const Option& option : options) {
    values.push_back(option.value);
  }
  _props.propSetStringN(kOfxParamPropChoiceOption, labels);
  if (_native) {
    _props.propSetStringN(kOfxParamPropChoiceEnum, values);
  } else {
    // Changes this instance's list alone. The registry filled by the descriptor is not touched, so
    // other instances keep their options.
    _fallbackValues = std::move(values);
  }
}
// Labels and values go together, so that a following appendOptions starts from index 0 in both.
// The stored value of the parameter is not changed.
void StrChoiceParam::resetOptions() {
  _props.propSetStringN(kOfxParamPropChoiceOption, {});
  if (_native) {
    _props.propSetStringN(kOfxParamPropChoiceEnum, {});
  }
  _fallbackValues.clear();
}
// The range is checked against the labels, which getNOptions counts. On the fallback route
// valueOfIndex checks again against its own list, as the two could differ in length.
std::string StrChoiceParam::getOptionValue(int index) const {
  if (index < 0 || index >= getNOptions()) {
    return {};
  }
  return _native ? _props.propGetString(kOfxParamPropChoiceEnum, index, false) : valueOfIndex(index);
}
std::string StrChoiceParam::getOptionLabel(int index) const {
  if (index < 0 || index >= getNOptions()) {
    return {};
  }
  return _props.propGetString(kOfxParamPropChoiceOption, index, false);
}

// String
void StringParam::getValue(std::string& value) const {
  char* raw = nullptr;
  check(params()->paramGetValue(_paramHandle, &raw), _name, "paramGetValue");
  // Copies the host's string straight away and reads null as empty, so callers get a std::string
  // they own.
  value = raw != nullptr ? raw : "";
}
std::string StringParam::getValue() const {
  std::string value;
  getValue(value);
  return value;
}
void StringParam::getValueAtTime(double time, std::string& value) const {
  char* raw = nullptr;
  check(params()->paramGetValueAtTime(_paramHandle, time, &raw), _name, "paramGetValueAtTime");
  value = raw != nullptr ? raw : "";
}
std::string StringParam::getValueAtTime(double time) const {
  std::string value;
  getValueAtTime(time, value);
  return value;
}
void StringParam::setValue(const std::string& value) {
  check(params()->paramSetValue(_paramHandle, value.c_str()), _name, "paramSetValue");
}
void StringParam::setValueAtTime(double time, const std::string& value) {
  check(params()->paramSetValueAtTime(_paramHandle, time, value.c_str()), _name, "paramSetValueAtTime");
}
std::string StringParam::getDefault() const { return _props.propGetString(kOfxParamPropDefault, 0, false); }

// ParamSet
OfxParamHandle ParamSet::handleOf(const std::string& name, std::string& type) const {
  OfxParamHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  // Each way of not getting the parameter ends in null rather than an exception, which lets
  // paramExists use this as a plain test. The type is written on success alone.
  if (_paramSetHandle == nullptr ||
      params()->paramGetHandle(_paramSetHandle, name.c_str(), &handle, &props) != kOfxStatOK || handle == nullptr) {
    return nullptr;
  }
  // The host may return the handle without its property set, so the set is requested separately;
  // without it the type cannot be known.
  if (props == nullptr && params()->paramGetPropertySet(handle, &props) != kOfxStatOK) {
    return nullptr;
  }
  type = PropertySet(props).propGetString(kOfxParamPropType, 0, false);
  return handle;
}

bool ParamSet::paramExists(const std::string& name) const {
  std::string type;
  return handleOf(name, type) != nullptr;
}

// An unknown parameter gives an empty string, because handleOf then leaves type as it was.
std::string ParamSet::getParamType(const std::string& name) const {
  std::string type;
  handleOf(name, type);
  return type;
}

// Common path of the fetch functions. The first call for a name asks the host and compares types;
// later calls return the same object, or throw kOfxStatErrValue if another class is requested. The
// set owns the object, so the pointer must not be deleted.
template <typename T>
T* ParamSet::fetch(const std::string& name, const char* type) {
  if (const auto found = _fetchedParams.find(name); found != _fetchedParams.end()) {
    if (auto* param = dynamic_cast<T*>(found->second.get()); param != nullptr) {
      return param;
    }
    throw Exception::Suite(kOfxStatErrValue);
  }
  std::string hostType;
  OfxParamHandle handle = handleOf(name, hostType);
  if (handle == nullptr) {
    // The name is logged before throwing because the exception carries just a status, and a
    // misspelt name would be hard to find from that.
    Log::error(true, "fetching parameter '%s': no such parameter", name.c_str());
    throw Exception::Suite(kOfxStatErrUnknown);
  }
  std::unique_ptr<T> param;
  // A string choice may exist on the host as either type, so both are accepted here and the type
  // argument plays no part in the test. The host's answer, not the host description, decides how
  // the object works.
  if constexpr (std::is_same_v<T, StrChoiceParam>) {
    if (hostType != kOfxParamTypeStrChoice && hostType != kOfxParamTypeChoice) {
      throw Exception::Suite(kOfxStatErrValue);
    }
    const bool native = hostType == kOfxParamTypeStrChoice;
    // The fallback strings are copied from the registry now, so later changes there do not reach
    // this object. A native parameter needs none.
    param = std::make_unique<T>(this, name, handle, native,
                                native ? std::vector<std::string>{} : Private::fallbackStrChoiceValues(name));
  } else {
    // Compares text, since hostType is a std::string. Without this test a wrong class would pass
    // the host a pointer to the wrong type in its variadic calls.
    if (hostType != type) {
      Log::error(true, "fetching parameter '%s' as %s: the host has it as %s", name.c_str(), type, hostType.c_str());
      throw Exception::Suite(kOfxStatErrValue);
    }
    param = std::make_unique<T>(this, name, hostType, handle);
  }
  T* result = param.get();
  // Stored after construction has succeeded, so a failed fetch leaves nothing in the cache and can
  // be tried again.
  _fetchedParams.emplace(name, std::move(param));
  return result;
}

DoubleParam* ParamSet::fetchDoubleParam(const std::string& name) { return fetch<DoubleParam>(name, kOfxParamTypeDouble); }
Double2DParam* ParamSet::fetchDouble2DParam(const std::string& name) {
  return fetch<Double2DParam>(name, kOfxParamTypeDouble2D);
}
IntParam* ParamSet::fetchIntParam(const std::string& name) { return fetch<IntParam>(name, kOfxParamTypeInteger); }
BooleanParam* ParamSet::fetchBooleanParam(const std::string& name) {
  return fetch<BooleanParam>(name, kOfxParamTypeBoolean);
}
ChoiceParam* ParamSet::fetchChoiceParam(const std::string& name) { return fetch<ChoiceParam>(name, kOfxParamTypeChoice); }
StrChoiceParam* ParamSet::fetchStrChoiceParam(const std::string& name) {
  return fetch<StrChoiceParam>(name, kOfxParamTypeStrChoice);
}
StringParam* ParamSet::fetchStringParam(const std::string& name) { return fetch<StringParam>(name, kOfxParamTypeString); }
PushButtonParam* ParamSet::fetchPushButtonParam(const std::string& name) {
  return fetch<PushButtonParam>(name, kOfxParamTypePushButton);
}
GroupParam* ParamSet::fetchGroupParam(const std::string& name) { return fetch<GroupParam>(name, kOfxParamTypeGroup); }
PageParam* ParamSet::fetchPageParam(const std::string& name) { return fetch<PageParam>(name, kOfxParamTypePage); }

// Opens a group of changes that the host treats as one edit. Each successful call needs an
// endEditBlock, and no guard object does that here, so a caller that may leave early or throw must
// close the block itself.
void ParamSet::beginEditBlock(const std::string& name) {
  check(params()->paramEditBegin(_paramSetHandle, name.c_str()), name, "paramEditBegin");
}
// An empty name goes to check() because the block's name is not kept, so a failure is logged
// without it.
void ParamSet::endEditBlock() { check(params()->paramEditEnd(_paramSetHandle), "", "paramEditEnd"); }

}  // namespace OFX
