#pragma once

// The argument and environment vectors of a child process that a test starts without a shell.

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvesta::test {

// This process's environment with `changes` applied: a value sets the variable, no value removes it.
inline std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (changes.find(text.substr(0, text.find('='))) == changes.end()) {
      env.push_back(text);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env.push_back(name + "=" + *value);
    }
  }
  return env;
}

// A host process that a test starts, under AddressSanitizer: the OpenCL runtime gives its compiling
// threads alternate signal stacks of their own, which the sanitizer must not take for its own, and it
// is still ending its worker threads when the process exits, where the leak checker's tracer can
// itself fault. The plug-in's leaks are checked in the test processes that load it; its host
// processes run without the leak check. Other sanitizers ignore these options.
inline std::string host_process_asan_options() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options != nullptr ? options : "") + ":use_sigaltstack=0:detect_leaks=0";
}

// The strings as the null-terminated pointer array exec takes; valid while `strings` lives unchanged.
inline std::vector<char*> exec_pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& text : strings) {
    out.push_back(text.data());
  }
  out.push_back(nullptr);
  return out;
}

}  // namespace korvesta::test
