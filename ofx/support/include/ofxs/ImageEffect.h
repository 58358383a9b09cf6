/*
 * Wraps the C image-effect interface in C++ classes: a factory describes a plug-in and creates its
 * instances, and each instance answers the host's actions through virtual methods. A host call
 * enters through the static main entry of one factory class, which adds that class's factory
 * pointer and passes everything on to Private::mainEntryStr. At describe time the factory fills an
 * ImageEffectDescriptor and the ClipDescriptors it owns; later an ImageEffect fetches Clips, and
 * these yield Images. Action inputs travel as plain argument structs, while some replies go back
 * through setter objects that wrap the host's outArgs. Clips and descriptors belong to their
 * effect or descriptor, but a fetched Image belongs to whoever fetched it.
 */
#pragma once
// Effect descriptors, effect instances, clips, images, action arguments, and the plug-in factory list.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ofxs/Core.h"
#include "ofxs/Log.h"
#include "ofxs/Param.h"

namespace OFX {

// Declared early because Clip keeps a pointer to its effect, while ImageEffect itself needs the
// complete Clip type further down.
class ImageEffect;

// ---------------------------------------------------------------- clips and images

class ClipDescriptor {
 public:
  ClipDescriptor(std::string name, OfxPropertySetHandle props);
  const std::string& getName() const { return _name; }
  const PropertySet& getPropertySet() const { return _props; }

  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void addSupportedComponent(PixelComponentEnum components);
  void setTemporalClipAccess(bool access);
  void setSupportsTiles(bool tiles);
  void setIsMask(bool mask);
  void setOptional(bool optional);
  void setFieldExtraction(FieldEnum field);

 private:
  std::string _name;
  PropertySet _props;
  std::vector<std::string> _components;
};

// One image fetched from a clip; released back to the host by the destructor.
class Image {
 public:
  explicit Image(OfxPropertySetHandle props);
  virtual ~Image();
  // A copy would hold the same host image, and its destructor would release that image a second
  // time.
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  const PropertySet& getPropertySet() const { return _props; }
  // For an OpenCL buffer render this is the cl_mem of the buffer.
  void* getPixelData() const { return _pixelData; }
  // Address of pixel (x, y), or null outside the bounds (or for GPU images).
  void* getPixelAddress(int x, int y) const;
  OfxRectI getBounds() const { return _bounds; }
  OfxRectI getRegionOfDefinition() const { return _regionOfDefinition; }
  // Bytes between rows; negative when rows go top-down in memory.
  int getRowBytes() const { return _rowBytes; }
  BitDepthEnum getPixelDepth() const { return _pixelDepth; }
  PixelComponentEnum getPixelComponents() const { return _pixelComponents; }
  int getPixelComponentCount() const;
  int getPixelBytes() const;
  PreMultiplicationEnum getPreMultiplication() const { return _preMultiplication; }
  OfxPointD getRenderScale() const { return _renderScale; }
  double getPixelAspectRatio() const { return _pixelAspectRatio; }
  FieldEnum getField() const { return _field; }
  std::string getUniqueIdentifier() const { return _uniqueIdentifier; }
  // The cl_mem of an OpenCL image, null for buffers and CPU images.
  void* getOpenCLImage() const { return _openCLImage; }

 private:
  PropertySet _props;
  void* _pixelData = nullptr;
  // Null here does not by itself mean CPU memory: an OpenCL buffer also leaves it null and puts
  // its cl_mem in _pixelData. Code that dereferences _pixelData must first know that the render is
  // not an OpenCL one.
  void* _openCLImage = nullptr;
  OfxRectI _bounds{};
  OfxRectI _regionOfDefinition{};
  // Step between rows with signed arithmetic: at -64, moving two rows on means going 128 bytes
  // down in memory, which an unsigned size would turn into a huge offset.
  int _rowBytes = 0;
  BitDepthEnum _pixelDepth = eBitDepthNone;
  PixelComponentEnum _pixelComponents = ePixelComponentNone;
  PreMultiplicationEnum _preMultiplication = eImageOpaque;
  OfxPointD _renderScale{1.0, 1.0};
  double _pixelAspectRatio = 1.0;
  FieldEnum _field = eFieldNone;
  std::string _uniqueIdentifier;
};

// The instance-side view of a clip. It has no fields for depth, components, frame range or
// connection, so those getters have to look the answer up on every call and may answer differently
// after the host changes the clip.
class Clip {
 public:
  Clip(ImageEffect* effect, std::string name, OfxImageClipHandle handle, OfxPropertySetHandle props);
  const std::string& name() const { return _clipName; }
  OfxImageClipHandle getHandle() const { return _clipHandle; }
  const PropertySet& getPropertySet() const { return _clipProps; }

