/*
 * Holds the state a plug-in reaches through its handles: typed property sets, parameters with
 * keys, and the lookup of parameters and clips by name. A parameter's definition lives in its
 * property set: the constructor fills it by type, resetToDefault() turns the default property into
 * the current value, and accept() reads the range and the choices from it, so a changed property
 * affects the next check. ParamSet::copyFrom() builds instance parameters from descriptors through
 * the same steps. The code that reads or changes values and keys does not take the effect's
 * valueMutex itself.
 */
#include "Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvesta::ofxhost::detail {

// Only the vector that matches `type` counts.
int Property::dimension() const {
  switch (type) {
    case PropType::Int:
      return static_cast<int>(ints.size());
    case PropType::Double:
      return static_cast<int>(doubles.size());
    case PropType::String:
      return static_cast<int>(strings.size());
    case PropType::Pointer:
      return static_cast<int>(pointers.size());
  }
  return 0;
}

// Keeps the leading entries and fills new ones with zero, an empty string or null: {1.5} resized
// to 3 becomes {1.5, 0, 0}. A smaller size drops the tail.
void Property::resize(size_t size) {
  switch (type) {
    case PropType::Int:
      ints.resize(size, 0);
      break;
    case PropType::Double:
      doubles.resize(size, 0.0);
      break;
    case PropType::String:
      strings.resize(size);
      break;
    case PropType::Pointer:
      pointers.resize(size, nullptr);
      break;
  }
}

// The value goes into both maps as separate copies, so later writes to the property leave its
// default alone. Defining a name again replaces value, type and default together. The braces in
// this and the next three methods follow the field order of Property, so the values must stand in
// the slot that matches the type.
void PropertySet::defineInt(const std::string& name, std::vector<int> values) {
  Property property{PropType::Int, std::move(values), {}, {}, {}};
  _props[name] = property;
  _defaults[name] = property;
}
void PropertySet::defineDouble(const std::string& name, std::vector<double> values) {
  Property property{PropType::Double, {}, std::move(values), {}, {}};
  _props[name] = property;
  _defaults[name] = property;
}
void PropertySet::defineString(const std::string& name, std::vector<std::string> values) {
  Property property{PropType::String, {}, {}, std::move(values), {}};
  _props[name] = property;
  _defaults[name] = property;
}
void PropertySet::definePointer(const std::string& name, std::vector<void*> values) {
  Property property{PropType::Pointer, {}, {}, {}, std::move(values)};
  _props[name] = property;
  _defaults[name] = property;
}
// The default goes too, so a later reset() returns false and a strict set refuses plug-in writes
// to the name.
void PropertySet::remove(const std::string& name) {
  _props.erase(name);
  _defaults.erase(name);
}

bool PropertySet::reset(const std::string& name) {
  const auto property = _props.find(name);
  if (property == _props.end()) {
    return false;
  }
  const auto initial = _defaults.find(name);
  if (initial != _defaults.end()) {
    // Restores the entry count and the type along with the values, since the whole Property is
    // copied.
    property->second = initial->second;
  } else {
    property->second.resize(0);
  }
  return true;
}

const Property* PropertySet::find(const std::string& name) const {
  const auto found = _props.find(name);
  return found == _props.end() ? nullptr : &found->second;
}
Property* PropertySet::find(const std::string& name) {
  const auto found = _props.find(name);
  return found == _props.end() ? nullptr : &found->second;
}

// Sets `status` on every path. The returned pointer refers to the entry inside the map; it stays
// valid while other names are added, but not after remove() of this name or assignment of the
// whole set.
Property* PropertySet::forWrite(const std::string& name, PropType type, OfxStatus& status) {
  Property* property = find(name);
  if (property == nullptr) {
    if (_strict) {
      status = kOfxStatErrUnknown;
      return nullptr;
    }
    // The new property has a type but no entries, and its default is the same, so reset() later
    // empties it again. The caller has to size it before writing by index.
    Property created;
    created.type = type;
    property = &(_props[name] = created);
    _defaults[name] = created;
  }
  // The first definition or write fixes the type, in a non-strict set too: a Double write to an
  // Int property is refused and leaves it unchanged.
  if (property->type != type) {
    status = kOfxStatErrValue;
    return nullptr;
  }
  status = kOfxStatOK;
  return property;
}

