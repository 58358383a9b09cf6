// A small gain / invert effect on the support layer, used to prove the support layer and the host against each
// other. It renders on the CPU through an ImageProcessor and, when the host asks, with OpenCL buffers.
#include <CL/cl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ofxs/ImageEffect.h"
#include "ofxs/Processing.h"

namespace {

constexpr const char* kPluginId = "com.korvesta.test.Gain";

// One render's parameter values, read once and then copied into the processor, so that worker
// threads need not ask the host for parameters and all pixels of a frame use the same values.
struct GainSettings {
  double gain = 1.0;
  bool invert = false;
  int channel = 0;  // 0 all, 1 red, 2 green, 3 blue
  bool offsetMode = false;
  int borderX = 0;  // pixels at this render scale
  int borderY = 0;
  // Half-open like other OFX rectangles: x1 and y1 lie inside, x2 and y2 just outside.
  OfxRectI rod{};
};

// The per-pixel rule, shared by the CPU path and (as OpenCL C below) the GPU path.
void shade(const GainSettings& s, int x, int y, const float* in, float* out) {
  // With rod.x1 = 0, rod.x2 = 100 and borderX = 5, columns 0 to 4 and 95 to 99 are black. A border
  // of 0 blackens nothing inside the region. Positions are absolute and not relative to the tile,
  // so a frame rendered in tiles gets one border and not one per tile.
  const bool inBorder = x < s.rod.x1 + s.borderX || x >= s.rod.x2 - s.borderX || y < s.rod.y1 + s.borderY ||
                        y >= s.rod.y2 - s.borderY;
  for (int c = 0; c < 3; ++c) {
    float v = in[c];
    // Channel numbers start at 1 because 0 means all: channel 2 matches c = 1, which is green.
    if (s.channel == 0 || s.channel == c + 1) {
      // In offset mode a gain of 1.5 adds 0.5 and a gain of 1 adds nothing. One is thus neutral in
      // both modes, which isIdentity relies on.
      v = s.offsetMode ? v + static_cast<float>(s.gain - 1.0) : v * static_cast<float>(s.gain);
    }
    // Inversion applies to all three colours, also to those the channel choice left alone, and
    // comes after the gain: 0.8 with gain 0.5 gives 0.4 and then 0.6.
    if (s.invert) {
      v = 1.0f - v;
    }
    out[c] = inBorder ? 0.0f : v;
  }
  // Alpha is copied unchanged, even inside the black border.
  out[3] = in[3];
}

// This repeats the rule of shade in OpenCL C, so a change to one has to be made in the other.
// Strides count floats and not bytes. The arguments are set by position in processImagesOpenCL, so
// the order of the parameters here must match the order there.
constexpr const char* kKernelSource = R"CLC(
__kernel void gain_rows(__global const float* src, __global float* dst, int srcStride, int dstStride,
                        int boundsX1, int boundsY1, int winX1, int winY1, float gain, int invert, int channel,
                        int offsetMode, int borderX, int borderY, int rodX1, int rodY1, int rodX2, int rodY2) {
  const int x = winX1 + (int)get_global_id(0);
  const int y = winY1 + (int)get_global_id(1);
  __global const float* in = src + (y - boundsY1) * srcStride + (x - boundsX1) * 4;
  __global float* out = dst + (y - boundsY1) * dstStride + (x - boundsX1) * 4;
  const int inBorder = x < rodX1 + borderX || x >= rodX2 - borderX || y < rodY1 + borderY || y >= rodY2 - borderY;
  for (int c = 0; c < 3; ++c) {
    float v = in[c];
    if (channel == 0 || channel == c + 1) {
      v = offsetMode ? v + (gain - 1.0f) : v * gain;
    }
    if (invert) {
      v = 1.0f - v;
    }
    out[c] = inBorder ? 0.0f : v;
  }
  out[3] = in[3];
}
)CLC";

// Carries one render's settings to either of two paths: multiThreadProcessImages shades pixels on
// the CPU and processImagesOpenCL enqueues the kernel. It lives on the stack of render and uses
// images that render owns.
class GainProcessor : public OFX::ImageProcessor {
 public:
  GainProcessor(OFX::ImageEffect& effect, OFX::Image* src, const GainSettings& settings)
      : OFX::ImageProcessor(effect), _src(src), _settings(settings) {}

