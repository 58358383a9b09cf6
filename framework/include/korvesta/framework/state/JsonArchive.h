#pragma once

// The archive the State's records are written to. The record headers declare one save function per
// record type against it (framework/state/src/JsonEncoders.cpp defines them); only translation units
// that write a document include cereal's JSON archive itself, and they include it before any
// RapidJSON header, so every RapidJSON user of the program shares cereal's writer flags.

#include <cstdint>

namespace cereal {
class JSONOutputArchive;
}  // namespace cereal

namespace korvesta::states {

using JsonArchive = cereal::JSONOutputArchive;

}  // namespace korvesta::states