// The single-value getters don't convert: a missing name, another type or an index out of range
// all give the fallback. getDouble() on an Int property holding 3 thus returns the fallback, not
// 3.0. The type is tested before the index because dimension() counts the entries of the
// property's own type.
int PropertySet::getInt(const std::string& name, int index, int fallback) const {
  const Property* p = find(name);
  return p != nullptr && p->type == PropType::Int && index >= 0 && index < p->dimension() ? p->ints[index] : fallback;
}
double PropertySet::getDouble(const std::string& name, int index, double fallback) const {
  const Property* p = find(name);
  return p != nullptr && p->type == PropType::Double && index >= 0 && index < p->dimension() ? p->doubles[index]
                                                                                              : fallback;
}
std::string PropertySet::getString(const std::string& name, int index, const std::string& fallback) const {
  const Property* p = find(name);
  return p != nullptr && p->type == PropType::String && index >= 0 && index < p->dimension() ? p->strings[index]
                                                                                              : fallback;
}
void* PropertySet::getPointer(const std::string& name, int index) const {
  const Property* p = find(name);
  return p != nullptr && p->type == PropType::Pointer && index >= 0 && index < p->dimension() ? p->pointers[index]
                                                                                               : nullptr;
}
// The list getters return copies, and an empty list stands for a missing name, another type and a
// property without entries alike.
std::vector<std::string> PropertySet::getStrings(const std::string& name) const {
  const Property* p = find(name);
  return p != nullptr && p->type == PropType::String ? p->strings : std::vector<std::string>{};
}
std::vector<double> PropertySet::getDoubles(const std::string& name) const {
  const Property* p = find(name);
  return p != nullptr && p->type == PropType::Double ? p->doubles : std::vector<double>{};
}
std::vector<int> PropertySet::getInts(const std::string& name) const {
  const Property* p = find(name);
  return p != nullptr && p->type == PropType::Int ? p->ints : std::vector<int>{};
}

namespace {
nlohmann::json propertyJson(const Property& p) {
  nlohmann::json values = nlohmann::json::array();
  switch (p.type) {
    case PropType::Int:
      for (int v : p.ints) values.push_back(v);
      break;
    case PropType::Double:
      // JSON has no NaN or infinity, so such values are written as null.
      for (double v : p.doubles) values.push_back(std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr));
      break;
    case PropType::String:
      for (const auto& v : p.strings) values.push_back(v);
      break;
    case PropType::Pointer:
      // Only whether a pointer is set is shown; an address would differ from run to run.
      for (void* v : p.pointers) values.push_back(v == nullptr ? nlohmann::json(nullptr) : nlohmann::json("<pointer>"));
      break;
  }
  // One value is written bare and any other count as an array: {5} gives 5, {5, 6} gives [5, 6],
  // and no values give [].
  if (values.size() == 1) {
    return values[0];
  }
  return values;
}
}  // namespace

nlohmann::json PropertySet::toJson() const {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, property] : _props) {
    out[name] = propertyJson(property);
  }
  return out;
}

// ---------------------------------------------------------------- Param

