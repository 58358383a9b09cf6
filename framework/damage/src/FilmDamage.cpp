/*
 * Draws film damage over a frame: picks sprites for each enabled damage type, gives each patch a
 * random place, scale, warp and opacity, and composes the patches on the GPU. FilmDamageKernel
 * runs one PatchKernel per type, and once one has written the destination the next reads it as its
 * source. PatchKernel draws its patches on the CPU through PatchNxKernel's static methods, then
 * copies the frame and rewrites only the boxes the patches can touch. They share a PatchKernelImpl
 * record with the random engines, chosen textures and parameter buffers, so the order of the draws
 * decides the picture.
 */
#include "korvesta/framework/damage/FilmDamage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "korvesta/base/FrameRandom.h"
#include "korvesta/base/Log.h"
#include "korvesta/framework/damage/PatchCache.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// Far more patches than any setting asks for (128 x 1.5); keeps a corrupt amount from stalling.
constexpr double max_patches = 100000.0;

float uniform_draw(std::mt19937_64& engine, float a, float b) { return a + (b - a) * impl::unit_draw(engine); }

std::int64_t uniform_int(std::mt19937_64& engine, std::int64_t a, std::int64_t b) {
  return std::uniform_int_distribution<std::int64_t>(a, b)(engine);
}

// Supplies the damage mask when the caller has none: a 1 x 1 texture in the source's format, so
// that the mask argument has an image to bind.
std::shared_ptr<TextureHolder> one_pixel_like(cl_command_queue queue, const TextureHolder& source) {
  TextureDesc desc = source.get_desc();
  desc.width = 1;
  desc.height = 1;
  desc.depth = 1;
  return TextureHolder::Make(queue, desc);
}

// Two holders may wrap one cl_mem, so comparing the pointers is not enough. A null on either side
// counts as different.
bool same_image(const std::shared_ptr<TextureHolder>& a, const std::shared_ptr<TextureHolder>& b) {
  return a && b && (a == b || a->get_memory() == b->get_memory());
}

// One axis of patch_pixel_box: the first and one past the last pixel of [0, size) in the patch's
// search box, or false when there is none.
bool box_axis(float position, std::uint64_t sprite_size, float viewport_scale, std::uint64_t size,
              std::int64_t& first, std::int64_t& end) {
  // Position 0.5, a sprite of 100 pixels, viewport scale 1 and an axis of 1000 pixels give centre
  // 500, half 200 and corner 450. With a slack of about 2.01 the range runs from 247 to 653, so
  // first is 247 and end is 654.
  const double dim = static_cast<double>(sprite_size);
  const double extent = static_cast<double>(size);
  const double vs = viewport_scale;
  const double centre = static_cast<double>(position) * extent;
  const double half = std::ceil(dim * vs * 2.0);
  const double corner = centre - std::ceil(dim * 0.5 * vs);
  // A viewport of zero width makes the position or the scale infinite or NaN. Such a patch gets no
  // box, since converting these values to an integer below would be undefined.
  if (!std::isfinite(half) || !std::isfinite(corner) || !std::isfinite(centre)) return false;
  // The kernel works in float, ceils twice and truncates toward zero: a pixel on either side and
  // the float error of numbers this large cover every way it can round.
  const double slack = 2.0 + 1.0e-5 * (std::abs(centre) + std::abs(half) + std::abs(corner));
  const double low = std::max(0.0, std::floor(corner - half - slack));
  const double high = std::min(extent - 1.0, std::ceil(corner + half + slack));
  // True for a range wholly beyond either border, and for an axis of size 0, where high is -1.
  if (!(low <= high)) return false;
  first = static_cast<std::int64_t>(low);
  end = static_cast<std::int64_t>(high) + 1;
  return true;
}

