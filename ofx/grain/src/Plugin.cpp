/*
 * Takes a host render request, sends it to the grain filter or to a plain copy, and turns an
 * exception from either route into a logged error, a host message and an OFX status. Each route
 * builds its own Processor for the one call and must run setup before it copies or processes.
 */
#include "korvesta/ofx/grain/Plugin.h"

#include <stdexcept>

#include "korvesta/gpu/Texture.h"
#include "korvesta/ofx/grain/Processor.h"

namespace korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7 {

namespace {

struct WindowSize {
  int width;
  int height;
};
constexpr WindowSize skipped_windows[] = {{200, 180}, {550, 500}};

}  // namespace

// Both dimensions must match one entry, and position plays no part: a window from (100, 20) to
// (300, 200) is 200 by 180 and is refused, while 200 by 181 is allowed.
bool is_render_window_allowed(const OFX::RenderArguments& args) {
  const int width = args.renderWindow.x2 - args.renderWindow.x1;
  const int height = args.renderWindow.y2 - args.renderWindow.y1;
  for (const WindowSize& size : skipped_windows) {
    if (width == size.width && height == size.height) {
      return false;
    }
  }
  return true;
}

Plugin::Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, std::uint32_t tool_mask,
               std::uint32_t options, const ContextMaker& maker)
    : Interaction(handle, std::move(user), tool_mask, options, maker) {}

Plugin::~Plugin() = default;

void Plugin::copy_source(const OFX::RenderArguments& args) {
  // A default State is enough because copying reads no settings. The false keeps setup from taking
  // a pooled queue, so on a host without OpenCL rendering the copy needs no device.
  Processor processor(*this, State{});
  processor.setup(source_clip(), output_clip(), args, false);
  processor.copy_source();
}

void Plugin::render(const OFX::RenderArguments& args) {
  OfxStatus status = kOfxStatOK;
  std::string text;
  try {
    if (!is_render_window_allowed(args)) {
      copy_source(args);
      return;
    }
    OFX::Clip* output = output_clip();
    if (output == nullptr || output->getPixelDepth() != OFX::eBitDepthFloat ||
        output->getPixelComponents() != OFX::ePixelComponentRGBA) {
      OFX::Log::error(true, " *** Plugin::render: %p", static_cast<void*>(output));
      // Arguments are evaluated even when the condition is false, hence the null tests inside
      // them.
      OFX::Log::error(output != nullptr, " *** Plugin::render: depth = %i, component = %i",
                      output != nullptr ? static_cast<int>(output->getPixelDepth()) : 0,
                      output != nullptr ? static_cast<int>(output->getPixelComponents()) : 0);
      throw OFX::Exception::Suite(kOfxStatErrUnsupported);
    }
    // Read before the State is assembled: a change that lands in between then only costs a render.
    const std::uint64_t changes = change_count();
    Processor processor(*this, update(args));
    // process() puts this count into the key of a kept frame, so it has to be set first.
    processor.set_change_count(changes);
    processor.setup(source_clip(), output, args);
    processor.process();
    return;
  } catch (const OFX::Exception::Suite& e) {
    // Suite derives from std::exception, so its handler must come first or the specific status
    // would be lost.
    status = e.status();
    text = e.what();
  } catch (const texture::memory_exception& e) {
    status = kOfxStatErrMemory;
    text = e.what();
  } catch (const std::exception& e) {
    status = kOfxStatFailed;
    text = e.what();
  } catch (...) {
    status = kOfxStatFailed;
    text = "unknown";
  }
  // Only the handlers lead here, since both successful routes return inside the try.
  OFX::Log::error(true, " *** Plugin::render error:  %s", text.c_str());
  sendMessage(OFX::Message::eMessageError, text, text);
  throw OFX::Exception::Suite(status);
}

}  // namespace korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7