  // Several threads may run this at once with different windows. That works because it reads the
  // members without changing them and writes just the pixels of its own window.
  void multiThreadProcessImages(OfxRectI window) override {
    static const float kBlack[4] = {0, 0, 0, 0};
    for (int y = window.y1; y < window.y2; ++y) {
      for (int x = window.x1; x < window.x2; ++x) {
        void* out = _dstImg->getPixelAddress(x, y);
        // No address means that the destination does not hold this pixel, so there is nothing to
        // write.
        if (out == nullptr) {
          continue;
        }
        // Rows need not be float-aligned (a host may pad them by any byte count): pixels are copied.
        const void* in = _src != nullptr ? _src->getPixelAddress(x, y) : nullptr;
        float pixel[4];
        float shaded[4];
        // A missing source, or a pixel outside it, counts as transparent black and still goes
        // through shade: in offset mode with gain 1.5 it comes out as 0.5 in the colours with
        // alpha 0.
        std::memcpy(pixel, in != nullptr ? in : kBlack, sizeof(pixel));
        shade(_settings, x, y, pixel, shaded);
        std::memcpy(out, shaded, sizeof(shaded));
      }
    }
  }

  void processImagesOpenCL() override;

 private:
  // Not owned; render keeps the image alive until process() has returned. It may be null, which
  // the two paths treat differently.
  OFX::Image* _src;
  GainSettings _settings;
};

// Programs are kept per OpenCL context: hosts may render with several devices.
struct KernelCache {
  // Guards the map and also the use of the kernels in it, because the arguments of a kernel are
  // shared state.
  std::mutex mutex;
  std::map<cl_context, std::pair<cl_program, cl_kernel>> kernels;
};

KernelCache& kernelCache() {
  // A local static is built on the first call, and the language makes that safe when several
  // render threads arrive together. CPU renders do not create it.
  static KernelCache cache;
  return cache;
}

// Turns an OpenCL status into an exception that names the call, such as "clBuildProgram failed:
// -11". Since it throws, anything that needs releasing must be released before it is called.
void clCheck(cl_int status, const char* what) {
  if (status != CL_SUCCESS) {
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
  }
}

