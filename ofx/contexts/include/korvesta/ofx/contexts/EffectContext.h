#pragma once

// The adapter between one tool's host parameters and that tool's record in the State. A context is
// built twice: by the factory without a parameter set, only to define the tool's parameters, and by
// each effect instance with the instance as its parameter set, to answer changes and to write the
// tool's record before each render. The State never lives in a context: every operation takes a
// copy and returns the State it made.

#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "ofxs/ImageEffect.h"

namespace korvesta::platform {
class User;
namespace film {
class ProfileStorage;
}  // namespace film
}  // namespace korvesta::platform

namespace korvesta::ofx {

class Interaction;
template <typename T>
class PresetSelector;

class EffectContext {
 public:
  // `effect` is the owning instance (also its parameter set); null for a factory-built context.
  EffectContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                OFX::ImageEffect* effect);
  virtual ~EffectContext();
  EffectContext(const EffectContext&) = delete;
  EffectContext& operator=(const EffectContext&) = delete;

  // Defines the tool's page and parameters on the descriptor. The base defines nothing.
  virtual void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context);
  // "Disable All Tools": switches the tool off in the host and in the returned State.
  virtual State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  virtual State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  // After a profile download: refreshes profile lists.
  virtual State profiles_updated(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  // Before a render: writes the tool's record for the render time.
  virtual State update_state(State state, const OFX::RenderArguments& args);
  // The process-wide default State: source of every parameter default and range.
  virtual const State& default_state() const;

  static State keep_state(State state) { return state; }

  // The owning instance; null for a factory-built context.
  Interaction* get_interaction() const;

  OFX::ImageEffect* effect() const { return effect_; }
  std::uint32_t tool_mask() const { return tool_mask_; }
  std::uint32_t options() const { return options_; }
  const std::shared_ptr<platform::User>& user() const { return user_; }

 protected:
  // A profile storage that could not be read (`error`): the host hears of it as one warning for each
  // run of failures of that storage, whichever instance meets it first; the lists stay as they were.
  void report_unreadable_profiles(platform::film::ProfileStorage& storage, const Error& error) const;

  // The typed parameter `name` of the instance, or null when there is no instance or the host does
  // not list the name.
  template <typename Param, Param* (OFX::ParamSet::*Fetch)(const std::string&)>
  Param* fetch_param(const std::string& name) const {
    if (effect_ == nullptr || !effect_->paramExists(name)) {
      return nullptr;
    }
    return (effect_->*Fetch)(name);
  }
  OFX::DoubleParam* fetch_double(const std::string& name) const {
    return fetch_param<OFX::DoubleParam, &OFX::ParamSet::fetchDoubleParam>(name);
  }
  OFX::BooleanParam* fetch_boolean(const std::string& name) const {
    return fetch_param<OFX::BooleanParam, &OFX::ParamSet::fetchBooleanParam>(name);
  }

  // Removes every animation key of the parameter. A host that cannot (one without animation answers
  // kOfxStatErrMissingHostFeature) has no keys to remove: the value the caller sets next is then the
  // parameter's one value. The first refusal of the process is logged; nothing is thrown.
  static void delete_all_keys(OFX::ValueParam& param);

 private:
  template <typename T>
  friend class PresetSelector;

  OFX::ImageEffect* effect_;
  std::uint32_t tool_mask_;
  std::uint32_t options_;
  std::shared_ptr<platform::User> user_;
};

}  // namespace korvesta::ofx