// Where the sprite of a patch can land on the frame, in frame pixel coordinates.
struct Footprint {
  // The default is unbounded, so a plain return {} in sprite_footprint means that the search box
  // is the only limit. The corners count only when kind is bounded.
  enum Kind { nowhere, bounded, unbounded } kind = unbounded;
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

// The kernels map a frame pixel back into the sprite (flips, rotation with inverse scale, the
// projective warp) and leave the pixel as it is when it lands outside the sprite. Taking the
// sprite's rectangle forward through the inverse maps bounds the pixels a patch can change. The
// rectangle is widened by two sprite pixels against the float rounding of the kernel. Left
// unbounded (the search box alone then holds the patch): scales and matrices of extreme size, and a
// warp under which the kernel's float error over the search box could reach a sprite pixel.
Footprint sprite_footprint(const patch_params_t& p, std::uint64_t sprite_width, std::uint64_t sprite_height,
                           std::uint64_t frame_width, std::uint64_t frame_height, const PixelBox& search) {
  Footprint none;
  none.kind = Footprint::nowhere;
  // The kernel's own test: the sprite shows nowhere.
  if (!(p.scale.x > 0.0f) || !(p.scale.y > 0.0f) || !std::isfinite(p.angle)) return none;
  const double w = static_cast<double>(sprite_width);
  const double h = static_cast<double>(sprite_height);
  const double sx = p.scale.x;
  const double sy = p.scale.y;
  const double range = 1.0e6;
  if (sx < 1.0 / range || sx > range || sy < 1.0 / range || sy > range || std::abs(p.angle) > range) return {};
  for (const float m : p.warp) {
    if (!std::isfinite(m) || std::abs(m) > range) return {};
  }
  // Columns: the row vector (x, y, 1) times the row-major warp is N (x, y, 1) with N its transpose.
  const double n[3][3] = {{p.warp[0], p.warp[3], p.warp[6]}, {p.warp[1], p.warp[4], p.warp[7]},
                          {p.warp[2], p.warp[5], p.warp[8]}};
  const double det = n[0][0] * (n[1][1] * n[2][2] - n[1][2] * n[2][1]) -
                     n[0][1] * (n[1][0] * n[2][2] - n[1][2] * n[2][0]) +
                     n[0][2] * (n[1][0] * n[2][1] - n[1][1] * n[2][0]);
  // A warp that nearly squeezes the sprite onto a line has no usable inverse, so the patch keeps
  // its search box.
  if (!(std::abs(det) > 1.0e-9)) return {};
  double inv[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Adjugate: the cofactor of (c, r).
      const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
      // The cyclic indices already carry the cofactor's sign. For r = 0 and c = 1 they give
      // n[2][1] * n[0][2] - n[2][2] * n[0][1], the negated minor, so no separate factor of -1 is
      // needed.
      inv[r][c] = (n[r0][c0] * n[r1][c1] - n[r0][c1] * n[r1][c0]) / det;
    }
  }
  // 2 for a 200 x 100 sprite with equal scales. Dividing the vertical coordinate by it measures
  // both axes in sprite widths, so that a rotation turns the sprite instead of shearing it.
  const double aspect = (w * sx) / (h * sy);
  const double c = std::cos(static_cast<double>(p.angle));
  const double s = std::sin(static_cast<double>(p.angle));
  const double fx = static_cast<double>(p.position.x) * static_cast<double>(frame_width);
  const double fy = static_cast<double>(p.position.y) * static_cast<double>(frame_height);
  if (!std::isfinite(fx) || !std::isfinite(fy)) return none;
  // Frame pixel of the sprite's top left corner before scaling: a sprite 101 wide at fx = 500
  // starts at 450. Truncated like the kernel's integer coordinates.
  const double corner_x = std::trunc(fx - std::floor(w / 2.0));
  const double corner_y = std::trunc(fy - std::floor(h / 2.0));
  const double slack = 2.0;
  // The kernel's float error where it maps the search box's pixels into the sprite. Its warp gives
  // the numerators and the denominator (nu, nv, d) = N (x, y, 1); a pixel it sends into the sprite
  // has |nu|, |nv| <= 2 |d|, and (x, y, 1) = inverse(N) (nu, nv, d) then bounds |d| from below by
  // 1 / (2 |inverse(N)|) less the float error, however close the warp's horizon comes. The error
  // grows with the terms' magnitudes, which are convex in the pixel position: the box's corners
  // bound them over the box.
  double magnitude = 0.0;
  double sum = 0.0;
  for (const float m : p.warp) sum += std::abs(static_cast<double>(m));
  // x1 and y1 are one past the last pixel, hence the - 1. The box holds at least one pixel,
  // because patch_pixel_box calls this only after both axes have given a range.
  for (const auto gx : {search.x0, search.x1 - 1}) {
    for (const auto gy : {search.y0, search.y1 - 1}) {
      double qx = static_cast<double>(gx) - corner_x;
      double qy = static_cast<double>(gy) - corner_y;
      if (p.flip_horizontal != 0u) qx = w - 1.0 - qx;
      if (p.flip_vertical != 0u) qy = h - 1.0 - qy;
      const double u = qx / w - 0.5;
      const double v = (qy / h - 0.5) / aspect;
      // Bounds of |x| and |y| that are also the sizes of the terms the kernel adds to get them.
      const double x = (std::abs(u) + std::abs(v)) / sx + 0.5;
      const double y = (std::abs(u) + std::abs(v)) / sy * aspect + 1.5;
      for (int r = 0; r < 3; ++r) {
        magnitude = std::max(magnitude, std::abs(n[r][0]) * x + std::abs(n[r][1]) * y + std::abs(n[r][2]) + sum);
      }
    }
  }
  double inverse_norm = 0.0;
  // The largest row sum of absolute values: a vector whose entries are at most 1 in size cannot
  // come out of the inverse with a larger entry.
  for (const auto& row : inv) inverse_norm = std::max(inverse_norm, std::abs(row[0]) + std::abs(row[1]) + std::abs(row[2]));
  const double rounding = 64.0 * std::numeric_limits<float>::epsilon() * magnitude;
  const double low_denominator = (1.0 / inverse_norm - rounding) / 2.0 - rounding;
  // With no positive lower bound on the denominator, the error of the division has no limit
  // either.
  if (!(low_denominator > 0.0)) return {};
  // In sprite pixels. An identity warp, a 100 x 100 sprite at scale 1 without rotation or flips,
  // corner 450 and a search box of 247 to 654 on both axes give a magnitude of 9.56, a rounding of
  // about 7.3e-5 and a low_denominator just under 0.5, so the error is about 0.04. It may reach 1,
  // half the slack.
  const double error = rounding * 3.0 / low_denominator * std::max(w, h);
  if (!(error <= slack / 2.0)) return {};
  Footprint out;
  out.kind = Footprint::bounded;
  out.x0 = out.y0 = std::numeric_limits<double>::infinity();
  out.x1 = out.y1 = -std::numeric_limits<double>::infinity();
  double sign = 0.0;
  // The widened rectangle runs from -3 to w + 2 and h + 2. Its four corners are enough: while the
  // denominator keeps one sign, the map sends the rectangle to a convex quadrilateral, which lies
  // within the bounds of its corners.
  for (const double px : {-1.0 - slack, w + slack}) {
    for (const double py : {-1.0 - slack, h + slack}) {
      const double a = px / w;
      // The warp's y axis points up while sprite rows run down, so row 0 becomes b = 1. The 0.5 -
      // y below turns it back.
      const double b = 1.0 - py / h;
      const double r0 = inv[0][0] * a + inv[0][1] * b + inv[0][2];
      const double r1 = inv[1][0] * a + inv[1][1] * b + inv[1][2];
      const double r2 = inv[2][0] * a + inv[2][1] * b + inv[2][2];
      // The warp's denominator at this corner is 1 / r2; it keeps its sign over the whole
      // rectangle only when it has one sign at all four corners.
      if (!(std::abs(r2) > 0.0) || (sign != 0.0 && (r2 > 0.0) != (sign > 0.0))) return {};
      sign = r2;
      const double x = r0 / r2;
      const double y = r1 / r2;
      // Near the horizon a tiny change in the input moves a corner very far, so bounds taken there
      // would mean little.
      if (!(std::abs(1.0 / r2) >= 1.0e-3) || !(std::abs(x) <= 1.0e4) || !(std::abs(y) <= 1.0e4)) return {};
      // Undoes the kernel's steps in reverse order: after the warp come the scale, the rotation,
      // the aspect and last the flips, which are their own inverse. Another order would give a
      // wrong rectangle for rotated or flipped sprites.
      const double ru = (x - 0.5) * sx;
      const double rv = (0.5 - y) * sy / aspect;
      const double u = c * ru - s * rv;
      const double v = s * ru + c * rv;
      double qx = (u + 0.5) * w;
      double qy = (v * aspect + 0.5) * h;
      if (p.flip_horizontal != 0u) qx = w - 1.0 - qx;
      if (p.flip_vertical != 0u) qy = h - 1.0 - qy;
      out.x0 = std::min(out.x0, qx + corner_x);
      out.x1 = std::max(out.x1, qx + corner_x);
      out.y0 = std::min(out.y0, qy + corner_y);
      out.y1 = std::max(out.y1, qy + corner_y);
    }
  }
  return out;
}

