#pragma once

// Process-wide settings that the plug-in's load action fixes before any instance exists. Each is an
// atomic: render threads read them without tearing.

namespace korvesta {

// The input stream list offers the camera entry. True until the load action clears it.
bool camera_input_enabled();
void set_camera_input_enabled(bool enabled);

// The input stream list offers the table-based colour spaces.
bool lut_spaces_enabled();
void set_lut_spaces_enabled(bool enabled);

// Chooses the input stream list's working space and default function.
int input_space_mode();
void set_input_space_mode(int mode);

// False-colour legend orientation: 999 mirrors the legend images horizontally, 1000 vertically.
int overlay_type();
void set_overlay_type(int type);

// Pixel format of every intermediate texture of the look passes: 0, half float. Nothing sets it.
int intermediate_pixel_format();

}  // namespace korvesta