void GainProcessor::processImagesOpenCL() {
  auto queue = static_cast<cl_command_queue>(_pOpenCLCmdQ);
  // Without a source there is no buffer to hand to the kernel, so this path refuses where the CPU
  // path would shade black.
  if (queue == nullptr || _src == nullptr) {
    throw OFX::Exception::Suite(kOfxStatErrBadHandle);
  }
  cl_context context = nullptr;
  // The context is taken from the host's queue, because programs, kernels and buffers can be used
  // together only within one context.
  clCheck(clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr), "clGetCommandQueueInfo");
  KernelCache& cache = kernelCache();
  // Held until the function returns, not just for the lookup. Two renders on one context share a
  // kernel, and if another thread set its arguments between this thread's clSetKernelArg calls and
  // the enqueue, the kernel would run with a mixture of both.
  std::lock_guard lock(cache.mutex);
  auto found = cache.kernels.find(context);
  if (found == cache.kernels.end()) {
    cl_device_id device = nullptr;
    clCheck(clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof device, &device, nullptr), "clGetCommandQueueInfo");
    cl_int status = CL_SUCCESS;
    const char* source = kKernelSource;
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &status);
    clCheck(status, "clCreateProgramWithSource");
    status = clBuildProgram(program, 1, &device, "", nullptr, nullptr);
    if (status != CL_SUCCESS) {
      // Released first because clCheck throws here. Nothing has entered the cache yet, so the next
      // render tries the build again.
      clReleaseProgram(program);
      clCheck(status, "clBuildProgram");
    }
    cl_kernel kernel = clCreateKernel(program, "gain_rows", &status);
    if (status != CL_SUCCESS) {
      // The program exists by now but has no owner until the emplace below, so this exit has to
      // release it too.
      clReleaseProgram(program);
      clCheck(status, "clCreateKernel");
    }
    // Stored only once both objects exist, so an entry that is found can be used without further
    // checks.
    found = cache.kernels.emplace(context, std::pair{program, kernel}).first;
  }
  cl_kernel kernel = found->second.second;
  // In an OpenCL render the pixel data pointer is a buffer handle and not an address, so it must
  // not be read or offset on the CPU.
  auto srcMem = static_cast<cl_mem>(_src->getPixelData());
  auto dstMem = static_cast<cl_mem>(_dstImg->getPixelData());
  // The kernel steps in floats: a tightly packed row of 100 RGBA pixels has 1600 bytes, which
  // gives 400. Casting sizeof to a signed type keeps a negative row stride negative; dividing by
  // the unsigned size would turn it into a huge positive number.
  const cl_int srcStride = _src->getRowBytes() / static_cast<cl_int>(sizeof(float));
  const cl_int dstStride = _dstImg->getRowBytes() / static_cast<cl_int>(sizeof(float));
  const OfxRectI bounds = _dstImg->getBounds();
  const cl_float gain = static_cast<cl_float>(_settings.gain);
  const cl_int values[] = {srcStride,        dstStride,           bounds.x1,          bounds.y1,
                           _renderWindow.x1, _renderWindow.y1};
  // Booleans travel as 0 or 1 in an int, because OpenCL C does not allow bool as a kernel
  // argument.
  const cl_int flags[] = {_settings.invert ? 1 : 0, _settings.channel, _settings.offsetMode ? 1 : 0,
                          _settings.borderX,        _settings.borderY, _settings.rod.x1,
                          _settings.rod.y1,         _settings.rod.x2,  _settings.rod.y2};
  // The index follows the kernel's parameter list: 0 and 1 are the buffers, 2 to 7 the first
  // array, 8 the gain and 9 to 17 the second array. A new parameter has to go into the same place
  // in the kernel and here.
  cl_uint arg = 0;
  clCheck(clSetKernelArg(kernel, arg++, sizeof srcMem, &srcMem), "clSetKernelArg");
  clCheck(clSetKernelArg(kernel, arg++, sizeof dstMem, &dstMem), "clSetKernelArg");
  for (cl_int value : values) {
    clCheck(clSetKernelArg(kernel, arg++, sizeof value, &value), "clSetKernelArg");
  }
  clCheck(clSetKernelArg(kernel, arg++, sizeof gain, &gain), "clSetKernelArg");
  for (cl_int value : flags) {
    clCheck(clSetKernelArg(kernel, arg++, sizeof value, &value), "clSetKernelArg");
  }
  // One work item per pixel of the render window. The kernel adds the window's corner to its
  // global id, so the range itself starts at 0.
  const size_t global[2] = {static_cast<size_t>(_renderWindow.x2 - _renderWindow.x1),
                            static_cast<size_t>(_renderWindow.y2 - _renderWindow.y1)};
  // An empty window is a finished render; older OpenCL versions reject a global size of zero as an
  // error.
  if (global[0] == 0 || global[1] == 0) {
    return;
  }
  // Enqueued only: the host's queue is in order and the host waits for it.
  clCheck(clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, nullptr, 0, nullptr, nullptr),
          "clEnqueueNDRangeKernel");
}

// The instance the host works with. It looks up clips and parameters once in the constructor and
// reads their values at each render's own time. The pointers belong to the support layer, so there
// is no destructor to delete them.
class GainEffect : public OFX::ImageEffect {
 public:
  explicit GainEffect(OfxImageEffectHandle handle) : OFX::ImageEffect(handle) {
    _source = fetchClip(kOfxImageEffectSimpleSourceClipName);
    _output = fetchClip(kOfxImageEffectOutputClipName);
    // The names here and in the lines below must match those given in describeInContext, and the
    // fetch function must fit the type defined there.
    _gain = fetchDoubleParam("gain");
    _invert = fetchBooleanParam("invert");
    _channel = fetchChoiceParam("channel");
    _mode = fetchStrChoiceParam("mode");
    _border = fetchIntParam("border");
    // Writing a parameter while constructing: a host that notifies synchronously calls back at once.
    fetchStringParam("status")->setValue("ready");
    // Set only after the parameter write above, so that a change notice arriving during
    // construction can be told apart from later ones.
    _constructed = true;
    sendMessage(OFX::Message::eMessageLog, "constructed", "instance constructed");
  }

