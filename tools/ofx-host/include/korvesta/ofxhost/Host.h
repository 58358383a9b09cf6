#pragma once
// The project's own OFX host: loads an image-effect bundle with dlopen, supplies the suites, describes the
// plug-in, creates instances, sets parameters and renders still frames in host memory or through an OpenCL
// queue of its own. It never trusts the plug-in: every action status other than the expected ones is reported as
// a HostError naming the action, and handles the plug-in passes in are checked.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvesta/ofxhost/Image.h"
#include "ofxCore.h"

namespace korvesta::ofxhost {

class HostError : public std::runtime_error {
 public:
  HostError(const std::string& action, OfxStatus status, const std::string& detail = "");
  explicit HostError(const std::string& what) : std::runtime_error(what) {}
  const std::string& action() const { return _action; }
  OfxStatus status() const { return _status; }

 private:
  std::string _action;
  OfxStatus _status = kOfxStatOK;
};

// Name of a status code ("kOfxStatFailed").
std::string statusName(OfxStatus status);

struct HostOptions {
  std::string hostName = "com.korvesta.OfxTestHost";
  // OFX 1.4 host: no string-choice parameter type, no OpenCL render offered, API version 1.4.
  bool ofx14 = false;
  // Refuse (kOfxStatErrUnknown) descriptor properties the host did not define, as strict hosts do.
  bool strictProperties = false;
  // Print "paramGetHandle <name>: kOfxStatErrUnknown" to stderr for every parameter the plug-in asks
  // for and did not define, as some hosts do.
  bool reportUnknownParams = false;
  // Call the binary's OfxSetHost when it exports one.
  bool callSetHost = true;
  // Send Load and Describe a second time before describing in context (as some hosts do).
  bool repeatLoadDescribe = false;
  // When the plug-in sets a parameter value during an action, notify it at once with a nested InstanceChanged.
  bool nestedChangeNotifications = false;
  // ... and mark those nested notifications as user edits instead of plug-in edits.
  bool nestedChangesAsUserEdits = false;
  // A host whose parameters never animate, answering as a host with the default parameter suite of
  // the association's host-support library does: the key calls (count, time, index, delete one,
  // delete all), paramCopy and the edit blocks return kOfxStatErrMissingHostFeature, derivative and
  // integral kOfxStatErrUnsupported, a value set at a time is the parameter's one value, and the host
  // description claims no choice or boolean animation.
  bool noAnimation = false;
  // Most threads the multi-thread suite launches (0: the machine's count).
  unsigned int threads = 0;
  // Print every message of the plug-in to stderr the moment it arrives ("[type] id: text") instead of
  // keeping it for messages(), so that a long action shows what the plug-in says while it runs.
  bool messagesToStderr = false;
};

struct Message {
  std::string type;  // "OfxMessageError", ...
  std::string id;
  std::string text;
  bool persistent = false;
};

// One call of the plug-in's main entry.
struct ActionRecord {
  std::string action;
  OfxStatus status = kOfxStatOK;
  int depth = 0;  // nesting level (1 = called by the host directly)
};

// One InstanceChanged the host sent.
struct ChangeRecord {
  std::string name;
  std::string reason;  // "OfxChangeUserEdited", ...
  int depth = 0;
};

using ParamValue = std::variant<bool, int, double, std::string, std::pair<double, double>>;
// Parameter values an instance had when its project was saved, by name.
using SavedValues = std::vector<std::pair<std::string, ParamValue>>;

struct RenderOptions {
  double time = 0.0;
  // The host's current time while it renders (what an unkeyed read of a parameter answers), as a host
  // rendering in the background away from its playhead has; unset: the render time.
  std::optional<double> currentTime;
  double renderScaleX = 1.0;
  double renderScaleY = 1.0;
  // Render with an OpenCL queue and buffers of the host (kOfxImageEffectPropOpenCLEnabled).
  bool openCL = false;
  // With openCL: a new command queue (of the same context) for every render, the old one released,
  // as hosts that hand a queue per render over do.
  bool newQueuePerRender = false;
  // Extra bytes at the end of every row of the host's images.
  int rowPaddingBytes = 0;
  // Store rows top-down in memory (negative kOfxImagePropRowBytes). Host memory only.
  bool negativeRowBytes = false;
  // Pixel coordinates of the images' bottom-left corner (bounds x1, y1).
  int boundsX = 0;
  int boundsY = 0;
  // Render window in pixel coordinates; empty = the whole image.
  std::optional<OfxRectI> renderWindow;
  // Bounds of the output image in pixel coordinates, within the source's and holding the render
  // window; empty = the source's bounds. The output image then has its own rows, starting at its
  // own first pixel; the result frame holds outputFill outside these bounds.
  std::optional<OfxRectI> outputBounds;
  // Value every output component holds before the render (shows what the plug-in left untouched).
  float outputFill = 0.0f;
  // Ask IsIdentity first and copy the source when the plug-in says so.
  bool askIsIdentity = true;
  // The pixel depth and components the output clip and its image claim (the memory stays float RGBA),
  // to see how a plug-in refuses a layout it does not take.
  std::string outputDepth = "OfxBitDepthFloat";
  std::string outputComponents = "OfxImageComponentRGBA";
  // The source clip delivers no image, as an unconnected input does.
  bool withoutSourceImage = false;
  // The source image holds only the render window's part of the source, whatever region the plug-in
  // asked for, as a host that crops every input to the window does. Otherwise the source image holds
  // the plug-in's region of interest (the render window when it answers none) within the source.
  bool sourceWindowOnly = false;
};

struct RenderResult {
  FloatImage output;
  bool identity = false;  // the plug-in answered IsIdentity; the host copied the source
};

struct PluginInfo {
  std::string identifier;
  unsigned int versionMajor = 0;
  unsigned int versionMinor = 0;
  std::string binaryPath;
  std::string bundlePath;
};

class Host;

// One effect instance. Destroying it sends DestroyInstance. It must not outlive its Host.
class Instance {
 public:
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  std::string context() const;
  std::vector<std::string> paramNames() const;
  bool hasParam(const std::string& name) const;
  std::string paramType(const std::string& name) const;

