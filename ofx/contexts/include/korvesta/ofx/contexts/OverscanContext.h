#pragma once

// The overscan tool: the picture shown inside a scanned film-gate frame. Its page chooses the gate
// and the gate's frame shape from the process-wide gate repository, the perforation strips, the film
// orientation, a lens zoom and offset, a gate defocus and a scanner exposure; it writes the State's
// overscan record before every render and draws nothing itself.

#include <string>

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class OverscanContext : public EffectContext {
 public:
  OverscanContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                  OFX::ImageEffect* effect);
  ~OverscanContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  // A gate pick refills the shapes (the first shape is selected); switching the tool off empties the
  // gate cache.
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  void update_gate_selector();
  // Offers the shapes of the gate. With keep_stored, a stored shape that the gate offers stays
  // selected (an instance built for a saved project); otherwise the first shape is selected.
  void update_shape_selector(const std::string& gate_id, bool keep_stored);

  OFX::DoubleParam* scale_ = nullptr;
  OFX::DoubleParam* lens_zoom_ = nullptr;
  OFX::DoubleParam* offset_x_ = nullptr;
  OFX::DoubleParam* offset_y_ = nullptr;
  OFX::DoubleParam* gate_defocus_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::BooleanParam* static_gate_ = nullptr;
  OFX::BooleanParam* flip_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::ChoiceParam* perforation_mode_ = nullptr;
  OFX::ChoiceParam* orientation_ = nullptr;
  OFX::StrChoiceParam* gate_selector_ = nullptr;
  OFX::StrChoiceParam* shape_selector_ = nullptr;
};

}  // namespace korvesta::ofx