// The source into the destination: a plain image copy when both hold the same pixels, else the
// pass kernel, which also resamples to the destination's size.
void copy_frame(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination) {
  const auto queue = destination->get_command_queue();
  const bool alike = source->get_width() == destination->get_width() &&
                     source->get_height() == destination->get_height() && source->get_depth() == 1 &&
                     destination->get_depth() == 1 && source->get_type() == destination->get_type() &&
                     source->get_channels() == destination->get_channels() &&
                     source->get_pixel_format() == destination->get_pixel_format();
  // An image copy moves texels without converting or resampling them, so size, type, channels and
  // pixel format all have to agree.
  if (!alike) {
    PassKernel(queue, source, destination, false).process();
    return;
  }
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t region[3] = {static_cast<std::size_t>(destination->get_width()),
                                 static_cast<std::size_t>(destination->get_height()), 1};
  const cl_int status =
      clEnqueueCopyImage(queue, source->get_memory(), destination->get_memory(), origin, origin, region, 0, nullptr, nullptr);
  if (status != CL_SUCCESS) {
    throw std::runtime_error("the damage pass could not copy the frame, error code: " + std::to_string(status));
  }
}

// The ends are exclusive: boxes from 0 to 10 and from 10 to 20 touch but share no pixel, so they
// do not overlap.
bool overlap(const PixelBox& a, const PixelBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Composes each patch over its box of the destination. Patches go to a launch in their order, up
// to six a launch, as long as their boxes are disjoint and fit side by side into the frame's width;
// the boxes' pixels are copied side by side into a snapshot texture and the launch reads the
// snapshot and writes the composed pixels back, so no launch reads and writes one image. The queue
// runs the copies and launches in order, so every patch sees the ones before it that overlap it.
void compose_in_boxes(const std::vector<impl::DrawnPatch>& patches, impl::PatchKernelImpl& record,
                      const std::shared_ptr<TextureHolder>& destination, const TextureHolder& mask,
                      bool wait_until_completed, const std::string& library_path) {
  constexpr std::size_t per_launch = 6;
  const auto queue = destination->get_command_queue();
  const auto frame_width = static_cast<std::int64_t>(destination->get_width());
  // patches holds indices into the caller's list and boxes the matching boxes in the same order.
  // width is the sum of the box widths, height the tallest box.
  struct Launch {
    std::vector<std::size_t> patches;
    std::vector<PixelBox> boxes;
    std::int64_t width = 0, height = 0;
  };
  // All launches are planned before any runs, because one snapshot texture serves them all and has
  // to fit the widest and the tallest.
  std::vector<Launch> launches;
  std::int64_t width = 0, height = 0;
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const auto& patch = patches[i];
    const PixelBox box = patch_pixel_box(patch.params, patch.sprite->get_width(), patch.sprite->get_height(),
                                         destination->get_width(), destination->get_height());
    if (box.empty()) continue;
    // Only the last launch can take a patch, as joining an earlier one could put it below a patch
    // it should cover. In a frame 1000 wide, disjoint boxes of 400, 300 and 500 make one launch of
    // 700 and a second of 500. A single box fits any new launch, since boxes are clipped to the
    // frame.
    const bool joins =
        !launches.empty() && launches.back().patches.size() < per_launch &&
        launches.back().width + box.width() <= frame_width &&
        std::none_of(launches.back().boxes.begin(), launches.back().boxes.end(),
                     [&](const PixelBox& other) { return overlap(box, other); });
    if (!joins) launches.emplace_back();
    Launch& launch = launches.back();
    launch.patches.push_back(i);
    launch.boxes.push_back(box);
    launch.width += box.width();
    launch.height = std::max(launch.height, box.height());
    width = std::max(width, launch.width);
    height = std::max(height, launch.height);
  }
  if (launches.empty()) return;
  TextureDesc desc = destination->get_desc();
  desc.width = static_cast<std::uint64_t>(width);
  desc.height = static_cast<std::uint64_t>(height);
  desc.depth = 1;
  desc.mem_flags = TextureDesc::device_only;
  desc.label = "damage patch snapshot";
  const auto snapshot = TextureHolder::Make(queue, desc);
  const std::string name = "kernel_korvesta_patch_boxes";
  Kernel kernel(queue, name, snapshot, destination, wait_until_completed, library_path);
  for (const Launch& launch : launches) {
    std::array<std::int32_t, 6 * per_launch> table{};
    std::int64_t slot = 0;
    for (std::size_t k = 0; k < launch.boxes.size(); ++k) {
      const PixelBox& box = launch.boxes[k];
      const std::size_t from[3] = {static_cast<std::size_t>(box.x0), static_cast<std::size_t>(box.y0), 0};
      const std::size_t to[3] = {static_cast<std::size_t>(slot), 0, 0};
      const std::size_t region[3] = {static_cast<std::size_t>(box.width()), static_cast<std::size_t>(box.height()),
                                     1};
      // Runs after the launches before it, so the snapshot holds their composed pixels, which the
      // overlapping patches of this launch have to build on.
      const cl_int status = clEnqueueCopyImage(queue, destination->get_memory(), snapshot->get_memory(), from, to,
                                               region, 0, nullptr, nullptr);
      if (status != CL_SUCCESS) {
        throw std::runtime_error("the damage pass could not copy a patch's pixels, error code: " +
                                 std::to_string(status));
      }
      // The box in the frame, then the column where its copy starts in the snapshot. Boxes of 400
      // and 300 start at 0 and 400.
      const std::int64_t row[6] = {box.x0, box.y0, box.width(), box.height(), slot, 0};
      for (std::size_t c = 0; c < 6; ++c) table[6 * k + c] = static_cast<std::int32_t>(row[c]);
      slot += box.width();
    }
    const auto boxes = MemoryHolder::Make(queue, table.data(), sizeof(table));
    // Kept in the record, so the buffer outlives this function; PatchKernel::process() drops it at
    // the start of its next run.
    record.param_buffers.push_back(boxes);
    kernel.execute([&](CommandEncoder& encoder) {
      encoder.set(*snapshot, 0);
      encoder.set(*destination, 1);
      // OpenCL rejects a launch with an unset argument, so even a launch of two patches fills all
      // six sprite and buffer pairs, arguments 2 to 13.
      for (std::size_t k = 0; k < per_launch; ++k) {
        // Slots past the launch's patches repeat its first patch; the kernel never reads them.
        const auto& patch = patches[launch.patches[k < launch.patches.size() ? k : 0]];
        encoder.set(*patch.sprite, static_cast<std::uint32_t>(2 + 2 * k));
        encoder.set(*patch.buffer, static_cast<std::uint32_t>(3 + 2 * k));
      }
      encoder.set(mask, 14);
      encoder.set(*boxes, 15);
      encoder.set(static_cast<std::int32_t>(launch.patches.size()), 16);
      // The grid has one layer per patch, so its width is that of the widest box, not the sum:
      // boxes of 400 x 50 and 300 x 80 give 400 x 80 x 2. The table carries each box's own size.
      std::int64_t grid_width = 0;
      for (const auto& box : launch.boxes) grid_width = std::max(grid_width, box.width());
      return CommandEncoder::Size{static_cast<std::uint64_t>(grid_width), static_cast<std::uint64_t>(launch.height),
                                  launch.patches.size()};
    });
  }
}

}  // namespace

