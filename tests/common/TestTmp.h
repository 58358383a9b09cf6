#pragma once

// Fresh scratch folders under KORVESTA_TEST_TMP (the system temporary folder when unset).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder at `relative` under KORVESTA_TEST_TMP (the system temporary folder when unset).
inline std::filesystem::path fresh_scratch_dir(const std::filesystem::path& relative) {
  const char* root = std::getenv("KORVESTA_TEST_TMP");
  std::filesystem::path dir = root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
  dir /= relative;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The folder named after the running test.
inline std::filesystem::path test_scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return fresh_scratch_dir(std::string(info->test_suite_name()) + "." + info->name());
}
