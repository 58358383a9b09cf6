#include "korvesta/user/profiles/LutXmpFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>

#include "korvesta/base/File.h"
#include "korvesta/base/Hash.h"
#include "korvesta/base/Log.h"
#include "korvesta/base/Platform.h"

namespace korvesta {
namespace {

using json = nlohmann::json;

// What tells the two kinds of LUT file apart.
struct LutKind {
  const char* name;               // "clut" / "mlut": messages and cache file names
  const char* attribute_prefix;   // Exiv2 key of an attribute, before its name
  std::size_t max_payloads;       // payload data clutList[1] .. clutList[max_payloads]
  bool counts_payloads;           // the ".meta" file carries "lut_count" and numbered payload files
};

// Both kinds keep their payloads under the MLUT list key.
constexpr const char* payload_prefix = "Xmp.Korvesta.mlutClutList.undo[1]/rdf:clutList[";

constexpr LutKind clut_kind{"clut", "Xmp.Korvesta.clutAttributes.undo[1]/rdf:", 1, false};
constexpr LutKind mlut_kind{"mlut", "Xmp.Korvesta.mlutAttributes.undo[1]/rdf:", 3, true};

// Exiv2's XMP toolkit keeps process-wide state and is not safe to enter from two threads. Every
// decode runs under this lock. The toolkit is initialised on the first decode and shut down only
// when the plug-in unloads (shutdown_xmp_toolkit), never after a parse: other threads may still be
// using it.
struct XmpToolkit {
  std::mutex mutex;
  bool initialised = false;
};

XmpToolkit& xmp_toolkit() {
  static XmpToolkit toolkit;
  return toolkit;
}

int decode_packet(Exiv2::XmpData& data, const std::string& packet) {
  XmpToolkit& toolkit = xmp_toolkit();
  const std::lock_guard lock(toolkit.mutex);
  if (!toolkit.initialised) {
    toolkit.initialised = Exiv2::XmpParser::initialize();
    if (!toolkit.initialised) {
      return -1;
    }
  }
  return Exiv2::XmpParser::decode(data, packet);
}

// A LUT file or cache file whole, when it is a regular file within `cap`; a LUT file may be a symlink
// to one, a cache file (ours) may not.
expected<std::string> read_capped(const std::string& path, std::uint64_t cap, bool follow_symlink) {
  auto bytes = platform::read_regular_file(path, {.max_size = cap, .follow_symlink = follow_symlink});
  if (!bytes) {
    return make_unexpected(bytes.error());
  }
  return std::string(bytes->begin(), bytes->end());
}

std::string cache_base(const LutKind& kind, const std::string& cache_dir, const std::string& path) {
  std::string base = cache_dir;
  if (base.empty() || base.back() != '/') {
    base += '/';
  }
  return base + kind.name + "_" + std::to_string(fnv1a64(path));
}

std::string payload_file(const LutKind& kind, const std::string& base, std::size_t index) {
  return kind.counts_payloads ? base + ".clut" + std::to_string(index) : base + ".clut";
}

// Size and modification time of the XMP file, which the cache records to notice a replaced file.
struct SourceStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
};

std::optional<SourceStamp> stamp_of(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return SourceStamp{static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::vector<std::uint8_t> decode_payload(const Exiv2::Value& value) {
  std::vector<char> text(static_cast<std::size_t>(value.size()));
  if (!text.empty()) {
    value.copy(reinterpret_cast<Exiv2::byte*>(text.data()), Exiv2::invalidByteOrder);
  }
  std::vector<std::uint8_t> bytes;
  base64_decode(text, bytes);
  return bytes;
}

// The record's payload files' contents, whichever kind it is. A CLUT record always has its one
// file, written empty when the document had no payload: an empty file is never read as a cache,
// while one left from an earlier version of the document would be.
std::vector<std::vector<std::uint8_t>> payload_list(const CLutXmpFile& record) { return {record.payload}; }
const std::vector<std::vector<std::uint8_t>>& payload_list(const MLutXmpFile& record) { return record.payloads; }

void add_payload(CLutXmpFile& record, std::vector<std::uint8_t> bytes) { record.payload = std::move(bytes); }
void add_payload(MLutXmpFile& record, std::vector<std::uint8_t> bytes) { record.payloads.push_back(std::move(bytes)); }

template <typename Record>
const LutKind& kind_of() {
  if constexpr (std::is_same_v<Record, CLutXmpFile>) {
    return clut_kind;
  } else {
    return mlut_kind;
  }
}

// The cached record, or nothing when the cache is missing, broken, stale or incomplete.
template <typename Record>
std::optional<Record> read_cache(const std::string& path, const std::string& cache_dir) {
  const LutKind& kind = kind_of<Record>();
  if (file_exists(cache_dir, access_read_write)) {
    return std::nullopt;
  }
  const std::string base = cache_base(kind, cache_dir, path);
  const auto meta_text = read_capped(base + ".meta", lut_meta_max_bytes, false);
  if (!meta_text) {
    return std::nullopt;
  }
  const json meta = json::parse(*meta_text, nullptr, false);
  const auto source = stamp_of(path);
  const auto size = meta.is_object() ? meta.find("source_size") : meta.end();
  const auto mtime = meta.is_object() ? meta.find("source_mtime_ns") : meta.end();
  const auto entries = meta.is_object() ? meta.find("meta") : meta.end();
  if (!source || size == meta.end() || mtime == meta.end() || entries == meta.end() || !size->is_number_integer() ||
      !mtime->is_number_integer() || !entries->is_array() || size->get<std::int64_t>() != source->size ||
      mtime->get<std::int64_t>() != source->mtime_ns) {
    plugin_log_info("%s cache of %s is missing, stale or broken: the file is parsed again", kind.name, path.c_str());
    return std::nullopt;
  }
  std::size_t count = 1;
  if (kind.counts_payloads) {
    const auto lut_count = meta.find("lut_count");
    if (lut_count == meta.end() || !lut_count->is_number_unsigned() || lut_count->get<std::uint64_t>() < 1 ||
        lut_count->get<std::uint64_t>() > kind.max_payloads) {
      return std::nullopt;
    }
    count = lut_count->get<std::size_t>();
  }
  Record record;
  record.path = path;
  record.cache_dir = cache_dir;
  for (std::size_t i = 0; i < count; ++i) {
    auto bytes = read_capped(payload_file(kind, base, i), lut_file_max_bytes, false);
    if (!bytes || bytes->empty()) {
      return std::nullopt;
    }
    add_payload(record, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  }
  for (const json& entry : *entries) {
    const auto key = entry.is_object() ? entry.find("key") : entry.end();
    const auto value = entry.is_object() ? entry.find("value") : entry.end();
    if (key == entry.end() || value == entry.end() || !key->is_string() || !value->is_string()) {
      return std::nullopt;
    }
    record.metadata.insert_or_assign(
        key->get<std::string>(), XmpValue(std::make_unique<Exiv2::XmpTextValue>(value->get<std::string>())));
  }
  return record;
}

// Payload files first, the ".meta" file that vouches for them last, each written atomically. A
// cache that cannot be written is logged and left without its ".meta", so it is never read.
template <typename Record>
void write_cache(const Record& record) {
  const LutKind& kind = kind_of<Record>();
  const std::string base = cache_base(kind, record.cache_dir, record.path);
  const auto source = stamp_of(record.path);
  if (!source) {
    return;
  }
  ::unlink((base + ".meta").c_str());
  try {
    const auto& payloads = payload_list(record);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      const auto& bytes = payloads[i];
      const Error written = platform::write_private_file_atomically(
          payload_file(kind, base, i), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (written) {
        plugin_log_error(true, "%s xmp file %s could not be writen to cache: %s", kind.name, record.path.c_str(),
                         written.get_message().c_str());
        return;
      }
    }
    json meta = json::object();
    json& entries = meta["meta"] = json::array();
    for (const auto& [key, value] : record.metadata) {
      const Exiv2::Value* held = value.get();
      entries.push_back({{"key", key},
                         {"type_id", held ? static_cast<int>(held->typeId()) : 0},
                         {"value", held ? held->toString() : std::string()}});
    }
    if (kind.counts_payloads) {
      meta["lut_count"] = payloads.size();
    }
    meta["source_size"] = source->size;
    meta["source_mtime_ns"] = source->mtime_ns;
    const Error written = platform::write_private_file_atomically(base + ".meta", meta.dump(-1, ' ', false));
    if (written) {
      plugin_log_error(true, "%s xmp file %s could not be writen to cache: %s", kind.name, record.path.c_str(),
                       written.get_message().c_str());
    }
  } catch (const std::exception& error) {
    // A value text that is not valid UTF-8 cannot be written as JSON.
    plugin_log_error(true, "%s xmp file %s could not be writen to cache: %s", kind.name, record.path.c_str(),
                     error.what());
  }
}

template <typename Record>
expected<Record> parse_packet(const std::string& packet, const std::string& path, const std::string& cache_dir,
                              bool with_payloads) {
  const LutKind& kind = kind_of<Record>();
  Exiv2::XmpData data;
  int decoded = -1;
  try {
    decoded = decode_packet(data, packet);
  } catch (const std::exception&) {
    decoded = -1;
  }
  if (decoded != 0) {
    return make_unexpected(Error(make_error_code(ErrorCode::data_error),
                                 error_message("%s xmp file %s could not be parsed", kind.name, path.c_str())));
  }
  Record record;
  record.path = path;
  record.cache_dir = cache_dir;
  for (const Exiv2::Xmpdatum& datum : data) {
    const std::string key = datum.key();
    bool payload = false;
    if (with_payloads && key.starts_with(payload_prefix)) {
      for (std::size_t n = 1; n <= kind.max_payloads && !payload; ++n) {
        payload = key == payload_prefix + std::to_string(n) + "]";
      }
    }
    if (payload) {
      add_payload(record, decode_payload(datum.value()));
    } else {
      record.metadata.insert_or_assign(key, XmpValue(std::unique_ptr<Exiv2::Value>(datum.getValue().release())));
    }
  }
  if (!cache_dir.empty()) {
    write_cache(record);
  }
  return record;
}

template <typename Record>
expected<Record> load_file(const std::string& path, const std::string& cache_dir, bool ignore_cache,
                           bool with_payloads) {
  const LutKind& kind = kind_of<Record>();
  try {
    if (!ignore_cache && !cache_dir.empty()) {
      if (auto cached = read_cache<Record>(path, cache_dir)) {
        return std::move(*cached);
      }
    }
    const auto packet = read_capped(path, lut_file_max_bytes, true);
    if (!packet) {
      if (packet.error().code == ErrorCode::not_found) {
        return make_unexpected(Error(make_error_code(ErrorCode::not_found),
                                     error_message("%s xmp file %s could not be opened or found", kind.name,
                                                   path.c_str())));
      }
      return make_unexpected(Error(make_error_code(ErrorCode::data_error),
                                   error_message("%s xmp file %s could not be read: %s", kind.name, path.c_str(),
                                                 packet.error().get_message().c_str())));
    }
    return parse_packet<Record>(*packet, path, cache_dir, with_payloads);
  } catch (const std::exception& error) {
    return make_unexpected(Error(make_error_code(ErrorCode::not_found), error.what()));
  }
}

}  // namespace

void shutdown_xmp_toolkit() {
  XmpToolkit& toolkit = xmp_toolkit();
  const std::lock_guard lock(toolkit.mutex);
  if (toolkit.initialised) {
    Exiv2::XmpParser::terminate();
    toolkit.initialised = false;
  }
}

std::unique_ptr<Exiv2::Value> XmpValue::clone() const {
  return value_ ? std::unique_ptr<Exiv2::Value>(value_->clone().release()) : nullptr;
}

expected<CLutXmpFile> CLutXmpFile::load(const std::string& path, const std::string& cache_dir, bool ignore_cache) {
  return load_file<CLutXmpFile>(path, cache_dir, ignore_cache, true);
}

expected<CLutXmpFile> CLutXmpFile::parse(const std::string& packet, const std::string& path,
                                         const std::string& cache_dir, bool with_payload) {
  return parse_packet<CLutXmpFile>(packet, path, cache_dir, with_payload);
}

expected<MLutXmpFile> MLutXmpFile::load(const std::string& path, const std::string& cache_dir, bool ignore_cache) {
  return load_file<MLutXmpFile>(path, cache_dir, ignore_cache, true);
}

expected<MLutXmpFile> MLutXmpFile::load_description(const std::string& path) {
  return load_file<MLutXmpFile>(path, std::string(), true, false);
}

expected<MLutXmpFile> MLutXmpFile::parse(const std::string& packet, const std::string& path,
                                         const std::string& cache_dir, bool with_payloads) {
  return parse_packet<MLutXmpFile>(packet, path, cache_dir, with_payloads);
}

std::unique_ptr<Exiv2::Value> MLutXmpFile::get_attribute(const std::string& name) const {
  const auto found = metadata.find(mlut_kind.attribute_prefix + name);
  return found == metadata.end() ? nullptr : found->second.clone();
}

int MLutXmpFile::get_expand_blending_mode() const {
  const auto value = get_attribute("nsexpandBlendingMode");
  return value ? static_cast<int>(value->toLong(0)) : 0;
}

float MLutXmpFile::get_expand_impact() const {
  const auto value = get_attribute("nsexpandImpact");
  return value ? value->toFloat(0) : 1.0f;
}

std::string MLutXmpFile::get_caption() const {
  const auto value = get_attribute("nscaption");
  return value ? value->toString() : std::string();
}

std::string MLutXmpFile::get_id() const {
  if (const auto value = get_attribute("nsid")) {
    return value->toString();
  }
  std::string caption = get_caption();
  if (!caption.empty()) {
    return caption;
  }
  return remove_extension(last_path_component(path));
}

}  // namespace korvesta
