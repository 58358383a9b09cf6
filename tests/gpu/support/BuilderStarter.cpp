// A process that starts program builders and then ends while one still runs, for the tests of what
// becomes of its builders:
//
//   korvesta-builder-starter <builder> <cache folder> <device name> <wanted> <ahead> exit|kill
//
// The builder is asked for the program <wanted> (waited for) and, ahead of need, for <ahead>; once
// <wanted> is built, the starter returns from main ("exit", the process's exit code runs) or kills
// itself ("kill", nothing runs) once the builder ahead holds its entry's lock file. Exit status 0
// after a good wait, 1 when <wanted> was not built, 2 for a wrong command line.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ProgramBuilders.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    return 2;
  }
  const std::string folder = argv[2];
  korvesta::opencl::ProgramBuilderSettings settings;
  settings.executable = argv[1];
  settings.ahead = 1;
  korvesta::opencl::set_program_builder(settings);
  // No device is opened here: the builders find theirs by name, and the lookup only keys by it.
  const std::vector<korvesta::opencl::builders::Entry> entries{
      {argv[4], folder + "/" + argv[4] + ".wanted", 1}, {argv[5], folder + "/" + argv[5] + ".ahead", 2}};
  int dummy = 0;
  const bool built = korvesta::opencl::builders::await(reinterpret_cast<cl_device_id>(&dummy), argv[3], folder,
                                                        entries, 0);
  if (std::string(argv[6]) == "kill") {
    // Killed while the builder ahead is inside its build, once it holds the entry's lock file.
    for (int poll = 0; poll < 6000; ++poll) {
      bool building = false;
      for (const auto& file : std::filesystem::directory_iterator(folder)) {
        building = building || file.path().extension() == ".building";
      }
      if (building) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::raise(SIGKILL);
  }
  return built ? 0 : 1;
}