  BitDepthEnum getPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;
  // The unmapped pair gives the clip's own format, before the host converts it to what the clip
  // preferences settled on. Fetched images arrive in the mapped format above.
  BitDepthEnum getUnmappedPixelDepth() const;
  PixelComponentEnum getUnmappedPixelComponents() const;
  PreMultiplicationEnum getPreMultiplication() const;
  double getPixelAspectRatio() const;
  double getFrameRate() const;
  OfxRangeD getFrameRange() const;
  bool isConnected() const;
  OfxRectD getRegionOfDefinition(double time) const;
  // A new image the caller owns, or null when the host has none at that time (kOfxStatFailed).
  Image* fetchImage(double time) const;
  // The caller owns this result too and must test it for null. The region is in canonical
  // coordinates, not in the pixel coordinates of the returned image's bounds.
  Image* fetchImage(double time, const OfxRectD& region) const;

 private:
  // A plain back pointer to the owner. The effect holds its clips by unique_ptr, so it outlives
  // them and must not be deleted from here.
  ImageEffect* _effect;
  std::string _clipName;
  OfxImageClipHandle _clipHandle;
  PropertySet _clipProps;
};

// ---------------------------------------------------------------- descriptor

class ImageEffectDescriptor : public ParamSetDescriptor {
 public:
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  OfxImageEffectHandle getImageEffectHandle() const { return _effectHandle; }
  const PropertySet& getPropertySet() const { return _effectProps; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setPluginGrouping(const std::string& grouping);
  void setPluginDescription(const std::string& description);
  void setVersion(int major, int minor, int micro, int build, const std::string& versionLabel);
  // Each context added here is one the host may later ask the factory about through
  // describeInContext.
  void addSupportedContext(ContextEnum context);
  void addSupportedBitDepth(BitDepthEnum depth);
  void setSingleInstance(bool single);
  void setHostFrameThreading(bool threading);
  void setSupportsMultiResolution(bool multiResolution);
  void setSupportsTiles(bool tiles);
  void setTemporalClipAccess(bool access);
  void setRenderTwiceAlways(bool twice);
  void setSupportsMultipleClipDepths(bool multiple);
  void setSupportsMultipleClipPARs(bool multiple);
  void setRenderThreadSafety(RenderThreadSafetyEnum safety);
  // OpenCL buffers (kOfxImageEffectPropOpenCLRenderSupported) and OpenCL images (kOfxImageEffectPropOpenCLSupported).
  void setSupportsOpenCLRender(bool supported);
  void setSupportsOpenCLImages(bool supported);
  void setNoSpatialAwareness(bool noSpatialAwareness);
  // Names a parameter whose change makes the host ask for getClipPreferences again. Preferences
  // computed from a parameter that is not listed could go stale.
  void addClipPreferencesSlaveParam(const std::string& name);
  std::string getPluginFilePath() const;

  // The result stays owned by this descriptor, so callers must not delete it or keep it beyond the
  // descriptor's life.
  ClipDescriptor* defineClip(const std::string& name);

 private:
  OfxImageEffectHandle _effectHandle;
  PropertySet _effectProps;
  std::vector<std::string> _contexts;
  std::vector<std::string> _depths;
  std::vector<std::string> _slaveParams;
  // Holding each clip by unique_ptr keeps the pointers given out by defineClip valid while more
  // clips are added.
  std::map<std::string, std::unique_ptr<ClipDescriptor>> _clips;
};

// ---------------------------------------------------------------- action arguments

struct InstanceChangedArgs {
  InstanceChangeReason reason = eChangePluginEdit;
  double time = 0.0;
  OfxPointD renderScale{1.0, 1.0};
};

// The defaults amount to a full-scale CPU render over an empty window, so a field that nobody
// fills in reads as switched off.
struct RenderArguments {
  double time = 0.0;
  OfxPointD renderScale{1.0, 1.0};
  OfxRectI renderWindow{};
  FieldEnum fieldToRender = eFieldNone;
  bool sequentialRenderStatus = false;
  bool interactiveRenderStatus = false;
  bool renderQualityDraft = false;
  // OpenGL is the one GPU flag without a handle among the pointers below, because OpenGL works on
  // the context that is current on the calling thread.
  bool isEnabledOpenGLRender = false;
  bool isEnabledCudaRender = false;
  bool isEnabledOpenCLRender = false;
  bool isEnabledMetalRender = false;
  // Being void*, the three GPU handles need no OpenCL, CUDA or Metal headers here; the render code
  // casts them, after checking the matching isEnabled flag.
  void* pOpenCLCmdQ = nullptr;  // cl_command_queue
  void* pCudaStream = nullptr;
  void* pMetalCmdQ = nullptr;
};

// Also serves as EndSequenceRenderArguments, which is only an alias: a field added here appears in
// both actions, and overloads on the two names would clash.
struct BeginSequenceRenderArguments {
  OfxRangeD frameRange{0, 0};
  double frameStep = 1.0;
  bool isInteractive = false;
  OfxPointD renderScale{1.0, 1.0};
  bool sequentialRenderStatus = false;
  bool interactiveRenderStatus = false;
  bool isEnabledOpenCLRender = false;
  void* pOpenCLCmdQ = nullptr;
};
using EndSequenceRenderArguments = BeginSequenceRenderArguments;

struct IsIdentityArguments {
  double time = 0.0;
  OfxPointD renderScale{1.0, 1.0};
  OfxRectI renderWindow{};
  FieldEnum fieldToRender = eFieldNone;
};

struct RegionOfDefinitionArguments {
  double time = 0.0;
  OfxPointD renderScale{1.0, 1.0};
};

struct RegionsOfInterestArguments {
  double time = 0.0;
  OfxPointD renderScale{1.0, 1.0};
  // Canonical coordinates, unlike the integer pixel renderWindow of a render. With a render scale
  // of 0.5 and square pixels, a region from 0 to 100 covers pixels 0 to 50.
  OfxRectD regionOfInterest{};
};

struct FramesNeededArguments {
  double time = 0.0;
};

struct InterpolateCustomArgs {
  double time = 0.0;
  std::string value1;
  std::string value2;
  double keyTime1 = 0.0;
  double keyTime2 = 0.0;
  double amount = 0.0;
};

// Collects the reply to one getRegionsOfInterest call. It writes to property storage that the host
// supplies for that action, so an override must not keep a reference to it after returning.
class RegionOfInterestSetter {
 public:
  explicit RegionOfInterestSetter(OfxPropertySetHandle outArgs) : _outArgs(outArgs) {}
  void setRegionOfInterest(const Clip& clip, const OfxRectD& region);
  bool didSomething() const { return _didSomething; }

