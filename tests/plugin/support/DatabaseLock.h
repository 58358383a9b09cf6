#pragma once
// A database held locked by another process (korvesta-db-lock-holder) for as long as the object lives:
// SQLite's locks are per process, so a lock taken inside the test process would not keep out a plug-in
// loaded into it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace plugin_test {

class DatabaseLock {
 public:
  // Returns once the holder has the lock; locked() tells whether it got it.
  explicit DatabaseLock(const std::string& database) {
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::string program = KORVESTA_DB_LOCK_HOLDER;
    std::string path = database;
    char* argv[] = {program.data(), path.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = to_child[1];
    std::string said;
    char c = 0;
    while (pid_ > 0 && ::read(from_child[0], &c, 1) == 1 && c != '\n') {
      said += c;
    }
    ::close(from_child[0]);
    locked_ = said == "locked";
  }
  ~DatabaseLock() { release(); }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  bool locked() const { return locked_; }

  // Lets the lock go and waits for the holder to end.
  void release() {
    if (input_ >= 0) {
      ::close(input_);
      input_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    locked_ = false;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool locked_ = false;
};

}  // namespace plugin_test