  // Called for changes and button presses alike, and chooses by name. The reason is logged as a
  // number, which lets a test tell a user's edit from a change made by the plug-in.
  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override {
    if (!_constructed) {
      sendMessage(OFX::Message::eMessageError, "early", "change of " + name + " before construction ended");
    }
    sendMessage(OFX::Message::eMessageLog, "changed", name + " " + std::to_string(static_cast<int>(args.reason)));
    if (name == "resetButton") {
      // A host that notifies synchronously calls changedParam again from inside this line, with
      // the name "gain". No branch matches that name, so the nesting ends there.
      _gain->setValue(1.0);
    } else if (name == "throwButton") {
      // A plain standard exception and not a suite exception with a status, so the layer above has
      // to choose the status that the host gets.
      throw std::runtime_error("test plug-in failure");
    } else if (name == "status" && std::getenv("KORVESTA_TEST_GAIN_STATUS_THROWS") != nullptr) {
      // The change of "status" that the constructor causes fails, for the deferred-change test.
      throw std::runtime_error("test plug-in failure on status");
    } else if (name == "crashButton") {
      // The plug-in runs inside the host's process, so this ends the host as well, without any
      // exception to catch.
      std::abort();
    } else if (name == "probeButton") {
      probeHost();
    } else if (name == "refreshButton") {
      // Options rebuilt on the instance, as preset selectors do when their list changes.
      _mode->deleteAllKeys();
      _mode->resetOptions();
      _mode->appendOption("multiply", "Multiply");
      _mode->appendOption("offset", "Offset");
      _mode->appendOption("square", "Square");
      _mode->setValue("square");
      // With the three options in place the message reads "square 3 Square offset": the value, the
      // count, the label at index 2 and the stored value at index 1, both counted from 0.
      sendMessage(OFX::Message::eMessageLog, "refresh",
                  _mode->getValue() + " " + std::to_string(_mode->getNOptions()) + " " + _mode->getOptionLabel(2) +
                      " " + _mode->getOptionValue(1));
    }
  }

  // Hands the host handles and arguments it must refuse, and reports the statuses it answered.
  void probeHost() {
    // The suite functions are called directly because the support layer's wrappers would turn a
    // refusal into an exception, and the status itself is wanted here.
    const OfxPropertySuiteV1* props = OFX::Private::gPropSuite;
    int number = 0;
    char* text = nullptr;
    // A real address that is not a property set: the host has to recognise its own handles instead
    // of trusting any pointer that is not null.
    auto bogus = reinterpret_cast<OfxPropertySetHandle>(&number);
    OfxPropertySetHandle mine = getPropertySet().getHandle();
    // Braced initialisers run from left to right, so the report lists the answers in this order:
    // unknown handle, unknown name, reading and then indexing wrongly, writing with the wrong
    // type, and foreign image and parameter handles. The last call tries to define a parameter on
    // a finished instance.
    const OfxStatus statuses[] = {
        props->propGetInt(bogus, kOfxPropType, 0, &number),
        props->propGetInt(mine, "NoSuchProperty", 0, &number),
        props->propGetInt(mine, kOfxPropType, 0, &number),
        props->propGetString(mine, kOfxPropType, 5, &text),
        props->propSetInt(mine, kOfxImageEffectPropContext, 0, 1),
        OFX::Private::gEffectSuite->clipReleaseImage(bogus),
        OFX::Private::gParamSuite->paramGetValue(reinterpret_cast<OfxParamHandle>(&number), &number),
        OFX::Private::gParamSuite->paramDefine(getParamSetHandle(), kOfxParamTypeDouble, "late", nullptr),
    };
    std::string report;
    for (OfxStatus status : statuses) {
      // Names are joined with single spaces and none in front, so the message can be split or
      // compared as a whole.
      report += std::string(report.empty() ? "" : " ") + OFX::mapStatusToString(status);
    }
    // An image fetched from a clip the host does not know: the host's refusal must reach the plug-in as an
    // error, not as "no image at this time".
    const OFX::Clip bogusClip(this, "bogus", reinterpret_cast<OfxImageClipHandle>(&number), nullptr);
    try {
      // The unique_ptr releases the image should the host hand one out after all, and the three
      // outcomes leave different words in the report.
      std::unique_ptr<OFX::Image> image(bogusClip.fetchImage(0.0));
      report += image ? " image" : " no-image";
    } catch (const OFX::Exception::Suite& e) {
      report += std::string(" fetch ") + e.what();
    }
    sendMessage(OFX::Message::eMessageLog, "probe", report);
  }

