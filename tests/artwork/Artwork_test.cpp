/*
 * Checks the embedded PNG artwork at three levels: the file structure through summarise(), the
 * drawn picture through decode(), and exact pixels through hashes. Gate sets are numbered gate * 6
 * + kind, with the gate counted from 0: kinds 0 to 2 are frames in three corner shapes, 3 is the
 * empty OFF image, 4 and 5 are the negative and positive perforation strips. The dust, hair and
 * scratch sets are divided into size classes that sprite_classes() lists. The expected geometry
 * comes from the gates table, so that table, the set numbering and the artwork have to change
 * together.
 */
#include "korvesta/framework/artwork/Artwork.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "korvesta/base/Hash.h"
#include "korvesta/framework/damage/DamageTypes.h"
#include "korvesta/framework/overscan/GateTable.h"
#include "korvesta/gpu/TextureInput.h"

namespace korvesta {
namespace {

using Image = EmbeddedPngSet::Image;

// Frame size, picture opening, corner radii and strip width of each gate, as the images are made for.
struct GateLayout {
  // Pixel positions in the full frame image. left, top, right and bottom bound the picture
  // opening, not the image.
  int width, height, left, top, right, bottom;
  // Indexed by the frame kind, 0 to 2, and so in the same order as the gate's first three sets.
  int radius[3];
  int strip_width;
  std::vector<std::pair<int, int>> hole_rows;  // (top, bottom) of holes wholly or partly in the strip
  // Columns within the strip image, not within the frame.
  int hole_left, hole_right;
};
// The order is that of the image sets and of film_gates_table(). The second and fifth rows have
// equal frame values but different strips, which matches the sharing of contents tested further
// down.
const GateLayout gates[7] = {
    {4096, 2254, 780, 50, 3640, 2204, {125, 45, 310}, 1077, {{780, 1512}}, 260, 865},
    {4096, 2254, 620, 50, 3490, 2204, {65, 25, 185}, 663, {{0, 197}, {2070, 2253}}, 96, 569},
    {4420, 2254, 580, 50, 4260, 2204, {70, 25, 210}, 663, {{0, 197}, {2070, 2253}}, 96, 569},
    {4096, 2254, 380, 200, 3740, 2050, {65, 20, 205}, 663, {{0, 197}, {2070, 2253}}, 96, 569},
    {4096, 2254, 620, 50, 3490, 2204, {65, 25, 185}, 791, {{175, 397}, {735, 957}, {1295, 1517}, {1855, 2077}}, 223,
     560},
    {4096, 1654, 624, 36, 3490, 1616, {55, 15, 175}, 790, {{153, 375}, {713, 935}, {1273, 1495}}, 223, 560},
    {8400, 2808, 590, 50, 7800, 2750, {75, 25, 245}, 790,
     {{175, 397}, {735, 957}, {1295, 1517}, {1855, 2077}, {2415, 2637}}, 223, 560},
};

// Pixels lie row by row without padding, four bytes each. at() does no range check: with a width
// of 16, pixel (3, 2) starts at byte (2 * 16 + 3) * 4 = 140.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  int alpha(int x, int y) const { return at(x, y)[3]; }
};

// Expects four channels for every image, including the sprites that are stored as RGB. A decoding
// error is recorded as a failure but does not end the calling test, so the frame and strip tests
// assert the size before they probe pixels.
Decoded decode(Image image) {
  Decoded out;
  std::vector<std::uint8_t> bytes(image.begin(), image.end());
  std::size_t w = 0, h = 0, channels = 0;
  const Error error = TextureInput::decode_image(bytes, TextureDesc::uint8, out.rgba, w, h, channels);
  EXPECT_FALSE(error) << error.get_message();
  EXPECT_EQ(channels, 4u);
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  return out;
}

// PNG stores its integers with the high byte first. The casts come before the shifts because a
// byte would otherwise be promoted to signed int, where a shift by 24 can reach the sign bit.
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

struct PngSummary {
  std::vector<std::string> chunks;  // IDAT runs folded into one "IDAT"
  std::uint32_t width = 0, height = 0;
  // The -1 defaults match no valid header value, so an image without an IHDR chunk fails the
  // comparisons.
  int depth = 0, colour_type = -1, interlace = -1;
  bool crcs_good = true;
  bool whole = false;  // ends exactly after IEND
};

// Walks the chunks without decompressing any pixels. Each chunk is a 4-byte length, a 4-byte type,
// the data and a 4-byte CRC. Every early return leaves whole false, which is how a caller learns
// that the file is damaged.
PngSummary summarise(Image png) {
  static const std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  PngSummary s;
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return s;
  std::size_t pos = 8;
  // 12 is the size of a chunk with no data, so the length and type can be read once this holds.
  while (pos + 12 <= png.size()) {
    const std::uint32_t length = be32(&png[pos]);
    // A chunk that claims more bytes than are left is cut off; stop before its data or CRC is
    // read.
    if (pos + 12 + length > png.size()) return s;
    const std::string type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    // The CRC covers the type and the data but not the length field, hence the start at pos + 4
    // and the 4 extra bytes.
    const auto crc = static_cast<std::uint32_t>(crc32(0, &png[pos + 4], length + 4));
    s.crcs_good = s.crcs_good && crc == be32(&png[pos + 8 + length]);
    if (type == "IHDR") {
      // The IHDR data starts 8 bytes into the chunk: two 4-byte sizes, then depth, colour type,
      // compression, filter and interlace, one byte each.
      s.width = be32(&png[pos + 8]);
      s.height = be32(&png[pos + 12]);
      s.depth = png[pos + 16];
      s.colour_type = png[pos + 17];
      s.interlace = png[pos + 20];
    }
    // Only neighbouring IDAT chunks are folded. One that follows another kind of chunk is listed
    // again and so breaks the expected sequence.
    if (s.chunks.empty() || type != "IDAT" || s.chunks.back() != "IDAT") s.chunks.push_back(type);
    pos += 12 + length;
    if (type == "IEND") {
      // Bytes left over after IEND make the file count as not whole.
      s.whole = pos == png.size();
      break;
    }
  }
  return s;
}

struct SetShape {
  std::size_t count;
  int width;
  int height;
};

// The classes are in the order of the images within the set, not in order of size: dust images 0
// to 199 are 128 px wide and 200 to 399 are 16 px. The offsets in the sprite coverage rules depend
// on this order. A set that is neither dust nor hair is taken as scratches.
std::vector<SetShape> sprite_classes(std::size_t set) {
  if (set == artwork::dust_set) return {{200, 128, 128}, {200, 16, 16}, {200, 32, 32}, {200, 64, 64}};
  if (set == artwork::hair_set) return {{200, 128, 128}, {200, 256, 256}, {200, 64, 64}};
  return {{50, 256, 1024}, {50, 64, 128}, {50, 128, 256}, {50, 128, 512}};
}

TEST(Artwork, every_image_is_a_whole_png_of_its_sets_size_and_kind) {
  std::size_t images = 0;
  for (std::size_t set = 0; set < artwork::set_count; ++set) {
    SCOPED_TRACE("set " + std::to_string(set));
    const EmbeddedPngSet pngs = artwork::image_set(set);
    std::vector<SetShape> shapes;
    bool gate = set < artwork::gate_set_count;
    if (gate) {
      // Set 40, for example, is gate index 6 and kind 4, a strip of the last gate.
      const GateLayout& g = gates[set / 6];
      const std::size_t kind = set % 6;
      // Kind 3 holds a single image where the others hold ten variants. Kinds 4 and 5 are as tall
      // as the frame but only as wide as the strip.
      shapes = {{kind == 3 ? 1u : 10u, kind >= 4 ? g.strip_width : g.width, g.height}};
    } else {
      shapes = sprite_classes(set);
    }
    std::size_t index = 0;
    for (const SetShape& shape : shapes) {
      for (std::size_t i = 0; i < shape.count; ++i, ++index) {
        // Stops the test before an index past the end is used when the set has too few images.
        ASSERT_LT(index, pngs.size());
        const PngSummary s = summarise(pngs[index]);
        ASSERT_TRUE(s.whole) << index;
        EXPECT_TRUE(s.crcs_good) << index;
        const std::vector<std::string> chunks =
            gate ? std::vector<std::string>{"IHDR", "pHYs", "iTXt", "IDAT", "IEND"}
                 : std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"};
        EXPECT_EQ(s.chunks, chunks) << index;
        EXPECT_EQ(s.width, static_cast<std::uint32_t>(shape.width)) << index;
        EXPECT_EQ(s.height, static_cast<std::uint32_t>(shape.height)) << index;
        EXPECT_EQ(s.depth, 8);
        // Colour type 6 is RGB with alpha, which gates need for their opening; type 2 is plain
        // RGB.
        EXPECT_EQ(s.colour_type, gate ? 6 : 2);
        EXPECT_EQ(s.interlace, 0);
      }
    }
    // Catches surplus images, which the loop above would not visit.
    EXPECT_EQ(pngs.size(), index);
    images += pngs.size();
  }
  // Seven gates of 5 * 10 + 1 images make 357; 800 dust, 600 hair and 200 scratch images bring the
  // total to 1957.
  EXPECT_EQ(images, 1957u);
  EXPECT_TRUE(artwork::image_set(artwork::set_count).empty());
}

TEST(Artwork, tables_reach_their_own_sets_and_shared_contents_are_equal) {
  const auto& table = film_gates_table();
  const auto& frames = film_gate_frames();
  // Compares contents and not addresses, so two sets pass whether they share storage or hold equal
  // copies. The sizes are compared first because b is indexed by a's range.
  const auto same_bytes = [](const EmbeddedPngSet& a, const EmbeddedPngSet& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!std::equal(a[i].begin(), a[i].end(), b[i].begin(), b[i].end())) return false;
    }
    return true;
  };
  for (std::size_t g = 0; g < film_gate_count; ++g) {
    SCOPED_TRACE(g);
    const auto& geometry = table[g].geometry;
    // One image per gate is enough to tie the table's geometry to the artwork, since the size of
    // every image is checked in the test above.
    const PngSummary s = summarise((*table[g].shapes[0].images)[0]);
    EXPECT_EQ(s.width, static_cast<std::uint32_t>(geometry.frame_size.x.get()));
    EXPECT_EQ(s.height, static_cast<std::uint32_t>(geometry.frame_size.y.get()));
    EXPECT_EQ(gates[g].left, static_cast<int>(geometry.top_left.x.get()));
    EXPECT_EQ(gates[g].bottom, static_cast<int>(geometry.bottom_left.y.get()));
    for (std::size_t s6 = 0; s6 < image_sets_per_gate; ++s6) {
      EXPECT_TRUE(same_bytes(frames[g * 6 + s6], artwork::image_set(g * 6 + s6)));
    }
  }
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_TRUE(same_bytes(frames[4 * 6 + s], frames[1 * 6 + s])) << "gate 5 shows gate 2's frames";
    EXPECT_FALSE(same_bytes(frames[0 * 6 + s], frames[1 * 6 + s]));
  }
  // Gates 3 and 4 have the strips of gate 2, while gate 5 has its own. For frames it is the other
  // way round: gate 5 has those of gate 2.
  for (std::size_t s = 4; s < 6; ++s) {
    EXPECT_TRUE(same_bytes(frames[2 * 6 + s], frames[1 * 6 + s]));
    EXPECT_TRUE(same_bytes(frames[3 * 6 + s], frames[1 * 6 + s]));
    EXPECT_FALSE(same_bytes(frames[4 * 6 + s], frames[1 * 6 + s]));
  }
  EXPECT_TRUE(same_bytes(dust_sprite_set(), artwork::image_set(artwork::dust_set)));
  EXPECT_TRUE(same_bytes(hair_sprite_set(), artwork::image_set(artwork::hair_set)));
  EXPECT_TRUE(same_bytes(scratch_sprite_set(), artwork::image_set(artwork::scratch_set)));

  // A set over the caller's own bytes.
  const std::vector<std::vector<std::uint8_t>> own = {{1, 2}, {3}};
  const EmbeddedPngSet mine(own);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[1][0], 3);
}

