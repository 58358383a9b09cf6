// The preferences file of the per-user container, as another program or a damaged disk leaves it:
// every operation answers (a data error for what cannot be decoded) without throwing, a read-only
// holder never changes the file, and a value that was stored reads back as it was stored.
//
// Input: byte 0 picks read-only or writable (and, rarely, a named pipe, a link to /dev/zero or a
// huge sparse file in place of the file), then a key up to a NUL byte, then the file's bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "korvesta/user/platform/UserHolder.h"

using namespace korvesta;

namespace {

platform::UserHolder& holder(bool read_only) {
  static platform::UserHolder writable("fuzz-preferences", "", 0);
  static platform::UserHolder only_read("fuzz-preferences", "", platform::UserHolder::preferences_read_only);
  return read_only ? only_read : writable;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  holder(false);
  holder(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  const std::uint8_t selector = input.byte();
  const bool read_only = (selector & 1) != 0;
  const fuzz::Planted kind = fuzz::planted_kind(selector);
  const std::string key = input.until('\0');
  const std::string bytes(input.rest());
  platform::UserHolder& user = holder(read_only);
  const std::string path = user.get_preferences_path();
  if (!fuzz::plant(path, kind, bytes)) {
    return 0;
  }

  (void)user.check_preferences();
  const auto before = user.get_preference(key);
  if (kind != fuzz::Planted::regular) {
    // Only the answers matter here: what the holder then reads or writes is not compared.
    (void)user.set_preference(nlohmann::json(1), key);
    return 0;
  }
  if (read_only) {
    if (!user.set_preference(nlohmann::json(1), key)) {
      std::fprintf(stderr, "read-only holder stored a preference\n");
      std::abort();
    }
    if (fuzz::read_file(path) != bytes) {
      std::fprintf(stderr, "read-only holder changed the preferences file\n");
      std::abort();
    }
    return 0;
  }

  const nlohmann::json value = {{"fuzz", key}, {"size", bytes.size()}};
  if (!user.set_preference(value, key)) {
    const auto after = user.get_preference(key);
    if (!after || *after != value) {
      std::fprintf(stderr, "stored preference does not read back\n");
      std::abort();
    }
  }
  return 0;
}
