#include "korvesta/framework/overscan/OverscanKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "korvesta/framework/overscan/GateRepository.h"
#include "korvesta/framework/state/DefaultState.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

TextureDesc size_of(std::uint64_t w, std::uint64_t h) {
  TextureDesc d;
  d.width = w;
  d.height = h;
  return d;
}

TEST(OverscanPlacement, gate_centre_scale_flip_and_orientation) {
  const auto gate = find_gate("film_gates_super_16mm_166");
  ASSERT_TRUE(gate);
  const math::float2 c = gate->picture_center();
  const math::float2 area = gate->picture_size();
  const TextureDesc work = size_of(1920, 1080);
  const TextureDesc picture =
      size_of(static_cast<std::uint64_t>(area.x.get()), static_cast<std::uint64_t>(area.y.get()));

  // Defaults: no zoom, moved by the gate's own centre offset only.
  states::Overscan o;
  o.id = gate->id;
  OverscanPlacement p = overscan_placement(*gate, o, work, picture);
  EXPECT_FLOAT_EQ(p.zoom, 1.0f);
  EXPECT_NEAR(p.x, c.x.get() - 0.5f, 1e-6f);
  EXPECT_NEAR(p.y, c.y.get() - 0.5f, 1e-6f);

  // Flip changes the sign of the horizontal term only.
  o.flip = true;
  p = overscan_placement(*gate, o, work, picture);
  EXPECT_NEAR(p.x, -(c.x.get() - 0.5f), 1e-6f);
  EXPECT_NEAR(p.y, c.y.get() - 0.5f, 1e-6f);
  o.flip = false;

  // The scale at its maximum leaves the user's offset alone.
  o.scale.value = o.scale.max;
  o.offset_x.value = 40.0f;
  p = overscan_placement(*gate, o, work, picture);
  EXPECT_NEAR(p.x, 0.2f, 1e-5f);

  // Horizontal film exchanges the offsets.
  o.film_orientation = states::FilmOrientation::horizontal;
  p = overscan_placement(*gate, o, work, picture);
  EXPECT_NEAR(p.offset_x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.offset_y, 0.2f, 1e-6f);
}

// The lens zoom frames the picture by the frame's shape: every output size (and a proxy of it) gets the
// zoom of its own shape at 1080 rows, for both film orientations (horizontal film lays the frame turned).
TEST(OverscanPlacement, lens_zoom_is_the_same_at_every_output_size) {
  for (const char* id : {"film_gates_academy_super_35mm_137", "film_gates_ultra_panavision_65mm_276"}) {
    SCOPED_TRACE(id);
    const auto gate = find_gate(id);
    ASSERT_TRUE(gate);
    const math::float2 area = gate->picture_size();
    const TextureDesc picture =
        size_of(static_cast<std::uint64_t>(area.x.get()), static_cast<std::uint64_t>(area.y.get()));
    for (const bool horizontal : {false, true}) {
      SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
      states::Overscan o;
      o.id = gate->id;
      o.lens_zoom.value = 0.0f;
      o.film_orientation = horizontal ? states::FilmOrientation::horizontal : states::FilmOrientation::vertical;
      const auto laid = [&](std::uint64_t w, std::uint64_t h) { return horizontal ? size_of(h, w) : size_of(w, h); };
      const OverscanPlacement reference = overscan_placement(*gate, o, laid(1920, 1080), picture);
      EXPECT_LT(reference.zoom, 1.0f);
      for (const std::uint64_t width : {320u, 640u, 960u, 1280u, 2880u, 3840u, 4096u}) {
        const OverscanPlacement p = overscan_placement(*gate, o, laid(width, width * 9 / 16), picture);
        EXPECT_NEAR(p.zoom, reference.zoom, 1e-3f) << width;
        EXPECT_NEAR(p.x, reference.x, 1e-4f) << width;
        EXPECT_NEAR(p.y, reference.y, 1e-4f) << width;
      }
    }
  }
}

State overscan_on(const std::string& id) {
  State state = default_state();
  state.overscan.enabled = true;
  state.overscan.id = id;
  state.vignette_options.enabled = false;
  return state;
}

