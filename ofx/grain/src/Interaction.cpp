#include "korvesta/ofx/grain/Interaction.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "korvesta/base/Log.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/ofx/grain/Bundle.h"
#include "korvesta/ofx/grain/Identity.h"
#include "korvesta/user/ProfileCache.h"
#include "korvesta/user/StateJson.h"
#include "korvesta/user/platform/Launcher.h"
#include "korvesta/user/platform/User.h"
#include "ofxs/Log.h"

namespace korvesta::ofx {

namespace {
constexpr const char* precision_name = "precisionComputation";
constexpr const char* precision_half_value = "half";

constexpr const char* export_button = "exportButton";
constexpr const char* all_disable_button = "allDisableButton";
constexpr const char* film_download_button = "filmDownloadButton";
constexpr const char* print_download_button = "printDownloadButton";

constexpr const char* lut_generator_prefix = "LUT Generator: ";
constexpr const char* profile_fetcher_prefix = "Profile fetcher: ";
constexpr const char* lut_generator_title = "Korvesta LUT Generator";
constexpr const char* lut_generator_app = "/Contents/apps/Tarvimesh";
constexpr const char* profile_fetcher_app = "/Contents/apps/Quendrith";
// The generator's GPU library: none in this build.
constexpr const char* gpu_library_path = "";

// The export file of one generator run; it and its folder are removed at the latest when the run's
// scope ends, whichever way it ends.
class ExportFile {
 public:
  explicit ExportFile(platform::PrivateExportFile file) : file_(std::move(file)) {}
  ~ExportFile() { remove(); }
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  const std::string& path() const { return file_.path; }

  void remove() noexcept {
    if (removed_) {
      return;
    }
    removed_ = true;
    try {
      if (const Error error = platform::remove_private_export_file(file_)) {
        plugin_log_error(true, "%s%s", lut_generator_prefix, error.get_message().c_str());
      }
    } catch (...) {
      // Only the log line was lost.
    }
  }

 private:
  platform::PrivateExportFile file_;
  bool removed_ = false;
};

// The last component of `path`.
std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

int draw_instance_seed() {
  std::random_device device;
  std::uniform_int_distribution<int> positive(1, std::numeric_limits<int>::max());
  return positive(device);
}

bool varies_over_time(const State& state) {
  return (state.grain_options.include && state.grain_options.enabled) ||
         (state.film_breath.include && state.film_breath.enabled) ||
         (state.gate_weave.include && state.gate_weave.enabled) ||
         (state.film_damage.include && state.film_damage.enabled);
}

Interaction* EffectContext::get_interaction() const { return dynamic_cast<Interaction*>(effect_); }

Interaction::Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user,
                         std::uint32_t tool_mask, std::uint32_t options, const ContextMaker& maker)
    : OFX::ImageEffect(handle), label_(identity::title()), tool_mask_(tool_mask), options_(options),
      user_(std::move(user)) {
  for (const Tool tool : instance_creation_order) {
    if (has_context(tool, tool_mask_)) {
      by_tool_[static_cast<std::size_t>(tool)] = maker(tool, tool_mask_, options_, user_, this);
    }
  }
  apply_tool_mask(live_state_, tool_mask_);
  contexts_.reserve(tool_count);
  for (const Tool tool : list_order) {
    contexts_.push_back(by_tool_[static_cast<std::size_t>(tool)]);
  }
  if (paramExists(precision_name)) {
    precision_param_ = fetchStrChoiceParam(precision_name);
  }
  output_clip_ = fetchClip(kOfxImageEffectOutputClipName);
  source_clip_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
  live_state_.input.precision_half = read_precision_half();
  working_state_ = live_state_;
  // A new instance has the default 0 and gets its own seed; an instance a saved project restores
  // comes with the seed it was saved with.
  // Only the switches of tools the mask defines: asking a host for any other parameter is an error there.
  for (std::size_t i = 0; i < frame_varying_switches.size(); ++i) {
    if (has_context(frame_varying_switches[i].tool, tool_mask_) && paramExists(frame_varying_switches[i].param)) {
      frame_varying_switches_[i] = fetchBooleanParam(frame_varying_switches[i].param);
    }
  }
  if (paramExists(random_seed_param)) {
    seed_param_ = fetchIntParam(random_seed_param);
    if (seed_param_->getValue() == 0) {
      drawn_seed_ = static_cast<std::uint32_t>(draw_instance_seed());
      try {
        seed_param_->setValue(static_cast<int>(drawn_seed_));
      } catch (const std::exception& e) {
        // A host that refuses the value still gets an instance; its grain is its own for this session
        // but not saved with the project.
        OFX::Log::error(true, "the random seed could not be stored: %s", e.what());
      }
    }
  }

  OFX::RenderArguments first;
  first.time = 0.0;
  update(first);
}

Interaction::~Interaction() = default;

bool Interaction::read_precision_half() const {
  return precision_param_ != nullptr && precision_param_->getValue() == precision_half_value;
}

void Interaction::purgeCaches() {
  {
    const std::lock_guard lock(film_slot_.mutex);
    film_slot_.film.reset();
  }
  kept_frame_.drop();
  frame_pool::clear();
}

void Interaction::getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args,
                                       OFX::RegionOfInterestSetter& rois) {
  if (source_clip_ != nullptr) {
    rois.setRegionOfInterest(*source_clip_, source_clip_->getRegionOfDefinition(args.time));
  }
}

