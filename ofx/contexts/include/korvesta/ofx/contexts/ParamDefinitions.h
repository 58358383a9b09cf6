#pragma once

// How every tool describes a string choice, a choice, a double and an integer parameter, so that all
// tools follow one convention: the same text as label, short label and long label, evaluation on
// change, and membership of the tool's page as a page child. Options, a string choice's default and
// further properties are set by the caller on the returned descriptor.

#include <string>

#include "korvesta/framework/state/State.h"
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

// A double over a mapped option of the default State: the option's value as default, its min..max as
// range and display range, increment 1, evaluated on change.
OFX::DoubleParamDescriptor* define_option_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, const states::MappedOption& option);

// A switch: the label three times, evaluated on change, not animating, a page child.
OFX::BooleanParamDescriptor* define_switch_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                 const std::string& label, OFX::PageParamDescriptor* page,
                                                 bool default_value);

// A tool page whose labels and hint are all `label`.
OFX::PageParamDescriptor* define_tool_page(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                           const std::string& label);

}  // namespace korvesta::ofx
