/*
 * Builds parameter descriptors for an effect's description and returns each one, so the caller can
 * set what is not fixed here. The builders share one pattern: define the parameter by name, use
 * one text for all three label lengths, set the hint and limits, then attach it to an optional
 * group and page. The last function works on a live instance instead and changes the default of an
 * existing string selector.
 */
#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace korvesta::ofx {

namespace {

// Group and page are independent: the parent nests the parameter in a group, the page lists it in
// the page's order. A null pointer skips that step, so a parameter can go without either.
void place(OFX::ParamDescriptor& param, OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* parent) {
  if (parent != nullptr) {
    param.setParent(*parent);
  }
  if (page != nullptr) {
    page->addChild(param);
  }
}

}  // namespace

OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                       const std::string& label, const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       OFX::GroupParamDescriptor* parent) {
  OFX::StrChoiceParamDescriptor* param = desc.defineStrChoiceParam(name);
  // A string choice holds one value for the whole clip, while the integer choice below accepts
  // keyframes.
  param->setAnimates(false);
  param->setEvaluateOnChange(true);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setScriptName(name);
  place(*param, page, parent);
  return param;
}

OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* parent) {
  OFX::ChoiceParamDescriptor* param = desc.defineChoiceParam(name);
  param->setAnimates(true);
  param->setEvaluateOnChange(true);
  param->setLabels(label, label, label);
  param->setHint(hint);
  if (parent != nullptr) {
    param->setParent(*parent);
  }
  // No options are appended here, so index 0 means the first one the caller adds to the returned
  // descriptor.
  param->setDefault(0);
  if (page != nullptr) {
    page->addChild(*param);
  }
  return param;
}

OFX::DoubleParamDescriptor* define_double_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* parent,
                                                double default_value, double minimum, double maximum,
                                                double increment, bool evaluate_on_change) {
  OFX::DoubleParamDescriptor* param = desc.defineDoubleParam(name);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setDefault(default_value);
  param->setRange(minimum, maximum);
  param->setIncrement(increment);
  // The slider spans the full hard range, so every permitted value can be reached by dragging.
  param->setDisplayRange(minimum, maximum);
  // Marks the value as a plain factor, not an angle, a time or a position.
  param->setDoubleType(OFX::eDoubleTypeScale);
  param->setEvaluateOnChange(evaluate_on_change);
  place(*param, page, parent);
  return param;
}

OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* parent,
                                          int default_value, int minimum, int maximum, bool evaluate_on_change) {
  OFX::IntParamDescriptor* param = desc.defineIntParam(name);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setDefault(default_value);
  param->setRange(minimum, maximum);
  param->setDisplayRange(minimum, maximum);
  param->setEvaluateOnChange(evaluate_on_change);
  place(*param, page, parent);
  return param;
}

void set_selector_default(OFX::StrChoiceParam& selector, const std::string& value) {
  // A native selector stores its default as the option string; otherwise the host holds an integer
  // choice and needs the index.
  if (selector.isNative()) {
    selector.getPropertySet().propSetString(kOfxParamPropDefault, value);
    return;
  }
  // The first match wins: with values a, b, c, the value c writes 2. An unknown value leaves the
  // old default in place.
  for (int i = 0; i < selector.getNOptions(); ++i) {
    if (selector.getOptionValue(i) == value) {
      selector.getPropertySet().propSetInt(kOfxParamPropDefault, i);
      return;
    }
  }
}

}  // namespace korvesta::ofx
