// Started by the launcher tests: writes what it received to KORVESTA_PROBE_OUTPUT as one JSON
// document ("pid", "argv", "environment", "descriptors", and the signals it has "blocked" and
// "ignored"), sends KORVESTA_PROBE_SIGNAL_PARENT to its parent when set, then exits with
// KORVESTA_PROBE_EXIT (0 when unset) or, when KORVESTA_PROBE_SIGNAL is set, kills itself with that
// signal.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

// Gives the parent a chance to block in its wait for this process (its main thread sleeping), so
// the signal interrupts that wait rather than arriving before it; bounded, as it is only a chance.
void wait_until_parent_sleeps() {
  const std::string stat_path = "/proc/" + std::to_string(::getppid()) + "/stat";
  for (int attempt = 0; attempt < 2000; ++attempt) {
    std::ifstream stat(stat_path);
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos || (name_end + 2 < line.size() && line[name_end + 2] == 'S')) {
      return;
    }
    ::usleep(1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  nlohmann::json report;
  report["pid"] = static_cast<int>(::getpid());
  report["argv"] = nlohmann::json::array();
  for (int i = 0; i < argc; ++i) {
    report["argv"].push_back(argv[i]);
  }
  report["environment"] = nlohmann::json::object();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    report["environment"][text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
  }
  report["descriptors"] = nlohmann::json::array();
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && std::stoi(name) != ::dirfd(folder)) {
        report["descriptors"].push_back(std::stoi(name));
      }
    }
    ::closedir(folder);
  }
  report["blocked"] = nlohmann::json::array();
  report["ignored"] = nlohmann::json::array();
  sigset_t mask;
  sigemptyset(&mask);
  ::sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction action {};
    if (sigismember(&mask, signal_number) == 1) {
      report["blocked"].push_back(signal_number);
    }
    if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      report["ignored"].push_back(signal_number);
    }
  }
  if (const char* output = std::getenv("KORVESTA_PROBE_OUTPUT")) {
    std::ofstream(output) << report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (const char* signal_number = std::getenv("KORVESTA_PROBE_SIGNAL_PARENT")) {
    wait_until_parent_sleeps();
    ::kill(::getppid(), std::atoi(signal_number));
  }
  if (const char* signal_number = std::getenv("KORVESTA_PROBE_SIGNAL")) {
    ::kill(::getpid(), std::atoi(signal_number));
  }
  const char* code = std::getenv("KORVESTA_PROBE_EXIT");
  return code ? std::atoi(code) : 0;
}
