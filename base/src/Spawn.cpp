/*
 * Prepares the attributes and file actions for a posix_spawn call and turns a child's wait status
 * into one number. The constructor records which of the two objects initialised, prepare() fills
 * them in and returns 0 or the first error number, and the destructor destroys only what was
 * initialised.
 */
#include "korvesta/base/Spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace korvesta::platform {

SpawnSetup::SpawnSetup() {
  attributes_ok_ = ::posix_spawnattr_init(&attributes_) == 0;
  actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
}

SpawnSetup::~SpawnSetup() {
  if (attributes_ok_) {
    ::posix_spawnattr_destroy(&attributes_);
  }
  if (actions_ok_) {
    ::posix_spawn_file_actions_destroy(&actions_);
  }
}

int SpawnSetup::prepare() {
  if (!attributes_ok_ || !actions_ok_) {
    return ENOMEM;
  }
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  int result = ::posix_spawnattr_setsigdefault(&attributes_, &all);
  if (result == 0) {
    result = ::posix_spawnattr_setsigmask(&attributes_, &none);
  }
  if (result == 0) {
    // Without these flags posix_spawn ignores the two signal sets stored above.
    result = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  if (result == 0) {
    result = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }
  return result;
}

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) {
    return WEXITSTATUS(wait_status);
  }
  if (WIFSIGNALED(wait_status)) {
    // Death by signal 9 gives 137, as in a shell.
    return 128 + WTERMSIG(wait_status);
  }
  return -1;
}

}  // namespace korvesta::platform