void Interaction::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) {
  std::unique_lock lock(instance_mutex_);
  change_count_.fetch_add(1);
  // Changes start from the parameter State, never from the last frame's: that one carries what the
  // time curves and the frame wrote into it, which would stay behind once their tool is off.
  State state = working_state_;
  if (name == export_button) {
    // The State as it stands at the press, taken before the hold is let go.
    const State exported = live_state_;
    if (run_tool(lock, [this, &exported] { open_lut_generator(exported); })) {
      // Other changes may have come in while the generator ran.
      state = working_state_;
    }
  } else if (name == all_disable_button && args.reason == OFX::eChangeUserEdit) {
    for (const auto& context : contexts_) {
      if (context) {
        state = context->disable_all(state, args, name);
      }
    }
  } else if (name == film_download_button || name == print_download_button) {
    if (run_tool(lock, [this] { open_profile_fetcher(); })) {
      state = working_state_;
      for (const auto& context : contexts_) {
        if (context) {
          state = context->profiles_updated(state, args, name);
        }
      }
    }
  }
  state.input.precision_half = read_precision_half();
  for (const auto& context : contexts_) {
    if (context) {
      state = context->changed_param(state, args, name);
    }
  }
  working_state_ = state;
  live_state_ = std::move(state);
}

bool Interaction::run_tool(std::unique_lock<std::recursive_mutex>& lock, const std::function<void()>& tool) {
  if (tool_running_) {
    plugin_log_info("A sibling tool of this instance is still running; the press starts nothing");
    return false;
  }
  tool_running_ = true;
  // Taken again (and the mark cleared) however the tool returns.
  struct Relock {
    std::unique_lock<std::recursive_mutex>& lock;
    bool& running;
    ~Relock() {
      lock.lock();
      running = false;
    }
  } relock{lock, tool_running_};
  // With the mutex held by an enclosing change of this thread, it stays held by that one.
  lock.unlock();
  tool();
  return true;
}

void Interaction::report_tool_error(const char* prefix, const std::string& text, const std::string& executable) {
  plugin_log_error(true, "%s%s (%s)", prefix, text.c_str(), executable.c_str());
  send_tool_message(prefix + text + " \n\n" + "Korvesta installation path: " + executable + " \n\n");
}

void Interaction::report_tool_exception(const char* prefix, const std::string& text) {
  plugin_log_error(true, "%s%s", prefix, text.c_str());
  send_tool_message(prefix + text);
}

void Interaction::send_tool_message(const std::string& message) {
  try {
    sendMessage(OFX::Message::eMessageError, message, message);
  } catch (const std::exception& e) {
    plugin_log_error(true, "The host refused the message: %s", e.what());
  } catch (...) {
    plugin_log_error(true, "The host refused the message");
  }
}

namespace {

using Report = std::function<void(const std::string&)>;

// Starts the configured tool with the scale factor of 1 in its environment, waits for it and runs
// `completion` after it (also when it could not start). A start failure and a status above 0 go to
// `report` once; the start and the end are logged.
void launch_tool(platform::Launcher& launcher, const char* prefix, const std::string& executable,
                 const std::function<void()>& completion, const Report& report) {
  std::int32_t pid = -1;
  launcher.set_completion_handler([&pid, &completion](std::int32_t process, std::int32_t /*status*/) {
    pid = process;
    completion();
  });
  launcher.set_environment("QT_SCALE_FACTOR", "1");
  plugin_log_info("%sstarting %s", prefix, executable.c_str());
  if (const Error error = launcher.launch()) {
    report(error.get_message());
    return;
  }
  const std::int32_t status = launcher.get_status();
  plugin_log_info("%s%s (process %d) ended with status %d", prefix, executable.c_str(), static_cast<int>(pid),
                  static_cast<int>(status));
  if (status > 0) {
    report(file_name_of(executable) + " ended with status " + std::to_string(status));
  } else if (status < 0) {
    // The launcher could not observe the end (it logged why); the tool may well have succeeded.
    plugin_log_error(true, "%sthe status of %s is unknown", prefix, executable.c_str());
  }
}

// Runs `body`; an exception it throws goes to `report` as its text, or "unknown error".
void without_exceptions(const std::function<void()>& body, const Report& report) {
  try {
    body();
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown error");
  }
}

}  // namespace

