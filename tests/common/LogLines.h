#pragma once

// Counts the lines of a log file that contain a text, for tests that tell how often something was
// logged (the difference before and after an action).

#include <fstream>
#include <string>

inline int count_lines_containing(const std::string& path, const std::string& needle) {
  std::ifstream file(path);
  int count = 0;
  for (std::string line; std::getline(file, line);) {
    count += line.find(needle) != std::string::npos ? 1 : 0;
  }
  return count;
}
