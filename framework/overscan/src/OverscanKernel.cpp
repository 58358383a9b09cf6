/*
 * Draws a film gate around a picture and publishes the mask of that gate to listeners. `run()`
 * does the work for both entries: `process_viewport()` draws picture and mask, while
 * `publish_mask()` makes the mask alone from a texture that lends only its size and format. Data
 * goes from source, through quarter turn, transform and vignette, to the overlay of the assembled
 * layer, and is then turned and cropped back. A whole-frame publication keeps its layer and mask
 * in `published_`, and the next `run()` either uses or drops them. Drawing runs that can't lay the
 * gate end in `fallback()`.
 */
#include "korvesta/framework/overscan/OverscanKernel.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "korvesta/framework/overscan/GateGeometry.h"
#include "korvesta/framework/overscan/GateRepository.h"
#include "korvesta/framework/overscan/OverscanAssembler.h"
#include "korvesta/framework/overscan/OverscanKernels.h"
#include "korvesta/framework/pipeline/Vignette.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// A quarter turn back (mode 2) of source into destination, launched over the destination.
void rotate_back(cl_command_queue queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) {
  Function rotate(queue, "kernel_rotate90", default_wait_until_completed);
  rotate.execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*destination, 1);
    encoder.set(std::int32_t{2}, 2);
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
  });
}

// The lens zoom frames the picture as on an output frame of this many rows: the framing is a
// function of the frame's shape and the settings, whatever the output size or render scale.
constexpr double framing_rows = 1080.0;

// `work` (the frame as the overscan lays it, turned a quarter for horizontal film) scaled to the
// framing rows of the output frame.
TextureDesc framing_size(const TextureDesc& work, bool horizontal) {
  TextureDesc framing = work;
  // Turned work has its output rows along its width. A 3840x2160 frame of horizontal film arrives
  // as 2160x3840, so rows is 2160, k is 0.5 and the framing becomes 1080x1920.
  const auto rows = static_cast<double>(horizontal ? work.width : work.height);
  // Work without rows keeps its size, which avoids a division by zero.
  if (rows > 0.0) {
    const double k = framing_rows / rows;
    const auto scaled = [k](std::uint64_t extent) {
      // The floor of 1 keeps a very narrow frame from rounding to an empty one.
      return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::lround(static_cast<double>(extent) * k)));
    };
    framing.width = scaled(work.width);
    framing.height = scaled(work.height);
  }
  return framing;
}

}  // namespace

// Placement is in fractions of the laid frame, with 0 as its middle. `x` and `y` join the gate's
// own centre shift and the user's offset; the offset is also returned alone so that `run()` can
// subtract it for the vignette.
OverscanPlacement overscan_placement(const OverscanBundleDefinition& gate, const states::Overscan& overscan,
                                     const TextureDesc& work, const TextureDesc& picture) {
  const float fit = gate_fit_scale(gate, work, picture);
  const float scale = gate_scale_factor(gate, overscan, work, picture);
  OverscanPlacement place;
  const bool horizontal = overscan.film_orientation == states::FilmOrientation::horizontal;
  place.zoom = gate_zoom_factor(gate, overscan, picture, framing_size(work, horizontal));
  place.offset_x = overscan.offset_x.remap_value();
  place.offset_y = overscan.offset_y.remap_value();
  if (horizontal) {
    // The work is turned a quarter for horizontal film, so an offset along the viewer's x runs
    // along the work's y. Flip and centre below belong to the gate and are not swapped.
    std::swap(place.offset_x, place.offset_y);
  }
  const math::float2 centre = gate.picture_center();
  // A gate whose picture area needs no fitting keeps its whole centre offset.
  const float factor = fit > 1.0f ? (fit - scale) / (fit - 1.0f) : 1.0f;
  // The centre shift fades out as the scale nears the fit. With centre 0.54, fit 1.5 and scale
  // 1.25 the factor is 0.25 / 0.5 = 0.5, so x moves by 0.02, or by -0.02 when flipped. At scale
  // 1.5 the shift is gone, and at scale 1 it is whole. Flip and factor act on x only.
  place.x = (centre.x.get() - 0.5f) * (overscan.flip ? -1.0f : 1.0f) * factor + place.offset_x;
  place.y = (centre.y.get() - 0.5f) + place.offset_y;
  return place;
}

