#pragma once

// Serialization class versions of the State's record types. The JSON document writes a type's
// version at its first occurrence, and the readers gate keys on it. Registered with cereal at
// static initialisation; `states::class_version<T>` gives the same numbers at compile time.
// Every registered type must be complete here, so State.h includes this header at its end.

#include <cstdint>

#include <cereal/cereal.hpp>

#include "korvesta/framework/state/State.h"

namespace korvesta::states {

// Registered names without a record in this build's State.
struct Transform {};
struct Warp {};
struct Angle {};
struct Crop {};
struct Point {};
struct Position {};
struct Translate {};

// Versions of the tool preset item and list types: 3 for the film damage presets, 1 for the other
// tools. The preset types register them where they are declared.
inline constexpr std::uint32_t film_damage_preset_class_version = 3;
inline constexpr std::uint32_t tool_preset_class_version = 1;

}  // namespace korvesta::states

#define KORVESTA_STATE_CLASS_VERSIONS(X) \
  X(::korvesta::State, 7)                \
  X(::korvesta::states::Input, 8)        \
  X(::korvesta::states::Print, 5)        \
  X(::korvesta::states::Grain, 5)        \
  X(::korvesta::states::Output, 4)       \
  X(::korvesta::states::Export, 4)       \
  X(::korvesta::states::FilmProfile, 3)  \
  X(::korvesta::states::CLutFile, 3)     \
  X(::korvesta::states::Halation, 3)     \
  X(::korvesta::states::FilmDamage, 3)   \
  X(::korvesta::states::FalseColors, 3)  \
  X(::korvesta::states::PatchState, 2)   \
  X(::korvesta::states::Transform, 2)    \
  X(::korvesta::states::Developer, 2)    \
  X(::korvesta::states::Expand, 2)       \
  X(::korvesta::states::SplitToning, 2)  \
  X(::korvesta::states::ColorHead, 2)    \
  X(::korvesta::states::Camera, 2)       \
  X(::korvesta::states::Bloom, 2)        \
  X(::korvesta::states::Vignette, 2)     \
  X(::korvesta::states::FilmBreath, 2)   \
  X(::korvesta::states::GateWeave, 2)    \
  X(::korvesta::states::Overscan, 2)     \
  X(::korvesta::states::Warp, 1)         \
  X(::korvesta::states::FilmCompression, 1) \
  X(::korvesta::states::ClippingColors, 1)  \
  X(::korvesta::states::CAReduction, 1)  \
  X(::korvesta::states::WhiteBalance, 1) \
  X(::korvesta::states::Cut, 1)          \
  X(::korvesta::states::Angle, 1)        \
  X(::korvesta::states::Crop, 1)         \
  X(::korvesta::states::Point, 1)        \
  X(::korvesta::states::Position, 1)     \
  X(::korvesta::states::Translate, 1)

namespace korvesta::states {

// 0 for a type without a registered version.
template <typename T>
inline constexpr std::uint32_t class_version = 0;

#define KORVESTA_DECLARE_CLASS_VERSION(TYPE, VERSION) \
  template <>                                        \
  inline constexpr std::uint32_t class_version<TYPE> = VERSION;
KORVESTA_STATE_CLASS_VERSIONS(KORVESTA_DECLARE_CLASS_VERSION)
#undef KORVESTA_DECLARE_CLASS_VERSION

}  // namespace korvesta::states

#define KORVESTA_REGISTER_CLASS_VERSION(TYPE, VERSION) CEREAL_CLASS_VERSION(TYPE, VERSION)
KORVESTA_STATE_CLASS_VERSIONS(KORVESTA_REGISTER_CLASS_VERSION)
#undef KORVESTA_REGISTER_CLASS_VERSION