TEST(Artwork, frames_open_at_the_picture_with_a_soft_black_rim) {
  for (int g = 0; g < 7; ++g) {
    const GateLayout& layout = gates[g];
    for (int shape = 0; shape < 3; ++shape) {
      SCOPED_TRACE("gate " + std::to_string(g + 1) + " shape " + std::to_string(shape));
      // One of the ten variants is decoded for each gate and shape; gate index 6 with shape 2
      // takes image 8.
      const Decoded d = decode(artwork::image_set(g * 6 + shape)[static_cast<std::size_t>(g + shape) % 10]);
      ASSERT_EQ(d.width, layout.width);
      ASSERT_EQ(d.height, layout.height);
      const int cx = (layout.left + layout.right) / 2, cy = (layout.top + layout.bottom) / 2;
      EXPECT_EQ(d.alpha(cx, cy), 0);
      EXPECT_EQ(d.alpha(3, 3), 255);
      EXPECT_EQ(d.alpha(layout.width - 3, layout.height - 3), 255);
      // Each edge's opening line lies within a few pixels of the picture corners' edge, with a rim of
      // 6 to 11 px between full and no alpha.
      struct Probe {
        int x, y, dx, dy, edge;
      };
      // Each probe starts 30 px outside the opening and moves inwards for 60 steps. On the left of
      // gate 1 it covers x 750 to 809 around the edge at 780. The image must reach that far beyond
      // the opening, as at() does not check: gate 6 starts its bottom probe at row 1646 of 1654.
      const Probe probes[] = {{layout.left - 30, cy, 1, 0, layout.left}, {layout.right + 30, cy, -1, 0, layout.right},
                              {cx, layout.top - 30, 0, 1, layout.top}, {cx, layout.bottom + 30, 0, -1, layout.bottom}};
      for (const Probe& p : probes) {
        if (p.y < 0) continue;  // gates whose opening starts near the top keep only a thin frame there
        int x = std::max(p.x, 0), y = p.y, first_partial = -1, last_partial = -1, crossing = -1;
        for (int step = 0; step < 60; ++step, x += p.dx, y += p.dy) {
          const int a = d.alpha(x, y);
          // The rim runs from the first step that is not fully opaque to the last that is not
          // fully clear. A stray covered pixel further in would lengthen the rim and fail the
          // upper limit.
          if (a < 255 && first_partial < 0) first_partial = step;
          if (a > 0) last_partial = step;
          // The edge is placed where alpha drops below half, as a coordinate on the axis the probe
          // moves along.
          if (a < 128 && crossing < 0) crossing = p.dx ? x : y;
        }
        EXPECT_NEAR(crossing, p.edge, 10) << p.x << "," << p.y;
        const int rim = last_partial - first_partial + 1;
        EXPECT_GE(rim, 4);
        EXPECT_LE(rim, 14);
      }
      // Corners: rounded by about the shape's radius.
      const int r = layout.radius[shape];
      // For gate 1 with radius 125 the inset is 36. The clear point below lies 36 * 11 / 10 + 16 =
      // 55 px in from both edges, at (835, 105), and the black point 36 / 3 = 12 px in, at (792,
      // 62).
      const int inset = r * 29 / 100;  // (1 - 1/sqrt(2)) r: the arc crosses the diagonal there
      // Variants grow the radius by up to a tenth and shift the edges by up to 6 px.
      EXPECT_EQ(d.alpha(layout.left + inset * 11 / 10 + 16, layout.top + inset * 11 / 10 + 16), 0);
      // With a small radius the black point would lie closer to the corner than the 6 px by which
      // edges may shift: radius 25 gives an inset of 7 and a point only 2 px in.
      if (r > 60) {
        EXPECT_EQ(d.alpha(layout.left + inset / 3, layout.top + inset / 3), 255);
      }
      // Black wherever alpha is above 0.
      std::size_t coloured = 0;
      for (std::size_t i = 0; i < d.rgba.size(); i += 4) {
        if (d.rgba[i + 3] > 0 && (d.rgba[i] | d.rgba[i + 1] | d.rgba[i + 2])) ++coloured;
      }
      EXPECT_EQ(coloured, 0u);
    }
    const Decoded empty = decode(artwork::image_set(g * 6 + 3)[0]);
    // The counter n follows the byte position, so every fourth byte is an alpha that must be 0 and
    // the rest are colour that must be 255: fully clear white.
    EXPECT_TRUE(std::all_of(empty.rgba.begin(), empty.rgba.end(), [n = 0](std::uint8_t v) mutable {
      return (n++ % 4 == 3) ? v == 0 : v == 255;
    })) << "OFF covers nothing";
  }
}

