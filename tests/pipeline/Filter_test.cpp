// The filter chain's runs as one table, with a recording kernel (destination = source + 1) that logs
// which textures each item read and wrote.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvesta/framework/pipeline/Filter.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/GrainProbe.h"

namespace korvesta {
namespace {

struct Use {
  std::shared_ptr<TextureHolder> input;
  std::shared_ptr<TextureHolder> output;
};

class RecordingKernel : public Kernel {
 public:
  explicit RecordingKernel(std::vector<Use>& log)
      : Kernel(test::gpu_queue(), "kernel_grain_probe_add", nullptr, nullptr, false, test::grain_probe_program()),
        log_(log) {}
  using Kernel::process;
  void process() override {
    log_.push_back({get_source(), get_destination()});
    Kernel::process();
  }
  void setup(CommandEncoder& encoder) override { encoder.set(1.0f, 2); }

 private:
  std::vector<Use>& log_;
};

std::shared_ptr<TextureHolder> filled(std::uint64_t w, std::uint64_t h, float value) {
  return test::make_texture(w, h, std::vector<float>(w * h * 4, value));
}

float first_value(const TextureHolder& texture) { return test::read_pixels(texture).front(); }
float last_value(const TextureHolder& texture) { return test::read_pixels(texture).back(); }

TEST(Filter, chain_runs_table) {
  struct Case {
    const char* name;
    std::vector<bool> enabled;  // one kernel item per entry
    bool in_place;
    bool same_texture;          // source and destination are one texture
    std::uint64_t source_width;
    // Per run item: 'S' source, 'P' ping, 'Q' pong, 'D' destination, for input and output.
    std::string inputs;
    std::string outputs;
    float destination_value;  // source holds 1, destination starts at 9
  };
  const Case cases[] = {
      {"no items, distinct textures: one copy", {}, false, false, 16, "", "", 1.0f},
      {"no items, one texture: nothing runs", {}, false, true, 16, "", "", 1.0f},
      {"all disabled, not in place: one copy", {false, false}, false, false, 16, "", "", 1.0f},
      {"all disabled, in place: one copy", {false, false}, true, false, 16, "", "", 1.0f},
      {"three enabled: ping, pong, destination", {true, true, true}, false, false, 16, "SPQ", "PQD", 4.0f},
      {"first disabled: ping, then the final copy", {false, true}, false, false, 16, "S", "P", 2.0f},
      {"four enabled: the last alternates back", {true, true, true, true}, false, false, 16, "SPQP", "PQPD", 5.0f},
      // In place the items alternate between the destination and a ping texture, so that none writes
      // the image it reads and the last one writes the destination.
      {"in place: destination, ping, destination", {true, true, true}, true, false, 16, "SDP", "DPD", 4.0f},
      {"in place, one disabled", {true, false, true}, true, false, 16, "SP", "PD", 3.0f},
      {"in place on one texture, one item: ping, then the copy back", {true}, true, true, 16, "S", "P", 2.0f},
      {"in place on one texture, two items: ping, then back", {true, true}, true, true, 16, "SP", "PS", 3.0f},
      {"smaller source: intermediates of its size", {true, true}, false, false, 8, "SP", "PQ", 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = filled(c.source_width, 12, 1.0f);
    auto destination = c.same_texture ? source : filled(16, 12, 9.0f);
    std::vector<Use> log;
    auto filter = std::make_shared<Filter>(test::gpu_queue(), source, destination);
    for (bool enabled : c.enabled) filter->add(std::make_shared<RecordingKernel>(log), enabled);
    filter->process(c.in_place);

    ASSERT_EQ(log.size(), c.outputs.size());
    std::shared_ptr<TextureHolder> ping, pong;
    auto role = [&](const std::shared_ptr<TextureHolder>& t) -> char {
      if (t == source) return 'S';
      if (t == destination) return 'D';
      if (!ping || t == ping) {
        ping = t;
        return 'P';
      }
      if (!pong || t == pong) {
        pong = t;
        return 'Q';
      }
      return '?';
    };
    std::string inputs, outputs;
    for (const auto& use : log) {
      inputs += role(use.input);
      outputs += role(use.output);
    }
    EXPECT_EQ(inputs, c.inputs);
    EXPECT_EQ(outputs, c.outputs);
    // Intermediate textures take the destination's description, or the source's when it is smaller;
    // an unnamed filter names them after its class.
    if (ping) {
      EXPECT_EQ(ping->get_width(), c.source_width);
      EXPECT_EQ(ping->get_desc().label, "Filter[korvesta::Filter] ping texture");
    }
    if (pong) {
      EXPECT_EQ(pong->get_desc().label, "Filter[korvesta::Filter] pong texture");
    }
    EXPECT_FLOAT_EQ(first_value(*destination), c.destination_value);
    EXPECT_FLOAT_EQ(last_value(*destination), c.destination_value);
  }
}

TEST(Filter, without_source_nothing_is_drawn) {
  std::vector<Use> log;
  auto destination = filled(16, 12, 9.0f);
  auto filter = std::make_shared<Filter>(test::gpu_queue(), nullptr, destination);
  filter->add(std::make_shared<RecordingKernel>(log));
  filter->process();
  EXPECT_TRUE(log.empty());
  EXPECT_FLOAT_EQ(first_value(*destination), 9.0f);
}

TEST(Filter, items_without_destination_fail_clearly) {
  std::vector<Use> log;
  auto filter = std::make_shared<Filter>(test::gpu_queue(), filled(16, 12, 1.0f), nullptr);
  filter->add(std::make_shared<RecordingKernel>(log));
  try {
    filter->process();
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no destination"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(log.empty());
}

TEST(Filter, nested_filter_gets_its_in_place_flag_and_textures) {
  std::vector<Use> log;
  auto inner = std::make_shared<Filter>(test::gpu_queue());
  inner->add(std::make_shared<RecordingKernel>(log)).add(std::make_shared<RecordingKernel>(log));
  auto source = filled(16, 12, 1.0f);
  auto destination = filled(16, 12, 9.0f);
  auto outer = std::make_shared<Filter>(test::gpu_queue(), source, destination);
  outer->add(inner, true, true);
  outer->process();
  // The inner chain runs in place on the outer chain's textures: the outer's only item writes the
  // destination directly, so the inner items read the source, write a ping texture, and the last
  // one writes the destination from it.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].input, source);
  EXPECT_NE(log[0].output, destination);
  EXPECT_NE(log[0].output, source);
  EXPECT_EQ(log[1].input, log[0].output);
  EXPECT_EQ(log[1].output, destination);
  EXPECT_FLOAT_EQ(first_value(*destination), 3.0f);
}

TEST(Filter, enable_flags_by_index_and_by_kernel) {
  std::vector<Use> log;
  auto first = std::make_shared<RecordingKernel>(log);
  auto second = std::make_shared<RecordingKernel>(log);
  auto stranger = std::make_shared<RecordingKernel>(log);
  auto filter = std::make_shared<Filter>(test::gpu_queue(), filled(16, 12, 1.0f), filled(16, 12, 9.0f));
  filter->add(first).add(second);
  EXPECT_FALSE(filter->set_enable(-1, false));
  EXPECT_FALSE(filter->set_enable(2, false));
  EXPECT_FALSE(filter->set_enable(stranger, false));
  EXPECT_TRUE(filter->set_enable(1, false));
  EXPECT_TRUE(filter->set_enable(first, false));
  EXPECT_TRUE(filter->set_enable(first, true));
  filter->process();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(filter->get_name(), "korvesta::Filter");
}

}  // namespace
}  // namespace korvesta