OverscanKernel::OverscanKernel(cl_command_queue command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path), state_(state) {}

OverscanKernel::~OverscanKernel() = default;

// Each call advances the generation, even for an equal State, so a layer published before it is no
// longer accepted by `run()`. Set the State first, then publish, then process.
void OverscanKernel::set_state(const State& state) {
  state_ = state;
  ++generation_;
}

void OverscanKernel::process() { process_viewport(std::nullopt); }

// Takes the kernel's own source and destination, not the textures `run()` has derived from them.
// The vignette has to be drawn here because `Base::update` turns the separate vignette pass off
// while the overscan is on; without this branch, a missing gate would also lose the vignette.
void OverscanKernel::fallback() {
  if (state_.vignette_options.enabled) {
    VignetteKernel(get_command_queue(), state_, get_source(), get_destination(), get_wait_completed(),
                   get_library_path())
        .process();
    return;
  }
  Kernel::process();
}

void OverscanKernel::process_viewport(const std::optional<Viewport>& viewport) { run(viewport, true); }

// Lends the kernel a source and no destination for one mask-only run, then puts the former pair
// back, also when the run throws. A null source returns before anything is changed, so no listener
// is called.
void OverscanKernel::publish_mask(const std::shared_ptr<TextureHolder>& source) {
  if (!source) {
    return;
  }
  const std::shared_ptr<TextureHolder> kept_source = get_source();
  const std::shared_ptr<TextureHolder> kept_destination = get_destination();
  set_source(source);
  set_destination(nullptr);
  try {
    run(std::nullopt, false);
  } catch (...) {
    set_source(kept_source);
    set_destination(kept_destination);
    throw;
  }
  set_source(kept_source);
  set_destination(kept_destination);
}

