#pragma once

// A test program made of the embedded kernel library followed by probe kernels that expose library
// functions (math, sampling) and argument encodings to the tests. It is published by the test
// executable under the library path below, as another module of the process would publish a source.

#include <string>

namespace korvesta::test {

inline const std::string probe_library_path = "tests/kernels/probe.cl";

// Publishes the program (once); answers the library path to give a Function.
const std::string& probe_program();

}  // namespace korvesta::test
