#include "GateArt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Draw.h"

namespace korvesta::artwork {
namespace {

// Geometry is in Q4: 16 units a pixel, pixel centres at 16 x + 8.
constexpr int q4 = 16;

// Signed distance (Q4) from a point to a rectangle with rounded corners, positive outside.
// `q_x`, `q_y` receive the point's offsets beyond the inner box of the corner centres.
int rounded_box_distance(int px, int py, int left, int top, int right, int bottom, int radius, int* q_x = nullptr,
                         int* q_y = nullptr) {
  const int qx = (std::abs(2 * px - left - right) - (right - left)) / 2 + radius;
  const int qy = (std::abs(2 * py - top - bottom) - (bottom - top)) / 2 + radius;
  if (q_x) *q_x = qx;
  if (q_y) *q_y = qy;
  const std::int64_t ox = std::max(qx, 0);
  const std::int64_t oy = std::max(qy, 0);
  const int outside = static_cast<int>(isqrt(static_cast<std::uint64_t>(ox * ox + oy * oy)));
  return outside + std::min(std::max(qx, qy), 0) - radius;
}

void fill_pixels(std::uint8_t* row, int from, int to, const std::uint8_t (&rgba)[4]) {
  for (int x = from; x < to; ++x) {
    std::memcpy(row + 4 * x, rgba, 4);
  }
}

constexpr std::uint8_t opaque_black[4] = {0, 0, 0, 255};

// The filed edge line (Q4), a function of the position along the edge: a slow wander of about 2 px
// and a roughness of about 0.5 px, in quarter pixels. Along the vertical edges it depends on y only,
// so rows whose edges happen to match repeat exactly; the two directions blend over the corners.
int edge_wander(std::uint64_t seed, int x, int y, int qx, int qy) {
  const auto along = [seed](std::uint64_t side, int t) {
    const int slow = value_noise(seed ^ side, t, 0, 6) * 32 / 1024;
    const int rough = value_noise(seed ^ side ^ 0x5a5a, t, 0, 3) * 8 / 1024;
    return (slow + rough) / 4 * 4;
  };
  const int vertical = along(0x76, y);
  const int horizontal = along(0x68, x);
  // 1024 beside a vertical edge, 0 beside a horizontal one.
  const int w = clamp_int((qx - qy) * 1024 / (8 * q4) + 512, 0, 1024);
  return (vertical * w + horizontal * (1024 - w)) / 1024;
}
constexpr std::uint8_t clear[4] = {0, 0, 0, 0};

}  // namespace

RowFiller frame_filler(const FrameParams& p) {
  return [p](int y, std::uint8_t* row) {
    fill_pixels(row, 0, p.width, opaque_black);
    // Pixels farther than `band` from the opening's edge are plainly inside or outside.
    const int band = p.rim / 2 + 3;
    if (y < p.top - band || y > p.bottom + band) {
      return;
    }
    const int L = p.left * q4, T = p.top * q4, R = p.right * q4, B = p.bottom * q4, radius = p.radius * q4;
    const int rim_q4 = p.rim * q4;
    const auto evaluate = [&](int from, int to) {
      from = std::max(from, 0);
      to = std::min(to, p.width);
      const int py = y * q4 + q4 / 2;
      for (int x = from; x < to; ++x) {
        const int px = x * q4 + q4 / 2;
        int qx = 0;
        int qy = 0;
        const int distance = rounded_box_distance(px, py, L, T, R, B, radius, &qx, &qy) + edge_wander(p.seed, x, y, qx, qy);
        const int ramp = static_cast<int>((static_cast<std::int64_t>(distance) + rim_q4 / 2) * 1024 / rim_q4);
        row[4 * x + 3] = static_cast<std::uint8_t>(smoothstep_q10(ramp) * 255 / 1024);
      }
    };
    const bool near_horizontal_edge = y <= p.top + band || y >= p.bottom - band;
    if (near_horizontal_edge) {
      evaluate(p.left - band, p.right + band + 1);
      return;
    }
    const bool corner_rows = y < p.top + p.radius + band || y > p.bottom - p.radius - band;
    const int reach = corner_rows ? p.radius + band : band;
    fill_pixels(row, std::max(p.left + reach + 1, 0), std::min(p.right - reach, p.width), clear);
    evaluate(p.left - band, p.left + reach + 1);
    evaluate(p.right - reach, p.right + band + 1);
  };
}

RowFiller empty_frame_filler(int width) {
  return [width](int, std::uint8_t* row) {
    constexpr std::uint8_t white_clear[4] = {255, 255, 255, 0};
    fill_pixels(row, 0, width, white_clear);
  };
}

RowFiller strip_filler(const StripParams& p) {
  return [p](int y, std::uint8_t* row) {
    fill_pixels(row, 0, p.width, clear);
    const int hole_colour = p.set == 1 ? 0 : 255;
    const int tint[2][3] = {{150, 110, 88}, {205, 163, 142}};
    const int* halo_colour = tint[p.set == 1 ? 0 : 1];
    const int py = y * q4 + q4 / 2;
    for (const PerforationHole& hole : p.holes) {
      if (y < hole.top - p.halo_top - 2 || y > hole.bottom + p.halo_bottom + 2) {
        continue;
      }
      const int L = hole.left * q4, T = hole.top * q4, R = hole.right * q4, B = hole.bottom * q4;
      const int from = std::max(hole.left - p.halo_left - 2, 0);
      // The last column stays transparent: the overscan kernel clamps its reads to it.
      const int to = std::min(hole.right + p.halo_right + 3, p.width - 1);
      for (int x = from; x < to; ++x) {
        const int px = x * q4 + q4 / 2;
        int qx = 0;
        int qy = 0;
        const int outline = value_noise(p.seed, x, y, 3) * 16 / 1024;
        const int distance = rounded_box_distance(px, py, L, T, R, B, p.corner * q4, &qx, &qy) + outline;
        int alpha = 0;
        int colour[3] = {hole_colour, hole_colour, hole_colour};
        if (distance <= -q4 / 2) {
          alpha = 255;
        } else {
          // The halo's width depends on the side the point lies beside.
          const int wx = px < (L + R) / 2 ? p.halo_left : p.halo_right;
          const int wy = py < (T + B) / 2 ? p.halo_top : p.halo_bottom;
          const int dx = std::max(qx, 0);
          const int dy = std::max(qy, 0);
          const int width = dx + dy > 0 ? static_cast<int>((static_cast<std::int64_t>(wx) * dx +
                                                            static_cast<std::int64_t>(wy) * dy) / (dx + dy))
                                        : std::min(wx, wy);
          const int beyond = std::max(distance, 0);
          const int t = 1024 - static_cast<int>(static_cast<std::int64_t>(beyond) * 1024 / (width * q4));
          const int flicker = 900 + value_noise(p.seed ^ 0x77, x, y, 6) * 120 / 1024;
          // In steps of four levels: the halo is smooth to the eye, and flat runs keep the strip small.
          const int halo = t <= 0 ? 0
                                  : static_cast<int>(static_cast<std::int64_t>(p.halo_peak) * t * t / 1024 *
                                                     flicker / (1024 * 1024)) / 4 * 4;
          int halo_rgb[3];
          for (int c = 0; c < 3; ++c) {
            halo_rgb[c] = clamp_int(halo_colour[c] + p.tint_shift, 0, 255);
          }
          if (distance < q4 / 2) {
            // Anti-aliased hole edge: from the hole's colour and full alpha to the halo.
            const int w = (q4 / 2 - distance) * 1024 / q4;  // 1024 at the inner end
            alpha = (255 * w + halo * (1024 - w)) / 1024;
            for (int c = 0; c < 3; ++c) {
              colour[c] = (hole_colour * w + halo_rgb[c] * (1024 - w)) / 1024;
            }
          } else {
            alpha = halo;
            for (int c = 0; c < 3; ++c) colour[c] = halo_rgb[c];
          }
        }
        std::uint8_t* pixel = row + 4 * x;
        if (alpha > pixel[3]) {
          pixel[0] = static_cast<std::uint8_t>(colour[0]);
          pixel[1] = static_cast<std::uint8_t>(colour[1]);
          pixel[2] = static_cast<std::uint8_t>(colour[2]);
          pixel[3] = static_cast<std::uint8_t>(alpha);
        }
      }
    }
  };
}

}  // namespace korvesta::artwork