TEST(Artwork, perforation_strips_hold_opaque_holes_in_a_warm_halo) {
  for (int g = 0; g < 7; ++g) {
    const GateLayout& layout = gates[g];
    SCOPED_TRACE("gate " + std::to_string(g + 1));
    const std::size_t variant = static_cast<std::size_t>(g) % 10;
    const Decoded negative = decode(artwork::image_set(g * 6 + 4)[variant]);
    const Decoded positive = decode(artwork::image_set(g * 6 + 5)[variant]);
    ASSERT_EQ(negative.width, layout.strip_width);
    ASSERT_EQ(negative.height, layout.height);
    const int hx = (layout.hole_left + layout.hole_right) / 2;
    for (const auto& [top, bottom] : layout.hole_rows) {
      // Samples 12 px inside the upper and lower edges as well as the middle, away from the soft
      // border; the hole from 0 to 197 gives rows 12, 98 and 185.
      for (int y : {top + 12, (top + bottom) / 2, bottom - 12}) {
        EXPECT_EQ(negative.alpha(hx, y), 255) << y;
        EXPECT_EQ(negative.at(hx, y)[0], 0);
        EXPECT_EQ(positive.at(hx, y)[0], 255);
      }
      EXPECT_EQ(negative.alpha(layout.hole_left + 12, (top + bottom) / 2), 255);
      EXPECT_EQ(negative.alpha(layout.hole_right - 12, (top + bottom) / 2), 255);
    }
    // The frame around the holes is clear, the last column everywhere.
    const auto& rows = layout.hole_rows;
    // Looks halfway between the first two holes, row 1133 for gate 2. Gate 1 has one hole, which
    // starts at row 780, so row 100 is clear of it.
    EXPECT_EQ(negative.alpha(hx, rows.size() >= 2 ? (rows[0].second + rows[1].first) / 2 : 100), 0);
    for (int y = 0; y < layout.height; ++y) {
      ASSERT_EQ(negative.alpha(layout.strip_width - 1, y), 0) << y;
    }
    // Set 2 has exactly set 1's alpha; the halo is tinted warm in both.
    double weight = 0, sum_negative[3] = {}, sum_positive[3] = {};
    bool same_alpha = true;
    for (std::size_t i = 0; i < negative.rgba.size(); i += 4) {
      same_alpha = same_alpha && negative.rgba[i + 3] == positive.rgba[i + 3];
      const int a = negative.rgba[i + 3];
      // Takes in only the partly transparent halo; the opaque holes would pull the mean towards
      // black or white.
      if (a > 0 && a < 200) {
        // Colours are weighted by alpha, so a pixel with alpha 100 counts twice as much as one
        // with alpha 50.
        weight += a;
        for (int c = 0; c < 3; ++c) {
          sum_negative[c] += a * negative.rgba[i + c];
          sum_positive[c] += a * positive.rgba[i + c];
        }
      }
    }
    EXPECT_TRUE(same_alpha);
    // Guards the divisions below when a strip has no halo at all.
    ASSERT_GT(weight, 0.0);
    const double tint_negative[3] = {150, 110, 88}, tint_positive[3] = {205, 163, 142};
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(sum_negative[c] / weight, tint_negative[c], 15) << c;
      EXPECT_NEAR(sum_positive[c] / weight, tint_positive[c], 15) << c;
    }
  }
}

