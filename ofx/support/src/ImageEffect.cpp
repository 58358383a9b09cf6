/*
 * Wraps the host's C image-effect suite in C++ objects, for describing an effect and for running
 * it. The descriptor classes fill host property sets, while Clip, Image and ImageEffect mainly
 * read theirs. Suite calls that must succeed go through effects() and check(), which turn a
 * missing suite or a bad status into Exception::Suite; message, progress and timeline calls cope
 * quietly when their suite is absent. defineClip and fetchClip keep one wrapper per name and own
 * it, but an image from fetchImage belongs to the caller, whose delete hands it back to the host.
 */
#include "ofxs/ImageEffect.h"

#include <algorithm>
#include <cstring>

namespace OFX {
namespace {

// Gives the suite or throws, so code after the call can use the result without a null test.
// Image's destructor and abort() read the global directly instead, because they have to cope with
// a missing suite without throwing.
const OfxImageEffectSuiteV1* effects() {
  if (Private::gEffectSuite == nullptr) {
    throw Exception::Suite(kOfxStatErrMissingHostFeature);
  }
  return Private::gEffectSuite;
}

// Accepts kOfxStatOK and nothing else, so a status that carries an answer rather than an error
// would throw here too. Calls where another status has a meaning, such as clipGetImage, must sort
// that out before coming here.
void check(OfxStatus status, const char* what) {
  if (status != kOfxStatOK) {
    Log::error(true, "%s failed with %s", what, mapStatusToString(status));
    throw Exception::Suite(status);
  }
}

// An empty or unknown string falls through to opaque, so this mapping cannot fail, and a missing
// property reads as opaque.
PreMultiplicationEnum mapPremult(const std::string& value) {
  if (value == kOfxImagePreMultiplied) {
    return eImagePreMultiplied;
  }
  if (value == kOfxImageUnPreMultiplied) {
    return eImageUnPreMultiplied;
  }
  return eImageOpaque;
}

// Inverse of mapPremult. The opaque case breaks out to the final return, which also catches a
// value outside the enum, so the result is a usable string in either case.
const char* premultString(PreMultiplicationEnum value) {
  switch (value) {
    case eImagePreMultiplied:
      return kOfxImagePreMultiplied;
    case eImageUnPreMultiplied:
      return kOfxImageUnPreMultiplied;
    case eImageOpaque:
      break;
  }
  return kOfxImageOpaque;
}

}  // namespace

// ---------------------------------------------------------------- ClipDescriptor

ClipDescriptor::ClipDescriptor(std::string name, OfxPropertySetHandle props) : _name(std::move(name)), _props(props) {}

void ClipDescriptor::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  _props.propSetString(kOfxPropLabel, label);
  _props.propSetString(kOfxPropShortLabel, shortLabel);
  _props.propSetString(kOfxPropLongLabel, longLabel);
}
// The complete list is kept in _components and written again after each call, because the property
// is set as a whole rather than appended to. Adding RGBA, Alpha and RGBA again leaves two entries,
// RGBA then Alpha.
void ClipDescriptor::addSupportedComponent(PixelComponentEnum components) {
  const std::string value = mapPixelComponentEnumToString(components);
  if (std::find(_components.begin(), _components.end(), value) == _components.end()) {
    _components.push_back(value);
  }
  _props.propSetStringN(kOfxImageEffectPropSupportedComponents, _components);
}
// The clip flags are int properties, so a bool is written as 1 or 0. The OpenCL switches of
// ImageEffectDescriptor use strings instead.
void ClipDescriptor::setTemporalClipAccess(bool access) {
  _props.propSetInt(kOfxImageEffectPropTemporalClipAccess, access ? 1 : 0);
}
void ClipDescriptor::setSupportsTiles(bool tiles) { _props.propSetInt(kOfxImageEffectPropSupportsTiles, tiles ? 1 : 0); }
void ClipDescriptor::setIsMask(bool mask) { _props.propSetInt(kOfxImageClipPropIsMask, mask ? 1 : 0); }
void ClipDescriptor::setOptional(bool optional) { _props.propSetInt(kOfxImageClipPropOptional, optional ? 1 : 0); }
void ClipDescriptor::setFieldExtraction(FieldEnum field) {
  _props.propSetString(kOfxImageClipPropFieldExtraction, mapFieldEnumToString(field));
}

