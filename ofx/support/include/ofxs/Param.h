#pragma once
// Parameter descriptors (describe time) and parameter instances (instance time), and the two sets that own them.
//
// String choices: a host that does not declare kOfxParamHostPropSupportsStrChoice (OFX 1.4 and older) gets a
// plain choice parameter with the same option labels; the support layer keeps the option values and maps between
// values and indices, so the plug-in code sees a string choice either way.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ofxs/Core.h"

namespace OFX {

class GroupParamDescriptor;
class PageParamDescriptor;

enum DoubleTypeEnum {
  eDoubleTypePlain,
  eDoubleTypeAngle,
  eDoubleTypeScale,
  eDoubleTypeTime,
  eDoubleTypeAbsoluteTime,
  eDoubleTypeX,
  eDoubleTypeXAbsolute,
  eDoubleTypeY,
  eDoubleTypeYAbsolute,
  eDoubleTypeXY,
  eDoubleTypeXYAbsolute,
};
enum StringTypeEnum {
  eStringTypeSingleLine,
  eStringTypeMultiLine,
  eStringTypeFilePath,
  eStringTypeDirectoryPath,
  eStringTypeLabel,
  eStringTypeRichTextFormat,
};
enum CoordinateSystemEnum { eCoordinatesCanonical, eCoordinatesNormalised };
enum CacheInvalidationEnum { eCacheInvalidateValueChange, eCacheInvalidateValueChangeToEnd, eCacheInvalidateValueAll };

const char* mapDoubleTypeEnumToString(DoubleTypeEnum type);

// ---------------------------------------------------------------- descriptors

class ParamDescriptor {
 public:
  ParamDescriptor(std::string name, std::string type, OfxPropertySetHandle props);
  virtual ~ParamDescriptor() = default;
  ParamDescriptor(const ParamDescriptor&) = delete;
  ParamDescriptor& operator=(const ParamDescriptor&) = delete;

  const std::string& getName() const { return _name; }
  const std::string& getType() const { return _type; }
  const PropertySet& getPropertySet() const { return _props; }

  void setLabel(const std::string& label);
  void setShortLabel(const std::string& label);
  void setLongLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setHint(const std::string& hint);
  void setScriptName(const std::string& name);
  void setIsSecret(bool secret);
  void setEnabled(bool enabled);
  void setParent(const GroupParamDescriptor& group);
  void setParent(const std::string& groupName);
  void setDataPtr(void* data);

 protected:
  std::string _name;
  std::string _type;
  PropertySet _props;
};

class ValueParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void setAnimates(bool animates);
  void setIsPersistent(bool persistent);
  void setEvaluateOnChange(bool evaluate);
  void setCanUndo(bool canUndo);
  void setCacheInvalidation(CacheInvalidationEnum invalidation);
  void setUseHostOverlayHandle(bool use);
};

class DoubleParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(double value);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
  void setIncrement(double increment);
  void setDigits(int digits);
  void setDoubleType(DoubleTypeEnum type);
};

class Double2DParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(double x, double y);
  void setRange(double minX, double minY, double maxX, double maxY);
  void setDisplayRange(double minX, double minY, double maxX, double maxY);
  void setIncrement(double increment);
  void setDigits(int digits);
  void setDoubleType(DoubleTypeEnum type);
  void setDefaultCoordinateSystem(CoordinateSystemEnum system);
};

class IntParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(int value);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
};

class BooleanParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(bool value);
};

class ChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(int index);
  // Appends an option label; a non-empty description is added to the hint as a line "option: description".
  void appendOption(const std::string& option, const std::string& description = "");
  int getNOptions() const;
  void resetOptions();
  void setHint(const std::string& hint);

 private:
  std::string _baseHint;
  std::string _optionHints;
};

class StrChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  // isNative: the host knows kOfxParamTypeStrChoice; otherwise the parameter is a plain choice.
  StrChoiceParamDescriptor(std::string name, OfxPropertySetHandle props, bool isNative);
  bool isNative() const { return _native; }
  // Appends the stored value and its label (label defaults to the value).
  void appendOption(const std::string& value, const std::string& label = "");
  void setDefault(const std::string& value);
  int getNOptions() const { return static_cast<int>(_values.size()); }
  void resetOptions();

 private:
  bool _native;
  std::vector<std::string> _values;
  std::string _default;
};

class StringParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(const std::string& value);
  void setStringType(StringTypeEnum type);
  void setFilePathExists(bool exists);
};

class PushButtonParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
};

class GroupParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void setOpen(bool open);
};

class PageParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void addChild(const ParamDescriptor& param);
  void addSkipRow();
  void addSkipColumn();

 private:
  void appendChild(const std::string& name);
  std::vector<std::string> _children;
};

// The parameter-set side of a descriptor; owns every descriptor it defined.
class ParamSetDescriptor {
 public:
  ParamSetDescriptor() = default;
  virtual ~ParamSetDescriptor() = default;
  ParamSetDescriptor(const ParamSetDescriptor&) = delete;
  ParamSetDescriptor& operator=(const ParamSetDescriptor&) = delete;

  DoubleParamDescriptor* defineDoubleParam(const std::string& name);
  Double2DParamDescriptor* defineDouble2DParam(const std::string& name);
  IntParamDescriptor* defineIntParam(const std::string& name);
  BooleanParamDescriptor* defineBooleanParam(const std::string& name);
  ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
  StrChoiceParamDescriptor* defineStrChoiceParam(const std::string& name);
  StringParamDescriptor* defineStringParam(const std::string& name);
  PushButtonParamDescriptor* definePushButtonParam(const std::string& name);
  GroupParamDescriptor* defineGroupParam(const std::string& name);
  PageParamDescriptor* definePageParam(const std::string& name);

  // Null when no parameter of that name was defined through this set.
  ParamDescriptor* getParamDescriptor(const std::string& name) const;
  const std::vector<std::string>& getPageOrder() const { return _pageOrder; }

 protected:
  void setParamSetHandle(OfxParamSetHandle handle);

 private:
  template <typename T, typename... Extra>
  T* define(const std::string& name, const char* type, Extra... extra);

  OfxParamSetHandle _paramSetHandle = nullptr;
  std::map<std::string, std::unique_ptr<ParamDescriptor>> _definedParams;
  std::vector<std::string> _pageOrder;
};

// ---------------------------------------------------------------- instances

class ParamSet;

class Param {
 public:
  Param(ParamSet* paramSet, std::string name, std::string type, OfxParamHandle handle);
  virtual ~Param() = default;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const std::string& getName() const { return _name; }
  const std::string& getType() const { return _type; }
  OfxParamHandle getHandle() const { return _paramHandle; }
  const PropertySet& getPropertySet() const { return _props; }

  std::string getLabel() const;
  std::string getHint() const;
  bool getIsSecret() const;
  bool getIsEnable() const;
  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setHint(const std::string& hint);
  void setIsSecret(bool secret);
  void setEnabled(bool enabled);

 protected:
  ParamSet* _paramSet;
  std::string _name;
  std::string _type;
  OfxParamHandle _paramHandle;
  PropertySet _props;
};

class ValueParam : public Param {
 public:
  using Param::Param;
  bool getIsAnimating() const;
  unsigned int getNumKeys() const;
  double getKeyTime(int nthKey) const;
  void deleteKeyAtTime(double time);
  void deleteAllKeys();
  // The same for a call the host may lack (a host without animation answers
  // kOfxStatErrMissingHostFeature): the host's status, neither thrown nor logged.
  OfxStatus tryDeleteAllKeys();
  void setEvaluateOnChange(bool evaluate);
};

class DoubleParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  void getValue(double& value) const;
  double getValue() const;
  void getValueAtTime(double time, double& value) const;
  double getValueAtTime(double time) const;
  void setValue(double value);
  void setValueAtTime(double time, double value);
  double getDefault() const;
  void getRange(double& min, double& max) const;
  void getDisplayRange(double& min, double& max) const;
  void setDefault(double value);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
};

class Double2DParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  void getValue(double& x, double& y) const;
  OfxPointD getValue() const;
  void getValueAtTime(double time, double& x, double& y) const;
  OfxPointD getValueAtTime(double time) const;
  void setValue(double x, double y);
  void setValueAtTime(double time, double x, double y);
  OfxPointD getDefault() const;
};

class IntParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  void getValue(int& value) const;
  int getValue() const;
  void getValueAtTime(double time, int& value) const;
  int getValueAtTime(double time) const;
  void setValue(int value);
  void setValueAtTime(double time, int value);
  int getDefault() const;
  void getRange(int& min, int& max) const;
  void getDisplayRange(int& min, int& max) const;
  void setDefault(int value);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
};

class BooleanParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  void getValue(bool& value) const;
  bool getValue() const;
  void getValueAtTime(double time, bool& value) const;
  bool getValueAtTime(double time) const;
  void setValue(bool value);
  void setValueAtTime(double time, bool value);
  bool getDefault() const;
  void setDefault(bool value);
};

class ChoiceParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  void getValue(int& value) const;
  int getValue() const;
  void getValueAtTime(double time, int& value) const;
  int getValueAtTime(double time) const;
  void setValue(int value);
  void setValueAtTime(double time, int value);
  int getDefault() const;
  void setDefault(int value);
  int getNOptions() const;
  void appendOption(const std::string& option, const std::string& description = "");
  void resetOptions();
  void getOption(int index, std::string& option) const;
};

class StrChoiceParam : public ValueParam {
 public:
  // values: the option values when the host shows this parameter as a plain choice (fallback mode).
  StrChoiceParam(ParamSet* paramSet, std::string name, OfxParamHandle handle, bool isNative,
                 std::vector<std::string> fallbackValues);
  bool isNative() const { return _native; }
  void getValue(std::string& value) const;
  std::string getValue() const;
  void getValueAtTime(double time, std::string& value) const;
  std::string getValueAtTime(double time) const;
  // A value that is not an option is refused with kOfxStatErrValue in fallback mode (a choice stores indices).
  void setValue(const std::string& value);
  void setValueAtTime(double time, const std::string& value);
  std::string getDefault() const;
  // The stored value where the host knows string choices; in fallback mode the index of the option
  // with that value (a value that is no option leaves the default as it is).
  void setDefault(const std::string& value);
  int getNOptions() const;
  // One option (value, label); an empty label shows the value.
  struct Option {
    std::string value;
    std::string label;
  };
  void appendOption(const std::string& value, const std::string& label = "");
  // Appends every option with one read and one write of the option properties, so filling a selector
  // with n options costs O(n), not the O(n^2) of n single appends.
  void appendOptions(const std::vector<Option>& options);
  void resetOptions();
  // Value and label of option index (empty when out of range).
  std::string getOptionValue(int index) const;
  std::string getOptionLabel(int index) const;

 private:
  std::string valueOfIndex(int index) const;
  int indexOfValue(const std::string& value) const;
  bool _native;
  std::vector<std::string> _fallbackValues;
};

class StringParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  void getValue(std::string& value) const;
  std::string getValue() const;
  void getValueAtTime(double time, std::string& value) const;
  std::string getValueAtTime(double time) const;
  void setValue(const std::string& value);
  void setValueAtTime(double time, const std::string& value);
  std::string getDefault() const;
};

class PushButtonParam : public Param {
 public:
  using Param::Param;
};

class GroupParam : public Param {
 public:
  using Param::Param;
};

class PageParam : public Param {
 public:
  using Param::Param;
};

// The instance-side parameter set; owns the wrappers it hands out (the host owns the parameters themselves).
class ParamSet {
 public:
  ParamSet() = default;
  virtual ~ParamSet() = default;
  ParamSet(const ParamSet&) = delete;
  ParamSet& operator=(const ParamSet&) = delete;

  OfxParamSetHandle getParamSetHandle() const { return _paramSetHandle; }
  bool paramExists(const std::string& name) const;
  // The host's type string of a parameter ("" when it does not exist).
  std::string getParamType(const std::string& name) const;

  // Each throws Exception::Suite (kOfxStatErrUnknown: no such parameter; kOfxStatErrValue: other type).
  DoubleParam* fetchDoubleParam(const std::string& name);
  Double2DParam* fetchDouble2DParam(const std::string& name);
  IntParam* fetchIntParam(const std::string& name);
  BooleanParam* fetchBooleanParam(const std::string& name);
  ChoiceParam* fetchChoiceParam(const std::string& name);
  StrChoiceParam* fetchStrChoiceParam(const std::string& name);
  StringParam* fetchStringParam(const std::string& name);
  PushButtonParam* fetchPushButtonParam(const std::string& name);
  GroupParam* fetchGroupParam(const std::string& name);
  PageParam* fetchPageParam(const std::string& name);

  void beginEditBlock(const std::string& name);
  void endEditBlock();

 protected:
  void setParamSetHandle(OfxParamSetHandle handle) { _paramSetHandle = handle; }

 private:
  template <typename T>
  T* fetch(const std::string& name, const char* type);
  OfxParamHandle handleOf(const std::string& name, std::string& type) const;

  OfxParamSetHandle _paramSetHandle = nullptr;
  std::map<std::string, std::unique_ptr<Param>> _fetchedParams;
};

namespace Private {
// Option values of string choices described as plain choices, by parameter name (filled at describe time).
std::vector<std::string> fallbackStrChoiceValues(const std::string& name);
void setFallbackStrChoiceValues(const std::string& name, const std::vector<std::string>& values);
}  // namespace Private

}  // namespace OFX