TEST(Artwork, variants_of_a_set_all_differ) {
  // Sets 6, 8 and 28: two frame shapes of gate 2 and the negative strips of gate 5.
  for (const std::size_t set : {std::size_t{6 + 0}, std::size_t{6 + 2}, std::size_t{4 * 6 + 4}}) {
    std::set<std::uint64_t> hashes;
    const EmbeddedPngSet images = artwork::image_set(set);
    for (const Image image : images) {
      const Decoded d = decode(image);
      // Hashes the decoded pixels, so two files that differ only in compression or metadata would
      // still count as duplicates.
      hashes.insert(fnv1a64(std::string_view(reinterpret_cast<const char*>(d.rgba.data()), d.rgba.size())));
    }
    EXPECT_EQ(hashes.size(), 10u) << set;
  }
}

// Takes a copy because it sorts. For an even count it returns the upper of the two middle values,
// element 100 of 200. The input must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(Artwork, sprites_are_grey_blemishes_of_their_kinds_coverage) {
  struct ClassRule {
    std::size_t set;
    // first and count must select exactly one size class of sprite_classes(); hair images 200 to
    // 399, for example, are the 256 px squares.
    std::size_t first;
    std::size_t count;
    double coverage_low, coverage_high;  // median share of non-black pixels
    double border_low, border_high;      // share of sprites with non-black border pixels
  };
  const ClassRule rules[] = {
      {artwork::dust_set, 0, 200, 0.09, 0.20, 0.12, 0.40},   {artwork::dust_set, 200, 200, 0.20, 0.34, 0.02, 0.15},
      {artwork::dust_set, 400, 200, 0.20, 0.34, 0.28, 0.50}, {artwork::dust_set, 600, 200, 0.09, 0.20, 0.12, 0.40},
      {artwork::hair_set, 0, 200, 0.035, 0.075, 0.12, 0.40}, {artwork::hair_set, 200, 200, 0.02, 0.045, 0.12, 0.40},
      {artwork::hair_set, 400, 200, 0.06, 0.12, 0.12, 0.40},
      {artwork::scratch_set, 0, 50, 0.015, 0.05, 0.10, 0.45},  {artwork::scratch_set, 50, 50, 0.015, 0.05, 0.10, 0.45},
      {artwork::scratch_set, 100, 50, 0.015, 0.05, 0.10, 0.45}, {artwork::scratch_set, 150, 50, 0.015, 0.05, 0.10, 0.45},
  };
  for (const ClassRule& rule : rules) {
    SCOPED_TRACE("set " + std::to_string(rule.set) + " from " + std::to_string(rule.first));
    const EmbeddedPngSet set = artwork::image_set(rule.set);
    std::vector<double> coverage;
    int bordered = 0;
    for (std::size_t i = rule.first; i < rule.first + rule.count; ++i) {
      const Decoded d = decode(set[i]);
      int brightest = 0, lit = 0, grey = 1, first_row = -1, last_row = -1;
      bool border = false;
      for (int y = 0; y < d.height; ++y) {
        bool row_lit = false;
        for (int x = 0; x < d.width; ++x) {
          const std::uint8_t* p = d.at(x, y);
          // One pixel that is coloured or not opaque clears the flag for the whole sprite.
          grey &= p[0] == p[1] && p[1] == p[2] && p[3] == 255;
          brightest = std::max<int>(brightest, p[0]);
          if (p[0] > 0) {
            ++lit;
            row_lit = true;
            border = border || x == 0 || y == 0 || x == d.width - 1 || y == d.height - 1;
          }
        }
        if (row_lit) {
          if (first_row < 0) first_row = y;
          last_row = y;
        }
      }
      EXPECT_TRUE(grey) << i;
      EXPECT_GE(brightest, 220) << i;
      coverage.push_back(static_cast<double>(lit) / (d.width * d.height));
      bordered += border;
      if (rule.set == artwork::scratch_set) {
        // Measures the span from the first to the last lit row, so gaps in a scratch are allowed.
        // An image 1024 px high needs at least 716 rows.
        EXPECT_GE(last_row - first_row + 1, d.height * 7 / 10) << "a scratch runs along most of its image " << i;
      }
    }
    const double m = median(coverage);
    EXPECT_GE(m, rule.coverage_low);
    EXPECT_LE(m, rule.coverage_high);
    // For a class of 200, limits of 0.12 and 0.40 mean that 24 to 80 sprites may touch the border.
    const double border_share = static_cast<double>(bordered) / rule.count;
    EXPECT_GE(border_share, rule.border_low);
    EXPECT_LE(border_share, rule.border_high);
  }
}

// The drawing is integer arithmetic throughout, so these hashes hold on every machine and compiler.
TEST(Artwork, decoded_pixels_are_the_same_everywhere) {
  struct Pin {
    std::size_t set;
    std::size_t index;
    std::uint64_t hash;
  };
  // Each hash covers all decoded pixels of one image, so changing a single value in the drawing of
  // these five breaks it, while packing the same pixels differently does not. The second entry is
  // the last variant of the last gate's positive strips.
  const Pin pins[] = {
      {0, 0, 9897519720729854041ULL},
      {6 * 6 + 5, 9, 1079288535953227745ULL},
      {artwork::dust_set, 17, 6648199425733479328ULL},
      {artwork::hair_set, 250, 16352329167223195665ULL},
      {artwork::scratch_set, 3, 11303865213279190338ULL},
  };
  for (const Pin& pin : pins) {
    const Decoded d = decode(artwork::image_set(pin.set)[pin.index]);
    const std::uint64_t hash =
        fnv1a64(std::string_view(reinterpret_cast<const char*>(d.rgba.data()), d.rgba.size()));
    EXPECT_EQ(hash, pin.hash) << pin.set << "/" << pin.index;
  }
}

}  // namespace
}  // namespace korvesta