// ---------------------------------------------------------------- Image

Image::Image(OfxPropertySetHandle props) : _props(props) {
  // The properties are read once and kept in members, so getPixelBytes and getPixelAddress need no
  // host calls. The handle itself stays in _props, because the destructor needs it to release the
  // image.
  _pixelData = _props.propGetPointer(kOfxImagePropData, 0, false);
  // A null _openCLImage means that the host supplied no such image, so the pointer doubles as the
  // test for it.
  _openCLImage = _props.propExists(kOfxImageEffectPropOpenCLImage)
                     ? _props.propGetPointer(kOfxImageEffectPropOpenCLImage, 0, false)
                     : nullptr;
  // Writes four ints starting at x1, which relies on x1, y1, x2 and y2 lying one after another in
  // the rectangle. The region of definition is filled in the same way.
  _props.propGetIntN(kOfxImagePropBounds, &_bounds.x1, 4, false);
  _props.propGetIntN(kOfxImagePropRegionOfDefinition, &_regionOfDefinition.x1, 4, false);
  _rowBytes = _props.propGetInt(kOfxImagePropRowBytes, 0, false);
  _pixelDepth = mapBitDepthStringToEnum(_props.propGetString(kOfxImageEffectPropPixelDepth, 0, false));
  _pixelComponents = mapPixelComponentStringToEnum(_props.propGetString(kOfxImageEffectPropComponents, 0, false));
  _preMultiplication = mapPremult(_props.propGetString(kOfxImageEffectPropPreMultiplication, 0, false));
  // Needs both the x and the y scale. With fewer than two values present, _renderScale keeps its
  // initial value instead of being half filled.
  if (_props.propGetDimension(kOfxImageEffectPropRenderScale) >= 2) {
    _props.propGetDoubleN(kOfxImageEffectPropRenderScale, &_renderScale.x, 2, false);
  }
  // When the property is absent the member keeps its initial value, rather than taking the result
  // of a read that found nothing.
  if (_props.propExists(kOfxImagePropPixelAspectRatio)) {
    _pixelAspectRatio = _props.propGetDouble(kOfxImagePropPixelAspectRatio, 0, false);
  }
  _field = mapFieldStringToEnum(_props.propGetString(kOfxImagePropField, 0, false));
  _uniqueIdentifier = _props.propGetString(kOfxImagePropUniqueIdentifier, 0, false);
}

// Gives the image back to the host, so the pixel pointer and addresses from getPixelAddress must
// not be used after this. A failed release is logged and not thrown, since an exception leaving a
// destructor ends the program.
Image::~Image() {
  if (Private::gEffectSuite != nullptr) {
    const OfxStatus status = Private::gEffectSuite->clipReleaseImage(_props.getHandle());
    Log::error(status != kOfxStatOK, "clipReleaseImage failed with %s", mapStatusToString(status));
  }
}

// Also the channel factor in getPixelBytes, where a count of 0 for no components makes the whole
// pixel size 0.
int Image::getPixelComponentCount() const {
  switch (_pixelComponents) {
    case ePixelComponentRGBA:
      return 4;
    case ePixelComponentRGB:
      return 3;
    case ePixelComponentAlpha:
      return 1;
    case ePixelComponentNone:
      break;
  }
  return 0;
}

// Bytes per component times the number of components: RGBA float is 4 * 4 = 16, RGB half is 2 * 3
// = 6, and alpha in bytes is 1. A depth or component value of None gives 0, so callers should not
// divide by the result untested.
int Image::getPixelBytes() const {
  int componentBytes = 0;
  switch (_pixelDepth) {
    case eBitDepthUByte:
      componentBytes = 1;
      break;
    case eBitDepthUShort:
    // Half floats take 16 bits, the same as unsigned shorts, so the two share a size.
    case eBitDepthHalf:
      componentBytes = 2;
      break;
    case eBitDepthFloat:
      componentBytes = 4;
      break;
    case eBitDepthNone:
      break;
  }
  return componentBytes * getPixelComponentCount();
}

