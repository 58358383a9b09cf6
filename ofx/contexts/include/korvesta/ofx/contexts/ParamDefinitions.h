#pragma once

// How every tool describes a string choice, a choice, a double and an integer parameter, so that all
// tools follow one convention: the same text as label, short label and long label, evaluation on
// change, and membership of the tool's page as a page child. Options, a string choice's default and
// further properties are set by the caller on the returned descriptor.

#include <string>

#include "ofxs/ImageEffect.h"

namespace korvesta::ofx {

OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                       const std::string& label, const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       OFX::GroupParamDescriptor* parent);

OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* parent);

OFX::DoubleParamDescriptor* define_double_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* parent,
                                                double default_value, double minimum, double maximum,
                                                double increment, bool evaluate_on_change);

OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* parent,
                                          int default_value, int minimum, int maximum, bool evaluate_on_change);

// The instance-side default of a string choice: the stored value where the host knows string
// choices, the option's index where it shows the selector as a plain choice.
void set_selector_default(OFX::StrChoiceParam& selector, const std::string& value);

}  // namespace korvesta::ofx