 private:
  PropertySet _outArgs;
  // Starts false, so that after an override that sets nothing the caller can still tell that the
  // default reply is wanted. The other two setters carry the same flag.
  bool _didSomething = false;
};

class FramesNeededSetter {
 public:
  explicit FramesNeededSetter(OfxPropertySetHandle outArgs) : _outArgs(outArgs) {}
  void setFramesNeeded(const Clip& clip, const OfxRangeD& range);
  bool didSomething() const { return _didSomething; }

 private:
  PropertySet _outArgs;
  bool _didSomething = false;
};

class ClipPreferencesSetter {
 public:
  explicit ClipPreferencesSetter(OfxPropertySetHandle outArgs) : _outArgs(outArgs) {}
  void setClipComponents(const Clip& clip, PixelComponentEnum components);
  void setClipBitDepth(const Clip& clip, BitDepthEnum depth);
  void setPixelAspectRatio(const Clip& clip, double par);
  // Meant for output that changes with time although no input or parameter does, such as animated
  // noise. Without it a host may reuse one rendered frame for other times.
  void setOutputFrameVarying(bool varying);
  void setOutputHasContinuousSamples(bool continuous);
  void setOutputPremultiplication(PreMultiplicationEnum premultiplication);
  bool didSomething() const { return _didSomething; }