void Interaction::open_lut_generator(const State& state) {
  without_exceptions(
      [this, &state] {
        const std::string bundle = get_bundle_path();
        const std::string executable = bundle + lut_generator_app;
        const Report report = [&](const std::string& text) {
          report_tool_error(lut_generator_prefix, text, executable);
        };
        platform::Launcher launcher;
        if (const Error error = launcher.set_executable(executable)) {
          report(error.get_message());
          return;
        }
        if (!user_) {
          report("user container error");
          return;
        }
        // The whole document exists, written and closed, before anything starts.
        std::ostringstream document;
        if (const Error error = write_state_json(state, document, user_)) {
          report(error.get_message());
          return;
        }
        const std::string file_name = user_->get_name() + "_" + std::to_string(std::time(nullptr)) + ".kvpreset";
        expected<platform::PrivateExportFile> created =
            platform::create_private_export_file(file_name, document.view());
        if (!created) {
          report(created.error().get_message());
          return;
        }
        ExportFile file(std::move(*created));
        launcher.set_arguments({"-c", user_->get_name(), "--title", lut_generator_title, "--gpu-lib-path",
                                gpu_library_path, "--installation-path", bundle, "--profile-state-file",
                                file.path(), "--scale-mode-off"});
        launch_tool(launcher, lut_generator_prefix, executable, [&file] { file.remove(); }, report);
      },
      [this](const std::string& text) { report_tool_exception(lut_generator_prefix, text); });
}

void Interaction::open_profile_fetcher() {
  without_exceptions(
      [this] {
        const std::string executable = get_bundle_path() + profile_fetcher_app;
        const Report report = [&](const std::string& text) {
          report_tool_error(profile_fetcher_prefix, text, executable);
        };
        platform::Launcher launcher;
        if (const Error error = launcher.set_executable(executable)) {
          report(error.get_message());
          return;
        }
        if (!user_) {
          return;
        }
        std::vector<std::string> arguments{"--container", user_->get_name(), "--title", label_, "--scale-mode-off"};
        // Present counts, an empty value too.
        if (std::getenv("KORVESTA_TEST_MODE_PROFILES") != nullptr) {
          arguments.emplace_back("--published-mode");
        }
        if ((tool_mask_ & tool_bits::print_media) == 0) {
          arguments.emplace_back("--disable-print-media");
        }
        launcher.set_arguments(arguments);
        // Whatever the fetcher wrote, every profile LUT is read again from its file.
        launch_tool(launcher, profile_fetcher_prefix, executable, [] { clear_profile_caches(); }, report);
      },
      [this](const std::string& text) { report_tool_exception(profile_fetcher_prefix, text); });
}

std::uint32_t Interaction::seed() const {
  const int stored = seed_param_ != nullptr ? seed_param_->getValue() : 0;
  return stored != 0 ? static_cast<std::uint32_t>(stored) : drawn_seed_;
}

void Interaction::getClipPreferences(OFX::ClipPreferencesSetter& preferences) {
  std::lock_guard lock(instance_mutex_);
  // The contexts write their switches into the State when a frame is assembled; until then the
  // parameters tell.
  State state = working_state_;
  bool* const enabled[] = {&state.grain_options.enabled, &state.film_breath.enabled, &state.gate_weave.enabled,
                           &state.film_damage.enabled};
  static_assert(std::size(enabled) == frame_varying_switches.size());
  for (std::size_t i = 0; i < frame_varying_switches_.size(); ++i) {
    if (frame_varying_switches_[i] != nullptr) {
      *enabled[i] = frame_varying_switches_[i]->getValue();
    }
  }
  preferences.setOutputFrameVarying(varies_over_time(state));
}

State Interaction::update(const OFX::RenderArguments& args) {
  std::lock_guard lock(instance_mutex_);
  for (const auto& context : contexts_) {
    if (context) {
      working_state_ = context->update_state(working_state_, args);
    }
  }
  live_state_ = working_state_;
  live_state_.frame.seed = seed();
  live_state_.frame.time = args.time;
  live_state_.frame.render_scale =
      std::isfinite(args.renderScale.x) && args.renderScale.x > 0.0 ? static_cast<float>(args.renderScale.x) : 1.0f;
  time_curves_.update(live_state_);
  return live_state_;
}

}  // namespace korvesta::ofx
