/*
 * Maps an image to false colours, with an optional legend, and holds the kernel that binds the
 * clipping levels. The false-colour kernel is itself an overlay kernel whose overlay is a grey
 * ramp: the ramp is laid down before the colour mapping, so it takes the same colours as the
 * picture, and the labels go on last. process() first tries to do all this in one launch and
 * otherwise runs the steps in turn. The legend pictures are drawn in code, encoded as PNG on first
 * use and handed out by two caches, indexed by the width class of the destination.
 */
#include "korvesta/framework/pipeline/FalseColors.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "korvesta/framework/state/Constants.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// The overlay types of the load action: the host's image rows run the other way round.
constexpr int overlay_type_h_flipped = 999;
constexpr int overlay_type_v_flipped = 1000;

// Frames wider than these use the next legend entry.
constexpr std::uint64_t size_index_1_above = 1024;
constexpr std::uint64_t size_index_2_above = 4096;

}  // namespace

// The base class starts without an overlay because the ramp depends on the destination's width;
// set_destination() picks it.
FalseColorsKernel::FalseColorsKernel(cl_command_queue command_queue, const Options& options,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : OverlayKernel(command_queue, source, destination, nullptr,
                    OverlayKernel::Options{1.0f, overlay_type() == overlay_type_h_flipped,
                                           overlay_type() == overlay_type_v_flipped},
                    KRVS_Bicubic, wait_until_completed, library_path),
      options_(options),
      levels_(static_cast<std::int32_t>(false_color_levels)) {
  const std::vector<float> map = get_false_color_map();
  color_map_ = MemoryHolder::Make(command_queue, map.data(), map.size() * sizeof(float));
  false_color_ = std::make_shared<Kernel>(command_queue, "kernel_falseColor", destination, destination,
                                          wait_until_completed, library_path);
  // The functor captures this and reads the map and level count when the kernel is launched, so it
  // is tied to this object's address.
  false_color_->set_setup_functor([this](CommandEncoder& encoder) {
    encoder.set(*color_map_, 2);
    encoder.set(levels_, 3);
  });
  // The labels start with the ramp's own opacity and flips, which is what lets
  // process_in_one_launch() serve both with one set of options.
  scale_overlay_ = std::make_shared<OverlayKernel>(command_queue, destination, destination, nullptr,
                                                   OverlayKernel::get_options(), KRVS_Bicubic,
                                                   wait_until_completed, library_path);
  // The base constructor cannot reach this class's override, so the legend is chosen here. With a
  // null destination the choice waits for a later set_destination().
  if (destination) {
    set_destination(destination);
  }
}

FalseColorsKernel::~FalseColorsKernel() = default;

// The limits are exclusive: width 1024 gives 0, 1025 and 4096 give 1, 4097 gives 2. The result
// must match an index in table().
int FalseColorsKernel::size_index(std::uint64_t width) {
  if (width > size_index_2_above) return 2;
  if (width > size_index_1_above) return 1;
  return 0;
}

// Picks the ramp and labels for the new width. The labels' kernel gets just its overlay here; its
// destination is supplied during process().
void FalseColorsKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  if (!destination) {
    OverlayKernel::set_destination(destination);
    false_color_->set_destination(nullptr);
    scale_overlay_->set_destination(nullptr);
    return;
  }
  const int index = size_index(destination->get_width());
  const auto ramp = overlay::false_color_gradient_image::instance().get(get_command_queue(), index);
  const auto labels = overlay::false_color_scale_image::instance().get(get_command_queue(), index);
  // When the ramp changes, the destination is stored through Kernel first, so set_overlay()
  // already finds the new destination in place. If the cache returns the handle in use, the
  // overlay stays and only the destination changes.
  if (ramp != get_overlay()) {
    Kernel::set_destination(destination);
    set_overlay(ramp);
  } else {
    OverlayKernel::set_destination(destination);
  }
  if (labels != scale_overlay_->get_overlay()) {
    scale_overlay_->set_overlay(labels);
  }
}

void FalseColorsKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) {
    throw std::runtime_error("FalseColorsKernel: source and destination textures are required");
  }
  // A false return comes before the combined kernel is launched, so the branch below can start
  // again from the source.
  if (options_.scale_enabled && process_in_one_launch(source, destination)) {
    // Done.
  } else if (options_.scale_enabled) {
    // Draws the grey ramp over the source into the destination. It has to precede the colour
    // mapping, or the ramp would stay grey.
    OverlayKernel::process();
    // The colours and the scale go over the ramp through a scratch texture and back: no launch
    // reads and writes one image.
    PingPong textures(destination, destination);
    // Colours before labels: white ticks and digits drawn earlier would be mapped to a false
    // colour as well.
    false_color_->process(textures.input(), textures.output());
    textures.advance();
    scale_overlay_->process(textures.input(), textures.output());
    textures.advance();
    textures.finish();
  } else {
    // Without the scale no ramp is drawn either; the mapping goes straight from source to
    // destination.
    false_color_->process(source, destination);
  }
  // The inner kernels hold no texture of the frame once it is done.
  for (Kernel* kernel : {static_cast<Kernel*>(false_color_.get()), static_cast<Kernel*>(scale_overlay_.get())}) {
    kernel->set_source(nullptr);
    kernel->set_destination(nullptr);
  }
}

bool FalseColorsKernel::process_in_one_launch(const std::shared_ptr<TextureHolder>& source,
                                              const std::shared_ptr<TextureHolder>& destination) {
  // The launches one after the other keep each step's result at the destination's precision, which
  // the one launch rounds to as well: it stands in for them on textures of 32-bit or half floats.
  // It reads the source and writes the destination, so they must be two images.
  const TextureDesc::PixelFormat format = destination->get_pixel_format();
  // An 8-bit destination, or a source and destination sharing one memory object, takes the
  // separate launches.
  if ((format != TextureDesc::float32 && format != TextureDesc::half_float) ||
      source->get_memory() == destination->get_memory()) {
    return false;
  }
  // process() clears this destination after a completed run, so it is set again before the fitted
  // labels and their offset are asked for.
  scale_overlay_->set_destination(destination);
  const auto& ramp = get_fitted_overlay();
  const auto& scale = scale_overlay_->get_fitted_overlay();
  const OverlayKernel::Options& options = get_options();
  const OverlayKernel::Options& scale_options = scale_overlay_->get_options();
  // The combined kernel takes one opacity and one pair of flips for both overlays, so any
  // difference, or a missing overlay, rules it out.
  if (!ramp || !scale || options.opacity != scale_options.opacity ||
      options.is_h_flipped != scale_options.is_h_flipped || options.is_v_flipped != scale_options.is_v_flipped) {
    return false;
  }
  Function legend(get_command_queue(), "kernel_falseColor_legend", get_wait_completed(), get_library_path());
  legend.execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*destination, 1);
    encoder.set(*color_map_, 2);
    encoder.set(levels_, 3);
    encoder.set(*ramp, 4);
    encoder.set(get_offset(), 5);
    encoder.set(*scale, 6);
    encoder.set(scale_overlay_->get_offset(), 7);
    encoder.set(options.opacity, 8);
    encoder.set(static_cast<std::uint32_t>(options.is_h_flipped ? 1u : 0u), 9);
    encoder.set(static_cast<std::uint32_t>(options.is_v_flipped ? 1u : 0u), 10);
    // Tells the kernel which of the two accepted formats it writes, so that it can round to half
    // floats where needed.
    encoder.set(static_cast<std::uint32_t>(format == TextureDesc::half_float ? 1u : 0u), 11);
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
  });
  return true;
}

