// Profile LUT files and the cache files beside them, as a download, another program or a damaged
// disk leaves them: a load answers an error or a record, never throws, and never holds more than
// three payloads. A record that loaded with a cache folder loads again the same (from the cache it
// wrote, or from the cache that was planted), a description-only load leaves the cache folder as it
// was, and the record's attribute getters answer for whatever the document holds.
//
// Input: byte 0 picks the load: bit 0 MLUT (else CLUT), bit 1 the MLUT description only (CLUT:
// ignore the cache), bit 2 plants cache files before the load, bit 3 stamps a planted ".meta" that
// is a JSON object with the XMP file's real size and modification time (which the bytes cannot
// know). Byte 1 picks what stands at the XMP file's path (rarely a named pipe, a link to /dev/zero
// or a huge sparse file), byte 2 the same for the ".meta" file. The rest is split at 0x01 bytes into
// the XMP file, the ".meta" file and up to three payload files.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "korvesta/base/Hash.h"
#include "korvesta/user/profiles/LutXmpFile.h"

using namespace korvesta;

namespace {

namespace fs = std::filesystem;

// The metadata as texts: what the cache keeps of each value.
std::vector<std::pair<std::string, std::string>> texts(const XmpMetadata& metadata) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : metadata) {
    out.emplace_back(key, value.get() ? value.get()->toString() : std::string());
  }
  return out;
}

// The ".meta" bytes, stamped with the XMP file's size and time when asked and when they are an
// object.
std::string meta_text(std::string text, bool stamped, const std::string& xmp_path) {
  struct stat info{};
  if (!stamped || ::stat(xmp_path.c_str(), &info) != 0) {
    return text;
  }
  nlohmann::json meta = nlohmann::json::parse(text, nullptr, false);
  if (!meta.is_object()) {
    return text;
  }
  meta["source_size"] = static_cast<std::int64_t>(info.st_size);
  meta["source_mtime_ns"] =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <typename Record>
void check_record(const Record& record) {
  if constexpr (std::is_same_v<Record, MLutXmpFile>) {
    if (record.payloads.size() > 3) {
      fuzz::fail("MLUT record holds more than three payloads");
    }
    (void)record.get_id();
    (void)record.get_caption();
    (void)record.get_expand_blending_mode();
    (void)record.get_expand_impact();
  }
  const Record copy = record;
  if (texts(copy.metadata) != texts(record.metadata)) {
    fuzz::fail("copied record differs from its source");
  }
}

template <typename Record>
bool same(const Record& a, const Record& b) {
  if constexpr (std::is_same_v<Record, MLutXmpFile>) {
    if (a.payloads != b.payloads) {
      return false;
    }
  } else if (a.payload != b.payload) {
    return false;
  }
  return texts(a.metadata) == texts(b.metadata);
}

template <typename Record>
void run(const std::string& xmp, const std::string& cache, bool ignore_cache) {
  const auto first = Record::load(xmp, cache, ignore_cache);
  if (!first) {
    return;
  }
  check_record(*first);
  const auto again = Record::load(xmp, cache, false);
  if (!again) {
    fuzz::fail("a loaded LUT file does not load again");
  }
  if (!same(*first, *again)) {
    fuzz::fail("a LUT file loads differently the second time (cache round trip)");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  const std::uint8_t mode = input.byte();
  const fuzz::Planted xmp_kind = fuzz::planted_kind(input.byte());
  const fuzz::Planted meta_kind = fuzz::planted_kind(input.byte());
  const std::string packet = input.until('\x01');
  const std::string meta = input.until('\x01');
  std::vector<std::string> payloads;
  while (input.remaining() > 0 && payloads.size() < 3) {
    payloads.push_back(input.until('\x01'));
  }

  const bool mlut = (mode & 1) != 0;
  const std::string folder = fuzz::scratch() + "/lut";
  const std::string cache = folder + "/cache";
  fs::remove_all(folder);
  fs::create_directories(cache);
  const std::string xmp = folder + (mlut ? "/Negative.old.xmp" : "/camera.xmp");
  if (!fuzz::plant(xmp, xmp_kind, packet)) {
    return 0;
  }
  if ((mode & 4) != 0) {
    const std::string base = cache + (mlut ? "/mlut_" : "/clut_") + std::to_string(fnv1a64(xmp));
    (void)fuzz::plant(base + ".meta", meta_kind, meta_text(meta, (mode & 8) != 0, xmp));
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      (void)fuzz::write_file(mlut ? base + ".clut" + std::to_string(i) : base + ".clut", payloads[i]);
    }
  }

  if (!mlut) {
    run<CLutXmpFile>(xmp, cache, (mode & 2) != 0);
  } else if ((mode & 2) != 0) {
    const auto before = fuzz::file_names(cache);
    const auto description = MLutXmpFile::load_description(xmp);
    if (description) {
      if (!description->payloads.empty()) {
        fuzz::fail("description-only load decoded payloads");
      }
      check_record(*description);
    }
    if (fuzz::file_names(cache) != before) {
      fuzz::fail("description-only load changed the cache folder");
    }
  } else {
    run<MLutXmpFile>(xmp, cache, false);
  }
  fs::remove_all(folder);
  return 0;
}
