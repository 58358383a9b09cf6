#pragma once

// The reference charts of the colour-chart generator, in the order of its chart choice: a 140-patch,
// a 96-patch and a 24-patch chart. A chart is a list of rows from the first (top) row, each a list of
// patches from the left; a patch holds L* (0 to 100), a* and b* in x, y and z. The charts are built
// from literals at load and never change, so any thread may read them.

#include <vector>

#include "korvesta/base/Vector.h"

namespace korvesta {

using ColorChart = std::vector<std::vector<math::float3>>;

// 10 rows of 14: a neutral border (rows 1 and 10, first and last patch of every row), grey ramps in
// rows 5 and 6 (patches 5 to 10) and neutral patch 11 in rows 6 to 8; inside the border the layout of
// the 96-patch chart.
extern const ColorChart color_chart_sg140;
// 8 rows of 12: grey ramps in rows 4 and 5 (patches 4 to 9), neutral patch 10 in rows 5 to 7.
extern const ColorChart color_chart_sg96;
// 4 rows of 6: row 4 is the neutral row from white to black.
extern const ColorChart color_chart_cc24;

}  // namespace korvesta
