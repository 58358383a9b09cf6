#pragma once

// ColorCheckerKernel: paints the colour-chart record's reference chart over the whole frame
// ("kernel_color_checker"); the frame underneath is not read. The chart's Lab patches are uploaded
// once per chart type.

#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class MemoryHolder;

class ColorCheckerKernel : public Kernel {
 public:
  ColorCheckerKernel(cl_command_queue command_queue, const State& state,
                     const std::shared_ptr<TextureHolder>& source = {},
                     const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                     const std::string& library_path = {});
  ~ColorCheckerKernel() override;

  void set_state(const State& state);

  // 2 the chart's patches as Lab triples row by row, 3 rows, 4 patches per row.
  void setup(CommandEncoder& encoder) override;

 private:
  states::ColorCheckerType type_;
  std::shared_ptr<MemoryHolder> patches_;
  std::int32_t rows_ = 0;
  std::int32_t cols_ = 0;
};

}  // namespace korvesta