namespace impl {

float unit_draw(std::mt19937_64& engine) {
  // Keeps the top 24 of 64 bits, as many as a float holds exactly, so the result is at least 0 and
  // at most 1 - 2^-24. Rounding cannot lift it to 1.
  return static_cast<float>(engine() >> 40u) * (1.0f / 16777216.0f);
}

float PolarNormal::operator()(std::mt19937_64& engine) {
  // Each accepted pair yields two normal values; the second waits here for the next call. An
  // instance therefore belongs to one engine, or a value from one stream would turn up in another.
  if (pending_) {
    pending_ = false;
    return static_cast<float>(next_ * deviation_ + mean_);
  }
  for (;;) {
    const double p = 2.0 * unit_draw(engine) - 1.0;
    const double q = 2.0 * unit_draw(engine) - 1.0;
    const double s = p * p + q * q;
    // Only points inside the unit circle count, and a zero coordinate is refused as well, so s
    // lies between 0 and 1 and the logarithm is finite. The number of engine steps per call
    // therefore varies.
    if (s >= 1.0 || p == 0.0 || q == 0.0) continue;
    // For p = 0.5 and q = -0.5, s is 0.5 and f about 1.665, which gives 0.83 now and -0.83 on the
    // next call, before deviation and mean are applied.
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    next_ = q * f;
    pending_ = true;
    return static_cast<float>(p * f * deviation_ + mean_);
  }
}

PatchNxKernel::PatchNxKernel(cl_command_queue command_queue, const std::string& kernel_name, std::int32_t offset,
                             std::int32_t count, const std::shared_ptr<PatchKernelImpl>& record,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : korvesta::Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      record_(record),
      offset_(offset),
      count_(count) {
  // Building the kernel already advances the record's patch engine when textures are short, so the
  // order in which kernels are built affects the picture.
  select_textures(command_queue, *record_);
}

PatchNxKernel::~PatchNxKernel() = default;

// Tops the record up towards one texture per patch, sharing the patches among the bundle's size
// groups by weight. With b = 0.5 the weights are 1, 0.5 and 0. For n = 10 the total is 15, so
// without jitter the groups get floor(100 / 15) = 6 and floor(50 / 15) = 3. The tenth slot stays
// open until a later call starts again at the first group.
void PatchNxKernel::select_textures(cl_command_queue command_queue, PatchKernelImpl& record) {
  const std::uint64_t n = patch_count(record);
  if (record.sprite_textures.size() >= n || !record.bundle) return;
  const float b = record.state.size_balance.remap_value();
  const auto areas = record.bundle->get_areas();
  std::vector<float> weights;
  double total = 0.0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    weights.push_back(std::max(0.0f, 1.0f - (1.0f - b) * static_cast<float>(i)));
    total += std::floor(static_cast<double>(weights.back()) * static_cast<double>(n));
  }
  // A bundle without areas leaves the total at 0, and the division below must not be reached.
  if (!(total > 0.0)) return;
  const bool jitter = record.options.amount_jitter && !record.options.freeze;
  try {
    for (std::size_t i = 0; i < areas.size() && record.sprite_textures.size() < n; ++i) {
      // Jitter varies each group's share: m lies between half of n and n, and a smaller m takes
      // fewer sprites from the group.
      const std::uint64_t m = jitter ? static_cast<std::uint64_t>(uniform_int(
                                           record.patch_engine, static_cast<std::int64_t>(n / 2),
                                           static_cast<std::int64_t>(n)))
                                     : n;
      const std::uint64_t g = record.bundle->get_group_size(areas[i]);
      auto k = static_cast<std::uint64_t>(
          std::floor(static_cast<double>(weights[i]) * static_cast<double>(m * n) / total));
      // The cap also keeps an empty group away from the draw below, whose range would end at -1.
      k = std::min(k, g);
      for (std::uint64_t drawn = 0; drawn < k && record.sprite_textures.size() < n; ++drawn) {
        auto index = static_cast<std::uint64_t>(uniform_int(record.patch_engine, 0, static_cast<std::int64_t>(g) - 1));
        // The engine is stepped even when frozen. The drawn index is then passed through the cache
        // together with the state, the slot number and the seed.
        if (record.options.freeze) {
          index = patch_params_cache_instance().get_index(index, record.state, record.sprite_textures.size(),
                                                          record.options.seed);
        }
        const auto image = record.bundle->get_image(areas[i], index);
        if (!image) {
          plugin_log_error(true, "PatchNxKernel error: patch size: %i with index: %i is null",
                           static_cast<int>(areas[i]), static_cast<int>(index));
          // A failed image uses up one of the k draws but fills no slot, so the loop ends even if
          // every image is null.
          continue;
        }
        auto texture = korvesta::patch_cache().get_texture(command_queue, image, index);
        if (!texture) {
          plugin_log_error(true, "PatchNxKernel error: patch texture size: %i with index: %i is null",
                           static_cast<int>(areas[i]), static_cast<int>(index));
          continue;
        }
        record.sprite_textures.push_back(std::move(texture));
      }
    }
  } catch (const std::exception& e) {
    // Textures chosen before the error stay in the record, and draw() spreads them over the
    // patches.
    plugin_log_error(true, " **** PATCH cache error: %s", e.what());
  } catch (...) {
    plugin_log_error(true, "%s", " **** PATCH cache unknown error...");
  }
}

patch_params_t PatchNxKernel::random_params(PatchKernelImpl& record) {
  auto& engine = record.patch_engine;
  const auto& state = record.state;
  // The first inverse_count patches are the inverted ones; set_state fills the counter and each
  // call here uses one up.
  const bool negative = record.inverse_count > 0;
  if (negative) --record.inverse_count;
  // The engine's sequence is shared, so the order of these draws is part of the result: moving,
  // adding or dropping one changes every later patch.
  const float x = uniform_draw(engine, 0.0f, 1.0f);
  const float y = uniform_draw(engine, 0.0f, 1.0f);
  const float fo = uniform_draw(engine, 0.7f, 1.0f);
  const float fx = uniform_draw(engine, 0.4f, 1.0f);
  const float fy = uniform_draw(engine, 0.4f, 1.0f);
  std::array<float, 8> j{};
  // All eight are drawn with random_perspective off too, so that switch does not shift the values
  // after them. The angle below is drawn only when rotation is on.
  for (auto& v : j) v = record.jitter_distribution(engine);
  const float angle = state.random_rotation ? record.angle_distribution(engine) : 0.0f;
  // 0 leaves the sprite as it is, 1 flips it horizontally, 2 vertically and 3 both ways.
  const auto m = uniform_int(engine, 0, 3);

  patch_params_t p{};
  p.position = {x, y};
  const float scale = state.scale.remap_value();
  p.scale = {state.random_scale_x ? fx * scale : 1.0f, state.random_scale_y ? fy * scale : 1.0f};
  // Filled in later by map_to_viewport, which knows the frame size.
  p.viewport_scale = 0.0f;
  p.angle = angle;
  const auto warp = perspective_jitter(j, state.random_perspective);
  std::copy(warp.begin(), warp.end(), p.warp);
  p.opacity = fo * state.opacity.remap_value();
  p.chromaticity = state.chromaticity.remap_value();
  p.flip_horizontal = (m == 1 || m == 3) ? 1u : 0u;
  p.flip_vertical = (m == 2 || m == 3) ? 1u : 0u;
  p.inverse = negative ? 1u : 0u;
  return p;
}

patch_params_t PatchNxKernel::map_to_viewport(const patch_params_t& in, const std::optional<PatchViewport>& viewport,
                                              std::uint64_t width, std::uint64_t height,
                                              std::uint64_t reference_width) {
  const PatchViewport v = viewport.value_or(PatchViewport{});
  patch_params_t p = in;
  // From the whole picture into the visible part: with x = 0.25 and width = 0.5, a position of 0.5
  // stays 0.5, while 0.1 becomes -0.3, left of the frame.
  p.position = {(in.position.x - v.x) / v.width, (in.position.y - v.y) / v.height};
  const float r = static_cast<float>(reference_width);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Sizes the search box in box_axis. A 1920 x 1080 frame, a reference of 3840 and a viewport of
  // 0.5 x 0.5 give 0.5 / 0.5 = 1. Dividing by the smaller side keeps it at least as large as the
  // factor below, up to rounding.
  p.viewport_scale = std::max(w / r, h / r) / std::min(v.width, v.height);
  const float factor = std::max(w / (v.width * r), h / (v.height * r));
  p.scale = {in.scale.x * factor, in.scale.y * factor};
  return p;
}

void PatchNxKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) throw std::runtime_error("PatchNxKernel: source and destination are required");
  execute([&](CommandEncoder& encoder) {
    encode(encoder);
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
  });
}

