#pragma once

// The effect instance: the object the host creates for one effect on one clip. It owns the
// instance's two States, one context per tool the mask selects, the random time curves and a share
// of the per-user container; it turns parameter changes into State changes and assembles the State
// of each frame. The concrete plug-in class adds the render action.
//
// working_state: the parameter State kept between calls; the change handlers edit it and each
// render starts from it.
// live_state: the State of the last change or frame (the frame's adds what the time curves wrote).
// Every entry that touches the States or the contexts holds `instance_mutex`; it is recursive
// because a handler that sets a parameter makes the host call changedParam again on the same thread.
//
// Three buttons start a sibling program of the bundle and wait for it: "exportButton" the LUT
// generator with the State written to a private file, the two download buttons the profile fetcher.
// The change lets go of its hold on the mutex while the program runs, so renders of the instance go
// on; a hold of an enclosing change on the same thread stays. One program per instance at a time.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvesta/framework/state/State.h"
#include "korvesta/framework/state/TimeCurveHolder.h"
#include "korvesta/gpu/ContextCache.h"
#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/ofx/grain/ContextRegistry.h"
#include "korvesta/ofx/grain/FilmRun.h"
#include "korvesta/ofx/grain/KeptFrame.h"
#include "ofxs/ImageEffect.h"

namespace korvesta::ofx {

class Interaction : public OFX::ImageEffect {
 public:
  Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, std::uint32_t tool_mask,
              std::uint32_t options, const ContextMaker& maker = make_tool_context);
  ~Interaction() override;

  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override;
  // Drops the kept film filter (after a render that still runs ends), the kept frame and the frame
  // pool's waiting textures; the next render builds anew.
  void purgeCaches() override;
  // The film filter renders the whole frame whatever the render window: the source is needed over
  // its whole region of definition.
  void getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args, OFX::RegionOfInterestSetter& rois) override;
  // The output varies from frame to frame while grain or an animated tool is on, even for a
  // still source: a host must not show one rendered frame for every time.
  void getClipPreferences(OFX::ClipPreferencesSetter& preferences) override;

  // Assembles the State of the frame: every context writes its record for the time, the result
  // becomes live_state, and the time curves animate live_state only. Answers a copy of that State
  // taken under the same hold of the mutex, so a change on the host's interface thread can neither
  // tear it nor slip in between.
  State update(const OFX::RenderArguments& args);

  OFX::Clip* output_clip() const { return output_clip_; }
  OFX::Clip* source_clip() const { return source_clip_; }
  const std::string& label() const { return label_; }
  std::uint32_t tool_mask() const { return tool_mask_; }
  std::uint32_t options() const { return options_; }
  const std::shared_ptr<platform::User>& user() const { return user_; }
  // The instance's persistent random seed (the one drawn at creation when the host could not store
  // it; 0 without the seed parameter).
  std::uint32_t seed() const;
  // The context list: always eighteen entries in dispatch order, null for tools without a context.
  const std::vector<std::shared_ptr<EffectContext>>& contexts() const { return contexts_; }
  // The film filter kept between the instance's renders on pooled queues.
  FilmSlot& film_slot() { return film_slot_; }
  // The whole frame kept for the later render windows of the same frame.
  KeptFrame& kept_frame() { return kept_frame_; }
  // How many parameter changes the instance has received; a kept frame is of one count only.
  std::uint64_t change_count() const { return change_count_.load(); }
  // True the first time only: a host that hands over less of the source than its region of
  // definition is reported once per instance.
  bool first_cropped_source() { return !cropped_source_reported_.exchange(true); }
  // The OpenCL context the instance renders on; the caches drop that context's entries when its
  // last instance goes.
  context_cache::ContextUser& context_user() { return context_user_; }

 private:
  bool read_precision_half() const;

  // Runs `tool` with this change's hold on the mutex let go (the caller holds `lock`, which is held
  // again when the call returns). Starts nothing, logs it and answers false while a tool of this
  // instance is still running.
  bool run_tool(std::unique_lock<std::recursive_mutex>& lock, const std::function<void()>& tool);
  // Writes `state` (the State at the press) to a private export file and runs the LUT generator on
  // it; the file and its folder are gone when it returns. Failures go to the host; nothing throws.
  void open_lut_generator(const State& state);
  // Runs the profile fetcher on the user's container and empties the profile caches after it.
  // Failures go to the host; nothing throws.
  void open_profile_fetcher();
  // One error message to the host: `prefix`, `text`, and the executable's path.
  void report_tool_error(const char* prefix, const std::string& text, const std::string& executable);
  // The host message of an exception that reached a launch.
  void report_tool_exception(const char* prefix, const std::string& text);
  // Sends `message` as an error, with the message as its id too; a refusal is only logged.
  void send_tool_message(const std::string& message);

  std::recursive_mutex instance_mutex_;
  OFX::Clip* output_clip_ = nullptr;
  OFX::Clip* source_clip_ = nullptr;
  std::string label_;
  std::uint32_t tool_mask_;
  std::uint32_t options_;
  State live_state_;
  State working_state_;
  std::array<std::shared_ptr<EffectContext>, tool_count> by_tool_{};
  std::vector<std::shared_ptr<EffectContext>> contexts_;
  TimeCurveHolder time_curves_;
  std::shared_ptr<platform::User> user_;
  OFX::StrChoiceParam* precision_param_ = nullptr;
  OFX::IntParam* seed_param_ = nullptr;
  // The seed drawn at creation, used while the parameter holds none (a host refused to store it).
  std::uint32_t drawn_seed_ = 0;
  // The switches of frame_varying_switches, where the instance has them.
  std::array<OFX::BooleanParam*, 4> frame_varying_switches_{};
  // Before the kept filter: destroyed after it.
  context_cache::ContextUser context_user_;
  FilmSlot film_slot_;
  KeptFrame kept_frame_;
  std::atomic<std::uint64_t> change_count_{0};
  std::atomic<bool> cropped_source_reported_{false};
  // A sibling tool started by a press of this instance is running; read and written under the mutex.
  bool tool_running_ = false;
};

// The on/off parameters of the tools that draw anew for every frame (grain, film breath, gate weave,
// film damage), with their tools; whether frames vary over time follows them.
struct FrameVaryingSwitch {
  Tool tool;
  const char* param;
};
inline constexpr std::array<FrameVaryingSwitch, 4> frame_varying_switches{{{Tool::grain, "grainEnabled"},
                                                                           {Tool::film_breath, "filmBreathEnabled"},
                                                                           {Tool::gate_weave, "gateWeaveEnabled"},
                                                                           {Tool::film_damage, "filmDamageEnabled"}}};

// Name of the hidden, persistent, non-animated parameter that holds an instance's random seed.
inline constexpr const char* random_seed_param = "randomSeed";

// A seed for a new instance: a positive int from the random device.
int draw_instance_seed();

// Whether the frames of `state` differ over time for one still source: grain, film breath, gate
// weave or film damage is on.
bool varies_over_time(const State& state);

}  // namespace korvesta::ofx
