// The suites this host hands to plug-ins. Every handle from the plug-in is looked up in the registry of live
// objects before use; a bad handle or argument is answered with a status, never trusted.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

#include "Model.h"

namespace korvesta::ofxhost::detail {

// Most suite calls carry no host argument, so fetchSuite, multiThread and record find the host
// here. It is atomic because plug-in threads may read it while another thread changes it. With
// null, fetchSuite returns no suite, the thread limit falls back to the hardware count, and a
// message without a live effect handle fails.
std::atomic<HostImpl*> gCurrentHost{nullptr};

namespace {

// ---------------------------------------------------------------- property suite

PropertySet* props(OfxPropertySetHandle handle) { return Registry<PropertySet>::find(handle); }

// Declared without a body on purpose of the specialisations below: each picks the one vector in
// Property that holds its type. A type without a specialisation does not link.
template <typename T>
std::vector<T>& valuesOf(Property& p);
template <>
std::vector<int>& valuesOf<int>(Property& p) { return p.ints; }
template <>
std::vector<double>& valuesOf<double>(Property& p) { return p.doubles; }
template <>
std::vector<std::string>& valuesOf<std::string>(Property& p) { return p.strings; }
template <>
std::vector<void*>& valuesOf<void*>(Property& p) { return p.pointers; }

// The last branch takes whatever is not int, double or string, so a further value type needs its
// own branch here as well as a valuesOf specialisation.
template <typename T>
constexpr PropType typeOf() {
  if constexpr (std::is_same_v<T, int>) {
    return PropType::Int;
  } else if constexpr (std::is_same_v<T, double>) {
    return PropType::Double;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return PropType::String;
  } else {
    return PropType::Pointer;
  }
}

// T is the stored type and In the type the C interface passes, for example std::string and const
// char*. forWrite looks the property up for that type; when it gives back null, the status it
// filled in is what the plug-in gets.
template <typename T, typename In>
OfxStatus setOne(OfxPropertySetHandle handle, const char* name, int index, In value) {
  PropertySet* set = props(handle);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (name == nullptr || index < 0) {
    return name == nullptr ? kOfxStatErrUnknown : kOfxStatErrBadIndex;
  }
  // Building a std::string from null is undefined, so null text is refused. The test is limited to
  // strings because null is a legitimate value for a pointer property.
  if constexpr (std::is_same_v<T, std::string>) {
    if (value == nullptr) {
      return kOfxStatErrValue;
    }
  }
  OfxStatus status = kOfxStatOK;
  Property* property = set->forWrite(name, typeOf<T>(), status);
  if (property == nullptr) {
    return status;
  }
  auto& values = valuesOf<T>(*property);
  // Writing one past the end grows a variable-dimension property.
  if (static_cast<size_t>(index) > values.size()) {
    return kOfxStatErrBadIndex;
  }
  // With two values stored, index 2 arrives here and gets a default element for the assignment
  // below to overwrite, while index 3 was refused above. A list therefore grows one step at a time
  // and has no gaps.
  if (static_cast<size_t>(index) == values.size()) {
    values.emplace_back();
  }
  values[static_cast<size_t>(index)] = T(value);
  return kOfxStatOK;
}

// Replaces the whole list, so the dimension becomes count: three values over a list of five leave
// three, and a count of 0 leaves an empty list, in which case values may be null.
template <typename T, typename In>
OfxStatus setMany(OfxPropertySetHandle handle, const char* name, int count, const In* values) {
  PropertySet* set = props(handle);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (name == nullptr) {
    return kOfxStatErrUnknown;
  }
  if (count < 0 || (count > 0 && values == nullptr)) {
    return kOfxStatErrBadIndex;
  }
  OfxStatus status = kOfxStatOK;
  Property* property = set->forWrite(name, typeOf<T>(), status);
  if (property == nullptr) {
    return status;
  }
  // The new list is built aside and moved in at the end. A null string in the middle then returns
  // an error without leaving a half-replaced list behind.
  std::vector<T> copy;
  for (int i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (values[i] == nullptr) {
        return kOfxStatErrValue;
      }
    }
    copy.push_back(T(values[i]));
  }
  valuesOf<T>(*property) = std::move(copy);
  return kOfxStatOK;
}

// Shared first half of getOne and getMany. The caller may use property only when the status is OK:
// a null or unknown name leaves it null, and a type mismatch leaves it set but answers
// kOfxStatErrValue. No conversion is tried, so reading an int property as double fails.
template <typename T>
OfxStatus findForRead(OfxPropertySetHandle handle, const char* name, Property*& property) {
  PropertySet* set = props(handle);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  property = name == nullptr ? nullptr : set->find(name);
  if (property == nullptr) {
    return kOfxStatErrUnknown;
  }
  return property->type == typeOf<T>() ? kOfxStatOK : kOfxStatErrValue;
}

template <typename T, typename Out>
OfxStatus getOne(OfxPropertySetHandle handle, const char* name, int index, Out* value) {
  Property* property = nullptr;
  if (const OfxStatus status = findForRead<T>(handle, name, property); status != kOfxStatOK) {
    return status;
  }
  if (value == nullptr) {
    return kOfxStatErrValue;
  }
  auto& values = valuesOf<T>(*property);
  // Unlike setOne, a read at index equal to the size is an error, because there is nothing there
  // yet.
  if (index < 0 || static_cast<size_t>(index) >= values.size()) {
    return kOfxStatErrBadIndex;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    // Host-owned; valid until the property changes.
    *value = values[static_cast<size_t>(index)].data();
  } else {
    *value = values[static_cast<size_t>(index)];
  }
  return kOfxStatOK;
}

template <typename T, typename Out>
OfxStatus getMany(OfxPropertySetHandle handle, const char* name, int count, Out* value) {
  Property* property = nullptr;
  if (const OfxStatus status = findForRead<T>(handle, name, property); status != kOfxStatOK) {
    return status;
  }
  auto& values = valuesOf<T>(*property);
  // Asking for fewer values than exist is fine and yields the first ones; asking for more is
  // refused before anything is written. A count of 0 passes even with a null output.
  if (count < 0 || static_cast<size_t>(count) > values.size() || (count > 0 && value == nullptr)) {
    return kOfxStatErrBadIndex;
  }
  for (int i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, std::string>) {
      // As in getOne, the plug-in receives a pointer into the stored string, not a copy that it
      // would have to free.
      value[i] = values[static_cast<size_t>(i)].data();
    } else {
      value[i] = values[static_cast<size_t>(i)];
    }
  }
  return kOfxStatOK;
}

