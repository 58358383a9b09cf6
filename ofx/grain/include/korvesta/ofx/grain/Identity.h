#pragma once

// Who the plug-in is: identifier, names and version numbers, shared by the factory, the instance
// label and the bundle lookup.

#include <string>

namespace korvesta::ofx::identity {

// Also the name of the per-user container folder.
inline constexpr const char* identifier = "com.korvesta.TessavoriaGrainOpenCL.v7";
inline constexpr const char* name = "Korvesta Tessavoria Grain";
inline constexpr const char* description =
    "Korvesta Tessavoria Grain OFX Plugin is a tool for create realistic film grain emulation.";
inline constexpr const char* version_tag = "v7";
inline constexpr const char* grouping = "Film Emulation";
inline constexpr const char* bundle_name = "KorvestaTessavoriaGrainOpenCL_x86_64_v7";
inline constexpr int version_major = 7;
inline constexpr int version_minor = 4;
inline constexpr int version_micro = 1;
// The OFX build number is the profile database version.
inline constexpr int version_build = 614;
inline constexpr const char* prerelease = "-beta1";
inline constexpr int prerelease_build = 1;

// "Korvesta Tessavoria Grain 7.4.1-beta1.build1": the title of the plug-in and of every instance.
std::string title();

}  // namespace korvesta::ofx::identity