 private:
  PropertySet _outArgs;
  bool _didSomething = false;
};

// ---------------------------------------------------------------- instance

// One effect instance; also its parameter set. The virtual actions below have the default replies.
class ImageEffect : public ParamSet {
 public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  // Virtual, so an instance obtained as ImageEffect* from PluginFactory::createInstance can be
  // deleted through that pointer.
  ~ImageEffect() override;

  OfxImageEffectHandle getHandle() const { return _effectHandle; }
  const PropertySet& getPropertySet() const { return _effectProps; }
  ContextEnum getContext() const { return _context; }
  OfxPointD getProjectSize() const;
  OfxPointD getProjectOffset() const;
  double getProjectPixelAspectRatio() const;
  double getFrameRate() const;
  double getEffectDuration() const;
  bool isInteractive() const;

  // Clips are fetched once and owned by the effect.
  Clip* fetchClip(const std::string& name);

  // Message suite; returns kOfxStatFailed when the host has none.
  OfxStatus sendMessage(Message::MessageTypeEnum type, const std::string& id, const std::string& msg);
  OfxStatus setPersistentMessage(Message::MessageTypeEnum type, const std::string& id, const std::string& msg);
  OfxStatus clearPersistentMessage();
  // Worth polling inside long render loops, so that a render the host no longer wants can stop
  // early.
  bool abort() const;

  // Pair each start with progressEnd, also on the early exit taken when progressUpdate returns
  // false.
  void progressStart(const std::string& message, const std::string& messageId = "");
  // False when the user asked to stop.
  bool progressUpdate(double progress);
  void progressEnd();
  double timeLineGetTime() const;
  void timeLineGotoTime(double time);
  void timeLineGetBounds(double& first, double& last) const;

  // Virtual actions, in their slot order.
  virtual void purgeCaches() {}
  virtual void syncPrivateData() {}
  // The only action a plug-in has to implement. Depending on the value given to
  // setRenderThreadSafety, the host may run it on several threads at once, so shared members then
  // need their own protection.
  virtual void render(const RenderArguments& args) = 0;
  virtual void beginSequenceRender(const BeginSequenceRenderArguments& /*args*/) {}
  virtual void endSequenceRender(const EndSequenceRenderArguments& /*args*/) {}
  // An override that returns true must also set identityClip and identityTime, since the host then
  // takes that clip's image at that time in place of a render. The default, false, leaves both
  // untouched.
  virtual bool isIdentity(const IsIdentityArguments& /*args*/, Clip*& /*identityClip*/, double& /*identityTime*/) {
    return false;
  }
  // Returning false means rod was not filled in and the host's default region applies; set rod
  // before returning true.
  virtual bool getRegionOfDefinition(const RegionOfDefinitionArguments& /*args*/, OfxRectD& /*rod*/) { return false; }
  virtual void getRegionsOfInterest(const RegionsOfInterestArguments& /*args*/, RegionOfInterestSetter& /*rois*/) {}
  virtual void getFramesNeeded(const FramesNeededArguments& /*args*/, FramesNeededSetter& /*frames*/) {}
  virtual void getClipPreferences(ClipPreferencesSetter& /*clipPreferences*/) {}
  virtual void beginEdit() {}
  virtual void endEdit() {}
  virtual void beginChanged(InstanceChangeReason /*reason*/) {}
  // Setting a parameter from here can trigger another change action, with eChangePluginEdit as its
  // reason. Testing args.reason keeps such edits from feeding themselves.
  virtual void changedParam(const InstanceChangedArgs& /*args*/, const std::string& /*paramName*/) {}
  virtual void changedClip(const InstanceChangedArgs& /*args*/, const std::string& /*clipName*/) {}
  virtual void endChanged(InstanceChangeReason /*reason*/) {}
  // The default holds the first key's value and ignores amount: with keys at 10 and 20, time 19
  // still yields value1. Override it to blend the two strings.
  virtual void interpolateCustomParam(const InterpolateCustomArgs& args, std::string& interpolatedValue) {
    interpolatedValue = args.value1;
  }
  virtual bool getTimeDomain(OfxRangeD& /*range*/) { return false; }