namespace {
// How a parameter type stores its value: which field of ParamValueData it uses, and how many
// components it has.
struct TypeShape {
  const char* type;
  ValueKind kind;
  int dimension;
};
// Booleans and choices are stored as ints, string choices as their string. Groups, pages and push
// buttons hold no value. A type added here also needs a look at the constructor and accept(),
// which treat some types by name.
constexpr TypeShape kShapes[] = {
    {kOfxParamTypeInteger, ValueKind::Int, 1},      {kOfxParamTypeDouble, ValueKind::Double, 1},
    {kOfxParamTypeBoolean, ValueKind::Int, 1},      {kOfxParamTypeChoice, ValueKind::Int, 1},
    {kOfxParamTypeStrChoice, ValueKind::String, 1}, {kOfxParamTypeRGBA, ValueKind::Double, 4},
    {kOfxParamTypeRGB, ValueKind::Double, 3},       {kOfxParamTypeDouble2D, ValueKind::Double, 2},
    {kOfxParamTypeInteger2D, ValueKind::Int, 2},    {kOfxParamTypeDouble3D, ValueKind::Double, 3},
    {kOfxParamTypeInteger3D, ValueKind::Int, 3},    {kOfxParamTypeString, ValueKind::String, 1},
    {kOfxParamTypeCustom, ValueKind::String, 1},    {kOfxParamTypeGroup, ValueKind::None, 0},
    {kOfxParamTypePage, ValueKind::None, 0},        {kOfxParamTypePushButton, ValueKind::None, 0},
};
}  // namespace

// The Param constructor does not refuse an unknown type but leaves it with kind None and dimension
// 0, so this is the test to make before defining one.
bool isKnownParamType(const std::string& type) {
  return std::any_of(std::begin(kShapes), std::end(kShapes), [&](const TypeShape& s) { return type == s.type; });
}

