#pragma once

// cereal readers of the tool records inside preset index files. Keys are looked up by name, so
// their order in a file is free; a key that is asked for and missing, or a value of the wrong JSON
// type, throws and ends the read of the document.

#include <cstdint>

#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>

#include "korvesta/framework/state/State.h"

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
