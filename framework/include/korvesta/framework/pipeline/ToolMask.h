#pragma once

// The tool mask: one bit per tool, fixed per build, deciding which records of the State are
// included (and so which passes the film filter builds).

#include <cstdint>

#include "korvesta/framework/state/State.h"

namespace korvesta::processor {

// The product build: input (0x1), chromatic-aberration reduction (0x4), grain (0x100), output
// (0x10000).
inline constexpr std::uint32_t product_tool_mask = 0x10105;

// Sets each record's `include` flag from the mask (0x2 camera, 0x4 CA reduction, 0x8 film,
// 0x10 expand, 0x40 print media, 0x4020 print, 0x4080 colour head, 0x80000 developer, 0x40000
// film compression, 0x100 grain, 0x200 halation, 0x800 bloom, 0x1000 vignette, 0x4000 film breath,
// 0x8000 gate weave, 0x100000 film damage, 0x200000 overscan, 0x2000 false colours, 0x10000 output,
// 0x40000000 blur, the sign bit colour checker; "either bit" for the two-bit masks) and
// `input.enabled` from bit 0x1. Other records keep their flags.
void set_include_flags(State& state, std::uint32_t tool_mask);

}  // namespace korvesta::processor
