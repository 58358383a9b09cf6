#include "SpriteArt.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Draw.h"

namespace korvesta::artwork {
namespace {

// Positions are in Q8 (256 units a pixel).
constexpr int q8 = 256;

// A canvas of intensities 0..255 where every stroke keeps the brighter value.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

  // A soft disc at (cx, cy) Q8 of radius `radius` Q8: `peak` in the middle, falling to 0 over the
  // outer `soft` part of the radius (Q10 of the radius).
  void disc(int cx, int cy, int radius, int peak, int soft_q10, std::uint64_t edge_seed = 0, int edge_q10 = 0) {
    const int reach = radius / q8 + 2;
    const int x0 = std::max(cx / q8 - reach, 0), x1 = std::min(cx / q8 + reach, width_ - 1);
    const int y0 = std::max(cy / q8 - reach, 0), y1 = std::min(cy / q8 + reach, height_ - 1);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const std::int64_t dx = x * q8 + q8 / 2 - cx;
        const std::int64_t dy = y * q8 + q8 / 2 - cy;
        int r = radius;
        if (edge_q10 != 0) {
          // A ragged outline: the radius breathes with a noise over the pixel position.
          r = static_cast<int>(static_cast<std::int64_t>(radius) * (1024 + value_noise(edge_seed, x, y, 2) * edge_q10 / 1024) /
                               1024);
        }
        if (r <= 0) continue;
        const int d = static_cast<int>(isqrt(static_cast<std::uint64_t>(dx * dx + dy * dy)));
        if (d >= r) continue;
        // 0 at the rim, 1024 inside the solid core.
        const int soft_width = std::max(static_cast<int>(static_cast<std::int64_t>(r) * soft_q10 / 1024), 1);
        const int t = std::min((r - d) * 1024 / soft_width, 1024);
        put(x, y, peak * smoothstep_q10(t) / 1024);
      }
    }
  }

  // A ring: brightest on the circle of radius `radius`, fading over `thickness` to either side.
  void ring(int cx, int cy, int radius, int thickness, int peak) {
    const int reach = (radius + thickness) / q8 + 2;
    for (int y = std::max(cy / q8 - reach, 0); y <= std::min(cy / q8 + reach, height_ - 1); ++y) {
      for (int x = std::max(cx / q8 - reach, 0); x <= std::min(cx / q8 + reach, width_ - 1); ++x) {
        const std::int64_t dx = x * q8 + q8 / 2 - cx;
        const std::int64_t dy = y * q8 + q8 / 2 - cy;
        const int d = static_cast<int>(isqrt(static_cast<std::uint64_t>(dx * dx + dy * dy)));
        const int off = std::abs(d - radius);
        if (off >= thickness) continue;
        put(x, y, peak * smoothstep_q10((thickness - off) * 1024 / thickness) / 1024);
      }
    }
  }

  void put(int x, int y, int value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || value <= 0) return;
    std::uint8_t& pixel = pixels_[static_cast<std::size_t>(y) * width_ + x];
    pixel = static_cast<std::uint8_t>(std::max<int>(pixel, std::min(value, 255)));
  }

  int width() const { return width_; }
  int height() const { return height_; }
  std::vector<std::uint8_t> take() { return std::move(pixels_); }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

// A stroke along a path: stamps a soft disc every half pixel.
struct Pen {
  Canvas& canvas;
  int radius;  // Q8
  int peak;
  int soft_q10;
  void stamp(int x, int y, int intensity_q10 = 1024) const {
    canvas.disc(x, y, radius, peak * intensity_q10 / 1024, soft_q10);
  }
};

