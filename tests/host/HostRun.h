#pragma once
// Runs the project's host program (KORVESTA_OFX_HOST_EXE) as a child process: an argument vector, no
// shell; environment changes reach the child only. Several calls can run side by side.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/ChildEnvironment.h"

namespace korvesta::test {

// What one run of the host program left.
struct HostRun {
  int exit_code = -1;  // -1 when it did not start or did not exit normally
  std::string errors;  // what it wrote to stderr (the host messages among it)
  std::string output;  // what it wrote to stdout, when the call kept it
};

// One call of the host program on `bundle`. `environment` changes the child's environment only: a value
// sets the variable, no value removes it. stderr goes through `stderr_path`; stdout through
// `stdout_path`, or nowhere when that is empty.
struct HostCall {
  std::string bundle;
  std::vector<std::string> arguments;
  std::map<std::string, std::optional<std::string>> environment;
  std::string stderr_path;
  std::string stdout_path;
};

namespace detail {

inline std::string read_file(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace detail

// Starts the call; returns the child's process id, or -1 when it could not start.
inline pid_t spawn_host(const HostCall& call) {
  std::vector<std::string> argv{KORVESTA_OFX_HOST_EXE, call.bundle};
  argv.insert(argv.end(), call.arguments.begin(), call.arguments.end());
  std::map<std::string, std::optional<std::string>> environment = call.environment;
  environment.try_emplace("ASAN_OPTIONS", host_process_asan_options());
  std::vector<std::string> env = child_environment(environment);
  std::vector<char*> argp = exec_pointers(argv);
  std::vector<char*> envp = exec_pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out_path = call.stdout_path.empty() ? "/dev/null" : call.stdout_path;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, call.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits for a child that spawn_host started for `call` and collects what it wrote.
inline HostRun wait_host(pid_t pid, const HostCall& call) {
  HostRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  run.errors = detail::read_file(call.stderr_path);
  if (!call.stdout_path.empty()) {
    run.output = detail::read_file(call.stdout_path);
  }
  return run;
}

inline HostRun run_host(const HostCall& call) { return wait_host(spawn_host(call), call); }

// Runs every call, at most `at_once` processes at a time, and returns the runs in the order of the calls.
inline std::vector<HostRun> run_hosts(const std::vector<HostCall>& calls, size_t at_once) {
  std::vector<HostRun> runs(calls.size());
  std::deque<std::pair<size_t, pid_t>> running;
  for (size_t next = 0; next < calls.size() || !running.empty();) {
    if (next < calls.size() && running.size() < std::max<size_t>(at_once, 1)) {
      running.emplace_back(next, spawn_host(calls[next]));
      ++next;
      continue;
    }
    const auto [index, pid] = running.front();
    running.pop_front();
    runs[index] = wait_host(pid, calls[index]);
  }
  return runs;
}

// Host options that the environment variable KORVESTA_HOST_TEST_FLAGS names, separated by spaces (so no
// option value holds one), so that one suite runs as another kind of host, e.g.
// KORVESTA_HOST_TEST_FLAGS=--ofx14.
inline std::vector<std::string> host_flags_from_environment() {
  std::vector<std::string> flags;
  if (const char* text = std::getenv("KORVESTA_HOST_TEST_FLAGS")) {
    std::istringstream words(text);
    for (std::string word; words >> word;) {
      flags.push_back(word);
    }
  }
  return flags;
}

}  // namespace korvesta::test