// Defines properties in layers: those common to all types, then those of value-holding types, then
// those of the value kind and the single type. Pages, groups and other types without a value
// return early and so have no default, range or animation properties.
Param::Param(ParamSet* owner, std::string name, std::string type, bool strict)
    : props(strict), set(owner), _name(std::move(name)), _type(std::move(type)) {
  for (const auto& shape : kShapes) {
    if (_type == shape.type) {
      _kind = shape.kind;
      _dimension = shape.dimension;
    }
  }
  // The properties this host knows on a parameter; a strict host refuses any other.
  props.defineString(kOfxPropType, {kOfxTypeParameter});
  props.defineString(kOfxPropName, {_name});
  props.defineString(kOfxParamPropType, {_type});
  props.defineString(kOfxPropLabel, {_name});
  props.defineString(kOfxPropShortLabel, {_name});
  props.defineString(kOfxPropLongLabel, {_name});
  props.defineString(kOfxParamPropHint, {""});
  props.defineString(kOfxParamPropScriptName, {_name});
  props.defineString(kOfxParamPropParent, {""});
  props.defineInt(kOfxParamPropSecret, {0});
  props.defineInt(kOfxParamPropEnabled, {1});
  props.definePointer(kOfxParamPropDataPtr, {nullptr});
  props.defineString(kOfxPropIcon, {"", ""});
  if (_type == kOfxParamTypePage) {
    props.defineString(kOfxParamPropPageChild, {});
    return;
  }
  if (_type == kOfxParamTypeGroup) {
    props.defineInt(kOfxParamPropGroupOpen, {1});
    return;
  }
  if (_kind == ValueKind::None) {
    return;
  }
  // Doubles and the integer types start as animating; booleans, choices, strings and custom values
  // do not.
  const bool animatesByDefault = _kind == ValueKind::Double || _type == kOfxParamTypeInteger ||
                                 _type == kOfxParamTypeInteger2D || _type == kOfxParamTypeInteger3D;
  props.defineInt(kOfxParamPropAnimates, {animatesByDefault ? 1 : 0});
  props.defineInt(kOfxParamPropIsAnimating, {0});
  props.defineInt(kOfxParamPropIsAutoKeying, {0});
  props.defineInt(kOfxParamPropPersistant, {1});
  props.defineInt(kOfxParamPropEvaluateOnChange, {1});
  props.defineInt(kOfxParamPropPluginMayWrite, {0});
  props.defineInt(kOfxParamPropCanUndo, {1});
  props.defineString(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
  props.defineInt(kOfxParamPropHasHostOverlayHandle, {0});
  props.defineInt(kOfxParamPropUseHostOverlayHandle, {0});
  // One entry per component: an RGBA default starts as four zeros, with four minimums and four
  // maximums.
  const auto dims = static_cast<size_t>(_dimension);
  if (_kind == ValueKind::Double) {
    props.defineDouble(kOfxParamPropDefault, std::vector<double>(dims, 0.0));
    // The widest range is finite, so while these limits stand accept() turns an infinite value
    // into 1e300 or -1e300.
    props.defineDouble(kOfxParamPropMin, std::vector<double>(dims, -1.0e300));
    props.defineDouble(kOfxParamPropMax, std::vector<double>(dims, 1.0e300));
    props.defineDouble(kOfxParamPropDisplayMin, std::vector<double>(dims, -1.0e300));
    props.defineDouble(kOfxParamPropDisplayMax, std::vector<double>(dims, 1.0e300));
    props.defineDouble(kOfxParamPropIncrement, {1.0});
    props.defineInt(kOfxParamPropDigits, {2});
    props.defineString(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
    props.defineString(kOfxParamPropDefaultCoordinateSystem, {kOfxParamCoordinatesCanonical});
    props.defineInt(kOfxParamPropShowTimeMarker, {0});
  } else if (_kind == ValueKind::Int) {
    props.defineInt(kOfxParamPropDefault, std::vector<int>(dims, 0));
    if (_type == kOfxParamTypeChoice) {
      props.defineString(kOfxParamPropChoiceOption, {});
      // Booleans and choices get no minimum or maximum; accept() checks them by other rules.
      props.defineInt(kOfxParamPropChoiceOrder, {});
    } else if (_type != kOfxParamTypeBoolean) {
      props.defineInt(kOfxParamPropMin, std::vector<int>(dims, kOfxFlagInfiniteMin));
      props.defineInt(kOfxParamPropMax, std::vector<int>(dims, kOfxFlagInfiniteMax));
      props.defineInt(kOfxParamPropDisplayMin, std::vector<int>(dims, kOfxFlagInfiniteMin));
      props.defineInt(kOfxParamPropDisplayMax, std::vector<int>(dims, kOfxFlagInfiniteMax));
      props.defineString(kOfxParamPropDimensionLabel, {"x", "y", "z"});
    }
  } else {
    props.defineString(kOfxParamPropDefault, {""});
    if (_type == kOfxParamTypeStrChoice) {
      props.defineString(kOfxParamPropChoiceOption, {});
      props.defineString(kOfxParamPropChoiceEnum, {});
    } else if (_type == kOfxParamTypeString) {
      props.defineString(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
      props.defineInt(kOfxParamPropStringFilePathExists, {1});
    } else if (_type == kOfxParamTypeCustom) {
      props.definePointer(kOfxParamPropCustomInterpCallbackV1, {nullptr});
    }
  }
  // Comes last because it reads the default property defined above.
  resetToDefault();
}

void Param::resetToDefault() {
  value = ParamValueData{};
  const auto dims = static_cast<size_t>(_dimension);
  if (_kind == ValueKind::Double) {
    value.d = props.getDoubles(kOfxParamPropDefault);
    // A default property may have been given another length; this keeps the value at one entry per
    // component. For an RGB parameter {0.5} becomes {0.5, 0, 0}, and surplus entries are dropped.
    value.d.resize(dims, 0.0);
  } else if (_kind == ValueKind::Int) {
    value.i = props.getInts(kOfxParamPropDefault);
    value.i.resize(dims, 0);
  } else if (_kind == ValueKind::String) {
    value.s = props.getString(kOfxParamPropDefault);
  }
  // valueAt() prefers keys over `value`, so a key left behind would hide the default.
  keys.clear();
}

// Without keys the plain value holds at any time. Otherwise `after` is the first key at or past
// `time`, and the first and last keys hold outside the keyed range.
ParamValueData Param::valueAt(double time) const {
  if (keys.empty()) {
    return value;
  }
  const auto after = keys.lower_bound(time);
  if (after == keys.begin()) {
    return after->second;
  }
  if (after == keys.end()) {
    return std::prev(after)->second;
  }
  // An exact hit must be caught here: the stepwise kinds below would otherwise return the key
  // before it.
  if (after->first == time) {
    return after->second;
  }
  const auto before = std::prev(after);
  if (_kind != ValueKind::Double) {
    return before->second;
  }
  // With keys 2.0 at time 10 and 6.0 at time 20, time 15 gives t = 0.5 and the value 4.0. The
  // divisor can't be zero, since map keys are distinct.
  const double t = (time - before->first) / (after->first - before->first);
  ParamValueData result = before->second;
  for (size_t i = 0; i < result.d.size() && i < after->second.d.size(); ++i) {
    result.d[i] = before->second.d[i] + t * (after->second.d[i] - before->second.d[i]);
  }
  return result;
}

// May change `data` even when it ends up refusing it: components before a NaN are already clamped.
// The caller should store the value only after a true result.
bool Param::accept(ParamValueData& data) const {
  if (_kind == ValueKind::Double) {
    const std::vector<double> mins = props.getDoubles(kOfxParamPropMin);
    const std::vector<double> maxs = props.getDoubles(kOfxParamPropMax);
    for (size_t i = 0; i < data.d.size(); ++i) {
      if (std::isnan(data.d[i])) {
        return false;
      }
      if (i < mins.size() && i < maxs.size()) {
        // std::clamp needs its low bound not above the high one. The inner max ensures that when a
        // plug-in sets them crossed: with minimum 5 and maximum 3, every value becomes 5.
        data.d[i] = std::clamp(data.d[i], mins[i], std::max(mins[i], maxs[i]));
      }
    }
    return true;
  }
  if (_kind == ValueKind::Int) {
    if (_type == kOfxParamTypeBoolean) {
      data.i[0] = data.i[0] != 0 ? 1 : 0;
      return true;
    }
    if (_type == kOfxParamTypeChoice) {
      // A choice is an index into the options and is refused, not clamped, when outside: three
      // options allow 0 to 2, and an empty list allows none.
      const int options = static_cast<int>(props.getStrings(kOfxParamPropChoiceOption).size());
      return data.i[0] >= 0 && data.i[0] < options;
    }
    const std::vector<int> mins = props.getInts(kOfxParamPropMin);
    const std::vector<int> maxs = props.getInts(kOfxParamPropMax);
    for (size_t i = 0; i < data.i.size() && i < mins.size() && i < maxs.size(); ++i) {
      data.i[i] = std::clamp(data.i[i], mins[i], std::max(mins[i], maxs[i]));
    }
    return true;
  }
  if (_type == kOfxParamTypeStrChoice) {
    // The string must match an entry of the enum property exactly; the option labels are not
    // consulted.
    const std::vector<std::string> values = props.getStrings(kOfxParamPropChoiceEnum);
    return std::find(values.begin(), values.end(), data.s) != values.end();
  }
  return true;
}

Param* ParamSet::find(const std::string& name) const {
  for (const auto& param : params) {
    if (param->name() == name) {
      return param.get();
    }
  }
  return nullptr;
}

// The set owns the parameter through a unique_ptr, so the returned pointer survives growth of the
// vector and ends when the set is cleared or destroyed. Definition order is kept, and for equal
// names find() returns the first.
Param* ParamSet::define(const std::string& name, const std::string& type) {
  params.push_back(std::make_unique<Param>(this, name, type, _strict));
  return params.back().get();
}

void ParamSet::copyFrom(const ParamSet& descriptor) {
  props = descriptor.props;
  // Destroys the parameters the set had, which also unregisters their handles.
  params.clear();
  for (const auto& source : descriptor.params) {
    // The constructor derives kind and dimension from the type; the next line then replaces its
    // built-in properties with the descriptor's.
    Param* param = define(source->name(), source->type());
    param->props = source->props;
    // Must follow the copy, which brings in the descriptor's own type string.
    param->props.defineString(kOfxPropType, {kOfxTypeParameterInstance});
    // The constructor took its value from the built-in default, so it is taken again from the
    // copied one. The descriptor's current value and keys are not carried over.
    param->resetToDefault();
  }
}

Clip* Effect::findClip(const std::string& name) const {
  for (const auto& clip : clips) {
    if (clip->name == name) {
      return clip.get();
    }
  }
  return nullptr;
}

}  // namespace korvesta::ofxhost::detail
