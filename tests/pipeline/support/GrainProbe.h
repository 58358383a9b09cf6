#pragma once

// A test program made of the embedded kernel program followed by probe kernels that expose the
// grain noise functions and a recording kernel of the filter-chain tests. The test executable
// publishes it under the library path below, as another module of the process would publish a
// source.

#include <cstdint>
#include <string>
#include <vector>

#include <CL/cl.h>

namespace korvesta::test {

inline const std::string grain_probe_library_path = "tests/kernels/grain_probe.cl";

// Publishes the program (once); answers the library path to give a Function.
const std::string& grain_probe_program();

// Runs probe kernel `name` (arguments: input floats, output floats, count) over `count` items and
// answers `outputs_per_item` floats per item.
std::vector<float> run_float_probe(cl_command_queue queue, const std::string& name, const std::vector<float>& input,
                                   std::size_t count, std::size_t outputs_per_item);

// The same over 32-bit words.
std::vector<std::uint32_t> run_uint_probe(cl_command_queue queue, const std::string& name,
                                          const std::vector<std::uint32_t>& input, std::size_t count,
                                          std::size_t outputs_per_item);

}  // namespace korvesta::test
