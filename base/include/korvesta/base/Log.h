#pragma once

// The plug-in's append-only diagnostic log. Every line reads
//   "[" time "] " "INFO: " message        or
//   "[" time "] " "ERROR : " message
// The path is KORVESTA_LOGFILE when set and not empty, else the temporary folder (TMPDIR, else /tmp)
// followed by "/KorvestaPluginLog.txt"; it is fixed when the library is loaded. The log never reports
// failures: a line that cannot be written is lost.
//
// The functions take printf formats and the compiler checks their callers. Never pass outside text
// (exception texts, paths, host strings) as the format: write plugin_log_error(true, "%s", text).

#include <ctime>
#include <string>

namespace korvesta {

// Writes one INFO line.
void plugin_log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one ERROR line when `condition` is true; does nothing at all (not even open the log) otherwise.
void plugin_log_error(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opens the log on first use; tells whether a stream is available. A failed open is retried later.
bool open_plugin_log();

// The time stamp of a line: "%Y-%m-%d %H:%M:%S UTC".
std::string format_log_time(std::time_t time);

std::time_t log_time_now();

// The log file's path, fixed at library load (or by set_plugin_log_path).
std::string plugin_log_path();

// The path rule applied to the current environment.
std::string resolve_plugin_log_path();

// Sends later lines to `path`. The plug-in calls it once, before its first line, to keep the default
// log out of the shared temporary folder.
void set_plugin_log_path(const std::string& path);

namespace detail {
// Test hook: drops the open stream and sends later lines to `path`.
void reset_plugin_log_for_testing(const std::string& path);
}  // namespace detail

}  // namespace korvesta

using korvesta::plugin_log_error;
using korvesta::plugin_log_info;