DrawnPatch PatchNxKernel::draw(cl_command_queue command_queue, PatchKernelImpl& record, std::uint64_t j,
                               std::uint64_t width, std::uint64_t height) {
  DrawnPatch patch;
  const std::uint64_t slots = record.sprite_textures.size();
  // Patches reuse the textures in turn when there are fewer textures than patches: with 4 slots,
  // patch 6 takes slot 2.
  const std::uint64_t t = slots == 0 ? 0 : j % slots;
  if (slots != 0) {
    patch.sprite = record.sprite_textures[t];
  } else {
    // With no texture at all, the patch gets a 1 x 1 zero sprite. It is made once and kept in the
    // record.
    if (!record.placeholder) {
      TextureDesc desc;
      desc.width = 1;
      desc.height = 1;
      const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      record.placeholder = TextureHolder::Make(command_queue, desc, zero);
    }
    patch.sprite = record.placeholder;
  }
  patch_params_t p = random_params(record);
  // random_params has run by now, so the engine and the inverse counter move on as usual. Opacity
  // and chromaticity are taken from the current state, so both controls still act on frozen
  // patches; the random opacity factor is dropped.
  if (record.options.freeze) {
    p = patch_params_cache_instance().get(p, record.state, t, record.options.seed);
    p.opacity = record.state.opacity.remap_value();
    p.chromaticity = record.state.chromaticity.remap_value();
  }
  const std::uint64_t reference = latched_reference_width(record.state.reference_width);
  patch.params = map_to_viewport(p, record.viewport, width, height, reference);
  patch.buffer = MemoryHolder::Make(command_queue, &patch.params, sizeof(patch.params));
  // The record shares ownership, so the buffer survives the DrawnPatch until the next process()
  // clears the list.
  record.param_buffers.push_back(patch.buffer);
  return patch;
}