// Smallest mask value over a rectangle.
float mask_min(const std::vector<float>& m, std::uint64_t w, std::uint64_t x0, std::uint64_t x1, std::uint64_t y0,
               std::uint64_t y1) {
  float low = 1.0f;
  for (std::uint64_t y = y0; y < y1; ++y)
    for (std::uint64_t x = x0; x < x1; ++x) low = std::min(low, test::pixel(m, w, x, y, 0));
  return low;
}

TEST(OverscanPass, frames_the_picture_publishes_once_and_keeps_the_mask_on_fallback) {
  const std::uint64_t w = 320, h = 180;
  const auto grey = test::flat_image(w, h, {0.5f, 0.5f, 0.5f, 1.0f});
  const auto source = test::make_texture(w, h, grey);
  const auto destination = test::make_texture(w, h);
  OverscanKernel pass(test::gpu_queue(), overscan_on("film_gates_academy_super_35mm_137"));
  int calls = 0;
  pass.add_mask_listener([&] { ++calls; });
  pass.process(source, destination);
  ASSERT_EQ(calls, 1);
  const auto mask = pass.get_mask();
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->get_width(), w);
  EXPECT_EQ(mask->get_height(), h);
  const auto out = test::read_pixels(*destination);
  // Corners are gate (dark), the centre is the picture.
  EXPECT_LT(test::pixel(out, w, 2, 2, 1), 0.1f);
  EXPECT_LT(test::pixel(out, w, w - 3, h - 3, 1), 0.1f);
  EXPECT_NEAR(test::pixel(out, w, w / 2, h / 2, 1), 0.5f, 0.02f);
  // Vertical film: holes along the left and right edges, none in the middle.
  const auto m = test::read_pixels(*mask);
  EXPECT_LT(mask_min(m, w, 0, w / 8, 0, h), 0.5f);
  EXPECT_LT(mask_min(m, w, w - w / 8, w, 0, h), 0.5f);
  EXPECT_FLOAT_EQ(mask_min(m, w, w / 4, 3 * w / 4, 0, h), 1.0f);

  // An unknown gate falls back to a copy; nothing is published.
  pass.set_state(overscan_on("no_such_gate"));
  pass.process(source, destination);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pass.get_mask(), mask);
  EXPECT_EQ(test::read_pixels(*destination), grey);
}

TEST(OverscanPass, horizontal_film_keeps_the_frame_size_with_strips_at_top_and_bottom) {
  const std::uint64_t w = 320, h = 180;
  const auto source = test::make_texture(w, h, test::flat_image(w, h, {0.5f, 0.5f, 0.5f, 1.0f}));
  const auto destination = test::make_texture(w, h);
  State state = overscan_on("film_gates_academy_super_35mm_137");
  state.overscan.film_orientation = states::FilmOrientation::horizontal;
  OverscanKernel pass(test::gpu_queue(), state);
  pass.process(source, destination);
  const auto mask = pass.get_mask();
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->get_width(), w);
  EXPECT_EQ(mask->get_height(), h);
  const auto m = test::read_pixels(*mask);
  EXPECT_LT(mask_min(m, w, 0, w, 0, h / 8), 0.5f);
  EXPECT_LT(mask_min(m, w, 0, w, h - h / 8, h), 0.5f);
  EXPECT_FLOAT_EQ(mask_min(m, w, 0, w, h / 4, 3 * h / 4), 1.0f);
}

}  // namespace
}  // namespace korvesta

namespace korvesta {
namespace {

// A source that shows only the middle of the frame: the gate is laid over the whole frame and the
// output and mask are that middle again, at the source's size.
TEST(OverscanPass, a_viewport_source_is_framed_as_part_of_the_whole_frame) {
  const std::uint64_t w = 160, h = 90;
  const auto grey = test::flat_image(w, h, {0.5f, 0.5f, 0.5f, 1.0f});
  const auto source = test::make_texture(w, h, grey);
  const auto destination = test::make_texture(w, h);
  OverscanKernel pass(test::gpu_queue(), overscan_on("film_gates_academy_super_35mm_137"));
  pass.set_source(source);
  pass.set_destination(destination);
  pass.process_viewport(OverscanKernel::Viewport{0.25f, 0.25f, 0.5f, 0.5f});
  const auto mask = pass.get_mask();
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->get_width(), w);
  EXPECT_EQ(mask->get_height(), h);
  // The middle of the frame is picture throughout: no gate, no holes.
  const auto out = test::read_pixels(*destination);
  const auto m = test::read_pixels(*mask);
  EXPECT_NEAR(test::pixel(out, w, w / 2, h / 2, 1), 0.5f, 0.02f);
  EXPECT_FLOAT_EQ(mask_min(m, w, 0, w, 0, h), 1.0f);

