#include "FuzzSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "korvesta/base/Platform.h"

namespace korvesta::fuzz {

namespace {

constexpr std::uintmax_t log_limit = 4u << 20;

void set_default(const char* name, const std::string& value) {
  const char* current = std::getenv(name);
  if (!current || !*current) {
    ::setenv(name, value.c_str(), 1);
  }
}

std::string make_scratch() {
  std::string pattern = platform::temp_dir() + "/korvesta-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("korvesta fuzz: mkdtemp");
    std::abort();
  }
  set_default("KORVESTA_LOGFILE", pattern + "/KorvestaPluginLog.txt");
  set_default("OFX_PLUGIN_LOGFILE", pattern + "/ofxTestLog.txt");
  const char* kept = std::getenv("KORVESTA_FUZZ_USER_LOCAL");
  if (kept && *kept) {
    std::filesystem::create_directories(kept);
    ::setenv("KORVESTA_USER_LOCAL", kept, 1);
  } else {
    ::setenv("KORVESTA_USER_LOCAL", (pattern + "/user").c_str(), 1);
  }
  return pattern;
}

}  // namespace

const std::string& scratch() {
  // Never destroyed: the exit handler that removes the folder runs after static destructors.
  static const std::string* const folder = [] {
    const auto* made = new std::string(make_scratch());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch(), ignored);
    });
    return made;
  }();
  return *folder;
}

// The libraries fix their log paths while the program loads, before LLVMFuzzerInitialize runs, so
// the scratch folder (and with it KORVESTA_LOGFILE) is made ahead of their initialisation: the logs
// then go inside it, where trim_logs keeps them small, rather than into the temp folder.
namespace {
__attribute__((constructor(101))) void make_scratch_before_the_libraries() { scratch(); }
}  // namespace

void trim_logs() {
  for (const char* name : {"KORVESTA_LOGFILE", "OFX_PLUGIN_LOGFILE"}) {
    const char* path = std::getenv(name);
    std::error_code error;
    if (path && *path && std::filesystem::file_size(path, error) > log_limit && !error) {
      // The logs are opened for appending, so an emptied file simply grows again from its start.
      if (::truncate(path, 0) != 0) {
        std::perror("korvesta fuzz: truncate");
      }
    }
  }
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> file_names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  return write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

namespace {

bool blocking_pipes() {
  const char* value = std::getenv("KORVESTA_FUZZ_BLOCKING_PIPES");
  return value && value[0] == '1';
}

}  // namespace

Planted planted_kind(std::uint8_t selector) {
  if (selector < 240) {
    return Planted::regular;
  }
  switch (selector % 3) {
    case 0: return blocking_pipes() ? Planted::fifo : Planted::endless;
    case 1: return Planted::endless;
    default: return Planted::sparse_huge;
  }
}

bool plant(const std::string& path, Planted kind, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  switch (kind) {
    case Planted::regular:
      return write_file(path, bytes);
    case Planted::fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case Planted::endless:
      return ::symlink("/dev/zero", path.c_str()) == 0;
    case Planted::sparse_huge:
      return write_file(path, bytes) && ::truncate(path.c_str(), static_cast<off_t>(3) << 30) == 0;
  }
  return false;
}

}  // namespace korvesta::fuzz
