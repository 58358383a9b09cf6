#pragma once

// The MessagePack form of the JSON documents the plug-in stores (profile descriptions in the
// databases, the preferences file).

#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvesta::platform {

// Arrays and objects nested deeper than this are refused: the decoder recurses once per level.
inline constexpr std::size_t msgpack_max_depth = 256;

std::vector<std::uint8_t> encode_msgpack(const nlohmann::json& document);

// Strict: the buffer must hold exactly one MessagePack value. Malformed input, trailing bytes and
// nesting past `max_depth` throw nlohmann::json::parse_error; nothing deeper is ever decoded.
nlohmann::json decode_msgpack(std::span<const std::uint8_t> bytes, std::size_t max_depth = msgpack_max_depth);

}  // namespace korvesta::platform