void PatchNxKernel::encode(CommandEncoder& encoder) {
  auto& record = *record_;
  const auto source = get_source();
  const auto queue = get_command_queue();
  try {
    encoder.set(*source, 0);
    encoder.set(*get_destination(), 1);
    for (std::int32_t i = 0; i < count_; ++i) {
      const auto patch = draw(queue, record, static_cast<std::uint64_t>(offset_ + i), source->get_width(),
                              source->get_height());
      const auto index = static_cast<std::uint32_t>(2 * i + 2);
      encoder.set(*patch.sprite, index);
      encoder.set(*patch.buffer, index + 1);
      if (!record.options.damage_mask) record.options.damage_mask = one_pixel_like(queue, *source);
      // The mask goes right behind the patch's pair, and the next patch's sprite then takes over
      // that index. After the loop the mask sits at 2 * count_ + 2, which is 14 for six patches.
      encoder.set(*record.options.damage_mask, index + 2);
    }
  } catch (const std::runtime_error& e) {
    plugin_log_error(true, "PatchNxKernel error: %s", e.what());
  } catch (...) {
    plugin_log_error(true, "%s", "PatchNxKernel unknown error");
  }
}

}  // namespace impl

PixelBox patch_pixel_box(const patch_params_t& params, std::uint64_t sprite_width, std::uint64_t sprite_height,
                         std::uint64_t width, std::uint64_t height) {
  PixelBox box;
  if (!box_axis(params.position.x, sprite_width, params.viewport_scale, width, box.x0, box.x1) ||
      !box_axis(params.position.y, sprite_height, params.viewport_scale, height, box.y0, box.y1)) {
    return {};
  }
  // The search box goes in as well, because the kernel's float error has to be bounded over all
  // its pixels. A footprint can only narrow that box.
  const Footprint footprint = sprite_footprint(params, sprite_width, sprite_height, width, height, box);
  if (footprint.kind == Footprint::nowhere) return {};
  if (footprint.kind == Footprint::unbounded) return box;
  // Two frame pixels more on each side for the truncations of the sprite corner and the texel.
  const double margin = 2.0;
  const auto clip = [](double value, std::int64_t low, std::int64_t high) {
    // Clamped while still a double, so a huge bound cannot overflow the conversion.
    return static_cast<std::int64_t>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
  };
  // For an unrotated, unwarped 100 x 100 sprite at scale 1 with corner 450, the footprint runs
  // from 447 to 552. The box shrinks from 247 to 654 down to 445 to 555. Each end is clipped
  // against the start already set, so a footprint outside the search box leaves an empty box, not
  // a negative one.
  box.x0 = clip(std::floor(footprint.x0 - margin), box.x0, box.x1);
  box.x1 = clip(std::ceil(footprint.x1 + margin) + 1.0, box.x0, box.x1);
  box.y0 = clip(std::floor(footprint.y0 - margin), box.y0, box.y1);
  box.y1 = clip(std::ceil(footprint.y1 + margin) + 1.0, box.y0, box.y1);
  return box;
}

