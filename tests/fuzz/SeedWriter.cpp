// Writes the seed inputs of the fuzz targets whose files the project's own writers make: profile
// LUT files and their cache files (lut_xmp), stored profile descriptions (profile_info), profile
// databases written by the real storages (profile_db) and PNG sprite sets (artwork). Each seed is
// the target's selector bytes followed by the file(s), as the target's header describes.
//
//   korvesta_fuzz_seeds <corpus folder>     writes <corpus folder>/<target>/<seed name>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "FuzzSupport.h"
#include "korvesta/base/Hash.h"
#include "korvesta/user/profiles/LutXmpFile.h"
#include "korvesta/user/profiles/MessagePack.h"
#include "korvesta/user/profiles/ProfileStorage.h"
#include "support/XmpFixtures.h"

using namespace korvesta;
namespace fs = std::filesystem;

namespace {

// Set once by main before the seed functions run; seed puts it in front of each path it writes.
std::string root;

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(root + "/" + target);
  fuzz::write_file(root + "/" + target + "/" + name, bytes);
}

std::string bytes_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Built from an iterator range, so zero bytes count: selectors({0, 0, 0}) is a string of three NUL
// bytes, not an empty one. A mode such as 4 | 8 must stay a constant that fits eight bits, or the
// braces reject it as narrowing.
std::string selectors(std::initializer_list<std::uint8_t> values) { return std::string(values.begin(), values.end()); }

// ---- lut_xmp: mode, XMP file kind, ".meta" kind, then XMP \x01 meta \x01 payloads.

// Payload stand-ins without 0x01 bytes (the loader keeps payloads as bytes; it never decodes them).
std::vector<std::uint8_t> payload(char fill, std::size_t count) { return std::vector<std::uint8_t>(count, fill); }

// Three payloads are the most the lut_xmp target splits off. Each has its own letter and length,
// so a swapped or shortened payload shows when two loads are compared.
test::XmpLut mlut_file() {
  test::XmpLut lut;
  lut.kind = "mlut";
  lut.attributes = {{"nsid", "fuzz-negative"}, {"nscaption", "Fuzz Negative"}, {"nsrevision", "3"},
                    {"nsexpandBlendingMode", "2"}, {"nsexpandImpact", "0.5"}, {"datetime", "1700000000"}};
  lut.payloads = {payload('A', 24), payload('B', 16), payload('C', 8)};
  return lut;
}

test::XmpLut clut_file() {
  test::XmpLut lut;
  lut.kind = "clut";
  lut.attributes = {{"nsid", "fuzz-camera"}, {"nsvendor", "vendor"}, {"nsmodel", "model"}, {"nslutSize", "33"}};
  lut.payloads = {payload('D', 32)};
  return lut;
}

// The cache files the real loader writes for `lut`: ".meta" then the payload files, joined as the
// target splits them.
template <typename Record>
std::string cache_of(const test::XmpLut& lut, bool mlut) {
  // Emptied first so that only files from this load can be read back below.
  const std::string folder = fuzz::scratch() + "/seed-lut";
  fs::remove_all(folder);
  fs::create_directories(folder + "/cache");
  const std::string xmp = folder + (mlut ? "/Negative.old.xmp" : "/camera.xmp");
  test::write_xmp_file(xmp, lut);
  (void)Record::load(xmp, folder + "/cache", false);
  // The cache name hashes the XMP file's path, and the target works in another folder, so its hash
  // differs. That does no harm: only the contents go into the seed, and the target names the files
  // anew from its own path.
  const std::string base = folder + "/cache/" + (mlut ? "mlut_" : "clut_") + std::to_string(fnv1a64(xmp));
  std::string out = fuzz::read_file(base + ".meta");
  for (std::size_t i = 0; i < lut.payloads.size(); ++i) {
    // The separator goes before each payload, so the text runs meta, \x01, payload 0, \x01,
    // payload 1. A CLUT has one unnumbered payload file, so a record loaded as CLutXmpFile should
    // carry a single payload here.
    out += '\x01' + fuzz::read_file(mlut ? base + ".clut" + std::to_string(i) : base + ".clut");
  }
  fs::remove_all(folder);
  return out;
}