// Takes image coordinates, not offsets from the first pixel; x2 and y2 are exclusive. With bounds
// starting at (10, 20), 1600 bytes per row and 16-byte pixels, pixel (12, 21) lies 1 * 1600 + 2 *
// 16 = 1632 bytes after the base. A point outside the bounds, or an image without a data pointer,
// gives null, so test the result before using it.
void* Image::getPixelAddress(int x, int y) const {
  if (_pixelData == nullptr || x < _bounds.x1 || x >= _bounds.x2 || y < _bounds.y1 || y >= _bounds.y2) {
    return nullptr;
  }
  auto* base = static_cast<unsigned char*>(_pixelData);
  // The differences are widened to ptrdiff_t before the multiplication, so the byte offset of a
  // far pixel is not computed in int.
  return base + static_cast<std::ptrdiff_t>(y - _bounds.y1) * _rowBytes +
         static_cast<std::ptrdiff_t>(x - _bounds.x1) * getPixelBytes();
}

// ---------------------------------------------------------------- Clip

Clip::Clip(ImageEffect* effect, std::string name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : _effect(effect), _clipName(std::move(name)), _clipHandle(handle), _clipProps(props) {}

// The Clip getters ask the property set on each call, so they follow what the host holds now. An
// Image, in contrast, is a snapshot taken when it was fetched.
BitDepthEnum Clip::getPixelDepth() const {
  return mapBitDepthStringToEnum(_clipProps.propGetString(kOfxImageEffectPropPixelDepth, 0, false));
}
PixelComponentEnum Clip::getPixelComponents() const {
  return mapPixelComponentStringToEnum(_clipProps.propGetString(kOfxImageEffectPropComponents, 0, false));
}
// Reads a different property from getPixelDepth, so the two answers can differ when the host
// converts the clip for the effect.
BitDepthEnum Clip::getUnmappedPixelDepth() const {
  return mapBitDepthStringToEnum(_clipProps.propGetString(kOfxImageClipPropUnmappedPixelDepth, 0, false));
}
PixelComponentEnum Clip::getUnmappedPixelComponents() const {
  return mapPixelComponentStringToEnum(_clipProps.propGetString(kOfxImageClipPropUnmappedComponents, 0, false));
}
PreMultiplicationEnum Clip::getPreMultiplication() const {
  return mapPremult(_clipProps.propGetString(kOfxImageEffectPropPreMultiplication, 0, false));
}
// A clip without this property counts as having square pixels, so callers can scale by the ratio
// without a special case.
double Clip::getPixelAspectRatio() const {
  return _clipProps.propExists(kOfxImagePropPixelAspectRatio)
             ? _clipProps.propGetDouble(kOfxImagePropPixelAspectRatio, 0, false)
             : 1.0;
}
double Clip::getFrameRate() const { return _clipProps.propGetDouble(kOfxImageEffectPropFrameRate, 0, false); }
// Two doubles are written starting at min, so max has to follow it directly in the struct. The
// range starts as 0 to 0 so that a read that stores nothing does not leave indeterminate values.
OfxRangeD Clip::getFrameRange() const {
  OfxRangeD range{0, 0};
  _clipProps.propGetDoubleN(kOfxImageEffectPropFrameRange, &range.min, 2, false);
  return range;
}
bool Clip::isConnected() const { return _clipProps.propGetInt(kOfxImageClipPropConnected, 0, false) != 0; }
// The region depends on time, so it comes from a suite call and not from a property. A bad status
// throws, so a returned rectangle is one the host reported with success.
OfxRectD Clip::getRegionOfDefinition(double time) const {
  OfxRectD bounds{};
  check(effects()->clipGetRegionOfDefinition(_clipHandle, time, &bounds), "clipGetRegionOfDefinition");
  return bounds;
}
namespace {

// kOfxStatFailed means the clip has no image at that time; any other failure (memory, bad handle) is the
// host's error and goes to the action's status.
Image* takeImage(OfxStatus status, OfxPropertySetHandle image) {
  // Must come before check(), which would throw for this status and turn a frame without an image
  // into a failed action.
  if (status == kOfxStatFailed) {
    return nullptr;
  }
  check(status, "clipGetImage");
  // A null handle with a good status also counts as no image. Wrapping it would make the
  // destructor release a null handle later.
  return image != nullptr ? new Image(image) : nullptr;
}

}  // namespace

// The caller owns the result and must delete it, which releases the host's image. Null is a normal
// answer for a time without an image, so it has to be tested. The null region argument leaves the
// area to the host.
Image* Clip::fetchImage(double time) const {
  OfxPropertySetHandle image = nullptr;
  const OfxStatus status = effects()->clipGetImage(_clipHandle, time, nullptr, &image);
  return takeImage(status, image);
}
// Names the region the caller wants. The bounds of the returned Image, not this request, tell
// which pixels are really there.
Image* Clip::fetchImage(double time, const OfxRectD& region) const {
  OfxPropertySetHandle image = nullptr;
  const OfxStatus status = effects()->clipGetImage(_clipHandle, time, &region, &image);
  return takeImage(status, image);
}

// ---------------------------------------------------------------- ImageEffectDescriptor

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : _effectHandle(handle) {
  // Both the property set and the parameter set are fetched here, and a failure of either throws.
  // A descriptor that exists can therefore set properties and define parameters at once.
  OfxPropertySetHandle props = nullptr;
  check(effects()->getPropertySet(handle, &props), "getPropertySet");
  _effectProps.setHandle(props);
  OfxParamSetHandle paramSet = nullptr;
  check(effects()->getParamSet(handle, &paramSet), "getParamSet");
  setParamSetHandle(paramSet);
}

void ImageEffectDescriptor::setLabel(const std::string& label) { _effectProps.propSetString(kOfxPropLabel, label); }
void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
  _effectProps.propSetString(kOfxPropLabel, label);
  _effectProps.propSetString(kOfxPropShortLabel, shortLabel);
  _effectProps.propSetString(kOfxPropLongLabel, longLabel);
}
void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping) {
  _effectProps.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}
