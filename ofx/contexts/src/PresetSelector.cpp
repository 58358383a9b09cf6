/*
 * Helpers that move values between instance parameters and the State, and log selector messages.
 * The set_if overloads write the current value, the default_if overloads write only the default,
 * and the store_if overloads read a value at a given time into a State field. Each treats a null
 * parameter as nothing to do, so callers need not test for it.
 */
#include "korvesta/ofx/contexts/PresetSelector.h"

#include "ofxImageEffect.h"
#include "ofxs/Log.h"

namespace korvesta::ofx {

void log_selector_message(bool log, const std::string& text, const std::string& argument) {
  if (!log) {
    return;
  }
  std::string line = text;
  // Only the first placeholder is filled; without one the argument is dropped.
  if (const auto at = line.find("%s"); at != std::string::npos) {
    line.replace(at, 2, argument);
  }
  // The finished line goes in as an argument, not as the format, so a percent sign inside it is
  // printed as it stands.
  OFX::Log::error(true, "%s", line.c_str());
}

void set_selector_default(OFX::StrChoiceParam& selector, const std::string& value) {
  if (selector.isNative()) {
    selector.getPropertySet().propSetString(kOfxParamPropDefault, value);
    return;
  }
  for (int i = 0; i < selector.getNOptions(); ++i) {
    if (selector.getOptionValue(i) == value) {
      selector.getPropertySet().propSetInt(kOfxParamPropDefault, i);
      return;
    }
  }
}

void set_if(OFX::DoubleParam* param, double value) {
  if (param != nullptr) {
    param->setValue(value);
  }
}

void default_if(OFX::DoubleParam* param, double value) {
  if (param != nullptr) {
    param->setDefault(value);
  }
}

void set_if(OFX::IntParam* param, int value) {
  if (param != nullptr) {
    param->setValue(value);
  }
}

void default_if(OFX::IntParam* param, int value) {
  if (param != nullptr) {
    param->setDefault(value);
  }
}

void set_if(OFX::BooleanParam* param, bool value) {
  if (param != nullptr) {
    param->setValue(value);
  }
}

void default_if(OFX::BooleanParam* param, bool value) {
  if (param != nullptr) {
    param->setDefault(value);
  }
}

void store_if(const OFX::DoubleParam* param, double time, float& field) {
  if (param != nullptr) {
    // A missing parameter leaves the field at the value the State already had.
    field = static_cast<float>(param->getValueAtTime(time));
  }
}

void store_if(const OFX::IntParam* param, double time, std::int32_t& field) {
  if (param != nullptr) {
    field = param->getValueAtTime(time);
  }
}

namespace {

// With three options, 0 to 2 pass while -1 and 3 are refused; an empty menu refuses every index.
bool is_option(const OFX::ChoiceParam& param, int index) { return index >= 0 && index < param.getNOptions(); }

}  // namespace

void set_if(OFX::ChoiceParam* param, int index) {
  if (param != nullptr && is_option(*param, index)) {
    param->setValue(index);
  }
}

void default_if(OFX::ChoiceParam* param, int index) {
  if (param != nullptr && is_option(*param, index)) {
    param->setDefault(index);
  }
}

}  // namespace korvesta::ofx