std::uint64_t patch_count(const impl::PatchKernelImpl& record) {
  const double amount = record.state.amount.get_value();
  const double factor = record.options.freeze ? 1.0 : record.state.time_factor;
  const double n = std::floor(amount * factor);
  // Negated so that a NaN amount counts as no patches, like zero and negative amounts. An amount
  // of 2.5 with a factor of 1.5 gives 3.
  if (!(n > 0.0)) return 0;
  return static_cast<std::uint64_t>(std::min(n, max_patches));
}

std::array<float, 9> perspective_jitter(const std::array<float, 8>& j, bool on) {
  const cv::Point2f source[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  cv::Point2f target[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  if (on) {
    // Positive jitter pulls the unit square's corners inward, negative jitter pushes them out.
    // With all eight values at 0.1 the corners become (0.1, 0.9), (0.9, 0.9), (0.9, 0.1) and (0.1,
    // 0.1), in the same order as in source.
    target[0] = {j[0], 1.0f - j[1]};
    target[1] = {1.0f - j[2], 1.0f - j[3]};
    target[2] = {1.0f - j[4], j[5]};
    target[3] = {j[6], j[7]};
  }
  std::array<float, 9> out{1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!on) return out;
  cv::Mat m = cv::getPerspectiveTransform(source, target);
  cv::Mat f;
  // OpenCV returns this matrix in double precision; at<float> below would misread it without the
  // conversion.
  m.convertTo(f, CV_32F);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[static_cast<std::size_t>(r * 3 + c)] = f.at<float>(r, c);
  }
  return out;
}

std::uint64_t latched_reference_width(std::uint64_t reference_width) {
  // Initialised by the first call and fixed for the rest of the process: after a first call with
  // 0, which gives 3840, a call with 1920 still returns 3840.
  static const std::uint64_t latched = reference_width == 0 ? 3840 : reference_width;
  return latched;
}

PatchKernel::PatchKernel(cl_command_queue command_queue, const states::PatchState& state,
                         const std::shared_ptr<PatchBundle>& bundle, const PatchOptions& options,
                         std::uint64_t engine_seed, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::PatchKernelImpl>()) {
  impl_->bundle = bundle;
  impl_->options = options;
  impl_->patch_engine.seed(engine_seed);
  // The count has its own engine, so drawing a random number of patches does not shift their
  // placement.
  impl_->count_engine.seed(engine_seed ^ 0x9e3779b97f4a7c15ULL);
  // Comes after the options are stored, because set_state calls patch_count, which reads
  // options.freeze.
  set_state(state);
}

PatchKernel::~PatchKernel() = default;

void PatchKernel::set_state(const states::PatchState& state) {
  impl_->state = state;
  // The old choice depends on the previous state's amount and size balance, so the next pass
  // selects again.
  impl_->sprite_textures.clear();
  const float share = state.negative_balance.remap_value();
  const double negatives = std::floor(static_cast<double>(share) * static_cast<double>(patch_count(*impl_)));
  // With 10 patches and a share of 0.25, floor(2.5) = 2 patches are inverted.
  impl_->inverse_count = negatives > 0.0 ? static_cast<std::int32_t>(std::min(negatives, max_patches)) : 0;
}

void PatchKernel::process() {
  launches_.clear();
  // The previous frame's parameters: its launches hold them until they have run.
  impl_->param_buffers.clear();
  wrote_ = false;
  const std::uint64_t n = patch_count(*impl_);
  auto d = static_cast<std::int64_t>(n);
  if (impl_->options.amount_jitter && !impl_->options.freeze) {
    // At most ten patches fewer, and not below zero: 25 becomes 15 to 25, and 6 becomes 0 to 6.
    d = uniform_int(impl_->count_engine, std::max<std::int64_t>(0, d - 10), d);
  }
  const auto source = get_source();
  const auto destination = get_destination();
  const auto queue = get_command_queue();
  if (d == 0 || !impl_->bundle || impl_->bundle->get_areas().empty()) {
    // Reading its own destination, the pass has nothing to copy.
    if (source != destination) {
      PassKernel(queue, source, destination, false).process();
    }
    wrote_ = true;
    return;
  }
  // The patches are drawn pass by pass, as the full-frame passes of up to six would draw them: the
  // sprite choice is topped up before each pass, and the first pass sees the source's size.
  std::vector<impl::DrawnPatch> patches;
  std::int32_t offset = 0;
  const auto draw = [&](const std::string& name, std::int32_t count) {
    const auto& input = launches_.empty() ? source : destination;
    impl::PatchNxKernel::select_textures(queue, *impl_);
    // Collected apart from patches, so a pass that throws halfway adds none of its patches and
    // leaves offset where it was.
    std::vector<impl::DrawnPatch> pass;
    for (std::int32_t i = 0; i < count; ++i) {
      pass.push_back(impl::PatchNxKernel::draw(queue, *impl_, static_cast<std::uint64_t>(offset + i),
                                               input->get_width(), input->get_height()));
    }
    patches.insert(patches.end(), pass.begin(), pass.end());
    launches_.push_back({name, offset, count});
    offset += count;
  };
  const std::string full_name = "kernel_korvesta_patch06_overlay";
  // 14 patches make two passes of six and a rest of two.
  const std::int64_t passes = d / 6;
  const std::int64_t rest = d % 6;
  for (std::int64_t k = 0; k < passes; ++k) {
    try {
      draw(full_name, 6);
    } catch (const std::runtime_error& e) {
      plugin_log_error(true, "PatchKernel one_stage_kernel_name: %s, error: %s", full_name.c_str(), e.what());
    } catch (...) {
      plugin_log_error(true, "PatchNxKernel unknown error on: %s", full_name.c_str());
    }
  }
  if (rest > 0) {
    const std::string name = "kernel_korvesta_patch0" + std::to_string(rest) + "_overlay";
    try {
      draw(name, static_cast<std::int32_t>(rest));
    } catch (const std::runtime_error& e) {
      plugin_log_error(true, "PatchKernel kernel_name: %s kernel_number = %i error: %s", name.c_str(),
                       static_cast<int>(rest), e.what());
    } catch (...) {
      plugin_log_error(true, "PatchNxKernel unknown error on: %s", name.c_str());
    }
  }
  // The destination starts as the source; each patch then rewrites the pixels of its box only.
  if (!same_image(source, destination)) copy_frame(source, destination);
  wrote_ = true;
  if (patches.empty()) return;
  if (!impl_->options.damage_mask) impl_->options.damage_mask = one_pixel_like(queue, *source);
  compose_in_boxes(patches, *impl_, destination, *impl_->options.damage_mask, get_wait_completed(),
                   get_library_path());
}

FilmDamageKernel::FilmDamageKernel(cl_command_queue command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path), state_(state) {
  set_state(state);
}

FilmDamageKernel::~FilmDamageKernel() = default;

void FilmDamageKernel::set_state(const State& state) { state_ = state; }

// The seed is built from the frame's seed and time, the type's id hash and the chosen stream, so
// drawing a frame again repeats its damage while another type gets its own pattern. Two 32-bit
// hashes, one for each half of the id, fill the 64 bits.
std::uint64_t FilmDamageKernel::engine_seed(const states::Frame& frame, const states::PatchState& type, bool count) {
  const std::uint64_t id = type.get_id_hash();
  const auto stream = count ? RandomStream::damage_count : RandomStream::damage_patches;
  const std::uint32_t low = frame_hash(frame.seed ^ static_cast<std::uint32_t>(id), frame.time, stream);
  const std::uint32_t high = frame_hash(frame.seed ^ static_cast<std::uint32_t>(id >> 32u), frame.time, stream);
  return (static_cast<std::uint64_t>(high) << 32u) | low;
}

void FilmDamageKernel::process() {
  const auto& record = state_.film_damage;
  const auto types = record.get_damage_types();
  if (!record.enabled || types.empty()) {
    // With damage switched off or no types present, the frame is just passed through.
    PassKernel::process();
    return;
  }
  auto src = get_source();
  const auto destination = get_destination();
  if (!src || !destination) throw std::runtime_error("FilmDamageKernel: source and destination are required");
  PatchOptions options;
  options.amount_jitter = record.amount_jitter;
  options.freeze = record.freeze;
  // One mask serves all types of this frame, made here if none was set.
  options.damage_mask = damage_mask_ ? damage_mask_ : one_pixel_like(get_command_queue(), *src);
  options.seed = state_.frame.seed;
  bool wrote = false;
  // Taken by value, because the overall amount, opacity and chromaticity are multiplied into it;
  // through a reference into stored settings they would pile up from frame to frame.
  for (auto ps : types) {
    if (!ps.enabled) continue;
    const auto bundle = patch_repository().get(ps.get_id_hash());
    if (!bundle) continue;
    ps.amount.value *= record.total_amount.remap_value();
    ps.opacity.value *= record.opacity.remap_value();
    ps.chromaticity.value *= record.chromaticity.remap_value();
    // A new kernel for each type and frame, so its engines start from the seed and carry nothing
    // over.
    PatchKernel kernel(get_command_queue(), ps, bundle, options, engine_seed(state_.frame, ps, false), src,
                       destination, get_wait_completed(), get_library_path());
    kernel.set_mask_texture(get_mask_texture());
    kernel.process();
    if (kernel.wrote_destination()) {
      wrote = true;
      // From here on the types build on each other: the next one reads the frame with this type's
      // damage on it. Until a pass has written, the original source stays the input.
      src = destination;
    }
  }
  // The destination is always written, also when every pass failed.
  if (!wrote) PassKernel::process();
}

}  // namespace korvesta