 private:
  OfxImageEffectHandle _effectHandle;
  PropertySet _effectProps;
  ContextEnum _context = eContextNone;
  // Destroyed only after the derived class's destructor has run, so that destructor can still use
  // the clips it fetched.
  std::map<std::string, std::unique_ptr<Clip>> _fetchedClips;
};

// ---------------------------------------------------------------- plug-in list

class PluginFactory {
 public:
  virtual ~PluginFactory() = default;
  virtual void load() {}
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  // Follows describe and adds what depends on the context, typically the clips and parameters.
  virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
  virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
  virtual const std::string& getID() const = 0;
  virtual const std::string& getUID() const = 0;
  virtual unsigned int getMajorVersion() const = 0;
  virtual unsigned int getMinorVersion() const = 0;
  virtual OfxPluginEntryPoint* getMainEntry() const = 0;
};

using PluginFactoryArray = std::vector<PluginFactory*>;

namespace Private {
// The action dispatch shared by every factory's main entry; never lets an exception out.
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, PluginFactory* factory);
}  // namespace Private

// Gives each factory class its own C main entry.
template <class Factory>
class FactoryMainEntryHelper {
 public:
  // Builds the unique ID from the parameter id: "a.b" with major 1 and minor 2 gives "a.b.1.2".
  // Two versions of one plug-in thus share _id but differ in _uid.
  FactoryMainEntryHelper(const std::string& id, unsigned int major, unsigned int minor)
      : _id(id), _uid(id + "." + std::to_string(major) + "." + std::to_string(minor)), _major(major), _minor(minor) {}
  virtual ~FactoryMainEntryHelper() = default;

 protected:
  // Static because the host takes a plain C function pointer, which cannot carry an object;
  // _factory stands in for the missing this.
  static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                             OfxPropertySetHandle outArgs) {
    return Private::mainEntryStr(action, handle, inArgs, outArgs, _factory);
  }
  // A separate variable for each Factory type, which is what lets otherwise identical entry points
  // reach different factories.
  static PluginFactory* _factory;
  std::string _id;
  std::string _uid;
  unsigned int _major;
  unsigned int _minor;
};

// Initialised to a constant, hence set before any constructor runs; a factory that is a global
// object can store itself here without being overwritten later.
template <class Factory>
PluginFactory* FactoryMainEntryHelper<Factory>::_factory = nullptr;

// A plug-in derives its factory from this and passes its own class as Factory. Two factory classes
// using the same argument would share one _factory and one main entry.
template <class Factory>
class PluginFactoryHelper : public FactoryMainEntryHelper<Factory>, public PluginFactory {
  using Base = FactoryMainEntryHelper<Factory>;

 public:
  PluginFactoryHelper(const std::string& id, unsigned int major, unsigned int minor) : Base(id, major, minor) {
    // The last object constructed wins, so create one object per factory class and keep it alive
    // as long as the host may call its entry. The assignment converts to the PluginFactory base,
    // which mainEntryStr expects.
    Base::_factory = this;
  }
  const std::string& getID() const override { return Base::_id; }
  const std::string& getUID() const override { return Base::_uid; }
  unsigned int getMajorVersion() const override { return Base::_major; }
  unsigned int getMinorVersion() const override { return Base::_minor; }
  OfxPluginEntryPoint* getMainEntry() const override { return &Base::mainEntry; }
};

namespace Plugin {
// Written by each plug-in: appends its factories to the list. Called once, on the host's first query.
void getPluginIDs(PluginFactoryArray& ids);
}  // namespace Plugin

}  // namespace OFX
