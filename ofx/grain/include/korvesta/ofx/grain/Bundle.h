#pragma once

// Where the plug-in's bundle lies: found from the loaded binary's own path (up to the ".ofx.bundle"
// folder), else the standard "/usr/OFX/Plugins/<bundle name>.ofx.bundle". Presets, LUTs and the
// sibling programs are found relative to it.

#include <string>

namespace korvesta::ofx {

std::string get_bundle_path();

// The bundle folder that contains `binary_path`; empty when no component ends in ".ofx.bundle".
std::string bundle_of_binary(const std::string& binary_path);

}  // namespace korvesta::ofx