// A wandering line of `steps` half-pixel steps from (x, y) heading `angle`. `bend` is the largest
// turn per step; `kink_per_mille` the chance of a sudden turn. With `keep_inside`, the heading turns
// back from a margin so the line stays inside the image.
void wander(Rng& rng, const Pen& pen, int x, int y, int angle, int steps, int bend, int kink_per_mille,
            bool keep_inside, int margin) {
  int turn = 0;
  const Canvas& c = pen.canvas;
  for (int i = 0; i < steps; ++i) {
    pen.stamp(x, y);
    turn = clamp_int(turn + rng.range(-bend / 4, bend / 4), -bend, bend);
    angle += turn;
    if (rng.chance(kink_per_mille)) {
      angle += rng.range(-angle_turn / 5, angle_turn / 5);
    }
    x += cos_q14(angle) * (q8 / 2) / 16384;
    y += sin_q14(angle) * (q8 / 2) / 16384;
    if (keep_inside) {
      const int m = margin * q8;
      if (x < m || x > c.width() * q8 - m || y < m || y > c.height() * q8 - m) {
        // Head back towards the middle.
        const int dx = c.width() * q8 / 2 - x;
        const int dy = c.height() * q8 / 2 - y;
        angle = std::abs(dx) > std::abs(dy) ? (dx > 0 ? 0 : angle_turn / 2) : (dy > 0 ? angle_turn / 4 : 3 * angle_turn / 4);
        angle += rng.range(-angle_turn / 10, angle_turn / 10);
        turn = 0;
        x = clamp_int(x, m / 2, c.width() * q8 - m / 2);
        y = clamp_int(y, m / 2, c.height() * q8 - m / 2);
      }
    }
  }
}

void draw_dust(Rng& rng, Canvas& canvas, bool touches_border) {
  const int w = canvas.width();
  const int size = w * q8;
  const int peak = rng.range(225, 255);
  // Small sprites are one compact blob; larger ones one of five shapes.
  const int shape = w <= 32 ? 0 : rng.range(0, 4);
  // The blemish's extent, as a fraction of the image (Q10): about a quarter of a small sprite's
  // area is covered, about a seventh of a large one's.
  const int extent = w <= 32 ? rng.range(560, 700) : rng.range(500, 640);
  int cx = size / 2 + rng.range(-size / 16, size / 16);
  int cy = size / 2 + rng.range(-size / 16, size / 16);
  const int radius = size / 2 * extent / 1024;
  if (touches_border) {
    // Push the blemish out over one edge.
    const int side = rng.range(0, 3);
    const int shift = size / 2 - radius / 2;
    if (side == 0) cx -= shift;
    if (side == 1) cx += shift;
    if (side == 2) cy -= shift;
    if (side == 3) cy += shift;
  }
  switch (shape) {
    case 0:  // compact blob
      canvas.disc(cx, cy, radius, peak, rng.range(500, 800), rng.next(), 250);
      break;
    case 1: {  // clump of blobs
      const int blobs = rng.range(3, 6);
      for (int i = 0; i < blobs; ++i) {
        const int r = radius * rng.range(350, 600) / 1024;
        canvas.disc(cx + rng.range(-radius / 2, radius / 2), cy + rng.range(-radius / 2, radius / 2), r,
                    peak - rng.range(0, 40), rng.range(400, 700), rng.next(), 300);
      }
      canvas.disc(cx, cy, radius / 3, peak, 500);
      break;
    }
    case 2:  // flake: a ragged blob
      canvas.disc(cx, cy, radius * 9 / 10, peak, rng.range(250, 450), rng.next(), 600);
      break;
    case 3: {  // fibre: a short thick bent stroke
      Rng stroke(rng.next());
      const Pen pen{canvas, std::max(size / 18, q8), peak, 600};
      wander(stroke, pen, cx - radius / 2, cy, rng.range(0, angle_turn - 1), radius * 3 / q8, angle_turn / 90, 5,
             !touches_border, 2);
      break;
    }
    default:  // ring
      canvas.ring(cx, cy, radius * 2 / 3, std::max(radius / 4, q8), peak);
      canvas.disc(cx, cy, radius / 4, peak * 2 / 3, 700);
      break;
  }
}

