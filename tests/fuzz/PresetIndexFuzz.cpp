// Preset index files as the plug-in meets them: the fuzzed bytes are one tool's index file in a
// profiles folder, read by that tool's repository; every preset its selector offers must then be
// selectable, and the selector's starting value must be one of its options.
//
// Input: byte 0 picks the tool, byte 1 the look group (and, rarely, a named pipe, a link to
// /dev/zero or a huge sparse file in place of the file), the rest is the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "korvesta/user/presets/ToolProfileRepository.h"

namespace {

using namespace korvesta;

template <typename T>
void read_folder(const std::string& folder, states::LookGroup group) {
  const ToolProfileRepository<T> repository(folder);
  const auto list = repository.get_list(group);
  const auto choices = preset_choices(list);
  if (choices.empty() || choices.front().id != states::custom_preset_id) {
    std::fprintf(stderr, "selector does not start with custom\n");
    std::abort();
  }
  for (std::size_t i = 1; i < choices.size(); ++i) {
    if (!selected_preset(list, choices[i].id)) {
      std::fprintf(stderr, "offered preset '%s' cannot be selected\n", choices[i].id.c_str());
      std::abort();
    }
  }
  const std::string start = default_preset_id(list);
  bool offered = false;
  for (const auto& choice : choices) {
    offered = offered || choice.id == start;
  }
  if (!offered) {
    std::fprintf(stderr, "starting preset '%s' is not offered\n", start.c_str());
    std::abort();
  }
}

template <typename T>
void run(fuzz::Input& input, const std::string& folder) {
  static constexpr states::LookGroup groups[] = {states::LookGroup::none, states::LookGroup::cinematic,
                                                 states::LookGroup::photo};
  const std::uint8_t selector = input.byte();
  const states::LookGroup group = groups[selector % 3];
  const std::string path = ToolProfileRepository<T>::index_file_path(folder, group);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  if (!fuzz::plant(path, fuzz::planted_kind(selector), input.rest())) {
    return;
  }
  read_folder<T>(folder, group);
  std::filesystem::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  const std::string folder = fuzz::scratch() + "/profiles";
  switch (input.byte() % 6) {
    case 0: run<states::Grain>(input, folder); break;
    case 1: run<states::Halation>(input, folder); break;
    case 2: run<states::Bloom>(input, folder); break;
    case 3: run<states::FilmBreath>(input, folder); break;
    case 4: run<states::GateWeave>(input, folder); break;
    default: run<states::FilmDamage>(input, folder); break;
  }
  return 0;
}