void ImageEffectDescriptor::setPluginDescription(const std::string& description) {
  _effectProps.propSetString(kOfxPropPluginDescription, description);
}
// The four numbers form one property, major first: version 2.1.0 build 7 is stored as {2, 1, 0,
// 7}. The label is a separate string and is not derived from them.
void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build, const std::string& versionLabel) {
  const int version[4] = {major, minor, micro, build};
  _effectProps.propSetIntN(kOfxPropVersion, version, 4);
  _effectProps.propSetString(kOfxPropVersionLabel, versionLabel);
}
// Contexts keep the order in which they were first added. A repeated one does not grow the list,
// though the full list is written to the host again.
void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
  const std::string value = mapContextEnumToString(context);
  if (std::find(_contexts.begin(), _contexts.end(), value) == _contexts.end()) {
    _contexts.push_back(value);
  }
  _effectProps.propSetStringN(kOfxImageEffectPropSupportedContexts, _contexts);
}
// Works like addSupportedContext, with its own list: adding float twice still announces one float
// entry.
void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
  const std::string value = mapBitDepthEnumToString(depth);
  if (std::find(_depths.begin(), _depths.end(), value) == _depths.end()) {
    _depths.push_back(value);
  }
  _effectProps.propSetStringN(kOfxImageEffectPropSupportedPixelDepths, _depths);
}
void ImageEffectDescriptor::setSingleInstance(bool single) {
  _effectProps.propSetInt(kOfxImageEffectPluginPropSingleInstance, single ? 1 : 0);
}
void ImageEffectDescriptor::setHostFrameThreading(bool threading) {
  _effectProps.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, threading ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool multiResolution) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsMultiResolution, multiResolution ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsTiles(bool tiles) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsTiles, tiles ? 1 : 0);
}
void ImageEffectDescriptor::setTemporalClipAccess(bool access) {
  _effectProps.propSetInt(kOfxImageEffectPropTemporalClipAccess, access ? 1 : 0);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool twice) {
  _effectProps.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, twice ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool multiple) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, multiple ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool multiple) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, multiple ? 1 : 0);
}
// The last branch takes whatever is neither unsafe nor instance-safe, so a value added to the enum
// would be announced as fully safe until it gets a branch of its own.
void ImageEffectDescriptor::setRenderThreadSafety(RenderThreadSafetyEnum safety) {
  const char* value = safety == eRenderUnsafe         ? kOfxImageEffectRenderUnsafe
                      : safety == eRenderInstanceSafe ? kOfxImageEffectRenderInstanceSafe
                                                      : kOfxImageEffectRenderFullySafe;
  _effectProps.propSetString(kOfxImageEffectPluginRenderThreadSafety, value);
}
// This property and the next two are strings, so true and false are spelled out where the switches
// above write 1 or 0.
void ImageEffectDescriptor::setSupportsOpenCLRender(bool supported) {
  _effectProps.propSetString(kOfxImageEffectPropOpenCLRenderSupported, supported ? "true" : "false");
}
void ImageEffectDescriptor::setSupportsOpenCLImages(bool supported) {
  _effectProps.propSetString(kOfxImageEffectPropOpenCLSupported, supported ? "true" : "false");
}
void ImageEffectDescriptor::setNoSpatialAwareness(bool noSpatialAwareness) {
  _effectProps.propSetString(kOfxImageEffectPropNoSpatialAwareness, noSpatialAwareness ? "true" : "false");
}
// Duplicates are kept here, unlike in the context and depth lists. The name is not checked against
// the defined parameters, so the call can come before or after the parameter is defined.
void ImageEffectDescriptor::addClipPreferencesSlaveParam(const std::string& name) {
  _slaveParams.push_back(name);
  _effectProps.propSetStringN(kOfxImageEffectPropClipPreferencesSlaveParam, _slaveParams);
}
std::string ImageEffectDescriptor::getPluginFilePath() const {
  return _effectProps.propGetString(kOfxPluginPropFilePath, 0, false);
}