  // Lets the host take the source frame instead of rendering. Mode and channel are not consulted,
  // because gain 1 changes nothing in any of them. The border is tested in full-resolution pixels:
  // a border of 1 at scale 0.25 rounds to 0 pixels and is still rendered, with the same result.
  bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double& identityTime) override {
    if (_gain->getValueAtTime(args.time) == 1.0 && !_invert->getValueAtTime(args.time) &&
        _border->getValueAtTime(args.time) == 0) {
      identityClip = _source;
      identityTime = args.time;
      return true;
    }
    // The two output arguments are set only together with a true result.
    return false;
  }

  void render(const OFX::RenderArguments& args) override {
    // Both paths treat a pixel as four floats and convert nothing, so any other format has to be
    // turned away before an image is touched.
    if (_output->getPixelDepth() != OFX::eBitDepthFloat || _output->getPixelComponents() != OFX::ePixelComponentRGBA) {
      throw OFX::Exception::Suite(kOfxStatErrUnsupported);
    }
    // The caller owns fetched images, and unique_ptr gives them back on every way out, including
    // exceptions. The processor is declared later and so is destroyed before them.
    std::unique_ptr<OFX::Image> dst(_output->fetchImage(args.time));
    std::unique_ptr<OFX::Image> src(_source->fetchImage(args.time));
    // Only the destination is required here; a missing source is left to the processing paths.
    if (!dst) {
      throw OFX::Exception::Suite(kOfxStatFailed);
    }
    GainSettings settings;
    settings.gain = _gain->getValueAtTime(args.time);
    settings.invert = _invert->getValueAtTime(args.time);
    settings.channel = _channel->getValueAtTime(args.time);
    // Anything other than "offset" multiplies, so this comparison is the place to extend when
    // another mode needs its own arithmetic.
    settings.offsetMode = _mode->getValueAtTime(args.time) == "offset";
    const int border = _border->getValueAtTime(args.time);
    // The parameter counts full-resolution pixels: a border of 10 at scale 0.5 becomes 5. lround
    // takes halves away from zero, so 5 at the same scale is 2.5 and becomes 3. The two axes are
    // scaled apart because their scales may differ.
    settings.borderX = static_cast<int>(std::lround(border * args.renderScale.x));
    settings.borderY = static_cast<int>(std::lround(border * args.renderScale.y));
    settings.rod = dst->getRegionOfDefinition();
    GainProcessor processor(*this, src.get(), settings);
    processor.setDstImg(dst.get());
    processor.setRenderWindow(args.renderWindow);
    // Passes on the host's GPU choice and its command queue, which processImagesOpenCL reads. Like
    // the image and the window it has to be set before process() starts the work.
    processor.setGPURenderArgs(args);
    processor.process();
  }

 private:
  OFX::Clip* _source = nullptr;
  OFX::Clip* _output = nullptr;
  OFX::DoubleParam* _gain = nullptr;
  OFX::BooleanParam* _invert = nullptr;
  OFX::ChoiceParam* _channel = nullptr;
  OFX::StrChoiceParam* _mode = nullptr;
  OFX::IntParam* _border = nullptr;
  bool _constructed = false;
};

class GainFactory : public OFX::PluginFactoryHelper<GainFactory> {
 public:
  // The major and minor version, 1 and 2, are repeated in setVersion below and have to be changed
  // together.
  GainFactory() : OFX::PluginFactoryHelper<GainFactory>(kPluginId, 1, 2) {}

  // Holds what does not depend on the context; clips and parameters follow in describeInContext.
  void describe(OFX::ImageEffectDescriptor& desc) override {
    desc.setLabels("Korvesta Test Gain", "Test Gain", "Korvesta Test Gain Effect");
    desc.setPluginGrouping("Korvesta/Test");
    desc.setPluginDescription("Multiplies or offsets colour channels; a test of the OFX layer.");
    desc.setVersion(1, 2, 0, 7, kPluginId);
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    desc.setSingleInstance(false);
    // The processor divides the window among threads itself, so the host is told not to split
    // frames as well.
    desc.setHostFrameThreading(false);
    desc.setSupportsTiles(true);
    desc.setSupportsMultiResolution(true);
    // Renders may overlap, even on one instance: a render keeps its state in local variables, and
    // the shared kernel cache has its own lock.
    desc.setRenderThreadSafety(OFX::eRenderFullySafe);
    const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
    // OpenCL is offered only to a host that announces it, and the null test covers a missing host
    // description.
    desc.setSupportsOpenCLRender(host != nullptr && host->supportsOpenCLRender);
    // The border makes a pixel's result depend on its position, so the host must not treat the
    // effect as a pure colour operation.
    desc.setNoSpatialAwareness(false);
  }

