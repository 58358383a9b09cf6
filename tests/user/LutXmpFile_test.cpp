/*
 * Writes small XMP lookup-table profiles into scratch folders and checks what MLutXmpFile and
 * CLutXmpFile make of them, parsed afresh or read back from a cache. Tests of parsing pass an
 * empty cache folder, tests of the cache a real one. A cache entry is a .meta JSON file plus one
 * file per payload, named after a hash of the profile's path, and the tests rebuild that name to
 * inspect or damage the entry. The entry counts only while the profile's modification time and
 * size match, so these tests load once to fill the cache, change something, and load again.
 */
#include "korvesta/user/profiles/LutXmpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvesta/base/Hash.h"
#include "support/LookProfiles.h"
#include "support/XmpFixtures.h"

namespace korvesta {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test under the suite's scratch folder.
fs::path scratch(const std::string& name) {
  // Falls back to /tmp when the variable is unset.
  const char* root = std::getenv("KORVESTA_TEST_TMP");
  fs::path dir = fs::path(root ? root : "/tmp") / "lut_xmp" / name;
  // Leftovers have to go first: a cache entry from an earlier run could otherwise answer a load
  // that should parse. Each test needs its own name, as a second call with the same one wipes the
  // folder.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Reads in binary, so payload bytes come back unchanged. A missing file gives an empty string and
// no error.
std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The colours differ, so payloads returned in the wrong order or mixed up fail a plain comparison.
const std::vector<std::vector<std::uint8_t>> three_payloads = {
    test::flat_lut_png({64, 0, 0}), test::flat_lut_png({0, 64, 0}), test::flat_lut_png({0, 0, 64}, 4)};

// The id is the first attribute; tests that change it rely on that by writing to attributes[0].
test::XmpLut negative_lut() {
  return {"mlut",
          {{"nsid", "kodak-vision3-250d"}, {"nscaption", "Vision3 250D"}, {"nsexpandBlendingMode", "2"},
           {"nsexpandImpact", "0.5"}, {"datetime", "2024"}},
          three_payloads};
}

// The common start of an entry's file names, to which ".meta" or ".clut0" is added. The hash
// covers the path as text, so `file` has to be spelled exactly as it was passed to load(); another
// spelling of the same file gives another name.
std::string mlut_base(const fs::path& cache, const fs::path& file) {
  return (cache / ("mlut_" + std::to_string(fnv1a64(file.string())))).string();
}

// Covers the split the parser makes: the image data end up in `payloads`, and everything else
// stays in `metadata` under its full XMP key.
TEST(LutXmpFile, mlut_parse_gives_keys_attributes_and_payload_bytes_in_data_order) {
  const fs::path dir = scratch("parse");
  const fs::path file = dir / "neg.xmp";
  test::write_xmp_file(file, negative_lut());

  const auto loaded = MLutXmpFile::load(file.string(), "", false);
  ASSERT_TRUE(loaded) << loaded.error().get_message();
  EXPECT_EQ(loaded->payloads, three_payloads);
  EXPECT_EQ(loaded->get_id(), "kodak-vision3-250d");
  EXPECT_EQ(loaded->get_caption(), "Vision3 250D");
  // The attributes are text in the file; the getters convert "2" to 2 and "0.5" to 0.5f.
  EXPECT_EQ(loaded->get_expand_blending_mode(), 2);
  EXPECT_FLOAT_EQ(loaded->get_expand_impact(), 0.5f);
  EXPECT_TRUE(loaded->metadata.contains("Xmp.Korvesta.mlutAttributes.undo[1]/rdf:datetime"));
  // Payload data are not metadata; their qualifiers and containers are.
  EXPECT_FALSE(loaded->metadata.contains("Xmp.Korvesta.mlutClutList.undo[1]/rdf:clutList[1]"));
  EXPECT_TRUE(loaded->metadata.contains("Xmp.Korvesta.mlutClutList.undo[1]/rdf:clutList[1]/?xml:lang"));
  // An attribute that is not in the file gives an empty result, not an error.
  EXPECT_FALSE(loaded->get_attribute("nsmissing"));

  // A copy owns clones of every value.
  const MLutXmpFile copy = *loaded;
  ASSERT_EQ(copy.metadata.size(), loaded->metadata.size());
  // Different pointers are what prove the clone, since equal text would also hold for a value
  // shared by both objects.
  EXPECT_NE(copy.metadata.begin()->second.get(), loaded->metadata.begin()->second.get());
  EXPECT_EQ(copy.metadata.begin()->second.get()->toString(), loaded->metadata.begin()->second.get()->toString());
}

// An mlut takes at most three payloads. XMP counts array items from 1, so the fourth one shows up
// in the metadata as clutList[4] and is not dropped.
TEST(LutXmpFile, fourth_payload_item_is_metadata_and_clut_takes_the_first) {
  const fs::path dir = scratch("fourth");
  test::XmpLut four = negative_lut();
  four.payloads.push_back(test::flat_lut_png({9, 9, 9}));
  test::write_xmp_file(dir / "four.xmp", four);
  const auto mlut = MLutXmpFile::load((dir / "four.xmp").string(), "", false);
  ASSERT_TRUE(mlut);
  EXPECT_EQ(mlut->payloads.size(), 3u);
  EXPECT_TRUE(mlut->metadata.contains("Xmp.Korvesta.mlutClutList.undo[1]/rdf:clutList[4]"));

  test::write_xmp_file(dir / "cam.xmp", {"clut", {{"nsid", "cam"}}, {three_payloads[1]}});
  const auto clut = CLutXmpFile::load((dir / "cam.xmp").string(), "", false);
  ASSERT_TRUE(clut);
  EXPECT_EQ(clut->get_payload(), three_payloads[1]);
  EXPECT_TRUE(clut->metadata.contains("Xmp.Korvesta.clutAttributes.undo[1]/rdf:nsid"));
}

// The id is taken from nsid, then nscaption, then the file name without its last extension:
// "Negative.old.xmp" gives "Negative.old", and ".xmp" gives an empty id. Both "/" and "\\" end the
// folder part, whatever the platform.
TEST(LutXmpFile, getters_default_and_id_falls_back_to_caption_then_file_name) {
  struct Case {
    std::string path;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string id;
  };
  const Case cases[] = {
      {"/x/Negative.old.xmp", {}, "Negative.old"},
      {"C:\\luts\\Negative.old.xmp", {}, "Negative.old"},
      {"/x/.xmp", {}, ""},
      {"Plain", {}, "Plain"},
      {"/x/a.xmp", {{"nscaption", "Caption"}}, "Caption"},
      {"/x/a.xmp", {{"nsid", "the-id"}, {"nscaption", "Caption"}}, "the-id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Parses a packet in memory. The path need not exist, as it only supplies the fallback name
    // here.
    const auto parsed = MLutXmpFile::parse(test::xmp_packet({"mlut", c.attributes, {}}), c.path, "", true);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->get_id(), c.id);
    // Without the attributes the getters give 0 for the mode and 1.0 for the impact.
    EXPECT_EQ(parsed->get_expand_blending_mode(), 0);
    EXPECT_EQ(parsed->get_expand_impact(), 1.0f);
    // A document without payloads still parses successfully, so callers have to expect an empty
    // list.
    EXPECT_TRUE(parsed->payloads.empty());
  }
}

// A missing file gives code 602; a file that is there but cannot be used gives 604, whether it is
// broken XML, not a regular file, or too large. The message tells mlut from clut.
TEST(LutXmpFile, failures_name_the_file) {
  const fs::path dir = scratch("failures");
  const auto missing = MLutXmpFile::load((dir / "none.xmp").string(), "", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code.value(), 602);
  EXPECT_NE(missing.error().message.find("mlut xmp file"), std::string::npos);

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load.
  std::ofstream(dir / "bad.xmp") << "<x:xmpmeta this is not xml";
  const auto bad = CLutXmpFile::load((dir / "bad.xmp").string(), "", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code.value(), 604);
  EXPECT_NE(bad.error().message.find("clut xmp file"), std::string::npos);

  // Neither a FIFO nor a huge sparse file is read.
  const fs::path fifo = dir / "fifo.xmp";
  // Opening a FIFO for reading normally blocks until a writer comes, so a loader that simply
  // opened it would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto from_fifo = MLutXmpFile::load(fifo.string(), "", false);
  ASSERT_FALSE(from_fifo);
  EXPECT_EQ(from_fifo.error().code.value(), 604);

  const fs::path sparse = dir / "sparse.xmp";
  { std::ofstream(sparse) << "x"; }
  // 65 << 20 is 68,157,440 bytes. The file is extended without writing data, so the test stays
  // quick and needs hardly any disk space where sparse files are supported.
  fs::resize_file(sparse, (65ull << 20));
  const auto from_sparse = MLutXmpFile::load(sparse.string(), "", false);
  ASSERT_FALSE(from_sparse);
  EXPECT_EQ(from_sparse.error().code.value(), 604);
}

// Here the payload item clutList[1] stays in the metadata and `payloads` is empty, the reverse of
// what load() does with the same file.
TEST(LutXmpFile, load_description_keeps_payloads_as_metadata_and_writes_no_cache) {
  const fs::path dir = scratch("description");
  test::write_xmp_file(dir / "neg.xmp", negative_lut());
  const auto described = MLutXmpFile::load_description((dir / "neg.xmp").string());
  ASSERT_TRUE(described);
  EXPECT_TRUE(described->payloads.empty());
  EXPECT_TRUE(described->metadata.contains("Xmp.Korvesta.mlutClutList.undo[1]/rdf:clutList[1]"));
  // Counts the folder's entries: the profile alone, with nothing written beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Checks the files of a fresh entry first, then shows that a second load really uses them by
// making the profile itself unreadable as XML.
TEST(LutXmpFile, first_load_writes_private_cache_that_later_loads_use) {
  const fs::path dir = scratch("cache");
  const fs::path cache = dir / "cache";
  fs::create_directories(cache);
  const fs::path file = dir / "neg.xmp";
  test::write_xmp_file(file, negative_lut());

  ASSERT_TRUE(MLutXmpFile::load(file.string(), cache.string(), false));
  const std::string base = mlut_base(cache, file);
  for (const std::string suffix : {".meta", ".clut0", ".clut1", ".clut2"}) {
    SCOPED_TRACE(suffix);
    struct stat info{};
    ASSERT_EQ(::stat((base + suffix).c_str(), &info), 0);
    // Only the owner may read or write the cache files.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // Payloads are stored as their raw bytes, without any header or encoding.
  EXPECT_EQ(read_all(base + ".clut1"), std::string(three_payloads[1].begin(), three_payloads[1].end()));
  const std::string meta = read_all(base + ".meta");
  EXPECT_EQ(meta.find('\n'), std::string::npos);
  // Compares positions in the text. If lut_count were missing, find() would give npos, the largest
  // value, and the check would fail as well.
  EXPECT_LT(meta.find("\"lut_count\":3"), meta.find("\"meta\":"));
  EXPECT_NE(meta.find("\"source_mtime_ns\":"), std::string::npos);
  EXPECT_NE(meta.find("\"source_size\":"), std::string::npos);

  // Garbage of the same size with the old time: the cache still answers, so the file is not parsed.
  struct stat before{};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // Keeps the size and destroys the content, so the profile can no longer be parsed.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(static_cast<std::size_t>(before.st_size), '#');
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // The rewrite changed the modification time. Putting it back to the nanosecond makes the stamp
  // in .meta match again; without this the entry would count as outdated.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Success is possible only through the cache, as a run of '#' is not XML.
  const auto cached = MLutXmpFile::load(file.string(), cache.string(), false);
  ASSERT_TRUE(cached) << cached.error().get_message();
  EXPECT_EQ(cached->payloads, three_payloads);
  EXPECT_EQ(cached->get_id(), "kodak-vision3-250d");

  // A cache folder written with a trailing "/" names the same files.
  const auto slash = MLutXmpFile::load(file.string(), cache.string() + "/", false);
  ASSERT_TRUE(slash);
  EXPECT_EQ(slash->payloads, three_payloads);
}

// The new document has one payload where the cached entry has three, so any payload left over from
// the old entry would show in the comparison.
TEST(LutXmpFile, changed_file_under_the_same_path_is_parsed_again) {
  const fs::path dir = scratch("changed");
  const fs::path file = dir / "neg.xmp";
  test::write_xmp_file(file, negative_lut());
  ASSERT_TRUE(MLutXmpFile::load(file.string(), dir.string(), false));

  test::XmpLut replaced = negative_lut();
  replaced.attributes[0].second = "replaced-id";
  replaced.payloads = {test::flat_lut_png({1, 2, 3})};
  test::write_xmp_file(file, replaced);
  const auto loaded = MLutXmpFile::load(file.string(), dir.string(), false);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->get_id(), "replaced-id");
  EXPECT_EQ(loaded->payloads, replaced.payloads);
}

// A profile rewritten in place with a document of the same size (another id of the same length) is
// told apart from the cached one by its modification time alone.
TEST(LutXmpFile, a_file_rewritten_at_the_same_size_is_parsed_again) {
  const fs::path dir = scratch("same_size");
  const fs::path file = dir / "neg.xmp";
  test::write_xmp_file(file, negative_lut());
  ASSERT_TRUE(MLutXmpFile::load(file.string(), dir.string(), false));
  struct stat before{};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  test::XmpLut replaced = negative_lut();
  replaced.attributes[0].second = "kodak-vision3-500t";
  // The ids must be equally long, or the size would change and the test would no longer depend on
  // the time.
  ASSERT_EQ(replaced.attributes[0].second.size(), negative_lut().attributes[0].second.size());
  test::write_xmp_file(file, replaced);
  struct stat after{};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  // A later time than the cached one, however coarse the file system's clock.
  timespec times[2] = {after.st_atim, before.st_mtim};
  // Counts from the old time and not from the new one, so the two stamps differ by two seconds
  // even if both writes fell into the same clock tick.
  times[1].tv_sec += 2;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  const auto loaded = MLutXmpFile::load(file.string(), dir.string(), false);
  ASSERT_TRUE(loaded) << loaded.error().get_message();
  EXPECT_EQ(loaded->get_id(), "kodak-vision3-500t");
}

// Each row fills the cache, damages one part of the entry and loads again. The load has to succeed
// with the right payloads, as a broken cache is never a reason to fail while the profile itself is
// good.
TEST(LutXmpFile, broken_caches_are_parsed_again_and_rewritten) {
  struct Case {
    const char* name;
    std::function<void(const std::string& base)> damage;
  };
  const auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };
  // Changes one field and writes the rest back, so the entry is still valid JSON and only the
  // edited field can cause its rejection.
  const auto edit_meta = [](const std::string& base, const std::function<void(nlohmann::json&)>& edit) {
    auto meta = nlohmann::json::parse(read_all(base + ".meta"));
    edit(meta);
    std::ofstream(base + ".meta", std::ios::trunc) << meta.dump();
  };
  // The damage covers text that is not JSON, missing fields, values of the wrong type, a lut_count
  // just outside one to three (0 and 4), a missing stamp, and payload files that are absent, empty
  // or folders.
  const Case cases[] = {
      {"meta not json", [&](const std::string& b) { write(b + ".meta", "{not json"); }},
      {"meta without meta", [&](const std::string& b) { edit_meta(b, [](nlohmann::json& m) { m.erase("meta"); }); }},
      {"meta without lut_count", [&](const std::string& b) { edit_meta(b, [](nlohmann::json& m) { m.erase("lut_count"); }); }},
      {"lut_count 0", [&](const std::string& b) { edit_meta(b, [](nlohmann::json& m) { m["lut_count"] = 0; }); }},
      {"lut_count 4", [&](const std::string& b) { edit_meta(b, [](nlohmann::json& m) { m["lut_count"] = 4; }); }},
      {"key not a string", [&](const std::string& b) { edit_meta(b, [](nlohmann::json& m) { m["meta"][0]["key"] = 1; }); }},
      {"value not a string",
       [&](const std::string& b) { edit_meta(b, [](nlohmann::json& m) { m["meta"][0]["value"] = nlohmann::json::array(); }); }},
      {"no source stamp", [&](const std::string& b) { edit_meta(b, [](nlohmann::json& m) { m.erase("source_size"); }); }},
      {"second payload missing", [&](const std::string& b) { fs::remove(b + ".clut1"); }},
      {"first payload empty", [&](const std::string& b) { write(b + ".clut0", ""); }},
      {"payload is a folder", [&](const std::string& b) {
         // The file has to go first, as a folder cannot be created over it.
         fs::remove(b + ".clut2");
         fs::create_directory(b + ".clut2");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the folder for each row, so no damage carries over from the row before.
    const fs::path dir = scratch("broken");
    const fs::path file = dir / "neg.xmp";
    test::write_xmp_file(file, negative_lut());
    ASSERT_TRUE(MLutXmpFile::load(file.string(), dir.string(), false));
    const std::string base = mlut_base(dir, file);
    // Taken before the damage, as the reference for the rewritten file.
    const std::string good_meta = read_all(base + ".meta");
    c.damage(base);

    const auto loaded = MLutXmpFile::load(file.string(), dir.string(), false);
    ASSERT_TRUE(loaded) << loaded.error().get_message();
    EXPECT_EQ(loaded->payloads, three_payloads);
    // In the row that puts a folder at .clut2 the rewrite is checked only if that folder has given
    // way to a file. In the other rows the new .meta has to equal the first one byte for byte.
    if (fs::is_regular_file(base + ".clut2")) {
      EXPECT_EQ(read_all(base + ".meta"), good_meta);
    }
  }
}

// A clut has a single payload, so its file ends in ".clut" without a number and its .meta carries
// no lut_count.
TEST(LutXmpFile, clut_cache_and_a_clut_without_payload) {
  const fs::path dir = scratch("clut_cache");
  const fs::path file = dir / "cam.xmp";
  test::write_xmp_file(file, {"clut", {{"nsid", "cam"}}, {three_payloads[0]}});
  ASSERT_TRUE(CLutXmpFile::load(file.string(), dir.string(), false));
  const std::string base = (dir / ("clut_" + std::to_string(fnv1a64(file.string())))).string();
  EXPECT_EQ(read_all(base + ".clut"), std::string(three_payloads[0].begin(), three_payloads[0].end()));
  EXPECT_EQ(read_all(base + ".meta").find("lut_count"), std::string::npos);

  // Without a payload there is nothing to cache: every load parses, and succeeds empty.
  const fs::path bare = dir / "bare.xmp";
  test::write_xmp_file(bare, {"clut", {{"nsid", "bare"}}, {}});
  // The second round would reveal an unusable entry left behind by the first.
  for (int i = 0; i < 2; ++i) {
    const auto loaded = CLutXmpFile::load(bare.string(), dir.string(), false);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->payload.empty());
  }
}

// The first load leaves a payload in the cache, then the profile is replaced by one without any.
// Returning the old payload would apply a table the profile no longer contains.
TEST(LutXmpFile, clut_that_lost_its_payload_never_loads_the_earlier_payload_from_the_cache) {
  const fs::path dir = scratch("clut_lost_payload");
  const fs::path file = dir / "cam.xmp";
  test::write_xmp_file(file, {"clut", {{"nsid", "cam"}}, {three_payloads[0]}});
  ASSERT_TRUE(CLutXmpFile::load(file.string(), dir.string(), false));

  test::write_xmp_file(file, {"clut", {{"nsid", "cam"}}, {}});
  // The first load meets the outdated entry, the second whatever the first left on disk.
  for (int i = 0; i < 2; ++i) {
    const auto loaded = CLutXmpFile::load(file.string(), dir.string(), false);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->payload.empty()) << "load " << i;
  }
}

// Each thread loads its own file ten times with an empty cache folder. Id and colour both depend
// on the thread's number, so data that leaked from one parse into another would be noticed.
TEST(LutXmpFile, eight_threads_parse_different_files_at_once) {
  const fs::path dir = scratch("threads");
  constexpr int threads = 8;
  for (int i = 0; i < threads; ++i) {
    // The red value is i * 20, at most 140 for the last thread, so the cast to one byte loses
    // nothing.
    test::write_xmp_file(dir / (std::to_string(i) + ".xmp"),
                         {"mlut", {{"nsid", "id" + std::to_string(i)}},
                          {test::flat_lut_png({static_cast<std::uint8_t>(i * 20), 0, 0})}});
  }
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    // `i` is captured by value, as the loop changes it while the threads run. The rest is captured
    // by reference and outlives the threads because they are joined below.
    workers.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        const auto loaded = MLutXmpFile::load((dir / (std::to_string(i) + ".xmp")).string(), "", false);
        if (loaded && loaded->get_id() == "id" + std::to_string(i) &&
            loaded->payloads.size() == 1 &&
            loaded->payloads[0] == test::flat_lut_png({static_cast<std::uint8_t>(i * 20), 0, 0})) {
          ++good;
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  // Eight threads with ten rounds each make 80 good loads; a single failed or mixed-up one lowers
  // the count.
  EXPECT_EQ(good.load(), threads * 10);
}

}  // namespace
}  // namespace korvesta
