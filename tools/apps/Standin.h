#pragma once

// What the two stand-in tools share: the check of their fixed command line, their report line for
// tests and their exit codes.
//
// Test hooks, read from the environment:
//   KORVESTA_STANDIN_REPORT=FILE  every run appends one JSON line to FILE: "tool", "argv",
//                                 "QT_SCALE_FACTOR" (null when unset), "exit_code", and what the tool
//                                 adds of its own.
//   KORVESTA_STANDIN_HOLD=FILE    the run waits for FILE to appear (30 s at most) before it starts.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvesta::standin {

// Exit codes of sysexits.h.
inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 64;
inline constexpr int exit_data = 65;
inline constexpr int exit_no_input = 66;
inline constexpr int exit_unavailable = 69;

// One option of a command line: its name, what its value stands for (none: no value follows) and
// whether it may be left out. Options come in the order of the table; optional ones keep it too.
struct Option {
  const char* name;
  const char* value_name;
  bool optional;
};

// The options found, with their values ("" for an option without a value).
class Line {
 public:
  bool has(const std::string& name) const;
  // The value of `name`; "" when absent.
  std::string value(const std::string& name) const;
  void add(std::string name, std::string value) { found_.emplace_back(std::move(name), std::move(value)); }

 private:
  std::vector<std::pair<std::string, std::string>> found_;
};

struct Usage {
  const char* tool;
  std::vector<Option> options;
  // The expected line, e.g. "Quendrith --container NAME --title TEXT --scale-mode-off [--published-mode]".
  std::string text() const;
};

// Checks argv[1..] against `usage`. On a mismatch, names the first unexpected argument (or what is
// missing) and the expected line on stderr and answers no line.
std::optional<Line> parse_line(const Usage& usage, int argc, char** argv);

// The test hooks of one run.
class Run {
 public:
  Run(const char* tool, int argc, char** argv);

  // Extra members of the report line, each a key and a JSON value (already encoded).
  void report(const std::string& key, std::string json_value);

  // Writes the report line (when asked for) and answers `code`, for main to return.
  int finish(int code);

 private:
  const char* tool_;
  std::vector<std::string> argv_;
  std::vector<std::pair<std::string, std::string>> extra_;
};

// `text` as a JSON string literal.
std::string json_string(const std::string& text);

}  // namespace korvesta::standin
