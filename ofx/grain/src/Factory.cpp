#include "korvesta/ofx/grain/Factory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "korvesta/base/File.h"
#include "korvesta/base/Log.h"
#include "korvesta/base/Platform.h"
#include "korvesta/framework/pipeline/ProfileSource.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Program.h"
#include "korvesta/user/ProfileCache.h"
#include "korvesta/user/platform/Launcher.h"
#include "korvesta/user/platform/UserHolder.h"
#include "korvesta/user/profiles/LutXmpFile.h"
#include "korvesta/user/presets/ToolProfileRepository.h"
#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/ofx/grain/Bundle.h"
#include "korvesta/ofx/grain/Identity.h"
#include "korvesta/ofx/grain/Plugin.h"
#include "korvesta/ofx/grain/UserContainer.h"

namespace korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7 {

namespace {

// Constant-initialised, so it is usable before any constructor of the library runs.
constinit std::recursive_mutex factory_mutex;

// Input space mode 4: the stream list that starts with Rec.709.
constexpr int rec709_first_input_spaces = 4;
// Overlay type 1000: legend images flipped vertically (OFX rows run bottom-up).
constexpr int overlay_flipped_vertically = 1000;

// Without a file named by the environment, the plug-in log and the support log would default to the
// shared temporary folder; they go to the user's container instead, created owner-only first as the
// user object does. Without a container the logs cannot be opened and stay silent.
void keep_logs_in_container(const std::string& identifier) {
  const bool plugin_log_default = platform::getenv("KORVESTA_LOGFILE").empty();
  const bool support_log_default = platform::getenv("OFX_PLUGIN_LOGFILE").empty();
  if (!plugin_log_default && !support_log_default) {
    return;
  }
  const std::string container = platform::container_folder(identifier);
  platform::create_private_folders(container);
  if (plugin_log_default) {
    set_plugin_log_path(container + "/KorvestaPluginLog.txt");
  }
  if (support_log_default) {
    OFX::Log::setFileName(container + "/ofxTestLog.txt");
  }
}

// The first program build on a device takes a while with nothing else to show for it: its start and
// end go to the host's log as well as the plug-in's.
void post_build_notice(const std::string& line) { OFX::Message::post(OFX::Message::eMessageLog, "opencl", line); }

// Why `folder` cannot hold the plug-in's files (empty when it can): it must be a folder of this
// user that only the user may write, and writable.
std::string folder_problem(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return std::string("could not be made: ") + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    return "is not a folder";
  }
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "is not a private folder of this user";
  }
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
    return "cannot be read and written";
  }
  return {};
}

// The warning about an unusable user folder, found at load, printed once on stderr and given to
// the host once, with the first instance. Guarded by the factory mutex.
struct FolderWarning {
  std::string text;
  bool printed = false;
  bool told_host = false;
};

FolderWarning& folder_warning() {
  static FolderWarning warning;
  return warning;
}

}  // namespace

Factory::Factory(const std::string& identifier, const std::string& name, const std::string& description,
                 const std::string& version_tag, std::uint32_t tool_mask, std::uint32_t options, ContextMaker maker)
    : OFX::PluginFactoryHelper<Factory>(identifier, identity::version_major, identity::version_minor),
      identifier_(identifier), name_(name), description_(description), version_tag_(version_tag),
      tool_mask_(tool_mask), options_(options), maker_(std::move(maker)) {
  std::lock_guard lock(factory_mutex);
  keep_logs_in_container(identifier_);
  plugin_log_info("\n\n");
  // What a problem report needs first: which build, which process, where its files are. The OpenCL
  // device follows with the first render, when the plug-in first asks for one.
  plugin_log_info("%s (%s), process %ld", identity::title().c_str(), identifier_.c_str(),
                  static_cast<long>(::getpid()));
  plugin_log_info("Per-user container: %s", platform::container_folder(identifier_).c_str());
  plugin_log_info("Factory: %s, id: %s", name_.c_str(), identifier_.c_str());
  // The tool presets ship in this bundle; the contexts below may read them.
  set_tool_profiles_bundle_path(get_bundle_path());
  user_ = make_user(identifier_);
  for (const Tool tool : factory_creation_order) {
    if (has_context(tool, tool_mask_)) {
      contexts_[static_cast<std::size_t>(tool)] = maker_(tool, tool_mask_, options_, user_, nullptr);
    }
  }
  plugin_log_info("Factory: created");
}