void lut_xmp_seeds() {
  const std::string mlut = test::xmp_packet(mlut_file());
  const std::string clut = test::xmp_packet(clut_file());
  seed("lut_xmp", "clut", selectors({0, 0, 0}) + clut);
  seed("lut_xmp", "mlut", selectors({1, 0, 0}) + mlut);
  seed("lut_xmp", "mlut-description", selectors({3, 0, 0}) + mlut);
  // Mode 12 plants the cache (4) and stamps it (8). The stamp matters because the ".meta" text
  // describes the XMP file written in cache_of, whose modification time is not that of the file
  // the target plants.
  seed("lut_xmp", "clut-cached", selectors({4 | 8, 0, 0}) + clut + '\x01' + cache_of<CLutXmpFile>(clut_file(), false));
  seed("lut_xmp", "mlut-cached", selectors({1 | 4 | 8, 0, 0}) + mlut + '\x01' + cache_of<MLutXmpFile>(mlut_file(), true));
  // The same MLUT without attributes and with its first payload only, for the getters that must
  // answer when nothing is there to read.
  test::XmpLut bare = mlut_file();
  bare.attributes.clear();
  bare.payloads.resize(1);
  seed("lut_xmp", "mlut-bare", selectors({1, 0, 0}) + test::xmp_packet(bare));
}

// ---- profile_info: one "data" value.

platform::film::ProfileInfo film_profile() {
  // Shared by the profile_info and profile_db seeds. The id and local_path match the LUT file that
  // the profile_db target puts in the container for a writable film storage. That file gives
  // blending mode 3 and impact 0.25, unlike the 1 and 0.75 here, so values taken from it can be
  // told apart from these.
  platform::film::ProfileInfo info;
  info.id = "fuzz-vision";
  info.url = "https://example.invalid/fuzz-vision.xmp";
  info.file_size = 4096;
  info.revision = 4;
  info.updated_at = 1700000000;
  info.local_path = "/LUTs/film/fuzz-vision.xmp";
  info.caption = "Fuzz Vision";
  info.author = "a";
  info.maintainer = "m";
  info.tags = "t";
  info.is_published = true;
  info.download_count = 9;
  info.datetime = 1600000000;
  info.ISO_index = 250;
  info.expand_mode = 1;
  info.expand_impact = 0.75f;
  info.exports = {2, 3};
  return info;
}

// The target hands each document to all its readers, so a camera description also tests how the
// film, vendor and model readers take foreign keys.
void profile_info_seeds() {
  seed("profile_info", "film", bytes_of(platform::encode_msgpack(nlohmann::json(film_profile()))));
  seed("profile_info", "film-required",
       bytes_of(platform::encode_msgpack({{"id", "x"}, {"author", ""}, {"caption", "X"}, {"maintainer", ""},
                                          {"revision", 1}, {"url", ""}, {"file_size", 0}, {"datetime", 0}})));
  seed("profile_info", "camera",
       bytes_of(platform::encode_msgpack({{"id", "cam"}, {"caption", "Cam"}, {"revision", 2}, {"vendor_id", "v"},
                                          {"model_id", "m"}, {"format_id", "f"}, {"is_published", true},
                                          {"local_path", "/LUTs/camera/cam.xmp"}})));
  seed("profile_info", "vendor",
       bytes_of(platform::encode_msgpack({{"id", "v"}, {"name", "Vendor"}, {"caption", "V"}, {"description", "d"}})));
  // The JSON library makes an object of a braced list only if every element is a pair that starts
  // with a string. The outer list therefore becomes an object, while the two plain strings under
  // "formats" become an array.
  seed("profile_info", "model",
       bytes_of(platform::encode_msgpack(
           {{"id", "m"}, {"name", "Model"}, {"formats", {"f1", "f2"}}, {"vendor_id", "v"}, {"caption", "M"}})));
}

// ---- profile_db: mode, file kind, then the database file.

// An empty database file with small pages, so that a whole schema fits in a few kilobytes.
void small_pages(const std::string& path) {
  SQLite::Database database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  database.exec("PRAGMA page_size = 512");
  database.exec("CREATE TABLE seed_page_size (a INTEGER); DROP TABLE seed_page_size;");
}

// The temporary connection closes at the end of the statement, so the file is complete when the
// caller reads it. VACUUM also drops the free pages left by the dropped table.
void vacuum(const std::string& path) { SQLite::Database(path, SQLite::OPEN_READWRITE).exec("VACUUM"); }

std::string film_database(const char* name) {
  // camera_database uses the same folder, so each function clears it before and after use, and the
  // two must not run at once.
  const std::string container = fuzz::scratch() + "/seed-db";
  fs::remove_all(container);
  fs::create_directories(container);
  const std::string path = container + "/" + name;
  small_pages(path);
  {
    // The last argument opens the storage writable, which lets it create the schema. The enclosing
    // block closes it before VACUUM, which cannot run against another connection's locks.
    platform::film::ProfileStorage storage(container, name, false);
    platform::film::ProfileInfo info = film_profile();
    (void)storage.update(info, false);
    // The second row keeps every other field of the first, local_path included, so both rows name
    // the same LUT file and only one is published.
    info.id = "fuzz-unpublished";
    info.is_published = false;
    info.expand_mode = -1;
    (void)storage.update(info, false);
  }
  vacuum(path);
  std::string bytes = fuzz::read_file(path);
  fs::remove_all(container);
  return bytes;
}