void draw_hair(Rng& rng, Canvas& canvas, bool touches_border) {
  const int w = canvas.width();
  const int peak = rng.range(225, 255);
  // Coverage falls with size: long enough for about 9 % of a 64 px sprite, 3 % of a 256 px one.
  const int share_per_mille = w <= 64 ? 85 : (w <= 128 ? 50 : 28);
  const int pen_width_q8 = rng.range(300, 420);  // about 1.2 to 1.6 px radius
  const int covered = w * canvas.height() * share_per_mille / 1000;
  const int steps = covered * 2 * q8 * 7 / (pen_width_q8 * 12);
  const Pen pen{canvas, pen_width_q8, peak, 700};
  const int margin = std::max(w / 16, 3);
  const int start_x = touches_border ? rng.range(0, 1) * w * q8 : rng.range(margin, w - margin) * q8;
  const int start_y = rng.range(margin, canvas.height() - margin) * q8;
  wander(rng, pen, start_x, start_y, rng.range(0, angle_turn - 1), steps, angle_turn / rng.range(60, 200),
         rng.range(2, 12), true, touches_border ? 0 : margin);
}

void draw_scratch(Rng& rng, Canvas& canvas, bool touches_border) {
  const int w = canvas.width();
  const int h = canvas.height();
  const int peak = rng.range(225, 255);
  // Thin: the visible line takes about 3 % of the width.
  const int radius = std::max(w * q8 * rng.range(10, 16) / 1000, q8 / 2 + 32);
  const Pen core{canvas, radius, peak, 800};
  const bool dashed = rng.chance(300);
  const bool trail = rng.chance(300);
  const int top = touches_border ? 0 : h * rng.range(2, 6) / 100;
  const int bottom = touches_border ? h : h - h * rng.range(2, 6) / 100;
  const int x_start = w * q8 * rng.range(30, 70) / 100;
  const int drift = w * q8 * rng.range(-8, 8) / 100;  // over the whole height
  const std::uint64_t seed = rng.next();
  for (int y = top * q8; y < bottom * q8; y += q8 / 2) {
    const int progress = static_cast<int>(static_cast<std::int64_t>(y - top * q8) * 1024 / ((bottom - top) * q8));
    const int wobble = value_noise(seed, 0, y / q8, 6) * w * q8 / (1024 * 40);
    const int x = x_start + drift * progress / 1024 + wobble;
    int intensity = 1024;
    // Dashes break the middle of the line; its ends always show, so it spans most of the height.
    if (dashed && progress > 100 && progress < 924 && value_noise(seed ^ 0xd, 0, y / q8, h >= 512 ? 4 : 3) < -200) {
      continue;
    }
    // The ends fade in and out.
    intensity = std::min({intensity, progress * 8, (1024 - progress) * 8});
    core.stamp(x, y, std::max(intensity, 0));
    if (trail) {
      canvas.disc(x + radius * 2, y, radius * 2, peak / 6, 900);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> draw_sprite(const SpriteParams& params) {
  Canvas canvas(params.width, params.height);
  Rng rng(params.seed);
  const int brightest = rng.range(226, 255);
  switch (params.kind) {
    case SpriteKind::dust: draw_dust(rng, canvas, params.touches_border); break;
    case SpriteKind::hair: draw_hair(rng, canvas, params.touches_border); break;
    case SpriteKind::scratch: draw_scratch(rng, canvas, params.touches_border); break;
  }
  // Thin strokes rarely hit their peak on a pixel centre: scale so the brightest pixel is `brightest`.
  std::vector<std::uint8_t> pixels = canvas.take();
  const int top = *std::max_element(pixels.begin(), pixels.end());
  if (top > 0) {
    for (std::uint8_t& pixel : pixels) {
      pixel = static_cast<std::uint8_t>(std::min(pixel * brightest / top, 255));
    }
  }
  return pixels;
}

RowFiller grey_rows(std::vector<std::uint8_t> canvas, int width) {
  return [canvas = std::move(canvas), width](int y, std::uint8_t* row) {
    const std::uint8_t* grey = canvas.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[x];
    }
  };
}

}  // namespace korvesta::artwork
