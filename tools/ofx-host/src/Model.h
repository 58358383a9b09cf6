#pragma once
// The host's own objects behind the opaque OFX handles. Every object registers itself while alive so that a handle
// from the plug-in is checked before it is used.

#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "korvesta/ofxhost/Host.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProgress.h"
#include "ofxProperty.h"
#include "ofxTimeLine.h"

namespace korvesta::ofxhost::detail {

// Set of live objects of one kind.
template <typename T>
class Registry {
 public:
  static void add(const T* object) {
    std::lock_guard lock(mutex());
    objects().insert(object);
  }
  static void remove(const T* object) {
    std::lock_guard lock(mutex());
    objects().erase(object);
  }
  static T* find(const void* handle) {
    std::lock_guard lock(mutex());
    const auto found = objects().find(static_cast<const T*>(handle));
    return found == objects().end() ? nullptr : const_cast<T*>(*found);
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<const T*>& objects() {
    static std::set<const T*> set;
    return set;
  }
};

// Registers an object under its own address for its lifetime; T is the class whose pointers the handles are.
template <typename T>
class Registration {
 public:
  explicit Registration(const T* object) : _object(object) { Registry<T>::add(object); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { Registry<T>::remove(_object); }

 private:
  const T* _object;
};

enum class PropType { Int, Double, String, Pointer };

struct Property {
  PropType type = PropType::Int;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  std::vector<void*> pointers;
  int dimension() const;
  void resize(size_t size);
};

class PropertySet {
 public:
  // strict: names that were not defined by the host are refused with kOfxStatErrUnknown.
  explicit PropertySet(bool strict = false) : _registration(this), _strict(strict) {}
  PropertySet(const PropertySet& other)
      : _registration(this), _strict(other._strict), _props(other._props), _defaults(other._defaults) {}
  PropertySet& operator=(const PropertySet& other) {
    _strict = other._strict;
    _props = other._props;
    _defaults = other._defaults;
    return *this;
  }
  virtual ~PropertySet() = default;

  // Host side: define a property with its default (reset restores it).
  void defineInt(const std::string& name, std::vector<int> values);
  void defineDouble(const std::string& name, std::vector<double> values);
  void defineString(const std::string& name, std::vector<std::string> values);
  void definePointer(const std::string& name, std::vector<void*> values);
  void setStrict(bool strict) { _strict = strict; }
  void remove(const std::string& name);
  // Back to the value the property was defined with; false when there is no such property.
  bool reset(const std::string& name);

  const Property* find(const std::string& name) const;
  Property* find(const std::string& name);
  // Plug-in writes: find or (non-strict) create a property of that type. Null + status on failure.
  Property* forWrite(const std::string& name, PropType type, OfxStatus& status);

  int getInt(const std::string& name, int index = 0, int fallback = 0) const;
  double getDouble(const std::string& name, int index = 0, double fallback = 0.0) const;
  std::string getString(const std::string& name, int index = 0, const std::string& fallback = "") const;
  void* getPointer(const std::string& name, int index = 0) const;
  std::vector<std::string> getStrings(const std::string& name) const;
  std::vector<double> getDoubles(const std::string& name) const;
  std::vector<int> getInts(const std::string& name) const;

  const std::map<std::string, Property>& all() const { return _props; }
  nlohmann::json toJson() const;

 private:
  Registration<PropertySet> _registration;
  bool _strict;
  std::map<std::string, Property> _props;
  std::map<std::string, Property> _defaults;
};

class Effect;
class ParamSet;

enum class ValueKind { None, Double, Int, String };

struct ParamValueData {
  std::vector<double> d;
  std::vector<int> i;
  std::string s;
};

class Param {
 public:
  Param(ParamSet* set, std::string name, std::string type, bool strict);
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;
  ValueKind kind() const { return _kind; }
  int dimension() const { return _dimension; }
  const std::string& name() const { return _name; }
  const std::string& type() const { return _type; }

  PropertySet props;
  ParamSet* set;
  ParamValueData value;
  std::map<double, ParamValueData> keys;

  // The value at a time (keys interpolate: doubles linearly, the rest stepwise).
  ParamValueData valueAt(double time) const;
  void resetToDefault();
  // Clamps numbers to the range, checks choices; false when the value is refused.
  bool accept(ParamValueData& data) const;