// A name that is already defined returns its first descriptor without another clipDefine call. The
// descriptor stays owned by _clips, so the pointer must not be deleted and ends with this object.
ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
  if (const auto found = _clips.find(name); found != _clips.end()) {
    return found->second.get();
  }
  OfxPropertySetHandle props = nullptr;
  check(effects()->clipDefine(_effectHandle, name.c_str(), &props), "clipDefine");
  auto clip = std::make_unique<ClipDescriptor>(name, props);
  // Taken before the move below, which leaves clip empty.
  ClipDescriptor* result = clip.get();
  _clips.emplace(name, std::move(clip));
  return result;
}

// ---------------------------------------------------------------- setters

void RegionOfInterestSetter::setRegionOfInterest(const Clip& clip, const OfxRectD& region) {
  // The clip's name is part of the property name, which gives each clip its own entry in the out
  // arguments. For a clip called Source, the name is the prefix followed by Source.
  const std::string name = std::string(kOfxImageClipPropRoI_) + clip.name();
  _outArgs.propSetDoubleN(name.c_str(), &region.x1, 4);
  // Raised after the write, so a write that throws leaves the flag as it was. The other setters in
  // this section keep the same order.
  _didSomething = true;
}

void FramesNeededSetter::setFramesNeeded(const Clip& clip, const OfxRangeD& range) {
  const std::string name = std::string(kOfxImageClipPropFrameRange_) + clip.name();
  // Sends one pair, min then max. To ask for frame 10 alone, the range is 10 to 10.
  _outArgs.propSetDoubleN(name.c_str(), &range.min, 2);
  _didSomething = true;
}

// Components, depth and aspect ratio have different prefixes, so setting one of them for a clip
// leaves the other two alone.
void ClipPreferencesSetter::setClipComponents(const Clip& clip, PixelComponentEnum components) {
  const std::string name = std::string(kOfxImageClipPropComponents_) + clip.name();
  _outArgs.propSetString(name.c_str(), mapPixelComponentEnumToString(components));
  _didSomething = true;
}
void ClipPreferencesSetter::setClipBitDepth(const Clip& clip, BitDepthEnum depth) {
  const std::string name = std::string(kOfxImageClipPropDepth_) + clip.name();
  _outArgs.propSetString(name.c_str(), mapBitDepthEnumToString(depth));
  _didSomething = true;
}
void ClipPreferencesSetter::setPixelAspectRatio(const Clip& clip, double par) {
  const std::string name = std::string(kOfxImageClipPropPAR_) + clip.name();
  _outArgs.propSetDouble(name.c_str(), par);
  _didSomething = true;
}
// No clip name goes into the property here or in the two setters below, because they describe the
// effect's output as a whole.
void ClipPreferencesSetter::setOutputFrameVarying(bool varying) {
  _outArgs.propSetInt(kOfxImageEffectFrameVarying, varying ? 1 : 0);
  _didSomething = true;
}
void ClipPreferencesSetter::setOutputHasContinuousSamples(bool continuous) {
  _outArgs.propSetInt(kOfxImageClipPropContinuousSamples, continuous ? 1 : 0);
  _didSomething = true;
}
void ClipPreferencesSetter::setOutputPremultiplication(PreMultiplicationEnum premultiplication) {
  _outArgs.propSetString(kOfxImageEffectPropPreMultiplication, premultString(premultiplication));
  _didSomething = true;
}

