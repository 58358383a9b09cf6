// Preset index documents straight from a stream, then the preset checks: whatever values a
// document holds, one check must leave a record that a second check finds nothing wrong with, and
// the id lookup must find every preset read.
//
// Input: byte 0 picks the tool, the rest is the document.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "korvesta/user/presets/ToolProfileRepository.h"

namespace {

using namespace korvesta;

template <typename T>
void run(fuzz::Input& input) {
  ProfileListOf<T> list;
  std::istringstream in{std::string(input.rest())};
  (void)read_profile_list(list, in);
  for (auto& item : list.profiles) {
    (void)check_preset(item.profile, "fuzz");
    T again = item.profile;
    if (const int left = check_preset(again, "fuzz again"); left != 0) {
      std::fprintf(stderr, "preset '%s' still needs %d corrections after its check\n", item.id.c_str(), left);
      std::abort();
    }
    if (!list.find(item.id)) {
      std::fprintf(stderr, "preset '%s' read but not found by its id\n", item.id.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  switch (input.byte() % 6) {
    case 0: run<states::Grain>(input); break;
    case 1: run<states::Halation>(input); break;
    case 2: run<states::Bloom>(input); break;
    case 3: run<states::FilmBreath>(input); break;
    case 4: run<states::GateWeave>(input); break;
    default: run<states::FilmDamage>(input); break;
  }
  return 0;
}