  // The whole frame as the viewport is the plain pass.
  const auto whole = test::make_texture(w, h);
  pass.set_destination(whole);
  pass.process_viewport(OverscanKernel::Viewport{});
  const auto plain = test::make_texture(w, h);
  pass.process(source, plain);
  const auto a = test::read_pixels(*whole);
  const auto b = test::read_pixels(*plain);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-4f) << i;
}

}  // namespace
}  // namespace korvesta

namespace korvesta {
namespace {

// The vignette inside the gate belongs to the picture: a lens zoom that shrinks the picture shrinks its
// vignette alike. Measured on a flat grey frame as the part of the picture that the vignette leaves
// nearly untouched (the frame with the vignette over the frame without it).
TEST(OverscanPass, the_vignette_inside_the_gate_follows_the_lens_zoom) {
  const std::uint64_t w = 320, h = 180;
  const auto source = test::make_texture(w, h, test::flat_image(w, h, {0.5f, 0.5f, 0.5f, 1.0f}));
  const auto render = [&](float lens_zoom, bool vignette) {
    State state = overscan_on("film_gates_academy_super_35mm_137");
    state.overscan.lens_zoom.value = lens_zoom;
    state.vignette_options.include = true;
    state.vignette_options.enabled = vignette;
    state.vignette_options.gradient[0].value = 30.0f;
    state.vignette_options.exposure.value = -2.0f;
    const auto destination = test::make_texture(w, h);
    OverscanKernel pass(test::gpu_queue(), state);
    pass.process(source, destination);
    return test::read_pixels(*destination);
  };
  // The mean light the vignette leaves over the picture (the frame with the vignette over the frame
  // without it, where the picture shows).
  const auto mean_gain = [&](float lens_zoom) {
    const auto with = render(lens_zoom, true);
    const auto without = render(lens_zoom, false);
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = 1; i < without.size(); i += 4) {
      if (without[i] > 0.4f) {
        sum += with[i] / without[i];
        ++count;
      }
    }
    EXPECT_GT(count, 0);
    return count > 0 ? sum / count : 0.0;
  };
  const double full = mean_gain(100.0f);
  const double smaller = mean_gain(50.0f);
  EXPECT_LT(full, 0.8) << "the vignette must darken the picture";
  // A vignette sized against the zoom leaves about 0.2 more light at lens zoom 50.
  EXPECT_NEAR(smaller, full, 0.06) << "the vignette keeps its size relative to the picture";
}

}  // namespace
}  // namespace korvesta