ClippingColorsKernel::ClippingColorsKernel(cl_command_queue command_queue, float low, float high,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_clipping_colors", source, destination, wait_until_completed, library_path),
      low_(low),
      high_(high) {}

// Without given levels the limits are 0 and 1.
ClippingColorsKernel::ClippingColorsKernel(cl_command_queue command_queue,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : ClippingColorsKernel(command_queue, 0.0f, 1.0f, source, destination, wait_until_completed, library_path) {}

ClippingColorsKernel::~ClippingColorsKernel() = default;

void ClippingColorsKernel::set_levels(float low, float high) {
  low_ = low;
  high_ = high;
}

// Read at launch, so set_levels() acts on the next run. Arguments 0 and 1 belong to the source and
// destination.
void ClippingColorsKernel::setup(CommandEncoder& encoder) {
  encoder.set(low_, 2);
  encoder.set(high_, 3);
}

namespace overlay {

namespace {

using Layout = LegendLayout;

std::vector<std::uint8_t> encode_png(const cv::Mat& image) {
  std::vector<std::uint8_t> bytes;
  if (!cv::imencode(".png", image, bytes)) {
    throw std::runtime_error("false-colour legend: PNG encoding failed");
  }
  return bytes;
}

// Row of the bar at which the ramp has the given luma (1 at the top row, 0 at the bottom row).
int bar_row(double luma) {
  // Rows grow downwards, hence the subtraction from the bottom: luma 0 gives bar_bottom, 1 gives
  // bar_top and 0.5 the row midway. This inverts the grey formula of make_gradient_png(), so ticks
  // meet the matching grey.
  return static_cast<int>(std::lround(Layout::bar_bottom - luma * (Layout::bar_bottom - Layout::bar_top)));
}

std::vector<std::uint8_t> make_gradient_png() {
  // Everything outside the bar stays fully transparent.
  cv::Mat image(Layout::height, Layout::width, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  const double span = Layout::bar_bottom - Layout::bar_top;
  for (int row = Layout::bar_top; row <= Layout::bar_bottom; ++row) {
    // The top row gets 255 and the bottom row 0; a row exactly midway gives 127.5, which lround
    // takes to 128.
    const auto grey = static_cast<unsigned char>(std::lround(255.0 * (Layout::bar_bottom - row) / span));
    for (int column = Layout::bar_left; column <= Layout::bar_right; ++column) {
      image.at<cv::Vec4b>(row, column) = cv::Vec4b(grey, grey, grey, 255);
    }
  }
  return encode_png(image);
}

// The panel carries a tick at every level boundary of the ramp and the boundary's luma in percent.
std::vector<std::uint8_t> make_scale_png() {
  // Same canvas size as the ramp picture, so a row means the same height in both.
  cv::Mat image(Layout::height, Layout::width, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  cv::rectangle(image, cv::Point(Layout::panel_left, Layout::panel_top),
                cv::Point(Layout::panel_right, Layout::panel_bottom),
                cv::Scalar(Layout::panel_grey, Layout::panel_grey, Layout::panel_grey, Layout::panel_alpha),
                cv::FILLED);
  const cv::Scalar white(255, 255, 255, 255);
  // Levels count both ends, so five levels would give four steps and the labels 0, 25, 50, 75 and
  // 100. At least two levels are needed, as steps is a divisor below.
  const int steps = static_cast<int>(false_color_levels) - 1;
  constexpr int tick_length = 30;
  for (int k = 0; k <= steps; ++k) {
    const double luma = static_cast<double>(k) / steps;
    const int row = bar_row(luma);
    cv::line(image, cv::Point(Layout::panel_right - tick_length, row), cv::Point(Layout::panel_right, row), white, 3);
    char label[8];
    std::snprintf(label, sizeof(label), "%d", static_cast<int>(std::lround(luma * 100.0)));
    // putText takes the baseline of the text, so moving it 12 rows down roughly centres the digits
    // on the tick.
    cv::putText(image, label, cv::Point(16, row + 12), cv::FONT_HERSHEY_SIMPLEX, 1.1, white, 2, cv::LINE_8);
  }
  return encode_png(image);
}

// The three size classes share one picture. Entries are built from the vector's data pointer, so
// png must not be a temporary; both callers pass function-local statics.
std::vector<EmbeddedImage> table(const char* stem, const std::vector<std::uint8_t>& png) {
  const std::string base(stem);
  return {{0, base + "_1k", png.data(), png.size()},
          {1, base + "_4k", png.data(), png.size()},
          {2, base + "_8k", png.data(), png.size()}};
}

constexpr std::uint64_t gradient_cache_id = 3;
constexpr std::uint64_t scale_cache_id = 2;

}  // namespace

// Encoded once, on the first call. If drawing or encoding throws, the static stays uninitialised
// and the next call tries again.
const std::vector<std::uint8_t>& false_color_gradient_png() {
  static const std::vector<std::uint8_t> png = make_gradient_png();
  return png;
}

const std::vector<std::uint8_t>& false_color_scale_png() {
  static const std::vector<std::uint8_t> png = make_scale_png();
  return png;
}

// Calling the PNG accessor here completes its static before this cache's, so at exit the bytes are
// destroyed after the cache that points to them.
false_color_gradient_image::false_color_gradient_image()
    : image_cache(gradient_cache_id), images_(table("falsecolor_gradient", false_color_gradient_png())) {}

false_color_gradient_image& false_color_gradient_image::instance() {
  static false_color_gradient_image cache;
  return cache;
}

const std::vector<EmbeddedImage>& false_color_gradient_image::images() const { return images_; }

// Relies on the same order of statics as the gradient cache.
false_color_scale_image::false_color_scale_image()
    : image_cache(scale_cache_id), images_(table("falsecolor_scale", false_color_scale_png())) {}

false_color_scale_image& false_color_scale_image::instance() {
  static false_color_scale_image cache;
  return cache;
}

const std::vector<EmbeddedImage>& false_color_scale_image::images() const { return images_; }

}  // namespace overlay

}  // namespace korvesta