OfxStatus propReset(OfxPropertySetHandle handle, const char* name) {
  PropertySet* set = props(handle);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  return name != nullptr && set->reset(name) ? kOfxStatOK : kOfxStatErrUnknown;
}

// The dimension is the way for a plug-in to learn the largest count that getMany will accept.
OfxStatus propGetDimension(OfxPropertySetHandle handle, const char* name, int* count) {
  PropertySet* set = props(handle);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  const Property* property = name == nullptr ? nullptr : set->find(name);
  if (property == nullptr) {
    return kOfxStatErrUnknown;
  }
  if (count == nullptr) {
    return kOfxStatErrValue;
  }
  *count = property->dimension();
  return kOfxStatOK;
}

// The table is filled by position, so the entries must stay in the member order of the OFX struct:
// single sets, multiple sets, single gets, multiple gets, each as pointer, string, double, int,
// then reset and dimension. The lambdas capture nothing, which is what lets them convert to plain
// C function pointers.
const OfxPropertySuiteV1 kPropertySuite = {
    [](OfxPropertySetHandle h, const char* n, int i, void* v) { return setOne<void*>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, const char* v) { return setOne<std::string>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, double v) { return setOne<double>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, int v) { return setOne<int>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int c, void* const* v) { return setMany<void*>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
      return setMany<std::string>(h, n, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, const double* v) { return setMany<double>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, const int* v) { return setMany<int>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int i, void** v) { return getOne<void*>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, char** v) { return getOne<std::string>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, double* v) { return getOne<double>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, int* v) { return getOne<int>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int c, void** v) { return getMany<void*>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, char** v) { return getMany<std::string>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, double* v) { return getMany<double>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, int* v) { return getMany<int>(h, n, c, v); },
    &propReset,
    &propGetDimension,
};

// ---------------------------------------------------------------- image-effect suite

Effect* effect(OfxImageEffectHandle handle) { return Registry<Effect>::find(handle); }
// A handle is the object's own address under an opaque type. The registry answers null for an
// address that it does not know, and the callers turn that into kOfxStatErrBadHandle.
Clip* clip(OfxImageClipHandle handle) { return Registry<Clip>::find(handle); }

// Gives a new clip its starting properties. The labels all begin as the clip name, and the
// supported components begin empty for the plug-in to fill in. clipDefine calls this once per
// clip, so values set later by the plug-in are not overwritten.
void defineClipDescriptorProps(PropertySet& p, const std::string& name) {
  p.defineString(kOfxPropType, {kOfxTypeClip});
  p.defineString(kOfxPropName, {name});
  p.defineString(kOfxPropLabel, {name});
  p.defineString(kOfxPropShortLabel, {name});
  p.defineString(kOfxPropLongLabel, {name});
  p.defineString(kOfxImageEffectPropSupportedComponents, {});
  p.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.defineInt(kOfxImageClipPropOptional, {0});
  p.defineString(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
  p.defineInt(kOfxImageClipPropIsMask, {0});
  p.defineInt(kOfxImageEffectPropSupportsTiles, {1});
}

// The handle given out is the address of a member of the effect, so it is good only as long as the
// effect itself lives. A null out is reported as a bad handle too, as in the other getters of this
// suite.
OfxStatus getPropertySet(OfxImageEffectHandle handle, OfxPropertySetHandle* out) {
  Effect* e = effect(handle);
  if (e == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  *out = reinterpret_cast<OfxPropertySetHandle>(&e->props);
  return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle handle, OfxParamSetHandle* out) {
  Effect* e = effect(handle);
  if (e == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  *out = reinterpret_cast<OfxParamSetHandle>(&e->params);
  return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle handle, const char* name, OfxPropertySetHandle* out) {
  Effect* e = effect(handle);
  if (e == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (name == nullptr || *name == '\0') {
    return kOfxStatErrValue;
  }
  if (e->kind == Effect::Kind::Instance) {
    return kOfxStatErrUnsupported;  // clips are defined while describing only
  }
  // Defining the same name twice returns the existing clip with its properties untouched, whereas
  // paramDefine treats a repeated name as an error.
  Clip* c = e->findClip(name);
  if (c == nullptr) {
    // The list holds pointers to separately allocated clips, so a clip keeps its address when the
    // list grows. That matters because the address serves as the handle.
    e->clips.push_back(std::make_unique<Clip>(e, name, e->host->options.strictProperties));
    c = e->clips.back().get();
    defineClipDescriptorProps(c->props, name);
  }
  *out = reinterpret_cast<OfxPropertySetHandle>(&c->props);
  return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle handle, const char* name, OfxImageClipHandle* out,
                        OfxPropertySetHandle* propsOut) {
  Effect* e = effect(handle);
  if (e == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  Clip* c = name == nullptr ? nullptr : e->findClip(name);
  if (c == nullptr) {
    return kOfxStatErrUnknown;
  }
  *out = reinterpret_cast<OfxImageClipHandle>(c);
  // The property set is optional for the caller; only the clip handle is required.
  if (propsOut != nullptr) {
    *propsOut = reinterpret_cast<OfxPropertySetHandle>(&c->props);
  }
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle handle, OfxPropertySetHandle* out) {
  Clip* c = clip(handle);
  if (c == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  *out = reinterpret_cast<OfxPropertySetHandle>(&c->props);
  return kOfxStatOK;
}

// Time and region are ignored: the clip has one current image and that is what each request gets.
// The plug-in must return the result through clipReleaseImage.
OfxStatus clipGetImage(OfxImageClipHandle handle, OfxTime /*time*/, const OfxRectD* /*region*/,
                       OfxPropertySetHandle* out) {
  Clip* c = clip(handle);
  if (c == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (c->image == nullptr) {
    return kOfxStatFailed;  // no image here: the plug-in treats it as black
  }
  // Each call makes a separate HostImage, so two gets yield two handles that need two releases.
  // The handle is taken from the PropertySet base, because that is the address under which props
  // and clipReleaseImage look it up.
  c->outstanding.push_back(std::make_unique<HostImage>(*c->image));
  c->outstanding.back()->ownerClip = c;
  *out = reinterpret_cast<OfxPropertySetHandle>(static_cast<PropertySet*>(c->outstanding.back().get()));
  return kOfxStatOK;
}

OfxStatus clipReleaseImage(OfxPropertySetHandle handle) {
  PropertySet* set = props(handle);
  // Images arrive as ordinary property-set handles, and the cast tells them from the sets of
  // effects, clips or parameters. It also yields null for a null set, so one test covers unknown
  // handles and sets that are not images.
  auto* image = dynamic_cast<HostImage*>(set);
  if (image == nullptr) {
    return kOfxStatErrBadHandle;
  }
  // The owner recorded by clipGetImage is checked against the live clips before its list is
  // touched.
  Clip* found = Registry<Clip>::find(image->ownerClip);
  if (found == nullptr) {
    return kOfxStatErrBadHandle;
  }
  auto& list = found->outstanding;
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == image; });
  if (it == list.end()) {
    return kOfxStatErrBadHandle;
  }
  // Removing the entry destroys the image, so the handle and its properties must not be used
  // afterwards.
  list.erase(it);
  return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle handle, OfxTime /*time*/, OfxRectD* bounds) {
  Clip* c = clip(handle);
  if (c == nullptr || bounds == nullptr) {
    return kOfxStatErrBadHandle;
  }
  *bounds = c->regionOfDefinition;
  return kOfxStatOK;
}

// Always answers no, so a plug-in that polls this runs its render to the end.
int abortRender(OfxImageEffectHandle /*handle*/) { return 0; }

// The instance is ignored, so the block is not tied to an effect: it lives until the plug-in
// passes it to imageMemoryFree. Running out of memory becomes a status because a C caller cannot
// handle the exception.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle /*instance*/, size_t bytes, OfxImageMemoryHandle* out) {
  if (out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  try {
    auto* block = new MemoryBlock;
    block->bytes.resize(bytes);
    *out = reinterpret_cast<OfxImageMemoryHandle>(block);
    return kOfxStatOK;
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  }
}

// The lock count is not consulted: the block goes away even while locked, and addresses obtained
// from imageMemoryLock end with it.
OfxStatus imageMemoryFree(OfxImageMemoryHandle handle) {
  MemoryBlock* block = Registry<MemoryBlock>::find(handle);
  if (block == nullptr) {
    return kOfxStatErrBadHandle;
  }
  delete block;
  return kOfxStatOK;
}

OfxStatus imageMemoryLock(OfxImageMemoryHandle handle, void** out) {
  MemoryBlock* block = Registry<MemoryBlock>::find(handle);
  if (block == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  // Locking only counts. The suite does not resize a block after allocation, so repeated locks
  // give the same address.
  ++block->locks;
  *out = block->bytes.data();
  return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle handle) {
  MemoryBlock* block = Registry<MemoryBlock>::find(handle);
  if (block == nullptr) {
    return kOfxStatErrBadHandle;
  }
  // The count stops at zero: an unlock without a matching lock computes -1, stores 0 and still
  // returns OK.
  block->locks = std::max(0, block->locks - 1);
  return kOfxStatOK;
}

const OfxImageEffectSuiteV1 kImageEffectSuite = {
    &getPropertySet, &getParamSet,      &clipDefine,      &clipGetHandle,     &clipGetPropertySet,
    &clipGetImage,   &clipReleaseImage, &clipGetRegionOfDefinition,           &abortRender,
    &imageMemoryAlloc, &imageMemoryFree, &imageMemoryLock, &imageMemoryUnlock,
};

// ---------------------------------------------------------------- parameter suite

ParamSet* paramSet(OfxParamSetHandle handle) { return Registry<ParamSet>::find(handle); }
Param* param(OfxParamHandle handle) { return Registry<Param>::find(handle); }

// With the noAnimation option the key, copy and edit calls answer kOfxStatErrMissingHostFeature,
// while derivative and integral answer kOfxStatErrUnsupported. Setting a value at a time still
// works there, but storeValue then drops the time.
bool animates(const Param& p) { return !p.set->owner->host->options.noAnimation; }
bool animates(const ParamSet& set) { return !set.owner->host->options.noAnimation; }

OfxStatus paramDefine(OfxParamSetHandle handle, const char* type, const char* name, OfxPropertySetHandle* out) {
  ParamSet* set = paramSet(handle);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (type == nullptr || name == nullptr || *name == '\0') {
    return kOfxStatErrValue;
  }
  // Parameters, like clips, can be added only while describing; an instance has a fixed set.
  if (set->owner->kind == Effect::Kind::Instance) {
    return kOfxStatErrUnsupported;
  }
  // This comes before the type checks, so a name already taken answers kOfxStatErrExists even if
  // the type is unknown as well.
  if (set->find(name) != nullptr) {
    return kOfxStatErrExists;
  }
  const std::string paramType = type;
  if (!isKnownParamType(paramType)) {
    return kOfxStatErrUnknown;
  }
  if (paramType == kOfxParamTypeStrChoice && set->owner->host->options.ofx14) {
    return kOfxStatErrUnknown;  // an OFX 1.4 host does not know string choices
  }
  Param* p = set->define(name, paramType);
  if (out != nullptr) {
    *out = reinterpret_cast<OfxPropertySetHandle>(&p->props);
  }
  return kOfxStatOK;
}

OfxStatus paramGetHandle(OfxParamSetHandle handle, const char* name, OfxParamHandle* out, OfxPropertySetHandle* propsOut) {
  ParamSet* set = paramSet(handle);
  if (set == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  Param* p = name == nullptr ? nullptr : set->find(name);
  if (p == nullptr) {
    // The option only adds a line on stderr for names that were looked up and not found; the
    // status is the same either way.
    if (name != nullptr && set->owner != nullptr && set->owner->host->options.reportUnknownParams) {
      std::fprintf(stderr, "paramGetHandle %s: kOfxStatErrUnknown\n", name);
    }
    return kOfxStatErrUnknown;
  }
  *out = reinterpret_cast<OfxParamHandle>(p);
  if (propsOut != nullptr) {
    *propsOut = reinterpret_cast<OfxPropertySetHandle>(&p->props);
  }
  return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle handle, OfxPropertySetHandle* out) {
  ParamSet* set = paramSet(handle);
  if (set == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  *out = reinterpret_cast<OfxPropertySetHandle>(&set->props);
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle handle, OfxPropertySetHandle* out) {
  Param* p = param(handle);
  if (p == nullptr || out == nullptr) {
    return kOfxStatErrBadHandle;
  }
  *out = reinterpret_cast<OfxPropertySetHandle>(&p->props);
  return kOfxStatOK;
}

// Strings handed out by paramGetValue live here until the next get on the same thread.
thread_local std::string tlsParamString;

// The plug-in passes one output pointer per dimension, so a Double parameter of dimension 3 takes
// three double pointers from args. The data must hold at least that many values. A null pointer
// stops the loop, but components before it have already been written. The caller starts and ends
// args.
OfxStatus writeOut(const Param& p, const ParamValueData& data, va_list args) {
  switch (p.kind()) {
    case ValueKind::Double:
      for (int i = 0; i < p.dimension(); ++i) {
        double* out = va_arg(args, double*);
        if (out == nullptr) {
          return kOfxStatErrValue;
        }
        *out = data.d[static_cast<size_t>(i)];
      }
      return kOfxStatOK;
    case ValueKind::Int:
      for (int i = 0; i < p.dimension(); ++i) {
        int* out = va_arg(args, int*);
        if (out == nullptr) {
          return kOfxStatErrValue;
        }
        *out = data.i[static_cast<size_t>(i)];
      }
      return kOfxStatOK;
    case ValueKind::String: {
      char** out = va_arg(args, char**);
      if (out == nullptr) {
        return kOfxStatErrValue;
      }
      // The data belongs to the calling function and is gone when that returns, so the text is
      // moved to storage that outlives the call. Being per thread, it is not overwritten by a get
      // on another thread.
      tlsParamString = data.s;
      *out = tlsParamString.data();
      return kOfxStatOK;
    }
    // Kinds without a value leave the switch and are answered as unsupported, both here and in
    // readIn.
    case ValueKind::None:
      break;
  }
  return kOfxStatErrUnsupported;
}

// The counterpart of writeOut, except that the arguments are the values themselves. C promotes a
// float argument to double and smaller integers to int, which is why only those two types are
// read.
OfxStatus readIn(const Param& p, ParamValueData& data, va_list args) {
  // The values are appended below, so starting from an empty record is what makes their number
  // equal the dimension.
  data = ParamValueData{};
  switch (p.kind()) {
    case ValueKind::Double:
      for (int i = 0; i < p.dimension(); ++i) {
        data.d.push_back(va_arg(args, double));
      }
      return kOfxStatOK;
    case ValueKind::Int:
      for (int i = 0; i < p.dimension(); ++i) {
        data.i.push_back(va_arg(args, int));
      }
      return kOfxStatOK;
    case ValueKind::String: {
      const char* text = va_arg(args, const char*);
      if (text == nullptr) {
        return kOfxStatErrValue;
      }
      data.s = text;
      return kOfxStatOK;
    }
    case ValueKind::None:
      break;
  }
  return kOfxStatErrUnsupported;
}

// Reads the value at the effect's current time. Time and value are fetched inside the same lock
// scope, and only the local copy is used after it, so plug-in memory is written without holding
// the lock.
OfxStatus paramGetValue(OfxParamHandle handle, ...) {
  Param* p = param(handle);
  if (p == nullptr) {
    return kOfxStatErrBadHandle;
  }
  ParamValueData data;
  {
    const auto lock = lockValues(*p);
    data = p->valueAt(p->set->owner->time);
  }
  va_list args;
  va_start(args, handle);
  const OfxStatus status = writeOut(*p, data, args);
  va_end(args);
  return status;
}

OfxStatus paramGetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
  Param* p = param(handle);
  if (p == nullptr) {
    return kOfxStatErrBadHandle;
  }
  ParamValueData data;
  {
    const auto lock = lockValues(*p);
    data = p->valueAt(time);
  }
  va_list args;
  // va_start has to name the last fixed parameter, which is time here but handle in paramGetValue.
  va_start(args, time);
  const OfxStatus status = writeOut(*p, data, args);
  va_end(args);
  return status;
}

OfxStatus paramGetDerivative(OfxParamHandle handle, OfxTime time, ...) {
  Param* p = param(handle);
  if (p == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (!animates(*p)) {
    return kOfxStatErrUnsupported;
  }
  if (p->kind() != ValueKind::Double) {
    return kOfxStatErrUnsupported;
  }
  constexpr double kStep = 1.0e-3;  // central difference over a thousandth of a frame
  auto lock = lockValues(*p);
  // For a value rising from 0 at time 10 to 5 at time 11, a query at 10.5 samples 2.495 and 2.505;
  // their difference 0.01 over 0.002 gives 5. On a key where the slope changes, the samples fall
  // on either side and the result is the mean of both slopes.
  ParamValueData before = p->valueAt(time - kStep);
  const ParamValueData after = p->valueAt(time + kStep);
  for (size_t i = 0; i < before.d.size(); ++i) {
    // The earlier sample is overwritten with the result, which saves a third record and already
    // has the right number of components.
    before.d[i] = (after.d[i] - before.d[i]) / (2 * kStep);
  }
  // The samples are complete, so the lock is dropped before writing to the plug-in's pointers.
  lock.unlock();
  va_list args;
  va_start(args, time);
  const OfxStatus status = writeOut(*p, before, args);
  va_end(args);
  return status;
}

OfxStatus paramGetIntegral(OfxParamHandle handle, OfxTime time1, OfxTime time2, ...) {
  Param* p = param(handle);
  if (p == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (!animates(*p)) {
    return kOfxStatErrUnsupported;
  }
  if (p->kind() != ValueKind::Double) {
    return kOfxStatErrUnsupported;
  }
  constexpr int kSteps = 256;  // trapezoids; keys are linear so this is exact between keys up to rounding
  // Held across the whole loop so that the keys cannot change between samples and mix two curves
  // in one sum.
  auto lock = lockValues(*p);
  // This sample serves only for its shape: it has the right number of components, which are then
  // set to zero.
  ParamValueData sum = p->valueAt(time1);
  for (double& v : sum.d) {
    v = 0;
  }
  // For a constant 2 from time 0 to 10 the step is 0.0390625, each trapezoid adds 0.078125, and
  // 256 of them make 20. If time2 is before time1 the step is negative and so the result changes
  // sign; equal times give 0.
  const double step = (time2 - time1) / kSteps;
  for (int k = 0; k < kSteps; ++k) {
    const ParamValueData a = p->valueAt(time1 + k * step);
    const ParamValueData b = p->valueAt(time1 + (k + 1) * step);
    for (size_t i = 0; i < sum.d.size(); ++i) {
      sum.d[i] += 0.5 * (a.d[i] + b.d[i]) * step;
    }
  }
  lock.unlock();
  va_list args;
  va_start(args, time2);
  const OfxStatus status = writeOut(*p, sum, args);
  va_end(args);
  return status;
}

// Common end of paramSetValue, which passes a null atTime, and paramSetValueAtTime. The value must
// be accepted first; a refused one changes nothing here and tells nobody. It is then stored as a
// key or as the constant, and an instance reports the change to its host.
OfxStatus storeValue(Param& p, ParamValueData data, const double* atTime) {
  if (!p.accept(data)) {
    return kOfxStatErrValue;
  }
  // On a host without animation a given time is disregarded, and the value is stored just as
  // paramSetValue would store it.
  const bool keyed = atTime != nullptr && animates(p);
  {
    const auto lock = lockValues(p);
    if (keyed) {
      // Keys are held by their exact time, so a second value at the same time replaces the first.
      p.keys[*atTime] = data;
    } else if (!p.keys.empty()) {
      // A plain set on an animated parameter adds or replaces the key at the current time and
      // leaves the constant alone. With keys at 0 and 10 and the current time 5, it makes a third
      // key at 5.
      p.keys[p.set->owner->time] = data;
    } else {
      p.value = std::move(data);
    }
  }
  if (keyed) {
    p.props.defineInt(kOfxParamPropIsAnimating, {1});
  }
  Effect* owner = p.set->owner;
  // The lock scope has ended by now, so the host's handling may itself read or set parameters.
  // Descriptors are skipped because they only describe an effect.
  if (owner->kind == Effect::Kind::Instance) {
    owner->host->pluginChangedParam(*owner, p);
  }
  return kOfxStatOK;
}

OfxStatus paramSetValue(OfxParamHandle handle, ...) {
  Param* p = param(handle);
  if (p == nullptr) {
    return kOfxStatErrBadHandle;
  }
  ParamValueData data;
  va_list args;
  va_start(args, handle);
  const OfxStatus status = readIn(*p, data, args);
  va_end(args);
  // Nothing is stored unless all arguments were read, so null text for a string parameter leaves
  // the old value.
  return status == kOfxStatOK ? storeValue(*p, std::move(data), nullptr) : status;
}

OfxStatus paramSetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
  Param* p = param(handle);
  if (p == nullptr) {
    return kOfxStatErrBadHandle;
  }
  ParamValueData data;
  va_list args;
  va_start(args, time);
  const OfxStatus status = readIn(*p, data, args);
  va_end(args);
  return status == kOfxStatOK ? storeValue(*p, std::move(data), &time) : status;
}

OfxStatus paramGetNumKeys(OfxParamHandle handle, unsigned int* count) {
  Param* p = param(handle);
  if (p == nullptr || count == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (!animates(*p)) {
    return kOfxStatErrMissingHostFeature;
  }
  // The lock keeps the count from being taken while another thread is adding or deleting a key.
  const auto lock = lockValues(*p);
  *count = static_cast<unsigned int>(p->keys.size());
  return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle handle, unsigned int nth, OfxTime* time) {
  Param* p = param(handle);
  if (p == nullptr || time == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (!animates(*p)) {
    return kOfxStatErrMissingHostFeature;
  }
  const auto lock = lockValues(*p);
  // The keys are ordered by time, so nth counts from the earliest. The bound must be tested before
  // std::next, since stepping past the end of a map is undefined.
  if (nth >= p->keys.size()) {
    return kOfxStatErrBadIndex;
  }
  *time = std::next(p->keys.begin(), nth)->first;
  return kOfxStatOK;
}

// Direction 0 asks for a key exactly at time, a positive one for the next later key and a negative
// one for the nearest earlier key. With keys at 0, 10 and 20 and time 10 the answers are 1, 2 and
// 0; with time 15 they are failure, 2 and 1.
OfxStatus paramGetKeyIndex(OfxParamHandle handle, OfxTime time, int direction, int* index) {
  Param* p = param(handle);
  if (p == nullptr || index == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (!animates(*p)) {
    return kOfxStatErrMissingHostFeature;
  }
  *index = -1;
  const auto lock = lockValues(*p);
  int i = 0;
  int found = -1;
  for (const auto& [keyTime, value] : p->keys) {
    (void)value;
    // Keys come in rising time order. Looking forward, found < 0 keeps the first later key;
    // looking backward, each earlier key overwrites the last, so the nearest one remains.
    if ((direction == 0 && keyTime == time) || (direction > 0 && keyTime > time && found < 0)) {
      found = i;
    } else if (direction < 0 && keyTime < time) {
      found = i;
    }
    ++i;
  }
  // The output was already set to -1 above, so a plug-in that ignores the status still does not
  // see a valid index.
  if (found < 0) {
    return kOfxStatFailed;
  }
  *index = found;
  return kOfxStatOK;
}

OfxStatus paramDeleteKey(OfxParamHandle handle, OfxTime time) {
  Param* p = param(handle);
  if (p == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (!animates(*p)) {
    return kOfxStatErrMissingHostFeature;
  }
  const auto lock = lockValues(*p);
  // The time must equal the key's time exactly; a request for 10.001 does not remove a key at 10.
  if (p->keys.erase(time) == 0) {
    return kOfxStatErrBadIndex;
  }
  return kOfxStatOK;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle handle) {
  Param* p = param(handle);
  if (p == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (!animates(*p)) {
    return kOfxStatErrMissingHostFeature;
  }
  {
    const auto lock = lockValues(*p);
    if (!p->keys.empty()) {
      // The current value is worked out while the keys still exist and becomes the constant, so
      // the parameter does not jump. With 0 at time 0 and 100 at time 10, deleting at time 5
      // leaves 50. Clearing first would lose the curve that this reads.
      p->value = p->valueAt(p->set->owner->time);
      p->keys.clear();
    }
  }
  p->props.defineInt(kOfxParamPropIsAnimating, {0});
  return kOfxStatOK;
}

// Offset and range are ignored: the constant and all keys are copied, with the keys at their
// original times, and what the target held before is replaced. Both parameters must have the same
// type.
OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime /*offset*/, const OfxRangeD* /*range*/) {
  Param* target = param(to);
  Param* source = param(from);
  if (target == nullptr || source == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (!animates(*target)) {
    return kOfxStatErrMissingHostFeature;
  }
  if (target->type() != source->type()) {
    return kOfxStatErrValue;
  }
  // Copied under the source's lock, stored under the target's: never both held at once.
  ParamValueData value;
  std::map<double, ParamValueData> keys;
  {
    // The lock ends with this block, before the target's is taken. Copying a parameter onto itself
    // therefore does not wait on its own lock, and two copies in opposite directions cannot block
    // each other.
    const auto lock = lockValues(*source);
    value = source->value;
    keys = source->keys;
  }
  const auto lock = lockValues(*target);
  target->value = std::move(value);
  target->keys = std::move(keys);
  return kOfxStatOK;
}

// Begin and end of an edit only check the handle and the animation option. No grouping state is
// kept, so storeValue reports each change by itself even inside a block.
OfxStatus editBlock(OfxParamSetHandle handle) {
  const ParamSet* set = paramSet(handle);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  return animates(*set) ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}
OfxStatus paramEditBegin(OfxParamSetHandle handle, const char* /*name*/) { return editBlock(handle); }
OfxStatus paramEditEnd(OfxParamSetHandle handle) { return editBlock(handle); }

// Filled by position like the other tables; entries with equal signatures could be swapped without
// the compiler noticing.
const OfxParameterSuiteV1 kParameterSuite = {
    &paramDefine,      &paramGetHandle,    &paramSetGetPropertySet, &paramGetPropertySet, &paramGetValue,
    &paramGetValueAtTime, &paramGetDerivative, &paramGetIntegral,   &paramSetValue,       &paramSetValueAtTime,
    &paramGetNumKeys,  &paramGetKeyTime,   &paramGetKeyIndex,       &paramDeleteKey,      &paramDeleteAllKeys,
    &paramCopy,        &paramEditBegin,    &paramEditEnd,
};

// ---------------------------------------------------------------- memory suite

struct MemoryRegistry {
  // Guards blocks, because plug-in threads may allocate and free at the same time.
  std::mutex mutex;
  // The addresses handed out and not yet freed, so that the free entry can recognise its own
  // blocks.
  std::set<void*> blocks;
};
// The local static is created on first use, and the language makes that safe when several threads
// arrive together.
MemoryRegistry& memory() {
  static MemoryRegistry registry;
  return registry;
}

const OfxMemorySuiteV1 kMemorySuite = {
    [](void* /*handle*/, size_t bytes, void** out) -> OfxStatus {
      if (out == nullptr) {
        return kOfxStatErrBadHandle;
      }
      *out = std::malloc(bytes == 0 ? 1 : bytes);
      // A request for 0 bytes was raised to 1 because malloc may return null for 0. Null here thus
      // means that memory ran out.
      if (*out == nullptr) {
        return kOfxStatErrMemory;
      }
      std::lock_guard lock(memory().mutex);
      memory().blocks.insert(*out);
      return kOfxStatOK;
    },
    [](void* data) -> OfxStatus {
      std::lock_guard lock(memory().mutex);
      // Erasing is both the test and the bookkeeping: a null, foreign or already freed address is
      // not in the set and never reaches std::free.
      if (memory().blocks.erase(data) == 0) {
        return kOfxStatErrBadHandle;
      }
      std::free(data);
      return kOfxStatOK;
    },
};

// ---------------------------------------------------------------- multi-thread suite

thread_local unsigned int tlsThreadIndex = 0;
// Set only in the workers that multiThread starts. They end after one call, so neither thread
// variable needs resetting; on other threads they stay at index 0 and not spawned.
thread_local bool tlsSpawned = false;

// The registration lets the suite check a handle before using it. The mutex is recursive because
// one thread may lock it several times, as creation with a lockCount above 1 does.
struct HostMutex {
  Registration<HostMutex> registration{this};
  std::recursive_mutex mutex;
};

// Runs func once per index and returns when all workers have finished, so arg need only live as
// long as the call. Even a single piece of work gets its own thread, while the caller just waits.
OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int nThreads, void* arg) {
  if (func == nullptr) {
    return kOfxStatErrValue;
  }
  if (tlsSpawned) {
    return kOfxStatErrExists;  // no recursive multiThread
  }
  // hardware_concurrency may return 0 when the number is not known, hence the floor of 1.
  const unsigned int hardware = std::max(1u, std::thread::hardware_concurrency());
  HostImpl* const current = gCurrentHost.load();
  const unsigned int cap = current != nullptr && current->options.threads > 0 ? current->options.threads : hardware;
  // The smallest of the three limits wins, but at least one worker runs. A request for 8 with an
  // option of 4 on 16 hardware threads gives 4, and a request for 0 gives 1.
  const unsigned int count = std::max(1u, std::min({nThreads, cap, hardware}));
  std::vector<std::thread> threads;
  try {
    for (unsigned int i = 0; i < count; ++i) {
      // Captured by value because i moves on while the thread is starting; by reference, workers
      // could see each other's index.
      threads.emplace_back([=] {
        tlsThreadIndex = i;
        tlsSpawned = true;
        func(i, count, arg);
      });
    }
  } catch (const std::system_error&) {
    // Workers already started must be joined, as destroying a joinable std::thread ends the
    // program. They may have done their share of the work, but some indexes never ran, so the call
    // as a whole fails.
    for (auto& thread : threads) {
      thread.join();
    }
    return kOfxStatFailed;
  }
  for (auto& thread : threads) {
    thread.join();
  }
  return kOfxStatOK;
}

const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    &multiThread,
    [](unsigned int* count) -> OfxStatus {
      if (count == nullptr) {
        return kOfxStatErrBadHandle;
      }
      // The same limits as in multiThread, so a plug-in that asks for the reported number of
      // threads is not cut down further.
      const unsigned int hardware = std::max(1u, std::thread::hardware_concurrency());
      HostImpl* const current = gCurrentHost.load();
      *count = current != nullptr && current->options.threads > 0
                   ? std::min(hardware, current->options.threads)
                   : hardware;
      return kOfxStatOK;
    },
    [](unsigned int* index) -> OfxStatus {
      if (index == nullptr) {
        return kOfxStatErrBadHandle;
      }
      *index = tlsThreadIndex;
      return kOfxStatOK;
    },
    []() -> int { return tlsSpawned ? 1 : 0; },
    [](OfxMutexHandle* out, int lockCount) -> OfxStatus {
      if (out == nullptr) {
        return kOfxStatErrBadHandle;
      }
      auto* mutex = new HostMutex;
      // The creating thread holds the mutex lockCount times and has to unlock it as often before
      // another thread can enter. A count of zero or less leaves it unlocked.
      for (int i = 0; i < lockCount; ++i) {
        mutex->mutex.lock();
      }
      *out = reinterpret_cast<OfxMutexHandle>(mutex);
      return kOfxStatOK;
    },
    [](const OfxMutexHandle handle) -> OfxStatus {
      HostMutex* mutex = Registry<HostMutex>::find(handle);
      if (mutex == nullptr) {
        return kOfxStatErrBadHandle;
      }
      // The plug-in must have released its locks first, since the standard leaves destroying an
      // owned mutex undefined.
      delete mutex;
      return kOfxStatOK;
    },
    [](const OfxMutexHandle handle) -> OfxStatus {
      HostMutex* mutex = Registry<HostMutex>::find(handle);
      if (mutex == nullptr) {
        return kOfxStatErrBadHandle;
      }
      mutex->mutex.lock();
      return kOfxStatOK;
    },
    [](const OfxMutexHandle handle) -> OfxStatus {
      HostMutex* mutex = Registry<HostMutex>::find(handle);
      if (mutex == nullptr) {
        return kOfxStatErrBadHandle;
      }
      mutex->mutex.unlock();
      return kOfxStatOK;
    },
    [](const OfxMutexHandle handle) -> OfxStatus {
      HostMutex* mutex = Registry<HostMutex>::find(handle);
      if (mutex == nullptr) {
        return kOfxStatErrBadHandle;
      }
      // Does not wait. A thread that already owns the mutex succeeds and adds a level, which needs
      // its own unlock.
      return mutex->mutex.try_lock() ? kOfxStatOK : kOfxStatFailed;
    },
};

// ---------------------------------------------------------------- message, progress, time line

OfxStatus record(void* handle, const char* type, const char* id, const char* format, va_list args, bool persistent) {
  // The current host is the fallback; a handle that is a live effect directs the message to that
  // effect's own host instead.
  HostImpl* host = gCurrentHost;
  if (Effect* e = Registry<Effect>::find(handle); e != nullptr) {
    host = e->host;
  }
  if (host == nullptr || type == nullptr || format == nullptr) {
    return kOfxStatFailed;
  }
  char text[8192];
  // Longer text is cut to 8191 characters plus the terminator. Formatting happens before the lock,
  // so other threads wait only for the output itself.
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard lock(host->messageMutex);
  // Messages go to stderr or to the list, not both. The printed form does not show whether a
  // message is persistent.
  if (host->options.messagesToStderr) {
    std::fprintf(stderr, "[%s] %s: %s\n", type, id != nullptr ? id : "", text);
  } else {
    host->messages.push_back(Message{type, id != nullptr ? id : "", text, persistent});
  }
  // Nobody is asked, so a question is answered with yes at once and the plug-in carries on.
  return std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyYes : kOfxStatOK;
}

// Differs from setPersistentMessage only in the flag passed to record, which takes a va_list so
// that both variadic entries can share it.
OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus status = record(handle, type, id, format, args, false);
  va_end(args);
  return status;
}

OfxStatus setPersistentMessage(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus status = record(handle, type, id, format, args, true);
  va_end(args);
  return status;
}

// The last entry, for clearing, just returns OK; messages that record has stored stay in the
// host's list.
const OfxMessageSuiteV2 kMessageSuite = {
    &message,
    &setPersistentMessage,
    [](void* /*handle*/) -> OfxStatus { return kOfxStatOK; },
};

// Progress is accepted and dropped, and the OK from each update tells the plug-in to continue. The
// two versions need separate tables because the start call of version 2 takes one more string.
const OfxProgressSuiteV1 kProgressSuiteV1 = {
    [](void*, const char*) -> OfxStatus { return kOfxStatOK; },
    [](void*, double) -> OfxStatus { return kOfxStatOK; },
    [](void*) -> OfxStatus { return kOfxStatOK; },
};
const OfxProgressSuiteV2 kProgressSuiteV2 = {
    [](void*, const char*, const char*) -> OfxStatus { return kOfxStatOK; },
    [](void*, double) -> OfxStatus { return kOfxStatOK; },
    [](void*) -> OfxStatus { return kOfxStatOK; },
};

const OfxTimeLineSuiteV1 kTimeLineSuite = {
    [](void* instance, double* time) -> OfxStatus {
      Effect* e = Registry<Effect>::find(instance);
      if (e == nullptr || time == nullptr) {
        return kOfxStatErrBadHandle;
      }
      // The effect's time is read and written under valueMutex, as a render thread may ask for it
      // while another moves it.
      std::lock_guard lock(e->valueMutex);
      *time = e->time;
      return kOfxStatOK;
    },
    [](void* instance, double time) -> OfxStatus {
      Effect* e = Registry<Effect>::find(instance);
      if (e == nullptr) {
        return kOfxStatErrBadHandle;
      }
      std::lock_guard lock(e->valueMutex);
      // The time is stored as given, without a check against the bounds that the next entry
      // reports.
      e->time = time;
      return kOfxStatOK;
    },
    [](void* instance, double* first, double* last) -> OfxStatus {
      // Times count from 0 and the last one is included, so a duration of 100 gives bounds of 0
      // and 99.
      Effect* e = Registry<Effect>::find(instance);
      if (e == nullptr || first == nullptr || last == nullptr) {
        return kOfxStatErrBadHandle;
      }
      *first = 0;
      *last = e->props.getDouble(kOfxImageEffectInstancePropEffectDuration, 0, 1.0) - 1.0;
      return kOfxStatOK;
    },
};

}  // namespace

// The entry point through which a plug-in gets the tables above. The host handle must be the
// property set of the current host; another one gets null. The tables are static, so the pointers
// stay valid while this code is loaded and need no release.
const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version) {
  HostImpl* const current = gCurrentHost.load();
  if (name == nullptr || current == nullptr || host != reinterpret_cast<OfxPropertySetHandle>(&current->hostProps)) {
    return nullptr;
  }
  const std::string suite = name;
  // Versions must match exactly: a known suite in a version not listed falls through to null, just
  // like an unknown name.
  if (suite == kOfxPropertySuite && version == 1) return &kPropertySuite;
  if (suite == kOfxImageEffectSuite && version == 1) return &kImageEffectSuite;
  if (suite == kOfxParameterSuite && version == 1) return &kParameterSuite;
  if (suite == kOfxMemorySuite && version == 1) return &kMemorySuite;
  if (suite == kOfxMultiThreadSuite && version == 1) return &kMultiThreadSuite;
  // V2 begins with the V1 member, so one struct serves both versions.
  if (suite == kOfxMessageSuite && (version == 1 || version == 2)) return &kMessageSuite;
  if (suite == kOfxProgressSuite && version == 1) return &kProgressSuiteV1;
  if (suite == kOfxProgressSuite && version == 2) return &kProgressSuiteV2;
  if (suite == kOfxTimeLineSuite && version == 1) return &kTimeLineSuite;
  return nullptr;
}

}  // namespace korvesta::ofxhost::detail
