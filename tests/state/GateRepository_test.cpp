/*
 * Covers the film gate table, the repository that serves it by key, and the geometry that fits a
 * gate to an output. The table is the source: its order fixes the gate indices, the key lists and
 * the image set positions used throughout. The repository finds gates by the hash of their id, and
 * lookups must leave it unchanged because threads read it without a lock. The geometry tests feed
 * table gates through the fit, scale, zoom and target size functions and compare with fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvesta/base/Hash.h"
#include "korvesta/framework/overscan/GateGeometry.h"
#include "korvesta/framework/overscan/GateRepository.h"

namespace korvesta {
namespace {

// Order matters: position g is the gate's index in the table, and the expected key lists are
// hashed from this list in the same order.
const std::vector<std::string> gate_ids = {
    "film_gates_super_8mm_133",          "film_gates_standard_16mm_137",  "film_gates_super_16mm_166",
    "film_gates_ultra_16mm_185",         "film_gates_academy_super_35mm_137", "film_gates_widescreen_35mm_185",
    "film_gates_ultra_panavision_65mm_276",
};

// Uses at(), so an index past the table throws instead of reading beyond its end.
const OverscanBundleDefinition& table_gate(std::size_t index) { return film_gates_table().at(index); }

// Compares the frame size and the four corners exactly, with no tolerance, since table entries are
// constants and not computed results.
bool same_geometry(const GateGeometry& a, const GateGeometry& b) {
  const math::float2* pa[] = {&a.frame_size, &a.top_left, &a.bottom_left, &a.bottom_right, &a.top_right};
  const math::float2* pb[] = {&b.frame_size, &b.top_left, &b.bottom_left, &b.bottom_right, &b.top_right};
  for (int i = 0; i < 5; ++i) {
    if (pa[i]->x.get() != pb[i]->x.get() || pa[i]->y.get() != pb[i]->y.get()) {
      return false;
    }
  }
  return true;
}

TEST(GateTable, seven_gates_with_four_shapes_each_in_table_order) {
  const auto& table = film_gates_table();
  ASSERT_EQ(table.size(), 7u);
  const std::vector<std::string> shape_ids = {"film_gate_neat_normal", "film_gate_neat_sharp", "film_gate_neat_rounded",
                                              "film_gate_empty"};
  const std::vector<std::string> shape_names = {"Neat Normal", "Neat Sharp", "Neat Rounded", "OFF"};
  for (std::size_t g = 0; g < table.size(); ++g) {
    const OverscanBundleDefinition& gate = table[g];
    EXPECT_EQ(gate.id, gate_ids[g]);
    EXPECT_EQ(gate.tags, (std::vector<int>{0, 1}));
    ASSERT_EQ(gate.shapes.size(), 4u) << gate.id;
    for (std::size_t s = 0; s < 4; ++s) {
      const states::PatchState& state = gate.shapes[s].state;
      EXPECT_EQ(state.name, shape_names[s]);
      // Gate 3's sharp shape is spelled with a capital S.
      EXPECT_EQ(state.id, g == 2 && s == 1 ? std::string("film_gate_neat_Sharp") : shape_ids[s]);
      EXPECT_TRUE(state.enabled);
      EXPECT_EQ(state.amount, (states::MappedOption{4, 0, 128, 0, 128}));
      EXPECT_EQ(state.scale, (states::MappedOption{50, 0, 100, 0, 2}));
      EXPECT_TRUE(state.random_rotation);
      // The image sets lie in one flat list, a block of image_sets_per_gate for each gate:
      // positions 0 to 3 hold the shapes, 4 the negative and 5 the positive perforations. For gate
      // 2, the sharp shape is at 2 * image_sets_per_gate + 1. Inserting a set anywhere shifts all
      // that follow.
      EXPECT_EQ(gate.shapes[s].images, &film_gate_frames()[g * image_sets_per_gate + s]);
    }
    EXPECT_EQ(gate.negative_perforations.images, &film_gate_frames()[g * image_sets_per_gate + 4]);
    EXPECT_EQ(gate.positive_perforations.images, &film_gate_frames()[g * image_sets_per_gate + 5]);
    EXPECT_EQ(gate.negative_perforations.state, gate.positive_perforations.state);
    EXPECT_EQ(gate.negative_perforations.shape_value, 0.0f);
  }
  EXPECT_EQ(table[4].caption, "Super 35mm 1.37:1");
  EXPECT_EQ(table[6].caption, "Ultra Panavision 65mm 2.76:1");
  EXPECT_FLOAT_EQ(table[6].aspect, 2.76f);
  EXPECT_EQ(table[6].shapes[3].shape_value, 250.0f);
  EXPECT_EQ(table[0].shapes[2].shape_value, 300.0f);
}

TEST(GateTable, geometry_sides_offsets_and_perforation_names) {
  // Gates 1 and 4 share their geometry, which is why their rows in the picture centre test below
  // are identical.
  EXPECT_TRUE(same_geometry(table_gate(1).geometry, table_gate(4).geometry));
  EXPECT_FALSE(same_geometry(table_gate(0).geometry, table_gate(1).geometry));

  struct Sides {
    bool left;
    bool right;
    float exposure_offset;
  };
  const Sides expected[] = {{true, false, 0}, {true, true, 0}, {true, false, 0}, {false, true, 0},
                            {true, true, 1},  {true, true, 1}, {true, true, 1}};
  for (std::size_t g = 0; g < 7; ++g) {
    const OverscanBundleDefinition& gate = table_gate(g);
    // Negative and positive strips must sit on the same sides, so one expected row serves both.
    for (const PatchBundleDefinition* strips : {&gate.negative_perforations, &gate.positive_perforations}) {
      EXPECT_EQ(strips->left_side, expected[g].left) << gate.id;
      EXPECT_EQ(strips->right_side, expected[g].right) << gate.id;
    }
    EXPECT_EQ(gate.exposure_offset, expected[g].exposure_offset) << gate.id;
  }
  EXPECT_EQ(table_gate(2).negative_perforations.state.name, "Film Perforation Ultra 16mm");
  EXPECT_EQ(table_gate(3).negative_perforations.state.name, "Film Perforation Ultra 16mm");
  // These two gates share a perforation name but not an id, so only the id can tell their strips
  // apart.
  EXPECT_NE(table_gate(2).negative_perforations.state.id, table_gate(3).negative_perforations.state.id);
  EXPECT_EQ(table_gate(0).negative_perforations.state.name, "Film Perforations Super 8mm");
}

TEST(GateTable, a_copy_points_at_the_same_image_sets) {
  const OverscanBundleDefinition copy = table_gate(5);
  // A gate holds pointers to its image sets, so copying one costs no image data, and the copy
  // depends on the same sets staying alive.
  EXPECT_EQ(copy.shapes[0].images, table_gate(5).shapes[0].images);
  EXPECT_EQ(copy.positive_perforations.images, table_gate(5).positive_perforations.images);
  EXPECT_EQ(copy.geometry.top_left.x.get(), 624.0f);
}

TEST(GateRepository, key_lists_by_tag) {
  const GateRepository& repository = gate_repository();
  std::vector<std::size_t> keys;
  for (const std::string& id : gate_ids) {
    keys.push_back(fnv1a64(id));
  }
  EXPECT_EQ(repository.get_list(), keys);
  EXPECT_EQ(repository.get_list({0}), keys);
  EXPECT_EQ(repository.get_list({1}), keys);
  EXPECT_TRUE(repository.get_list({2}).empty());

  // Every gate carries tags 0 and 1, so asking for both yields its key once per matching tag, gate
  // by gate: k0, k0, k1, k1 and so on. A caller that needs distinct keys must ask for one tag or
  // remove duplicates.
  std::vector<std::size_t> doubled;
  for (const std::size_t key : keys) {
    doubled.push_back(key);
    doubled.push_back(key);
  }
  EXPECT_EQ(repository.get_list({0, 1}), doubled);
  // Tag 2 matches no gate and adds nothing, so each key appears once.
  EXPECT_EQ(repository.get_list({2, 0}), keys);
}

TEST(GateRepository, lookups_find_exact_ids_and_never_insert) {
  const GateRepository& repository = gate_repository();
  EXPECT_EQ(repository.get(12345), nullptr);
  EXPECT_EQ(repository.get(fnv1a64("film_gates_unknown")), nullptr);
  // Two misses came before this; a lookup that inserted an empty entry would make the list longer
  // than seven.
  EXPECT_EQ(repository.get_list().size(), 7u);

  const auto super8 = find_gate("film_gates_super_8mm_133");
  ASSERT_NE(super8, nullptr);
  EXPECT_EQ(super8->caption, "Super 8mm 1.33:1");
  EXPECT_EQ(find_gate("FILM_GATES_SUPER_8MM_133"), nullptr);

  const auto standard = repository.get(default_gate_key());
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->caption, "Super 35mm 1.37:1");
  EXPECT_EQ(repository.get(default_gate_key()), standard);  // the one stored gate, shared
  EXPECT_EQ(repository.get_list().size(), 7u);

  // A second repository has a body of its own with the same gates.
  const GateRepository other;
  EXPECT_EQ(other.get_list(), repository.get_list());
  // Same keys but another address: each repository owns its gates, so pointers from two
  // repositories must not be compared to test whether gates are equal.
  EXPECT_NE(other.get(default_gate_key()), standard);
}

// Readers share the repository without a lock; a lookup that inserted on a miss would race here
// (ThreadSanitizer reports it, and a plain build can corrupt the map).
TEST(GateRepository, concurrent_hits_and_misses_are_pure_reads) {
  const GateRepository& repository = gate_repository();
  std::vector<std::thread> readers;
  // One counter per reader, sized before the threads start. Each thread writes only its own
  // element, so the counters add no race of their own.
  std::vector<int> hits(4, 0);
  for (std::size_t r = 0; r < hits.size(); ++r) {
    readers.emplace_back([&repository, &hits, r] {
      for (std::size_t i = 0; i < 500; ++i) {
        if (repository.get(default_gate_key())) {
          ++hits[r];
        }
        // The names never repeat between readers: reader 2 asks for 2000 to 2499. Each miss is
        // therefore a new key, which an inserting lookup would have to add to the map.
        if (repository.get(fnv1a64("missing_gate_" + std::to_string(r * 1000 + i)))) {
          --hits[r];
        }
      }
    });
  }
  for (std::thread& reader : readers) {
    reader.join();
  }
  for (const int count : hits) {
    // 500 means that every real lookup hit and no made-up name was found, since a false hit would
    // have taken one away.
    EXPECT_EQ(count, 500);
  }
  EXPECT_EQ(repository.get_list().size(), 7u);
}

TEST(GateRepository, find_gate_shape_compares_ids_exactly) {
  const auto gate3 = find_gate("film_gates_super_16mm_166");
  ASSERT_NE(gate3, nullptr);
  EXPECT_EQ(find_gate_shape(*gate3, "film_gate_neat_Sharp").state.name, "Neat Sharp");
  // Caught by hand because the message is checked too: it has to name the shape id that was asked
  // for.
  try {
    find_gate_shape(*gate3, "film_gate_neat_sharp");
    FAIL() << "expected a runtime error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Gate film_gate_neat_sharp not found: "), std::string::npos)
        << error.what();
  }
  const auto gate1 = find_gate("film_gates_super_8mm_133");
  EXPECT_THROW(find_gate_shape(*gate1, "film_gate_neat_Sharp"), std::runtime_error);
  // The result refers to the shape inside the gate, not to a copy, so it is valid only as long as
  // that gate is.
  EXPECT_EQ(&find_gate_shape(*gate1, "film_gate_empty"), &gate1->shapes[3]);
}

TEST(GateGeometry, picture_centre_and_size_per_gate) {
  struct Row {
    float cx, cy, w, h;
  };
  // Centres are fractions of the frame, while sizes are in pixels of the gate image. Hence the
  // centre gets a tolerance and the size, a whole number, is compared exactly.
  const Row rows[] = {
      {0.53955f, 0.5f, 2860, 2154},     {0.50171f, 0.5f, 2870, 2154},     {0.54751f, 0.5f, 3680, 2154},
      {0.50293f, 0.49911f, 3360, 1850}, {0.50171f, 0.5f, 2870, 2154},     {0.50220f, 0.49940f, 2866, 1580},
      {0.49940f, 0.49858f, 7210, 2700},
  };
  for (std::size_t g = 0; g < 7; ++g) {
    const math::float2 center = table_gate(g).picture_center();
    const math::float2 size = table_gate(g).picture_size();
    EXPECT_NEAR(center.x.get(), rows[g].cx, 5e-6f) << g;
    EXPECT_NEAR(center.y.get(), rows[g].cy, 5e-6f) << g;
    EXPECT_EQ(size.x.get(), rows[g].w) << g;
    EXPECT_EQ(size.y.get(), rows[g].h) << g;
  }
}

// The cast drops any fraction; the picture sizes in the table are whole numbers, so nothing is
// lost.
GateExtent picture_extent(const OverscanBundleDefinition& gate) {
  const math::float2 size = gate.picture_size();
  return {static_cast<std::uint64_t>(size.x.get()), static_cast<std::uint64_t>(size.y.get())};
}

TEST(GateGeometry, fit_scale_golden_values) {
  const GateExtent output{4096, 2160};
  EXPECT_NEAR(gate_fit_scale(table_gate(4), output, picture_extent(table_gate(4))), 1.04134f, 1e-5f);
  EXPECT_NEAR(gate_fit_scale(table_gate(0), output, picture_extent(table_gate(0))), 1.19887f, 1e-5f);
  EXPECT_NEAR(gate_fit_scale(table_gate(6), output, picture_extent(table_gate(6))), 1.46135f, 1e-5f);
  // The same gate with the two extents swapped gives 1.48618 instead of 1.04134, so the order of
  // the arguments matters.
  EXPECT_NEAR(gate_fit_scale(table_gate(4), picture_extent(table_gate(4)), output), 1.48618f, 1e-5f);
}

TEST(GateGeometry, scale_and_zoom_factors_span_one_to_the_fit) {
  const OverscanBundleDefinition& gate = table_gate(4);
  const GateExtent output{4096, 2160};
  const GateExtent picture = picture_extent(gate);
  const float fit = gate_fit_scale(gate, output, picture);

  states::Overscan overscan;
  EXPECT_FLOAT_EQ(gate_scale_factor(gate, overscan, output, picture), 1.0f);
  // At its minimum the scale option gives 1, and at its maximum the full fit, about 1.04134 for
  // this gate.
  overscan.scale.value = overscan.scale.max;
  EXPECT_FLOAT_EQ(gate_scale_factor(gate, overscan, output, picture), fit);

  EXPECT_FLOAT_EQ(gate_zoom_factor(gate, overscan, picture, output), 1.0f);
  overscan.lens_zoom.value = overscan.lens_zoom.min;
  // Zoom takes the extents in the opposite order to scale. At the lowest lens zoom the factor is
  // the inverse of the swapped fit: 1 / 1.48618 = 0.67287.
  EXPECT_NEAR(gate_zoom_factor(gate, overscan, picture, output), 0.67287f, 1e-5f);

  // A fit that is not positive (a degenerate, mirrored picture area) leaves the zoom at 1.
  OverscanBundleDefinition mirrored = gate;
  // The right corner at x 100 now lies left of the left corner at x 620, which turns the fit
  // negative. The lens zoom is still at its minimum, so the zoom would follow the fit if nothing
  // stopped it.
  mirrored.geometry.top_right = math::float2{100.0f, 50.0f};
  mirrored.geometry.bottom_left = math::float2{620.0f, 10.0f};
  ASSERT_LT(gate_fit_scale(mirrored, picture, output), 0.0f);
  EXPECT_FLOAT_EQ(gate_zoom_factor(mirrored, overscan, picture, output), 1.0f);
}

// A minimal image descriptor: the size function works on the caller's own type, and channels
// stands for any field it must carry over.
struct Descriptor {
  std::size_t width = 0;
  std::size_t height = 0;
  int channels = 0;
};

TEST(GateGeometry, target_size_keeps_the_source_descriptor_fields) {
  const OverscanBundleDefinition& gate = table_gate(4);
  const states::Overscan overscan;
  // The output has 0 channels and the strip 4, so a result of 4 shows that the field came from the
  // strip.
  const Descriptor output{4096, 2160, 0};
  const Descriptor strip{1077, 2254, 4};

  const Descriptor by_height = gate_target_size(gate, overscan, output, strip, true);
  // The strip is scaled to the output height: 1077 * 2160 / 2254 = 1032.1, which becomes 1032.
  EXPECT_EQ(by_height.width, 1032u);
  EXPECT_EQ(by_height.height, 2160u);
  EXPECT_EQ(by_height.channels, 4);

  // Scale factor 1 at the default scale: the source scaled to the target width.
  const Descriptor by_width = gate_target_size(gate, overscan, output, strip, false);
  EXPECT_EQ(by_width.width, 4096u);
  // 2254 * 4096 / 1077 = 8572.3, stored as 8572; the result may be far taller than the output.
  EXPECT_EQ(by_width.height, 8572u);
  EXPECT_EQ(by_width.channels, 4);
}

}  // namespace
}  // namespace korvesta
