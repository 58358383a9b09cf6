/*
 * Holds what the tool contexts share: the effect pointer, the tool mask, the option word and the
 * user. The default hooks declare no parameters and pass the state on through keep_state, so a
 * derived context overrides just the hooks it needs. Two helpers deal with a host that refuses to
 * delete animation keys and with a profile database that cannot be read.
 */
#include "korvesta/ofx/contexts/EffectContext.h"

#include <atomic>

#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/user/profiles/ProfileStorage.h"
#include "ofxs/Log.h"

namespace korvesta::ofx {

void EffectContext::delete_all_keys(OFX::ValueParam& param) {
  // The flag is shared by all calls in the process. exchange returns the old value, so when two
  // threads fail at once, one of them sees false and logs.
  static std::atomic<bool> refusal_logged{false};
  const OfxStatus status = param.tryDeleteAllKeys();
  if (status != kOfxStatOK && !refusal_logged.exchange(true)) {
    OFX::Log::error(true, "the host does not delete animation keys (%s for '%s'); values are set without it",
                    OFX::mapStatusToString(status), param.getName().c_str());
  }
}

void EffectContext::report_unreadable_profiles(platform::film::ProfileStorage& storage, const Error& error) const {
  // The effect is tested first, so that a context without one does not claim a notice it could not
  // show.
  if (effect_ == nullptr || !storage.claim_failure_notice()) {
    return;
  }
  const std::string text = "The profile database " + storage.get_database_path() + " could not be read (" +
                           error.get_message() + "); the profiles read before stay in use.";
  // A refused message goes to the log instead of out to the caller, which still has to choose the
  // profile list it will go on with.
  try {
    effect_->sendMessage(OFX::Message::eMessageWarning, "profileDatabaseUnreadable", text);
  } catch (const std::exception& e) {
    OFX::Log::error(true, "The host refused the message: %s", e.what());
  }
}

EffectContext::EffectContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                             OFX::ImageEffect* effect)
    : effect_(effect), tool_mask_(tool_mask), options_(options), user_(std::move(user)) {}

EffectContext::~EffectContext() = default;

void EffectContext::define_params(OFX::ImageEffectDescriptor& /*desc*/, OFX::ContextEnum /*context*/) {}

State EffectContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/, const std::string& /*name*/) {
  return keep_state(std::move(state));
}

State EffectContext::changed_param(State state, const OFX::InstanceChangedArgs& /*args*/,
                                   const std::string& /*name*/) {
  return keep_state(std::move(state));
}

State EffectContext::profiles_updated(State state, const OFX::InstanceChangedArgs& /*args*/,
                                      const std::string& /*name*/) {
  return keep_state(std::move(state));
}

State EffectContext::update_state(State state, const OFX::RenderArguments& /*args*/) {
  return keep_state(std::move(state));
}

const State& EffectContext::default_state() const { return korvesta::default_state(); }

}  // namespace korvesta::ofx