// With `picture` false each early exit is silent: nothing is drawn, no mask is set and no listener
// is called. With `picture` true the early exits still draw, through `fallback()` or the plain
// pass.
void OverscanKernel::run(const std::optional<Viewport>& viewport, bool picture) {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  // What a mask publication left is for this pass only.
  std::optional<Published> published = std::move(published_);
  // Moving from an optional leaves it engaged, so this reset is what empties the member. It comes
  // ahead of the early returns, so a publication serves one run at most.
  published_.reset();
  if (!source || (picture && !destination)) {
    if (picture) Kernel::process();
    return;
  }
  const cl_command_queue queue = get_command_queue();
  std::shared_ptr<TextureHolder> s = source;
  TextureDesc d0 = s->get_desc();
  // Without the picture a texture only carries the size and format of the one the pass would draw;
  // its pixels are never read.
  const auto frame_like = [&](const TextureDesc& desc) { return frame_pool::texture(queue, desc); };

  if (viewport) {
    // Written as a negated comparison so that NaN is refused along with zero and negative extents,
    // before the divisions below.
    if (!(viewport->width > 0.0f) || !(viewport->height > 0.0f)) {
      if (picture) fallback();
      return;
    }
    // The source is a tile covering a fraction of the frame, and the gate must be laid over the
    // whole. A tile 960 wide with viewport width 0.5 gives a frame 1920 wide; at viewport x 0.25
    // the tile starts at texel 480.
    const float fw = static_cast<float>(s->get_width()) / viewport->width;
    const float fh = static_cast<float>(s->get_height()) / viewport->height;
    d0.width = static_cast<std::uint64_t>(fw);
    d0.height = static_cast<std::uint64_t>(fh);
    auto full = frame_pool::texture(queue, d0);
    if (picture) {
      // The kernel never reads its source: the overlay stands in, so no launch reads what it writes.
      ViewportOverlayKernel(queue, s, full, s, math::float2{fw * viewport->x, fh * viewport->y}).process();
    }
    s = full;
  }

  if (!state_.overscan.enabled) {
    if (picture) fallback();
    return;
  }
  const states::Overscan overscan = state_.overscan;
  const auto gate = find_gate(overscan.id);
  if (!gate) {
    if (picture) fallback();
    return;
  }
  const bool horizontal = overscan.film_orientation == states::FilmOrientation::horizontal;
  // The gate is laid on upright film, so horizontal film is turned a quarter here and picture and
  // mask are turned back after the overlay. `d0` keeps the unturned size for that.
  if (horizontal) {
    if (picture) {
      s = TextureHolder::Rotate90(s, rotate_quarter_1);
    } else {
      TextureDesc turned = s->get_desc();
      std::swap(turned.width, turned.height);
      s = frame_like(turned);
    }
  }

  auto t = picture ? frame_pool::texture(queue, s->get_desc()) : s;
  TextureDesc picture_desc = t->get_desc();
  const math::float2 picture_size = gate->picture_size();
  picture_desc.width = static_cast<std::uint64_t>(picture_size.x.get());
  picture_desc.height = static_cast<std::uint64_t>(picture_size.y.get());
  // The cast truncates, so a picture area under one texel also ends here, before the zero could
  // reach the fit and zoom calculations.
  if (picture_desc.width == 0 || picture_desc.height == 0) {
    if (picture) fallback();
    return;
  }
  const OverscanPlacement place = overscan_placement(*gate, overscan, t->get_desc(), picture_desc);
  const float x = place.x;
  const float y = place.y;
  const float zoom = place.zoom;
  const float ox = place.offset_x;
  const float oy = place.offset_y;

  if (picture) {
    TransformKernel::Params transform;
    transform.x = -x;
    transform.y = -y;
    transform.scale_x = zoom;
    transform.scale_y = zoom;
    TransformKernel(queue, transform, s, t).process();
  }

  if (picture && state_.vignette_options.include && state_.vignette_options.enabled) {
    // A copy, because the changes below suit this placement only; applied to `state_` they would
    // add up from run to run.
    State inside = state_;
    auto& vignette = inside.vignette_options;
    vignette.gradient[0].value *= zoom;
    // Taking the user's offset back out leaves the gate's centre shift, so the vignette stays with
    // the opening when the picture is moved within it. A centre of 0.54 with factor 1 adds 2 *
    // 0.04 = 0.08.
    vignette.position.coord[0] += 2.0f * (x - ox);
    vignette.position.coord[1] += 2.0f * (y - oy);
    if (horizontal) {
      vignette.ratio.value = -vignette.ratio.value;
    }
    auto vignetted = frame_pool::texture(queue, t->get_desc());
    VignetteKernel(queue, inside, t, vignetted, get_wait_completed(), get_library_path()).process();
    t = vignetted;
  }

  // The layer and the mask that the publication before this pass made under the same settings,
  // over a frame of this size.
  const auto same_work = [](const TextureDesc& a, const TextureDesc& b) {
    return a.width == b.width && a.height == b.height && a.pixel_format == b.pixel_format;
  };
  // A kept layer is reused only by a whole-frame drawing run with the same generation, size and
  // format. If the chain has changed the picture's size since the publication, the layer is built
  // again below.
  if (!(picture && !viewport && published && published->generation == generation_ &&
        same_work(published->work, t->get_desc()) && published->layer && published->mask)) {
    published.reset();
  }
  if (published) {
    // The kept mask is already turned back for horizontal film; only the picture turns.
    const std::shared_ptr<TextureHolder> r = horizontal ? frame_pool::texture(queue, s->get_desc()) : destination;
    OverscanOverlayKernel(queue, t, r, published->layer, 1.0f).process();
    if (horizontal) {
      rotate_back(queue, r, destination);
    }
    set_mask(published->mask);
    for (const auto& listener : get_mask_listeners()) {
      listener();
    }
    return;
  }

  std::shared_ptr<OverscanAssembler::GateLayer> layer =
      OverscanAssembler(t, gate, overscan, state_.frame).assemble();
  if (!layer || !layer->texture || !layer->mask) {
    if (picture) fallback();
    return;
  }

  const float tw = static_cast<float>(t->get_width());
  const float th = static_cast<float>(t->get_height());
  const float lw = static_cast<float>(layer->texture->get_width());
  const float lh = static_cast<float>(layer->texture->get_height());
  // Crops are fractions of the layer's own size, half on each side. A layer of 1200 rows over 1080
  // gives 120 / 1200 * 0.5 = 0.05, or 60 rows at top and bottom. A layer smaller than the work is
  // left alone and centred by the overlay.
  const float v = lh > th ? (lh - th) / lh * 0.5f : 0.0f;
  if (lw > tw) {
    const float h = (lw - tw) / lw * 0.5f;
    layer->texture = TextureHolder::Crop(layer->texture, h, h, v, v);
    layer->mask = TextureHolder::Crop(layer->mask, h, h, v, v);
  } else if (lh > th) {
    layer->texture = TextureHolder::Crop(layer->texture, 0.0f, 0.0f, v, v);
    layer->mask = TextureHolder::Crop(layer->mask, 0.0f, 0.0f, v, v);
  }
  if (!layer->texture || !layer->mask) {
    if (picture) fallback();
    return;
  }

  // Only a whole, upright picture can be drawn straight into the destination; turned or tiled work
  // has another shape and needs a texture between. In a mask-only run `r` just gives the mask its
  // size.
  std::shared_ptr<TextureHolder> r =
      horizontal || viewport || !picture ? frame_pool::texture(queue, s->get_desc()) : destination;
  std::shared_ptr<TextureHolder> m;
  const std::shared_ptr<TextureHolder> layer_texture = layer->texture;
  {
    // The mask is drawn over transparent black into a texture of its own.
    m = frame_pool::texture(queue, r->get_desc());
    OverscanOverlayKernel overlay(queue, t, r, layer->texture, 1.0f);
    if (picture) {
      overlay.process_with_mask(layer->mask, m);
    } else {
      // The launch reads only the mask layer, which stands in as its source.
      overlay.set_overlay(layer->mask);
      overlay.set_transparent_base(true);
      overlay.process(layer->mask, m);
    }
  }
  // `layer_texture` still holds the gate layer for a publication; the mask layer is not needed
  // after the overlay.
  layer.reset();

  if (horizontal) {
    if (picture) {
      std::shared_ptr<TextureHolder> turned = viewport ? frame_pool::texture(queue, d0) : destination;
      rotate_back(queue, r, turned);
      r = turned;
    }
    auto m2 = frame_pool::texture(queue, d0);
    rotate_back(queue, m, m2);
    m = m2;
  }

  if (viewport) {
    const float left = viewport->x;
    // The crop undoes the enlargement to the full frame. For x 0.25 and width 0.5 both left and
    // right are 0.25, which leaves the tile's half.
    const float right = 1.0f - viewport->width - viewport->x;
    const float top = viewport->y;
    const float bottom = 1.0f - viewport->height - viewport->y;
    if (picture) r = TextureHolder::Crop(r, left, right, top, bottom);
    m = TextureHolder::Crop(m, left, right, top, bottom);
    if (!r || !m) {
      if (picture) fallback();
      return;
    }
    if (picture) ViewportOverlayKernel(queue, r, destination, r, math::float2{0.0f, 0.0f}).process();
  }

  if (!picture && !viewport) {
    // The size stored is that of the turned work, since a later run compares it after its own
    // turn, while `m` has already been turned back. A viewport's mask covers a tile only and is
    // never kept.
    published_ = Published{generation_, t->get_desc(), layer_texture, m};
  }
  // The mask must be set before the calls, since the listeners that `Base` adds fetch it through
  // `get_mask()`.
  set_mask(m);
  for (const auto& listener : get_mask_listeners()) {
    listener();
  }
}

}  // namespace korvesta
