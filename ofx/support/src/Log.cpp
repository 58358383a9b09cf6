/*
 * Appends time-stamped lines to one log file for the whole process, opened at the first write.
 * print, error and warning format through writeLine, which takes the lock and has ensureOpen
 * supply the descriptor. Name, descriptor and failure flag sit in one LogFile that is touched
 * under logMutex().
 */
#include "ofxs/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace OFX::Log {
namespace {

// Built on first use, so logging also works while other files' static objects are still being
// constructed.
std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

struct LogFile {
  std::string name;
  int fd = -1;
  bool failed = false;
};

LogFile& logFile() {
  static LogFile file;
  return file;
}

std::string defaultFileName() {
  if (const char* env = std::getenv("OFX_PLUGIN_LOGFILE"); env != nullptr && *env != '\0') {
    return env;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  if (folder.back() != '/') {
    folder += '/';
  }
  return folder + "ofxTestLog.txt";
}

// Caller holds logMutex().
bool ensureOpen(LogFile& file) {
  if (file.fd >= 0) {
    return true;
  }
  // A failed open is remembered, so later lines do not try again. setFileName and close clear the
  // flag.
  if (file.failed) {
    return false;
  }
  if (file.name.empty()) {
    file.name = defaultFileName();
  }
  // O_NOFOLLOW: a symlink planted at the log path is refused instead of being written through.
  // O_NONBLOCK keeps a FIFO at the path from blocking the open; only a regular file is kept.
  file.fd = ::open(file.name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  // The check runs on the open descriptor, not the path, so it describes the very file that would
  // be written.
  struct stat info {};
  if (file.fd >= 0 && (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(file.fd);
    file.fd = -1;
  }
  if (file.fd >= 0) {
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  }
  file.failed = file.fd < 0;
  return !file.failed;
}

void writeLine(const char* prefix, const char* format, va_list args) {
  char body[4096];
  // Cuts a long message to 4095 characters. With a 19-character stamp, a space, the 9 characters
  // of the longest prefix and the newline, the line is at most 4125 characters, so it fits in 4200
  // and keeps its newline.
  std::vsnprintf(body, sizeof body, format, args);
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm tmNow{};
  if (localtime_r(&now, &tmNow) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmNow);
  }
  char line[4200];
  const int length = std::snprintf(line, sizeof line, "%s %s%s\n", stamp, prefix, body);
  if (length <= 0) {
    return;
  }
  const size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
  std::lock_guard lock(logMutex());
  LogFile& file = logFile();
  if (ensureOpen(file)) {
    [[maybe_unused]] const ssize_t written = ::write(file.fd, line, size);
  }
}

}  // namespace

void setFileName(const std::string& fileName) {
  std::lock_guard lock(logMutex());
  LogFile& file = logFile();
  if (file.fd >= 0) {
    ::close(file.fd);
  }
  // Opening waits for the next line; an empty name brings back the default.
  file = LogFile{fileName, -1, false};
}

std::string getFileName() {
  std::lock_guard lock(logMutex());
  LogFile& file = logFile();
  if (file.name.empty()) {
    file.name = defaultFileName();
  }
  return file.name;
}

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeLine("", format, args);
  va_end(args);
}

void error(bool condition, const char* format, ...) {
  if (!condition) {
    return;
  }
  va_list args;
  va_start(args, format);
  writeLine("ERROR: ", format, args);
  va_end(args);
}

void warning(bool condition, const char* format, ...) {
  if (!condition) {
    return;
  }
  va_list args;
  va_start(args, format);
  writeLine("WARNING: ", format, args);
  va_end(args);
}

// Keeps the file name, so a later line opens the same file again.
void close() {
  std::lock_guard lock(logMutex());
  LogFile& file = logFile();
  if (file.fd >= 0) {
    ::close(file.fd);
    file.fd = -1;
  }
  file.failed = false;
}

}  // namespace OFX::Log
