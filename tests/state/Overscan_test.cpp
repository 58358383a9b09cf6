/*
 * Tests the overscan settings: the defaults, which come from the gate repository, the tolerant
 * equality, and copying. Equality and copying treat members differently: a copy carries all of
 * them, while equality skips some and allows small differences in others. Each equality case
 * applies one edit to a fresh record and compares it with an untouched one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "korvesta/framework/overscan/GateRepository.h"
#include "korvesta/framework/state/Overscan.h"

namespace korvesta::states {
namespace {

TEST(Overscan, defaults_take_the_repository_default_gate) {
  const Overscan overscan;
  // The default gate is checked against the repository and then by its literal id, so changing the
  // repository's default fails the second check.
  EXPECT_EQ(overscan.id, gate_repository().get(default_gate_key())->id);
  EXPECT_EQ(overscan.id, "film_gates_academy_super_35mm_137");
  EXPECT_EQ(overscan.gate_shape_id, "film_gate_neat_normal");
  EXPECT_TRUE(overscan.include);
  EXPECT_FALSE(overscan.enabled);
  EXPECT_TRUE(overscan.static_gate);
  EXPECT_EQ(overscan.perforation_mode, PerforationMode::negative);
  EXPECT_EQ(overscan.film_orientation, FilmOrientation::vertical);
  EXPECT_EQ(overscan.scale, (MappedOption{0, 0, 100, 1, 2}));
  EXPECT_EQ(overscan.gate_defocus, (MappedOption{0, 0, 100, 0, 25}));
}

// One edit to a default record, and whether the result still counts as equal to an unedited one.
struct EqualityCase {
  const char* change;
  std::function<void(Overscan&)> apply;
  bool equal;
};

TEST(Overscan, equality_tolerates_small_option_and_exposure_differences_only) {
  // Enabled, include and an option's range do not count. Exposure may differ by 0.0005 but not by
  // 0.002, an option value by 0.000001 but not by 0.0001. Such an equality is not transitive: four
  // steps of 0.0005 each pass, yet together they reach 0.002.
  const EqualityCase cases[] = {
      {"nothing", [](Overscan&) {}, true},
      {"enabled", [](Overscan& o) { o.enabled = true; }, true},
      {"include", [](Overscan& o) { o.include = false; }, true},
      {"exposure by 0.0005 and enabled", [](Overscan& o) { o.exposure += 0.0005f; o.enabled = true; }, true},
      {"exposure by 0.002", [](Overscan& o) { o.exposure += 0.002f; }, false},
      {"scale by 0.000001", [](Overscan& o) { o.scale.value += 0.000001f; }, true},
      {"scale by 0.0001", [](Overscan& o) { o.scale.value += 0.0001f; }, false},
      {"scale range", [](Overscan& o) { o.scale.max = 200; o.scale.out_max = 9; }, true},
      {"lens zoom", [](Overscan& o) { o.lens_zoom.value = 50; }, false},
      {"offset x", [](Overscan& o) { o.offset_x.value = 1; }, false},
      {"offset y", [](Overscan& o) { o.offset_y.value = 1; }, false},
      {"defocus", [](Overscan& o) { o.gate_defocus.value = 1; }, false},
      {"gate id", [](Overscan& o) { o.id = "film_gates_super_8mm_133"; }, false},
      {"shape id", [](Overscan& o) { o.gate_shape_id = "film_gate_neat_sharp"; }, false},
      {"static gate", [](Overscan& o) { o.static_gate = false; }, false},
      {"perforations", [](Overscan& o) { o.perforation_mode = PerforationMode::off; }, false},
      {"orientation", [](Overscan& o) { o.film_orientation = FilmOrientation::horizontal; }, false},
      {"flip", [](Overscan& o) { o.flip = true; }, false},
  };
  const Overscan reference;
  for (const EqualityCase& c : cases) {
    Overscan changed;
    c.apply(changed);
    EXPECT_EQ(changed == reference, c.equal) << c.change;
    // Tested in both directions, since a tolerance check on a signed difference could pass one way
    // and fail the other.
    EXPECT_EQ(reference == changed, c.equal) << c.change;
  }
}

TEST(Overscan, copies_carry_every_member_and_self_assignment_keeps_them) {
  Overscan source;
  source.enabled = true;
  source.id = "film_gates_ultra_16mm_185";
  source.offset_x = {12, -100, 100, -0.5f, 0.5f};
  source.flip = true;
  source.exposure = 1.5f;
  Overscan assigned;
  assigned = source;
  const Overscan constructed(source);
  // Members are compared one by one because == ignores enabled and would not notice that a copy
  // had lost it.
  for (const Overscan* copy : {static_cast<const Overscan*>(&assigned), &constructed}) {
    EXPECT_TRUE(copy->enabled);
    EXPECT_EQ(copy->id, "film_gates_ultra_16mm_185");
    EXPECT_EQ(copy->offset_x, source.offset_x);
    EXPECT_TRUE(copy->flip);
    EXPECT_EQ(copy->exposure, 1.5f);
  }
  Overscan& alias = source;
  source = alias;
  EXPECT_EQ(source.id, "film_gates_ultra_16mm_185");
}

}  // namespace
}  // namespace korvesta::states
