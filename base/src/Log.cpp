#include "korvesta/base/Log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "korvesta/base/File.h"
#include "korvesta/base/Platform.h"

namespace korvesta {

namespace {

// Trivially destructible and free of heap memory: the state is never destroyed, so lines written by
// other objects' destructors at process exit stay safe, and a plug-in binary that the host unloads
// leaves nothing behind but the open stream, which the C library keeps on its own list.
struct LogState {
  LogState() { assign_path(resolve_plugin_log_path()); }

  // A path that does not fit leaves the log closed rather than writing to a truncated name.
  void assign_path(const std::string& value) {
    if (value.size() >= sizeof(path)) {
      path[0] = '\0';
      return;
    }
    std::memcpy(path, value.c_str(), value.size() + 1);
  }

  std::mutex mutex;
  char path[4096] = {};
  std::FILE* stream = nullptr;  // never closed: the process exit flushes it
};
static_assert(std::is_trivially_destructible_v<LogState>);

LogState& log_state() {
  static LogState state;
  return state;
}

// The path is fixed when the library is loaded, not at the first line.
[[maybe_unused]] const bool log_path_fixed_at_load = (log_state(), true);

bool open_locked(LogState& state) {
  if (state.stream) {
    return true;
  }
  if (state.path[0] == '\0') {
    return false;
  }
  const int fd = platform::open_private_append(state.path);
  if (fd < 0) {
    return false;
  }
  state.stream = ::fdopen(fd, "ab");
  if (!state.stream) {
    ::close(fd);
  }
  return state.stream != nullptr;
}

__attribute__((format(printf, 2, 0))) std::string format_text(std::vector<char>& buffer, const char* format,
                                                              va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
  va_end(copy);
  if (length < 0) {
    return {};
  }
  if (static_cast<std::size_t>(length) >= buffer.size()) {
    buffer.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

__attribute__((format(printf, 2, 0))) void write_line(const char* level, const char* format, va_list args) {
  LogState& state = log_state();
  std::lock_guard lock(state.mutex);
  if (!open_locked(state)) {
    return;
  }
  std::vector<char> buffer(512);
  // The whole line goes out in one write so that lines of concurrent threads never interleave.
  // Appended piece by piece: GCC 12 at -O3 wrongly sees an overlapping copy in `"[" + std::string&&`.
  std::string line = "[";
  line += format_log_time(log_time_now());
  line += "] ";
  line += level;
  line += format_text(buffer, format, args);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), state.stream);
  std::fflush(state.stream);
}

}  // namespace

std::string resolve_plugin_log_path() {
  std::string path = utf8::getenv("KORVESTA_LOGFILE");
  if (!path.empty()) {
    return path;
  }
  // No separator check: a TMPDIR ending in "/" gives "//", which the system reads as "/".
  return platform::temp_dir() + "/KorvestaPluginLog.txt";
}

std::string plugin_log_path() {
  LogState& state = log_state();
  std::lock_guard lock(state.mutex);
  return state.path;
}

std::time_t log_time_now() { return std::time(nullptr); }

std::string format_log_time(std::time_t time) {
  std::tm fields{};
  if (!::gmtime_r(&time, &fields)) {
    return "?";
  }
  char text[64] = {};
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &fields);
  return text;
}

bool open_plugin_log() {
  LogState& state = log_state();
  std::lock_guard lock(state.mutex);
  return open_locked(state);
}

void plugin_log_info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line("INFO: ", format, args);
  va_end(args);
}

void plugin_log_error(bool condition, const char* format, ...) {
  if (!condition) {
    return;
  }
  va_list args;
  va_start(args, format);
  write_line("ERROR : ", format, args);
  va_end(args);
}

void set_plugin_log_path(const std::string& path) {
  LogState& state = log_state();
  std::lock_guard lock(state.mutex);
  if (state.stream) {
    std::fclose(state.stream);
    state.stream = nullptr;
  }
  state.assign_path(path);
}

namespace detail {

void reset_plugin_log_for_testing(const std::string& path) { set_plugin_log_path(path); }

}  // namespace detail

}  // namespace korvesta