// ---------------------------------------------------------------- ImageEffect

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : _effectHandle(handle) {
  // The handles are fetched in the same order as in ImageEffectDescriptor, and a failure throws
  // out of the constructor, so no half-connected instance remains.
  OfxPropertySetHandle props = nullptr;
  check(effects()->getPropertySet(handle, &props), "getPropertySet");
  _effectProps.setHandle(props);
  OfxParamSetHandle paramSet = nullptr;
  check(effects()->getParamSet(handle, &paramSet), "getParamSet");
  setParamSetHandle(paramSet);
  // Needs the handle given to _effectProps above. The context is read once and kept in a member.
  _context = mapContextStringToEnum(_effectProps.propGetString(kOfxImageEffectPropContext, 0, false));
}

// The Clip wrappers handed out by fetchClip are destroyed with the map that owns them, so those
// pointers end here.
ImageEffect::~ImageEffect() = default;

// The host fills x and y as two adjacent doubles, and the zeros stand if nothing is stored.
// getProjectOffset works in the same way.
OfxPointD ImageEffect::getProjectSize() const {
  OfxPointD size{0, 0};
  _effectProps.propGetDoubleN(kOfxImageEffectPropProjectSize, &size.x, 2, false);
  return size;
}
OfxPointD ImageEffect::getProjectOffset() const {
  OfxPointD offset{0, 0};
  _effectProps.propGetDoubleN(kOfxImageEffectPropProjectOffset, &offset.x, 2, false);
  return offset;
}
double ImageEffect::getProjectPixelAspectRatio() const {
  return _effectProps.propGetDouble(kOfxImageEffectPropProjectPixelAspectRatio, 0, false);
}
double ImageEffect::getFrameRate() const { return _effectProps.propGetDouble(kOfxImageEffectPropFrameRate, 0, false); }
double ImageEffect::getEffectDuration() const {
  return _effectProps.propGetDouble(kOfxImageEffectInstancePropEffectDuration, 0, false);
}
bool ImageEffect::isInteractive() const { return _effectProps.propGetInt(kOfxPropIsInteractive, 0, false) != 0; }

// Repeated calls with one name return the same Clip, which this effect owns. A name the host
// rejects throws and is not cached, so a later call asks the host again.
Clip* ImageEffect::fetchClip(const std::string& name) {
  if (const auto found = _fetchedClips.find(name); found != _fetchedClips.end()) {
    return found->second.get();
  }
  OfxImageClipHandle clip = nullptr;
  OfxPropertySetHandle props = nullptr;
  check(effects()->clipGetHandle(_effectHandle, name.c_str(), &clip, &props), "clipGetHandle");
  // clipGetHandle may return the clip without its property set, so the set is then requested
  // separately before the wrapper is built.
  if (props == nullptr) {
    check(effects()->clipGetPropertySet(clip, &props), "clipGetPropertySet");
  }
  // The wrapper stores a pointer back to this effect and so must not outlive it, which ownership
  // by _fetchedClips ensures.
  auto wrapper = std::make_unique<Clip>(this, name, clip, props);
  Clip* result = wrapper.get();
  _fetchedClips.emplace(name, std::move(wrapper));
  return result;
}

namespace {

// Picks the newer suite when there is one and reads it as V1. That works because the message
// function comes first in both structs with the same signature; no later member may be used
// through this pointer. The host's status is returned unchecked, because for a question it carries
// the user's answer.
OfxStatus sendHostMessage(void* handle, Message::MessageTypeEnum type, const std::string& id, const std::string& msg) {
  const auto* suite = Private::gMessageSuiteV2 != nullptr
                          ? reinterpret_cast<const OfxMessageSuiteV1*>(Private::gMessageSuiteV2)
                          : Private::gMessageSuiteV1;
  // Without a suite the text at least reaches the log, and the failure status tells the caller
  // that nobody was shown the message.
  if (suite == nullptr) {
    Log::print("message (no message suite) %s: %s", id.c_str(), msg.c_str());
    return kOfxStatFailed;
  }
  // The text goes through "%s" so that a '%' in it is never read as a format directive.
  return suite->message(handle, mapMessageTypeEnumToString(type), id.c_str(), "%s", msg.c_str());
}

}  // namespace

