/*
 * Matches a command line of fixed order against a Usage table and, when the environment asks for
 * it, appends a JSON report of the run to a file. parse_line walks the table and argv side by side
 * and collects matches in a Line; a mismatch goes through refuse, which prints the reason and
 * yields no line. A Run is built before the check so that its wait comes first, report gathers
 * extra members meanwhile, and finish writes them with the exit code.
 */
#include "Standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace korvesta::standin {

namespace {

// Lets parse_line spot a left-out value: in "--container --title X" the text after --container is
// itself an option name, so --container counts as lacking its value.
bool is_option_name(const Usage& usage, const std::string& text) {
  for (const Option& option : usage.options) {
    if (text == option.name) {
      return true;
    }
  }
  return false;
}

std::optional<Line> refuse(const Usage& usage, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\nexpected: %s\n", usage.tool, reason.c_str(), usage.text().c_str());
  return std::nullopt;
}

// Waits for `path` to exist, 30 s at most, so a test can watch the tool while it runs.
void hold_until(const char* path) {
  // The steady clock keeps the limit independent of changes to the system time. Running out of
  // time is no error: the run simply goes on.
  constexpr auto limit = std::chrono::seconds(30);
  const auto start = std::chrono::steady_clock::now();
  while (::access(path, F_OK) != 0 && std::chrono::steady_clock::now() - start < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool Line::has(const std::string& name) const {
  for (const auto& entry : found_) {
    if (entry.first == name) {
      return true;
    }
  }
  return false;
}

// An option without a value also yields "", so only has() tells it from an absent one.
std::string Line::value(const std::string& name) const {
  for (const auto& entry : found_) {
    if (entry.first == name) {
      return entry.second;
    }
  }
  return std::string();
}

std::string Usage::text() const {
  std::string out = tool;
  for (const Option& option : options) {
    std::string part = option.name;
    if (option.value_name != nullptr) {
      part += std::string(" ") + option.value_name;
    }
    out += option.optional ? " [" + part + "]" : " " + part;
  }
  return out;
}

std::optional<Line> parse_line(const Usage& usage, int argc, char** argv) {
  Line line;
  int next = 1;
  for (const Option& option : usage.options) {
    // The conversion to std::string makes this compare text; two char pointers would compare
    // addresses.
    if (next < argc && option.name == std::string(argv[next])) {
      ++next;
      if (option.value_name != nullptr) {
        // A value is taken as it stands (the GPU library path is empty), but one of the line's own
        // option names in its place means the value was left out.
        if (next >= argc || is_option_name(usage, argv[next])) {
          return refuse(usage, std::string("missing value of ") + option.name);
        }
        line.add(option.name, argv[next]);
        ++next;
      } else {
        line.add(option.name, std::string());
      }
      continue;
    }
    // A skipped optional consumes nothing, so the same argument is tried against the next option.
    // With Quendrith's last two options swapped, --published-mode is skipped,
    // --disable-print-media matches, and --published-mode is left over for the check after the
    // loop.
    if (option.optional) {
      continue;
    }
    if (next >= argc) {
      return refuse(usage, std::string("missing ") + option.name);
    }
    return refuse(usage, std::string("unexpected argument \"") + argv[next] + "\" where " + option.name +
                             " belongs");
  }
  if (next < argc) {
    return refuse(usage, std::string("unexpected argument \"") + argv[next] + "\"");
  }
  return line;
}

// The arguments are copied but the tool name is kept as a pointer, so it must outlive the Run, as
// a string literal does.
Run::Run(const char* tool, int argc, char** argv) : tool_(tool), argv_(argv, argv + argc) {
  if (const char* hold = std::getenv("KORVESTA_STANDIN_HOLD"); hold != nullptr && *hold != '\0') {
    hold_until(hold);
  }
}

void Run::report(const std::string& key, std::string json_value) { extra_.emplace_back(key, std::move(json_value)); }

// Returns the code unchanged on every path, so trouble with the report never alters the tool's
// exit status.
int Run::finish(int code) {
  const char* report_path = std::getenv("KORVESTA_STANDIN_REPORT");
  if (report_path == nullptr || *report_path == '\0') {
    return code;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("tool");
  writer.String(tool_);
  writer.Key("argv");
  writer.StartArray();
  for (const std::string& argument : argv_) {
    writer.String(argument.data(), static_cast<rapidjson::SizeType>(argument.size()));
  }
  writer.EndArray();
  writer.Key("QT_SCALE_FACTOR");
  if (const char* scale = std::getenv("QT_SCALE_FACTOR"); scale != nullptr) {
    writer.String(scale);
  } else {
    writer.Null();
  }
  writer.Key("exit_code");
  writer.Int(code);
  for (const auto& [key, value] : extra_) {
    writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    // The value is JSON already; String() would quote and escape it a second time.
    writer.RawValue(value.data(), value.size(), rapidjson::kStringType);
  }
  writer.EndObject();
  std::string line(buffer.GetString(), buffer.GetSize());
  line.push_back('\n');
  // One write per line, so reports of runs that overlap never interleave.
  const int fd = ::open(report_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "%s: could not open the report file %s\n", tool_, report_path);
    return code;
  }
  ssize_t written = -1;
  do {
    // Repeated only when a signal interrupts the call before any byte is written, so a retry
    // cannot duplicate output.
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  ::close(fd);
  return code;
}

std::string json_string(const std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace korvesta::standin