  // Sets a parameter as a user edit: Begin/InstanceChanged/End are sent (unless notify is false).
  // Choices take an index (int); string choices a value; booleans a bool; Double2D a pair.
  void setParam(const std::string& name, const ParamValue& value, bool notify = true);
  // Parses text by the parameter's type ("true", "0.5", "1,2", an option label or index for choices).
  void setParamFromString(const std::string& name, const std::string& text, bool notify = true);
  ParamValue getParam(const std::string& name, double time = 0.0) const;
  // Sets a key at time (animates the parameter); no notification. Refused by a host without animation.
  void setParamKey(const std::string& name, double time, const ParamValue& value);
  unsigned int paramKeyCount(const std::string& name) const;
  // A property of a parameter instance, as JSON (scalar for dimension 1); null when absent.
  nlohmann::json paramProperty(const std::string& name, const std::string& property) const;
  // Every parameter of the instance in definition order: name, type, value at `time` (choices their
  // index, string choices their value, several dimensions an array, pages and buttons null), secret,
  // enabled, options and option values of choices, and the number of keys.
  nlohmann::json paramsJson(double time = 0.0) const;
  // Presses a push button (sends InstanceChanged with reason user edit).
  void pressButton(const std::string& name);

  RenderResult render(const FloatImage& source, const RenderOptions& options = {});
  // The same render into `output`, whose pixels are reused when it already has the frame's size (a
  // host's frame buffer); returns whether the plug-in answered IsIdentity. The instance keeps its
  // own frame images between renders of the same layout too.
  bool renderInto(const FloatImage& source, FloatImage& output, const RenderOptions& options = {});

  // Sends PurgeCaches, as a host short of memory does.
  void purgeCaches();

  // Every InstanceChanged this instance received, in order.
  const std::vector<ChangeRecord>& changes() const;

  // Asks GetClipPreferences (as a host does after creation and after a change of a parameter the
  // plug-in named for it) and answers what the plug-in set, as JSON by property name.
  nlohmann::json clipPreferences();

 private:
  friend class Host;
  struct Impl;
  explicit Instance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> _impl;
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();  // unloads the plug-in (Unload) and dlcloses it
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // A bundle folder (NAME.ofx.bundle), its binary, or a bundle name searched in OFX_PLUGIN_PATH and
  // /usr/OFX/Plugins. Loads, sets the host and sends Load. Throws HostError.
  void loadBundle(const std::string& bundleOrName, int pluginIndex = 0);
  // Describe, then describe in context (filter by default). Throws HostError.
  void describe(const std::string& context = "OfxImageEffectContextFilter");
  // `saved` restores parameter values before CreateInstance, as a host does when it loads a project.
  std::unique_ptr<Instance> createInstance(const std::string& context = "OfxImageEffectContextFilter",
                                           const SavedValues& saved = {});
  // Unload (also done by the destructor).
  void unload();

  const PluginInfo& plugin() const;
  // Clips, pages and parameters (types, defaults, ranges, labels) of the plug-in and each described context.
  nlohmann::json descriptionJson() const;

  const std::vector<Message>& messages() const;
  void clearMessages();
  const std::vector<ActionRecord>& actions() const;
  const HostOptions& options() const;

  // Searches OFX_PLUGIN_PATH (':'-separated, recursive, names starting with '@' skipped) then /usr/OFX/Plugins.
  static std::optional<std::string> findBundle(const std::string& bundleName);

  struct Impl;

 private:
  std::unique_ptr<Impl> _impl;
};

}  // namespace korvesta::ofxhost
