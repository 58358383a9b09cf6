// A bundle of the plug-in whose tool mask is read from the environment variable
// KORVESTA_TEST_TOOL_MASK (hexadecimal) when the host first asks for the plug-in list, so that one
// binary serves every row of the mask table, each in its own host process. Its contexts are plain
// ones that define and change nothing; its render touches no image and posts, as a host message
// "flags", the contexts the instance made and the State flags that are set in the State of the frame.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "korvesta/ofx/grain/Factory.h"
#include "korvesta/ofx/grain/Identity.h"
#include "korvesta/ofx/grain/Plugin.h"

namespace {

using korvesta::State;
using korvesta::ofx::EffectContext;
using korvesta::ofx::Tool;
namespace v7 = korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7;

class PlainContext : public EffectContext {
 public:
  using EffectContext::EffectContext;
};

std::shared_ptr<EffectContext> make_plain_context(Tool /*tool*/, std::uint32_t tool_mask, std::uint32_t options,
                                                  std::shared_ptr<korvesta::platform::User> user,
                                                  OFX::ImageEffect* effect) {
  return std::make_shared<PlainContext>(tool_mask, options, std::move(user), effect);
}

// The flags the mask table writes, by the names the tests use.
std::pair<const char*, bool> flags_of(const State& s, std::size_t index) {
  const std::pair<const char*, bool> flags[] = {
      {"input.include", s.input.include},
      {"input.enabled", s.input.enabled},
      {"input.camera.include", s.input.camera.include},
      {"input.ca_reduction.include", s.input.ca_reduction.include},
      {"film.include", s.film.include},
      {"input.developer.include", s.input.developer.include},
      {"film_compression.include", s.film_compression.include},
      {"expand.include", s.expand.include},
      {"print_options.include", s.print_options.include},
      {"print_options.color_head.include", s.print_options.color_head.include},
      {"print_options.print_media.include", s.print_options.print_media.include},
      {"print_options.enabled", s.print_options.enabled},
      {"print_options.color_head.enabled", s.print_options.color_head.enabled},
      {"output.false_colors.include", s.output.false_colors.include},
      {"grain_options.include", s.grain_options.include},
      {"halation_options.include", s.halation_options.include},
      {"bloom_options.include", s.bloom_options.include},
      {"vignette_options.include", s.vignette_options.include},
      {"film_breath.include", s.film_breath.include},
      {"gate_weave.include", s.gate_weave.include},
      {"film_damage.include", s.film_damage.include},
      {"overscan.include", s.overscan.include},
      {"output.include", s.output.include},
      {"blur.include", s.blur.include},
      {"color_checker.include", s.color_checker.include},
  };
  return index < std::size(flags) ? flags[index] : std::pair<const char*, bool>{nullptr, false};
}

class FlagsPlugin : public v7::Plugin {
 public:
  using v7::Plugin::Plugin;

  // "contexts=<tool>,<tool>... flags=<flag>,<flag>..." (the contexts in dispatch order, the flags
  // that are set).
  void render(const OFX::RenderArguments& args) override {
    const State state = update(args);
    std::string text = "contexts=";
    for (std::size_t i = 0; i < contexts().size(); ++i) {
      if (contexts()[i]) {
        text += std::string(korvesta::ofx::tool_name(korvesta::ofx::list_order[i])) + ",";
      }
    }
    text += " flags=";
    for (std::size_t i = 0; flags_of(state, i).first != nullptr; ++i) {
      if (const auto [name, set] = flags_of(state, i); set) {
        text += std::string(name) + ",";
      }
    }
    sendMessage(OFX::Message::eMessageLog, "flags", text);
  }
};

class FlagsFactory : public v7::Factory {
 public:
  using v7::Factory::Factory;

  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum /*context*/) override {
    return new FlagsPlugin(handle, nullptr, tool_mask(), options(), make_plain_context);
  }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  const char* text = std::getenv("KORVESTA_TEST_TOOL_MASK");
  const auto mask = text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16)) : KORVESTA_TOOL_MASK;
  static FlagsFactory factory(korvesta::ofx::identity::identifier, korvesta::ofx::identity::name,
                              korvesta::ofx::identity::description, korvesta::ofx::identity::version_tag, mask,
                              KORVESTA_OPTION_WORD, make_plain_context);
  ids.push_back(&factory);
}