void Factory::load() {
  std::lock_guard lock(factory_mutex);
  plugin_log_info("Factory::load loading ... ");
  const std::string cache = container_path(user_, identifier_) + "/opencl_cache";
  set_opencl_cache_dir(cache);
  // A cold cache is filled by builder processes side by side; without the builder, builds run here.
  const std::string builder = get_bundle_path() + "/Contents/Linux-x86-64/KorvestaProgramBuilder";
  opencl::ProgramBuilderSettings builders;
  builders.executable = ::access(builder.c_str(), X_OK) == 0 ? builder : std::string();
  // The programs a render with the default parameters asks for, one after the other: their builds start
  // together with the first one's instead of when each is asked for.
  builders.first = {"rgba_stream", "pointwise", "source_boost", "resample", "ca_reduction", "grain", "clipping_colors"};
  // The kernels that render launches: the builders compile their launches too, which the first frame
  // would otherwise do one after the other. On a CPU device the frame's textures live in host memory,
  // and the pointwise chain and the pass load their texels directly.
  builders.launched = {"kernel_pointwise_chain_texels_untransformed", "kernel_korvesta_pass_texels",
                       "kernel_film_grain_lumas", "kernel_film_grain_generator_half",
                       "kernel_film_grain_resampler_half"};
  opencl::set_program_builder(builders);
  if (file_exists(cache, access_read_write)) {
    // The binary cache refuses a folder others can write; one made here is the user's alone.
    const int failure = platform::create_private_folders(cache);
    plugin_log_error(failure != 0, "Factory::load: cache folder %s could not be created: %s", cache.c_str(),
                     std::strerror(failure));
  }
  const std::string container = container_path(user_, identifier_);
  std::string problem = folder_problem(container);
  const std::string where = problem.empty() ? cache : container;
  if (problem.empty()) {
    problem = folder_problem(cache);
  }
  FolderWarning& warning = folder_warning();
  if (!problem.empty() && warning.text.empty()) {
    warning.text = "The user folder " + where + " " + problem +
                   ": the plug-in renders without its log and its OpenCL binary cache, so every start builds "
                   "the OpenCL program again";
    plugin_log_error(true, "Factory::load: %s", warning.text.c_str());
  }
  if (!warning.text.empty() && !warning.printed) {
    std::fprintf(stderr, "%s: %s\n", identifier_.c_str(), warning.text.c_str());
    warning.printed = true;
  }
  set_input_space_mode(rec709_first_input_spaces);
  set_camera_input_enabled(false);
  set_overlay_type(overlay_flipped_vertically);
  set_lut_spaces_enabled(false);
  opencl::set_build_notice_listener(&post_build_notice);
  set_profile_source(make_profile_cache_source());
  // Export folders of hosts that were killed while the LUT generator ran; a live export holds its
  // folder locked, and none is older than the day.
  platform::remove_stale_export_folders(platform::temp_dir(), std::chrono::hours(24));
  plugin_log_info("Factory::load loaded ");
}

void Factory::unload() {
  std::lock_guard lock(factory_mutex);
  plugin_log_info("Factory::unload %s unloading...", identifier_.c_str());
  // The frames' reused buffers and textures (and the host's contexts they hold) go with the bundle.
  frame_pool::clear();
  // The loaded profiles hold textures of the host's contexts too.
  set_profile_source(nullptr);
  clear_profile_caches();
  shutdown_xmp_toolkit();
  opencl::set_build_notice_listener(nullptr);
  plugin_log_info("Factory::unload %s unloaded.", identifier_.c_str());
}

void Factory::describe(OFX::ImageEffectDescriptor& desc) {
  std::lock_guard lock(factory_mutex);
  plugin_log_info("Factory::describe: version: %d / db version: %d, version label: %s", identity::version_major,
                  identity::version_build, identifier_.c_str());
  desc.setVersion(identity::version_major, identity::version_minor, identity::version_micro,
                  identity::version_build, identifier_);
  const std::string title = identity::title() + label_suffix_;
  plugin_log_info("Factory::describe: plugin name: %s, title: %s", name_.c_str(), title.c_str());
  desc.setLabels(title, title, title);
  desc.setPluginGrouping(identity::grouping);
  desc.setPluginDescription(description_);
  desc.addSupportedContext(OFX::eContextFilter);
  desc.addSupportedContext(OFX::eContextGeneral);
  desc.addSupportedBitDepth(OFX::eBitDepthFloat);
  desc.setSingleInstance(false);
  // The plug-in drives its own device, and grain and softening read the whole frame: a host that
  // split frames into pieces on its own threads would get seams.
  desc.setHostFrameThreading(false);
  desc.setTemporalClipAccess(false);
  desc.setRenderTwiceAlways(false);
  desc.setSupportsMultipleClipPARs(false);
  desc.setSupportsMultiResolution(false);
  desc.setSupportsTiles(false);
  desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);
  desc.setSupportsOpenCLRender(true);
  desc.setNoSpatialAwareness(false);
  plugin_log_info("Factory::describe: done");
}