 private:
  Registration<Param> _registration{this};
  std::string _name;
  std::string _type;
  ValueKind _kind = ValueKind::None;
  int _dimension = 0;
};

class ParamSet {
 public:
  explicit ParamSet(Effect* owner, bool strict) : props(strict), owner(owner), _strict(strict) {
    props.defineString(kOfxPluginPropParamPageOrder, {});
    props.defineInt(kOfxPropParamSetNeedsSyncing, {0});
  }
  ParamSet(const ParamSet&) = delete;
  ParamSet& operator=(const ParamSet&) = delete;
  Param* find(const std::string& name) const;
  Param* define(const std::string& name, const std::string& type);
  // Copies descriptors into instance parameters with their default values.
  void copyFrom(const ParamSet& descriptor);

  PropertySet props;
  Effect* owner;
  std::vector<std::unique_ptr<Param>> params;

 private:
  Registration<ParamSet> _registration{this};
  bool _strict;
};

// An image handed to the plug-in: a property set plus (for host memory) the pixels it points at.
class Clip;
class HostImage : public PropertySet {
 public:
  using PropertySet::PropertySet;
  Clip* ownerClip = nullptr;  // the clip that handed it out
};

class Clip {
 public:
  Clip(Effect* owner, std::string name, bool strict) : props(strict), owner(owner), name(std::move(name)) {}
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
  Registration<Clip> registration{this};
  PropertySet props;
  Effect* owner;
  std::string name;
  // Set by the host around a render: the image the clip delivers (null: none, clipGetImage fails).
  const HostImage* image = nullptr;
  OfxRectD regionOfDefinition{};
  std::vector<std::unique_ptr<HostImage>> outstanding;  // fetched and not yet released
};

class HostImpl;

class Effect {
 public:
  enum class Kind { Descriptor, ContextDescriptor, Instance };
  Effect(HostImpl* host, Kind kind, bool strict) : props(strict), params(this, strict), host(host), kind(kind) {}
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;
  Clip* findClip(const std::string& name) const;

  Registration<Effect> registration{this};
  PropertySet props;
  ParamSet params;
  HostImpl* host;
  Kind kind;
  std::string context;
  std::vector<std::unique_ptr<Clip>> clips;
  // Guards `time`, `changes` and the values and keys of the parameters: the host's interface thread
  // edits an instance's parameters while a render thread of the same instance reads them. Held only
  // while values are copied, never across a call of the plug-in.
  mutable std::mutex valueMutex;
  double time = 0.0;
  std::vector<ChangeRecord> changes;
};

// The lock over a parameter's value and keys (its effect's valueMutex).
inline std::unique_lock<std::mutex> lockValues(const Param& p) { return std::unique_lock(p.set->owner->valueMutex); }

struct MemoryBlock {
  Registration<MemoryBlock> registration{this};
  std::vector<unsigned char> bytes;
  int locks = 0;
};

// The host state the suites reach through handles.
class HostImpl {
 public:
  virtual ~HostImpl() = default;
  HostOptions options;
  std::vector<Message> messages;
  std::vector<ActionRecord> actions;
  std::mutex messageMutex;
  // Guards `actions` and the host's list of nested failures: a render may run on one thread while a
  // parameter change waits on another, as hosts do.
  std::mutex recordMutex;
  // Nesting of the actions the calling thread is inside.
  static inline thread_local int actionDepth = 0;
  PropertySet hostProps;
  OfxHost ofxHost{};

  // Calls an action of the plug-in and records it; returns the status.
  virtual OfxStatus callAction(const char* action, const void* handle, PropertySet* inArgs, PropertySet* outArgs) = 0;
  // A parameter value was set by the plug-in (paramSetValue); the host may notify it.
  virtual void pluginChangedParam(Effect& effect, Param& param) = 0;
};

bool isKnownParamType(const std::string& type);

// The suites (Suites.cpp).
const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version);
// The host the suites report to when the plug-in passes no handle (message suite with NULL).
extern std::atomic<HostImpl*> gCurrentHost;

}  // namespace korvesta::ofxhost::detail
