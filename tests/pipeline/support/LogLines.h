#pragma once

// Counting the plug-in log's lines in tests that check what a pass logs.

#include <fstream>
#include <string>

namespace korvesta::test {

// The number of lines of the file at `path` that contain `needle` (0 for a missing file).
inline int count_lines_with(const std::string& path, const std::string& needle) {
  std::ifstream file(path);
  int count = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace korvesta::test
