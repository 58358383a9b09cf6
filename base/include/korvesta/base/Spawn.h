#pragma once

// Spawn attributes and file actions for starting a helper program with posix_spawn: default
// dispositions for every signal (a host may ignore SIGPIPE or SIGCHLD), an empty signal mask, and
// every descriptor above 2 closed (hosts rarely open everything with O_CLOEXEC).

#include <spawn.h>

namespace korvesta::platform {

// Released on every path.
class SpawnSetup {
 public:
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Sets up the attributes and actions above. Answers 0 or an errno value.
  int prepare();

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
  bool attributes_ok_ = false;
  bool actions_ok_ = false;
};

// The exit code of a waitpid status, 128 + the signal number for a program ended by a signal, -1
// otherwise.
int exit_status_of(int wait_status);

}  // namespace korvesta::platform
