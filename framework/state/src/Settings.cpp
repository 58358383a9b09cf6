/*
 * Holds process-wide settings as independent atomics, so threads can read and set them without a
 * lock; the intermediate pixel format is a constant with only a getter.
 */
#include "korvesta/framework/state/Settings.h"

#include <atomic>

namespace korvesta {

namespace {

// Values before the load action runs.
std::atomic<bool> camera_input_enabled_value{true};
std::atomic<bool> lut_spaces_enabled_value{false};
std::atomic<int> input_space_mode_value{0};
std::atomic<int> overlay_type_value{0};
// Half float; nothing in this system changes it.
constexpr int intermediate_pixel_format_value = 0;

}  // namespace

// Relaxed order makes each access atomic but orders nothing between settings: a thread that sees a
// new input space mode may still see the old LUT flag.
bool camera_input_enabled() { return camera_input_enabled_value.load(std::memory_order_relaxed); }
void set_camera_input_enabled(bool enabled) { camera_input_enabled_value.store(enabled, std::memory_order_relaxed); }

bool lut_spaces_enabled() { return lut_spaces_enabled_value.load(std::memory_order_relaxed); }
void set_lut_spaces_enabled(bool enabled) { lut_spaces_enabled_value.store(enabled, std::memory_order_relaxed); }

int input_space_mode() { return input_space_mode_value.load(std::memory_order_relaxed); }
// The mode is stored unchecked, so readers get whatever number was set.
void set_input_space_mode(int mode) { input_space_mode_value.store(mode, std::memory_order_relaxed); }

int overlay_type() { return overlay_type_value.load(std::memory_order_relaxed); }
void set_overlay_type(int type) { overlay_type_value.store(type, std::memory_order_relaxed); }

int intermediate_pixel_format() { return intermediate_pixel_format_value; }

}  // namespace korvesta