namespace korvesta {
namespace {

// Publishing the mask alone gives the mask the whole pass publishes, for both film orientations
// and a gate the pass cannot lay (nothing published), writes no picture and leaves the pass's own
// source and destination in place.
TEST(OverscanPass, a_mask_published_alone_is_the_mask_of_the_whole_pass) {
  const std::uint64_t w = 320, h = 180;
  struct Case {
    const char* name;
    const char* gate;
    states::FilmOrientation orientation;
    bool publishes;
  };
  for (const Case& c : {Case{"vertical", "film_gates_academy_super_35mm_137", states::FilmOrientation::vertical, true},
                        Case{"horizontal", "film_gates_academy_super_35mm_137", states::FilmOrientation::horizontal,
                             true},
                        Case{"wide gate", "film_gates_ultra_panavision_65mm_276", states::FilmOrientation::vertical,
                             true},
                        Case{"unknown gate", "no_such_gate", states::FilmOrientation::vertical, false}}) {
    SCOPED_TRACE(c.name);
    State state = overscan_on(c.gate);
    state.overscan.film_orientation = c.orientation;
    const auto source = test::make_texture(w, h, test::ramp_image(w, h));

    OverscanKernel whole(test::gpu_queue(), state);
    whole.process(source, test::make_texture(w, h));

    OverscanKernel alone(test::gpu_queue(), state);
    const auto kept_source = test::make_texture(w, h);
    const std::vector<float> untouched = test::flat_image(w, h, {0.25f, 0.5f, 0.75f, 1.0f});
    const auto kept_destination = test::make_texture(w, h, untouched);
    alone.set_source(kept_source);
    alone.set_destination(kept_destination);
    int calls = 0;
    alone.add_mask_listener([&] { ++calls; });
    alone.publish_mask(source);
    EXPECT_EQ(calls, c.publishes ? 1 : 0);
    EXPECT_EQ(alone.get_source(), kept_source);
    EXPECT_EQ(alone.get_destination(), kept_destination);
    EXPECT_EQ(test::read_pixels(*kept_destination), untouched);
    if (!c.publishes) {
      EXPECT_FALSE(alone.get_mask());
      continue;
    }
    ASSERT_TRUE(whole.get_mask());
    ASSERT_TRUE(alone.get_mask());
    EXPECT_EQ(alone.get_mask()->get_width(), w);
    EXPECT_EQ(alone.get_mask()->get_height(), h);
    EXPECT_EQ(test::read_pixels(*alone.get_mask()), test::read_pixels(*whole.get_mask()));
  }
}

// The pass that follows a mask publication draws with the layer the publication made, when it can:
// what it draws and publishes is what a pass alone draws and publishes, also when the settings or
// the frame size changed in between.
TEST(OverscanPass, a_pass_after_a_mask_publication_draws_what_a_pass_alone_draws) {
  const std::uint64_t w = 320, h = 180;
  struct Case {
    const char* name;
    const char* gate;
    states::FilmOrientation orientation;
    bool vignette;
    const char* gate_after;          // settings changed between the publication and the pass
    std::uint64_t published_width;   // width of the frame the mask was published over
  };
  const char* academy = "film_gates_academy_super_35mm_137";
  for (const Case& c :
       {Case{"vertical", academy, states::FilmOrientation::vertical, false, nullptr, w},
        Case{"horizontal", academy, states::FilmOrientation::horizontal, false, nullptr, w},
        Case{"wide gate", "film_gates_ultra_panavision_65mm_276", states::FilmOrientation::vertical, false, nullptr, w},
        Case{"vignette inside the gate", academy, states::FilmOrientation::vertical, true, nullptr, w},
        Case{"other gate set in between", academy, states::FilmOrientation::vertical, false,
             "film_gates_ultra_panavision_65mm_276", w},
        Case{"published over another size", academy, states::FilmOrientation::vertical, false, nullptr, 256}}) {
    SCOPED_TRACE(c.name);
    State state = overscan_on(c.gate);
    state.overscan.film_orientation = c.orientation;
    state.vignette_options.enabled = c.vignette;
    State drawn = state;
    if (c.gate_after != nullptr) drawn.overscan.id = c.gate_after;
    const auto source = test::make_texture(w, h, test::ramp_image(w, h));

    OverscanKernel whole(test::gpu_queue(), drawn);
    const auto expected = test::make_texture(w, h);
    whole.process(source, expected);
    ASSERT_TRUE(whole.get_mask());

    OverscanKernel pass(test::gpu_queue(), state);
    int calls = 0;
    pass.add_mask_listener([&] { ++calls; });
    const std::uint64_t pw = c.published_width;
    const std::uint64_t ph = pw * h / w;
    pass.publish_mask(test::make_texture(pw, ph, test::ramp_image(pw, ph)));
    ASSERT_EQ(calls, 1);
    if (c.gate_after != nullptr) pass.set_state(drawn);
    const auto out = test::make_texture(w, h);
    pass.process(source, out);
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(pass.get_mask());
    EXPECT_EQ(pass.get_mask()->get_width(), w);
    EXPECT_EQ(test::read_pixels(*out), test::read_pixels(*expected));
    EXPECT_EQ(test::read_pixels(*pass.get_mask()), test::read_pixels(*whole.get_mask()));

    // What the publication made serves one pass only: the next one draws anew, alike.
    const auto again = test::make_texture(w, h);
    pass.process(source, again);
    EXPECT_EQ(test::read_pixels(*again), test::read_pixels(*expected));
  }
}

}  // namespace
}  // namespace korvesta
