#pragma once

// Profile LUT files: XMP documents that carry a profile's attributes and its colour look-up tables
// as Base64 text of encoded square LUT images. A CLUT file (camera profile) carries one table, an
// MLUT file (film or print profile) up to three.
//
// Loading parses the document with Exiv2 into a record (path, cache folder, every datum but the
// payloads under its Exiv2 key, the decoded payload bytes). With a cache folder, each file also
// keeps a pair of cache files there so that later loads skip the XMP parse:
//   <cache_dir>/clut_<fnv1a64(path)>.meta + .clut              (CLUT)
//   <cache_dir>/mlut_<fnv1a64(path)>.meta + .clut0 .. .clut2   (MLUT)
// The ".meta" file is one line of JSON with sorted keys: "meta" (the metadata entries), for MLUT
// "lut_count", and the XMP file's size and modification time, so that a LUT file replaced under the
// same path is parsed again. A cache that is broken, stale or unreadable in any way counts as
// missing: the XMP file is parsed and the cache written anew (payloads first, ".meta" last, each
// atomically and owner-only).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <exiv2/value.hpp>

#include "korvesta/base/Error.h"

namespace korvesta {

// An owned Exiv2 value that copies by cloning, so two records never share a value.
class XmpValue {
 public:
  XmpValue() = default;
  explicit XmpValue(std::unique_ptr<Exiv2::Value> value) : value_(std::move(value)) {}
  XmpValue(const XmpValue& other) : value_(other.clone()) {}
  XmpValue& operator=(const XmpValue& other) {
    if (this != &other) {
      value_ = other.clone();
    }
    return *this;
  }
  XmpValue(XmpValue&&) noexcept = default;
  XmpValue& operator=(XmpValue&&) noexcept = default;

  const Exiv2::Value* get() const { return value_.get(); }
  std::unique_ptr<Exiv2::Value> clone() const;

 private:
  std::unique_ptr<Exiv2::Value> value_;
};

// Exiv2 key -> value, in byte-wise key order.
using XmpMetadata = std::map<std::string, XmpValue>;

// The attribute names of each format, in the order the formats list them. Every attribute is kept
// in the metadata and the cache; only "nsid", "nscaption", "nsexpandBlendingMode" and
// "nsexpandImpact" of MLUT files are read.
inline constexpr std::array<std::string_view, 17> clut_attribute_names = {
    "nsrevision", "nsauthor", "nscaption", "nsdescription", "nsmaintainer", "nslutSize",
    "nsfilmType", "nslutType", "nstags", "datetime", "nsorder", "nsisPhotoEnabled",
    "nsisVideoEnabled", "nsid", "nsvendor", "nsmodel", "nsformat"};
inline constexpr std::array<std::string_view, 19> mlut_attribute_names = {
    "nsid", "nscaption", "nsdescription", "nsrevision", "nscolorType", "nsISOIndex",
    "nsexpandBlendingMode", "nsexpandImpact", "nsauthor", "nsmaintainer", "nslutSize",
    "nsfilmType", "nslutType", "nsisPrinted", "nsisPrintMedia", "nsisPhotoEnabled",
    "nsisVideoEnabled", "nstags", "datetime"};

// Files larger than these are refused before they are read.
inline constexpr std::uint64_t lut_file_max_bytes = 64ull << 20;
inline constexpr std::uint64_t lut_meta_max_bytes = 4ull << 20;

struct CLutXmpFile {
  std::string path;
  std::string cache_dir;
  XmpMetadata metadata;
  std::vector<std::uint8_t> payload;

  // The file at `path`, from the cache in `cache_dir` when that is whole and current (unless
  // ignore_cache), else parsed. A missing file is 602; a file that is not regular, is over
  // lut_file_max_bytes or does not decode is 604.
  static expected<CLutXmpFile> load(const std::string& path, const std::string& cache_dir, bool ignore_cache);
  // Decodes an XMP packet; with `with_payload` the payload datum is decoded into `payload`, else it
  // stays in `metadata`. Writes the cache when `cache_dir` is not empty.
  static expected<CLutXmpFile> parse(const std::string& packet, const std::string& path, const std::string& cache_dir,
                                     bool with_payload);

  const std::vector<std::uint8_t>& get_payload() const { return payload; }
};

struct MLutXmpFile {
  std::string path;
  std::string cache_dir;
  XmpMetadata metadata;
  // In the order the payload data come out of the document, at most three.
  std::vector<std::vector<std::uint8_t>> payloads;

  static expected<MLutXmpFile> load(const std::string& path, const std::string& cache_dir, bool ignore_cache);
  // The attributes only: no cache, no payloads (their data stay in `metadata`).
  static expected<MLutXmpFile> load_description(const std::string& path);
  static expected<MLutXmpFile> parse(const std::string& packet, const std::string& path, const std::string& cache_dir,
                                     bool with_payloads);

  // A clone of the attribute's value, or empty; never throws for a missing attribute.
  std::unique_ptr<Exiv2::Value> get_attribute(const std::string& name) const;
  // "nsexpandBlendingMode" as an integer; 0 when absent.
  int get_expand_blending_mode() const;
  // "nsexpandImpact"; 1.0 when absent.
  float get_expand_impact() const;
  // "nscaption" as text; empty when absent.
  std::string get_caption() const;
  // "nsid", else the caption when not empty, else the file name of `path` without its extension.
  std::string get_id() const;

  const std::vector<std::vector<std::uint8_t>>& get_payloads() const { return payloads; }
};

// Frees Exiv2's XMP toolkit when the plug-in unloads (its library may be unloaded with it); the next
// parse initialises it again.
void shutdown_xmp_toolkit();

}  // namespace korvesta
