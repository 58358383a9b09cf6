#pragma once

// cereal readers of the tool records inside preset index files. Keys are looked up by name, so
// their order in a file is free; a key that is asked for and missing, or a value of the wrong JSON
// type, throws and ends the read of the document.

#include <cstdint>

// The archive parses numbers on RapidJSON's plain path. Its full-precision path (which the archive
// would switch on) crashes or reaches undefined behaviour on some long mantissas and far exponents;
// the plain path is exact for the short decimals presets hold.
#ifndef RAPIDJSON_PARSE_DEFAULT_FLAGS
#define RAPIDJSON_PARSE_DEFAULT_FLAGS kParseNanAndInfFlag
#endif

#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>

#include "korvesta/framework/state/State.h"

static_assert((RAPIDJSON_NAMESPACE::RAPIDJSON_PARSE_DEFAULT_FLAGS & RAPIDJSON_NAMESPACE::kParseFullPrecisionFlag) == 0,
              "include this header before any RapidJSON header");

namespace korvesta::presets {

using Archive = cereal::JSONInputArchive;

// Each reader starts from the record as it is (a fresh item's default record) and reads the keys
// that `version`, the record's class version in the document, asks for.
void read_record(Archive& archive, states::Bloom& record, std::uint32_t version);
void read_record(Archive& archive, states::FilmBreath& record, std::uint32_t version);
void read_record(Archive& archive, states::GateWeave& record, std::uint32_t version);
void read_record(Archive& archive, states::FilmDamage& record, std::uint32_t version);
void read_record(Archive& archive, states::Grain& record, std::uint32_t version);
void read_record(Archive& archive, states::Halation& record, std::uint32_t version);

// A tool record as a versioned cereal type: the document states its version once, in the first
// record, and every record of the document is read with it.
template <typename T>
struct RecordIn {
  T& record;
  void load(Archive& archive, std::uint32_t const version) { read_record(archive, record, version); }
};

}  // namespace korvesta::presets