  // Both contexts get the same clips and parameters. The order of definition is visible outside,
  // since the host's parameter dump lists them in this order.
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) override {
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
      OFX::ClipDescriptor* clip = desc.defineClip(name);
      clip->addSupportedComponent(OFX::ePixelComponentRGBA);
      clip->setSupportsTiles(true);
      // render fetches the source at its own time and at no other, so the host need not provide
      // neighbouring frames.
      clip->setTemporalClipAccess(false);
      clip->setIsMask(false);
    }
    OFX::PageParamDescriptor* page = desc.definePageParam("gainGroup");
    page->setHint("Gain");
    page->setLabels("Gain", "Gain", "Test Gain Controls");

    OFX::DoubleParamDescriptor* gain = desc.defineDoubleParam("gain");
    gain->setLabels("Gain", "Gain", "Channel Gain");
    gain->setHint("Factor applied to the chosen channels");
    gain->setDefault(1.0);
    // The hard range; the display range below merely limits the slider. In offset mode 0 to 8
    // means adding from -1 to 7.
    gain->setRange(0.0, 8.0);
    gain->setDisplayRange(0.0, 4.0);
    gain->setIncrement(0.1);
    gain->setDoubleType(OFX::eDoubleTypeScale);
    page->addChild(*gain);

    OFX::BooleanParamDescriptor* invert = desc.defineBooleanParam("invert");
    invert->setLabels("Invert", "Invert", "Invert Colours");
    invert->setDefault(false);
    invert->setAnimates(false);
    page->addChild(*invert);

    OFX::ChoiceParamDescriptor* channel = desc.defineChoiceParam("channel");
    channel->setLabels("Channel", "Channel", "Channel");
    channel->setHint("Channels the gain applies to");
    // The position of an option is the number that shade compares: 0 for all, then 1 to 3 for the
    // colours. Reordering the list would change which channel is affected.
    for (const char* option : {"All", "Red", "Green", "Blue"}) {
      channel->appendOption(option, std::string(option) + " channels");
    }
    channel->setDefault(0);
    page->addChild(*channel);

    OFX::StrChoiceParamDescriptor* mode = desc.defineStrChoiceParam("mode");
    mode->setLabels("Mode", "Mode", "Gain Mode");
    mode->setDefault("multiply");
    // The first string is the value that is stored and that render compares; the second is the
    // label shown to the user and may be reworded freely.
    mode->appendOption("multiply", "Multiply");
    mode->appendOption("offset", "Offset");
    mode->setAnimates(false);
    page->addChild(*mode);

    OFX::IntParamDescriptor* border = desc.defineIntParam("border");
    border->setLabels("Border", "Border", "Black Border Width");
    border->setHint("Width of a black border, in full-resolution pixels");
    border->setDefault(0);
    border->setRange(0, 1000);
    border->setDisplayRange(0, 100);
    page->addChild(*border);

    OFX::StringParamDescriptor* note = desc.defineStringParam("note");
    note->setLabels("Note", "Note", "Note");
    note->setDefault("");
    page->addChild(*note);

    OFX::Double2DParamDescriptor* center = desc.defineDouble2DParam("center");
    center->setLabels("Center", "Center", "Center");
    center->setDefault(0.5, 0.5);
    center->setRange(0, 0, 1, 1);
    center->setDisplayRange(0, 0, 1, 1);
    center->setUseHostOverlayHandle(true);
    page->addChild(*center);

    OFX::StringParamDescriptor* status = desc.defineStringParam("status");
    status->setIsSecret(true);
    // Not saved with a project; the constructor writes it anew for each instance.
    status->setIsPersistent(false);
    page->addChild(*status);

    // changedParam compares these names literally, so a renamed button would still appear but do
    // nothing when pressed.
    for (const char* button : {"resetButton", "throwButton", "crashButton", "probeButton", "refreshButton"}) {
      OFX::PushButtonParamDescriptor* push = desc.definePushButtonParam(button);
      push->setLabels(button, button, button);
      page->addChild(*push);
    }
  }

  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum /*context*/) override {
    // Ownership passes to the support layer, which deletes the instance when the host destroys it.
    return new GainEffect(handle);
  }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // Static because the list keeps only the address, which must stay valid after this function
  // returns.
  static GainFactory factory;
  ids.push_back(&factory);
}
