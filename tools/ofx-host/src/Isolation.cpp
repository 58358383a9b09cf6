/*
 * Runs a callback in a forked child, so that a crash there ends the child and not the caller. The
 * child sends the text of an exception through a pipe and exits with 0 or 1. The parent collects
 * that text, then reaps the child and reports its exit code or signal.
 */
#include "korvesta/ofxhost/Isolation.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>

namespace korvesta::ofxhost {

IsolatedResult runIsolated(const std::function<void()>& body) {
  IsolatedResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    result.message = std::string("pipe failed: ") + std::strerror(errno);
    return result;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    result.message = std::string("fork failed: ") + std::strerror(errno);
    return result;
  }
  if (child == 0) {
    close(pipeFds[0]);
    int code = 0;
    std::string text;
    try {
      body();
    } catch (const std::exception& e) {
      code = 1;
      text = e.what();
    } catch (...) {
      code = 1;
      text = "unknown exception";
    }
    if (!text.empty()) {
      [[maybe_unused]] const ssize_t written = write(pipeFds[1], text.data(), text.size());
    }
    close(pipeFds[1]);
    // _exit: the child must not run the parent's atexit handlers or test-framework teardown.
    _exit(code);
  }
  // The parent's copy of the write end must go first: read() reports end of file only when no
  // writer is left.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t got = 0;
  // Drained before waitpid(): a child blocked on a full pipe could not exit, and both sides would
  // wait forever.
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    result.message.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      result.message += std::string(" waitpid failed: ") + std::strerror(errno);
      return result;
    }
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    if (result.message.empty()) {
      result.message = std::string("ended by signal ") + std::to_string(result.signal) + " (" +
                       strsignal(result.signal) + ")";
    }
  }
  return result;
}

}  // namespace korvesta::ofxhost
