#pragma once
// Runs a piece of work in a forked child process, so that a crashing plug-in fails the caller's check instead of
// taking the caller down.

#include <functional>
#include <string>

namespace korvesta::ofxhost {

struct IsolatedResult {
  bool exited = false;  // the child ended by exit (not by a signal)
  int exitCode = -1;
  int signal = 0;       // the signal that ended the child, 0 if none
  std::string message;  // what the child reported (exception text), or a description of the signal

  bool ok() const { return exited && exitCode == 0; }
};

// body runs in the child; an exception becomes exit code 1 with its text as message. Use it only for work
// that needs no threads started before the fork.
IsolatedResult runIsolated(const std::function<void()>& body);

}  // namespace korvesta::ofxhost