std::string camera_database() {
  const std::string container = fuzz::scratch() + "/seed-db";
  fs::remove_all(container);
  fs::create_directories(container);
  const std::string path = container + "/" + platform::camera::camera_database_name;
  // The page size has to be settled before the storage creates its tables. The storage then lives
  // for one statement, just long enough to leave the schema that the inserts below rely on.
  small_pages(path);
  { platform::camera::ProfileStorage storage(container, false); }
  {
    SQLite::Database database(path, SQLite::OPEN_READWRITE);
    // Each statement has a single placeholder, bound as a blob from the encoded description. A
    // failed insert throws and ends the run.
    const auto insert = [&](const std::string& sql, const nlohmann::json& description) {
      SQLite::Statement statement(database, sql);
      const auto bytes = platform::encode_msgpack(description);
      statement.bind(1, bytes.data(), static_cast<int>(bytes.size()));
      statement.exec();
    };
    // The three rows form a chain: the target walks from vendor to models to profiles by id, so
    // 'v' and 'm' must agree between the columns and the descriptions, or the walk stops before it
    // reaches the profile.
    insert("INSERT INTO vendors (id, name, is_published, data) VALUES ('v', 'Vendor', 1, ?)",
           {{"id", "v"}, {"name", "Vendor"}});
    insert("INSERT INTO models (id, name, vendor_id, is_published, data) VALUES ('m', 'Model', 'v', 1, ?)",
           {{"id", "m"}, {"name", "Model"}, {"vendor_id", "v"}, {"formats", {"f"}}});
    insert("INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, vendor_id, model_id, format_id, "
           "revision, data) VALUES ('cam', 0, 'Cam', 1, 1, 'v', 'm', 'f', 1, ?)",
           {{"id", "cam"}, {"caption", "Cam"}, {"local_path", "/LUTs/camera/cam.xmp"}});
  }
  vacuum(path);
  std::string bytes = fuzz::read_file(path);
  fs::remove_all(container);
  return bytes;
}

void profile_db_seeds() {
  const std::string film = film_database(platform::film::film_database_name);
  const std::string camera = camera_database();
  seed("profile_db", "film", selectors({0, 0}) + film);
  // Mode 6 is the print file name (2) opened writable (4). The database must be created under that
  // same name, since the target picks the name from the mode.
  seed("profile_db", "print-writable", selectors({2 | 4, 0}) + film_database(platform::print::print_database_name));
  seed("profile_db", "camera", selectors({1, 0}) + camera);
  seed("profile_db", "camera-writable", selectors({1 | 4 | 8, 0}) + camera);
  // Selector bytes alone, so the target plants a database file of zero length.
  seed("profile_db", "empty-file", selectors({0, 0}));
}

// ---- artwork: mode, seed, target size, then images as 16-bit length + PNG bytes.

std::string png(int width, int height, int type) {
  cv::Mat image(height, width, type);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double v = (x * 37 + y * 11) % 256;
      // setTo converts the scalar to the image's type and uses as many values as it has channels,
      // so one loop serves 8-bit and 16-bit images alike. At x = 1, y = 1, v is 48 and an 8-bit
      // four-channel pixel becomes 48, 207, 24, 200.
      image.row(y).col(x).setTo(cv::Scalar(v, 255 - v, v / 2, 200));
    }
  }
  std::vector<std::uint8_t> bytes;
  cv::imencode(".png", image, bytes);
  return bytes_of(bytes);
}

std::string image_list(const std::vector<std::string>& images) {
  std::string out;
  for (const std::string& image : images) {
    // Low byte first: a 300-byte image is written as 0x2c 0x01. The length must stay below 65536,
    // which the tiny images used here do. No count is stored; the list simply ends with the data.
    out.push_back(static_cast<char>(image.size() & 0xff));
    out.push_back(static_cast<char>(image.size() >> 8));
    out += image;
  }
  return out;
}

void artwork_seeds() {
  // The sets mix one, three and four channels, 8 and 16 bits, and equal and unequal sizes.
  seed("artwork", "sprites", selectors({0, 1, 0x11}) + image_list({png(8, 6, CV_8UC4), png(8, 6, CV_8UC1),
                                                                    png(12, 4, CV_16UC3)}));
  seed("artwork", "positive-flip-defocus",
       selectors({4 | 16 | 128, 5, 0x23}) + image_list({png(16, 12, CV_8UC4), png(4, 16, CV_8UC3)}));
  seed("artwork", "keep-height-off", selectors({8 | 64, 2, 0x00}) + image_list({png(10, 10, CV_8UC1)}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  // Must come before the seed functions, which would otherwise write to paths starting at "/".
  root = argv[1];
  lut_xmp_seeds();
  profile_info_seeds();
  profile_db_seeds();
  artwork_seeds();
  return 0;
}