void Factory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) {
  std::lock_guard lock(factory_mutex);
  plugin_log_info("Factory::describeInContext... ");
  for (const char* clip_name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
    OFX::ClipDescriptor* clip = desc.defineClip(clip_name);
    clip->addSupportedComponent(OFX::ePixelComponentRGBA);
    clip->setTemporalClipAccess(false);
    clip->setSupportsTiles(false);
    clip->setIsMask(false);
  }
  for (const Tool tool : define_order) {
    if (const auto& tool_context = contexts_[static_cast<std::size_t>(tool)]) {
      tool_context->define_params(desc, context);
    }
  }

  OFX::PageParamDescriptor* page = desc.definePageParam("propertiesGroup");
  page->setHint("Options");
  page->setLabels("Options", "Options", "Korvesta Common Options");

  OFX::StrChoiceParamDescriptor* precision = define_str_choice_param(
      desc, "precisionComputation", "Quality", "Choose Precision Computation", page, nullptr);
  precision->appendOption("half", "Normal - fast");
  precision->appendOption("normal", "High - slow");
  // The precision belongs to the input stage: without it the full-precision path is the default.
  const bool half = has_context(Tool::input, tool_mask_) && korvesta::default_state().input.precision_half;
  precision->setDefault(half ? "half" : "normal");

  OFX::PushButtonParamDescriptor* disable = desc.definePushButtonParam("allDisableButton");
  disable->setLabels("Disable All Tools", "Disable All Tools", "Disable All Tools");
  page->addChild(*disable);

  // The instance's random seed: hidden (on no page), saved with the project, one value for all
  // time. 0 means "not drawn yet"; the instance draws its own when it is created.
  OFX::IntParamDescriptor* seed = desc.defineIntParam(random_seed_param);
  seed->setLabels("Random Seed", "Random Seed", "Random Seed");
  seed->setIsSecret(true);
  seed->setIsPersistent(true);
  seed->setAnimates(false);
  seed->setDefault(0);
  seed->setRange(0, std::numeric_limits<int>::max());
  seed->setDisplayRange(0, std::numeric_limits<int>::max());
  // Whether frames vary over time follows the switches of the tools that draw per frame: hosts ask
  // for the clip preferences again when one changes.
  for (const FrameVaryingSwitch& entry : frame_varying_switches) {
    if (has_context(entry.tool, tool_mask_)) {
      desc.addClipPreferencesSlaveParam(entry.param);
    }
  }
  OFX::Log::print("Factory::describeInContext... done");
}

OFX::ImageEffect* Factory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum /*context*/) {
  std::lock_guard lock(factory_mutex);
  auto plugin = std::make_unique<Plugin>(handle, user_, tool_mask_, options_, maker_);
  FolderWarning& warning = folder_warning();
  if (!warning.text.empty() && !warning.told_host) {
    plugin->sendMessage(OFX::Message::eMessageWarning, "userFolder", warning.text);
    warning.told_host = true;
  }
  return plugin.release();
}

void register_factory(OFX::PluginFactoryArray& ids, std::uint32_t tool_mask, std::uint32_t options,
                      ContextMaker maker, const char* identifier, const char* label_suffix) {
  try {
    // The factories live as long as the binary: the host may query the plug-in list at any time, and
    // they go with the binary's other static objects when the host unloads it.
    static std::vector<std::unique_ptr<Factory>> factories;
    auto& factory = factories.emplace_back(std::make_unique<Factory>(
        identifier, identity::name, identity::description, identity::version_tag, tool_mask, options,
        std::move(maker)));
    factory->set_label_suffix(label_suffix != nullptr ? label_suffix : "");
    plugin_log_info(" **** OFX::Plugin::getPluginIDs = %s", factory->getID().c_str());
    ids.push_back(factory.get());
  } catch (const std::system_error& e) {
    plugin_log_error(true, " **** OFX::Plugin::getPluginIDs system error: %s", e.what());
  } catch (const std::bad_alloc& e) {
    plugin_log_error(true, " **** OFX::Plugin::getPluginIDs alloc error: %s", e.what());
  } catch (const std::runtime_error& e) {
    plugin_log_error(true, " **** OFX::Plugin::getPluginIDs runtime error: %s", e.what());
  } catch (const std::exception& e) {
    plugin_log_error(true, " **** OFX::Plugin::getPluginIDs exception: %s", e.what());
  } catch (...) {
    plugin_log_error(true, " **** OFX::Plugin::getPluginIDs unknown error");
  }
}

}  // namespace korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7
