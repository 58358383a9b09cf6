/*
 * Supplies the colour chart kernel with its patches. set_state() flattens the chart chosen by the
 * state into a float buffer, and setup() binds that buffer with the row and column counts. The
 * buffer is rebuilt only when the chart type changes.
 */
#include "korvesta/framework/pipeline/ColorChecker.h"

#include <vector>

#include "korvesta/framework/state/ColorCharts.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// The chart of a type; a number outside the choice shows the first chart, as the choice's first
// option does.
const ColorChart& chart_of(states::ColorCheckerType type) {
  switch (type) {
    case states::ColorCheckerType::sg96: return color_chart_sg96;
    case states::ColorCheckerType::cc24: return color_chart_cc24;
    case states::ColorCheckerType::sg140: break;
  }
  return color_chart_sg140;
}

}  // namespace

ColorCheckerKernel::ColorCheckerKernel(cl_command_queue command_queue, const State& state,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, "kernel_color_checker", source, destination, wait_until_completed, library_path),
      type_(state.color_checker.type) {
  // type_ already equals the state's type here, so it is the still empty patches_ that makes this
  // first call build the buffer.
  set_state(state);
}

ColorCheckerKernel::~ColorCheckerKernel() = default;

void ColorCheckerKernel::set_state(const State& state) {
  if (patches_ && state.color_checker.type == type_) {
    return;
  }
  type_ = state.color_checker.type;
  const ColorChart& chart = chart_of(type_);
  std::vector<float> flat;
  for (const auto& row : chart) {
    for (const auto& patch : row) {
      // Patches are stored row by row, three floats each: in a chart of 6 columns, row 1, column 2
      // starts at float 3 * (1 * 6 + 2) = 24.
      flat.insert(flat.end(), {patch[0], patch[1], patch[2]});
    }
  }
  rows_ = static_cast<std::int32_t>(chart.size());
  // The first row sets the column count, so the rows must be equally long for that indexing to
  // hold.
  cols_ = chart.empty() ? 0 : static_cast<std::int32_t>(chart.front().size());
  patches_ = MemoryHolder::Make(get_command_queue(), flat.data(), flat.size() * sizeof(float));
}

void ColorCheckerKernel::setup(CommandEncoder& encoder) {
  encoder.set(*patches_, 2);
  encoder.set(rows_, 3);
  encoder.set(cols_, 4);
}

}  // namespace korvesta