// Passes no effect handle, so this works where no instance exists, but the host cannot tie the
// message to an effect.
OfxStatus Message::post(MessageTypeEnum type, const std::string& id, const std::string& msg) {
  return sendHostMessage(nullptr, type, id, msg);
}

OfxStatus ImageEffect::sendMessage(Message::MessageTypeEnum type, const std::string& id, const std::string& msg) {
  return sendHostMessage(_effectHandle, type, id, msg);
}

// Exists in the V2 suite alone, so there is no V1 route. A host without it gets kOfxStatFailed
// back to the caller, with no log line and no exception.
OfxStatus ImageEffect::setPersistentMessage(Message::MessageTypeEnum type, const std::string& id,
                                            const std::string& msg) {
  if (Private::gMessageSuiteV2 == nullptr) {
    return kOfxStatFailed;
  }
  return Private::gMessageSuiteV2->setPersistentMessage(_effectHandle, mapMessageTypeEnumToString(type), id.c_str(),
                                                        "%s", msg.c_str());
}

OfxStatus ImageEffect::clearPersistentMessage() {
  if (Private::gMessageSuiteV2 == nullptr) {
    return kOfxStatFailed;
  }
  return Private::gMessageSuiteV2->clearPersistentMessage(_effectHandle);
}

// A missing suite counts as no abort, so a render loop polling this simply goes on. Nothing is
// thrown.
bool ImageEffect::abort() const { return Private::gEffectSuite != nullptr && Private::gEffectSuite->abort(_effectHandle) != 0; }

// V2 is preferred; V1 has no place for messageId, so it is dropped there. progressUpdate and
// progressEnd choose in the same order, which keeps one progress run on one suite.
void ImageEffect::progressStart(const std::string& message, const std::string& messageId) {
  if (Private::gProgressSuiteV2 != nullptr) {
    Private::gProgressSuiteV2->progressStart(_effectHandle, message.c_str(), messageId.c_str());
  } else if (Private::gProgressSuiteV1 != nullptr) {
    Private::gProgressSuiteV1->progressStart(_effectHandle, message.c_str());
  }
}
// False means the user asked to stop, and the caller should end its work. Any other status,
// including an error, and the absence of both suites give true, so a host without progress display
// does not cancel the work.
bool ImageEffect::progressUpdate(double progress) {
  const OfxStatus status = Private::gProgressSuiteV2 != nullptr
                               ? Private::gProgressSuiteV2->progressUpdate(_effectHandle, progress)
                           : Private::gProgressSuiteV1 != nullptr
                               ? Private::gProgressSuiteV1->progressUpdate(_effectHandle, progress)
                               : kOfxStatOK;
  return status != kOfxStatReplyNo;
}
void ImageEffect::progressEnd() {
  if (Private::gProgressSuiteV2 != nullptr) {
    Private::gProgressSuiteV2->progressEnd(_effectHandle);
  } else if (Private::gProgressSuiteV1 != nullptr) {
    Private::gProgressSuiteV1->progressEnd(_effectHandle);
  }
}
// Gives 0 without a timeline suite, which a caller cannot tell from a real time of 0. The status
// is not examined.
double ImageEffect::timeLineGetTime() const {
  double time = 0;
  if (Private::gTimeLineSuite != nullptr) {
    Private::gTimeLineSuite->getTime(_effectHandle, &time);
  }
  return time;
}
void ImageEffect::timeLineGotoTime(double time) {
  if (Private::gTimeLineSuite != nullptr) {
    Private::gTimeLineSuite->gotoTime(_effectHandle, time);
  }
}
// Both outputs are cleared first, so they hold defined values even when there is no suite to fill
// them.
void ImageEffect::timeLineGetBounds(double& first, double& last) const {
  first = last = 0;
  if (Private::gTimeLineSuite != nullptr) {
    Private::gTimeLineSuite->getTimeBounds(_effectHandle, &first, &last);
  }
}

}  // namespace OFX
