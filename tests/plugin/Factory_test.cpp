// What the plug-in tells a host about itself: labels, version, contexts, clips and the pages of the
// tools and of the common options, for the product bundle and the bundle with every tool bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;

// Every description test takes one path: describe() loads a bundle into a new host, has it
// describe the requested contexts and returns the result as JSON, which the tests query through
// page_names() and param_entry(). That JSON is returned by value, so it outlives the host. The
// load tests look at the file system or stderr instead; they work below KORVESTA_TEST_TMP and
// clear their own subfolder first, so they can be run again. One of them changes the environment
// of the test process itself and sets it back at the end, while the other two hand their variables
// to run_host().
nlohmann::json describe(const std::string& bundle, const std::vector<std::string>& contexts) {
  Host host;
  host.loadBundle(bundle);
  for (const auto& context : contexts) {
    host.describe(context);
  }
  return host.descriptionJson();
}

// Keeps the order of the JSON array, which the order tests rely on. The description is const, and
// the const operator[] of nlohmann::json requires the key to exist, so the context has to be one
// that the JSON contains.
std::vector<std::string> page_names(const nlohmann::json& description, const std::string& context) {
  std::vector<std::string> names;
  for (const auto& page : description["contexts"][context]["pages"]) {
    names.push_back(page["name"]);
  }
  return names;
}

TEST(FactoryDescription, product_dump_has_labels_grouping_clips_and_common_page) {
  const nlohmann::json d = describe(product_bundle, {kOfxImageEffectContextFilter});
  EXPECT_EQ(d["plugin"]["identifier"], "com.korvesta.TessavoriaGrainOpenCL.v7");
  EXPECT_EQ(d["plugin"]["versionMajor"], 7);
  EXPECT_EQ(d["plugin"]["versionMinor"], 4);
  EXPECT_EQ(d["descriptor"]["label"], "Korvesta Tessavoria Grain 7.4.1-beta1.build1");
  EXPECT_EQ(d["descriptor"]["shortLabel"], "Korvesta Tessavoria Grain 7.4.1-beta1.build1");
  EXPECT_EQ(d["descriptor"]["longLabel"], "Korvesta Tessavoria Grain 7.4.1-beta1.build1");
  EXPECT_EQ(d["descriptor"]["grouping"], "Film Emulation");
  // The first two numbers repeat versionMajor and versionMinor and the first three also stand in
  // the labels, so a version change has to be carried through all of these expectations.
  EXPECT_EQ(d["descriptor"]["version"], nlohmann::json::array({7, 4, 1, 614}));
  EXPECT_EQ(d["descriptor"]["versionLabel"], "com.korvesta.TessavoriaGrainOpenCL.v7");
  // Only the filter context was described above, yet both must be listed: this is what the plug-in
  // offers, not what the host asked for.
  EXPECT_EQ(d["descriptor"]["contexts"],
            nlohmann::json::array({kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(d["descriptor"]["pixelDepths"], nlohmann::json::array({kOfxBitDepthFloat}));
  const nlohmann::json& props = d["descriptor"]["properties"];
  // OpenFX defines this property as a string, hence the text "true", while the frame threading and
  // tile properties below are integers.
  EXPECT_EQ(props[kOfxImageEffectPropOpenCLRenderSupported], "true");
  EXPECT_EQ(props[kOfxImageEffectPluginRenderThreadSafety], kOfxImageEffectRenderInstanceSafe);
  EXPECT_EQ(props[kOfxImageEffectPluginPropHostFrameThreading], 1);
  EXPECT_EQ(props[kOfxImageEffectPropSupportsTiles], 0);

  const nlohmann::json& filter = d["contexts"][kOfxImageEffectContextFilter];
  // The loop indexes two clips, so a wrong count has to end the test here instead of reading past
  // the array. The index also fixes the order: Source at 0, Output at 1.
  ASSERT_EQ(filter["clips"].size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const nlohmann::json& clip = filter["clips"][i];
    EXPECT_EQ(clip["name"], i == 0 ? "Source" : "Output");
    EXPECT_EQ(clip["components"], nlohmann::json::array({kOfxImageComponentRGBA}));
    EXPECT_EQ(clip["isMask"], 0);
    EXPECT_EQ(clip["supportsTiles"], 0);
    EXPECT_EQ(clip["temporalClipAccess"], 0);
  }

  // Tool pages first, the common page last.
  const std::vector<std::string> pages = page_names(d, kOfxImageEffectContextFilter);
  // Calling back() on an empty vector is undefined, so an empty page list must stop the test
  // first.
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back(), "propertiesGroup");
  EXPECT_NE(std::find(pages.begin(), pages.end(), "outputGroup"), pages.end());
  // The false color page has to be absent here; the test with every tool bit looks for the same
  // name and expects to find it.
  EXPECT_EQ(std::find(pages.begin(), pages.end(), "falseColorGroup"), pages.end());

  const nlohmann::json common = param_entry(d, "propertiesGroup");
  EXPECT_EQ(common["label"], "Options");
  EXPECT_EQ(common["longLabel"], "Korvesta Common Options");
  EXPECT_EQ(common["hint"], "Options");
  EXPECT_EQ(common["children"], nlohmann::json::array({"precisionComputation", "allDisableButton"}));

  const nlohmann::json precision = param_entry(d, "precisionComputation");
  EXPECT_EQ(precision["type"], kOfxParamTypeStrChoice);
  EXPECT_EQ(precision["label"], "Quality");
  EXPECT_EQ(precision["hint"], "Choose Precision Computation");
  EXPECT_EQ(precision["scriptName"], "precisionComputation");
  EXPECT_EQ(precision["animates"], 0);
  // The two arrays pair up by index: "Normal - fast" stores "half" and "High - slow" stores
  // "normal". The default is given as a stored value, so "half" means that the fast choice is
  // preselected.
  EXPECT_EQ(precision["options"], nlohmann::json::array({"Normal - fast", "High - slow"}));
  EXPECT_EQ(precision["optionValues"], nlohmann::json::array({"half", "normal"}));
  EXPECT_EQ(precision["default"], "half");

  const nlohmann::json disable = param_entry(d, "allDisableButton");
  EXPECT_EQ(disable["type"], kOfxParamTypePushButton);
  EXPECT_EQ(disable["label"], "Disable All Tools");
  EXPECT_EQ(disable["longLabel"], "Disable All Tools");

  const nlohmann::json output_page = param_entry(d, "outputGroup");
  EXPECT_EQ(output_page["label"], "Output");
  EXPECT_EQ(output_page["hint"], "Output Group");
  EXPECT_EQ(output_page["children"], nlohmann::json::array({"outputImpact"}));
  const nlohmann::json impact = param_entry(d, "outputImpact");
  EXPECT_EQ(impact["type"], kOfxParamTypeDouble);
  EXPECT_EQ(impact["label"], "Total Impact");
  EXPECT_EQ(impact["longLabel"], "Total Impact");
  EXPECT_EQ(impact["hint"], "Apply global film impact correction");
  EXPECT_EQ(impact["default"], 100.0);
  EXPECT_EQ(impact["min"], 0.0);
  EXPECT_EQ(impact["max"], 100.0);
  EXPECT_EQ(impact["displayMin"], 0.0);
  EXPECT_EQ(impact["displayMax"], 100.0);
  EXPECT_EQ(impact["increment"], 1.0);
  EXPECT_EQ(impact["doubleType"], kOfxParamDoubleTypeScale);
  // value() falls back to "" when the key is missing, so a parameter without a parent and one with
  // an empty parent both pass, and one placed inside a group fails.
  EXPECT_EQ(impact.value("parent", ""), "");
}

TEST(FactoryDescription, filter_and_general_contexts_define_the_same_clips_and_parameters) {
  const nlohmann::json d = describe(product_bundle, {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
  const nlohmann::json& filter = d["contexts"][kOfxImageEffectContextFilter];
  const nlohmann::json& general = d["contexts"][kOfxImageEffectContextGeneral];
  // The loop applies the filter index to both lists, so the sizes must agree first. Comparing by
  // position makes the order part of the check: the same parameters in another order would fail.
  ASSERT_EQ(filter["params"].size(), general["params"].size());
  for (size_t i = 0; i < filter["params"].size(); ++i) {
    EXPECT_EQ(filter["params"][i], general["params"][i]);
  }
  EXPECT_EQ(filter["clips"].size(), general["clips"].size());
  EXPECT_EQ(filter["pageOrder"], general["pageOrder"]);
}

TEST(FactoryDescription, every_tool_bit_adds_the_monitor_page_before_output_and_common_options) {
  const nlohmann::json d = describe(all_tools_bundle, {kOfxImageEffectContextFilter});
  const std::vector<std::string> pages = page_names(d, kOfxImageEffectContextFilter);
  const auto monitor = std::find(pages.begin(), pages.end(), "falseColorGroup");
  const auto output = std::find(pages.begin(), pages.end(), "outputGroup");
  // Both searches must have succeeded before the positions are compared. A missing output page
  // would yield end(), which lies behind every found page and would let the order check pass.
  ASSERT_NE(monitor, pages.end());
  ASSERT_NE(output, pages.end());
  EXPECT_LT(monitor, output);
  EXPECT_EQ(pages.back(), "propertiesGroup");
  const nlohmann::json false_color = param_entry(d, "falseColorEnabled");
  EXPECT_EQ(false_color["label"], "False Color IRE, 16 zones");
  EXPECT_EQ(false_color["shortLabel"], "Check False Colors");
  EXPECT_EQ(false_color["default"], 0);
  EXPECT_EQ(param_entry(d, "clippingColorsEnabled")["longLabel"], "Clipping Indication");
}

// A host that scans both bundles must see two plug-ins, not one identifier twice.
TEST(FactoryDescription, the_full_mask_bundle_has_an_identifier_of_its_own) {
  const nlohmann::json product = describe(product_bundle, {kOfxImageEffectContextFilter});
  const nlohmann::json all_tools = describe(all_tools_bundle, {kOfxImageEffectContextFilter});
  EXPECT_EQ(all_tools["plugin"]["identifier"], "com.korvesta.TessavoriaGrainOpenCLAllTools.v7");
  EXPECT_NE(all_tools["plugin"]["identifier"], product["plugin"]["identifier"]);
  // The version label repeats the identifier, as it does in the product bundle, so the two have to
  // change together.
  EXPECT_EQ(all_tools["descriptor"]["versionLabel"], all_tools["plugin"]["identifier"]);
}

// The factory's contexts define their pages in their own order, every tool before the common page.
TEST(FactoryDescription, tools_define_their_pages_in_the_fixed_order) {
  const nlohmann::json d = describe(recorder_bundle, {kOfxImageEffectContextFilter});
  // Compared as a whole, so a page that is added, dropped or moved fails. Apart from
  // propertiesGroup the names start with a capital here, "OutputGroup" and not "outputGroup" as in
  // the product bundle.
  const std::vector<std::string> expected = {
      "InputGroup",     "FilmProfileGroup", "FilmCompressionGroup", "FilmExpandGroup", "FilmPrintGroup",
      "GrainGroup",     "HalationGroup",    "BloomGroup",           "FilmDamageGroup", "FilmBreathGroup",
      "GateWeaveGroup", "OverscanGroup",    "VignetteGroup",        "MonitorColorsGroup", "OutputGroup",
      "ExportGroup",    "BlurGroup",        "ColorCheckerGroup",    "propertiesGroup"};
  EXPECT_EQ(page_names(d, kOfxImageEffectContextFilter), expected);
}

TEST(FactoryLoad, the_binary_cache_folder_is_created_private_inside_the_container_and_reloads_cleanly) {
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  ASSERT_NE(scratch, nullptr);
  const std::filesystem::path root = std::filesystem::path(scratch) / "fresh-container";
  // The folders must not exist yet, otherwise the mode checks would measure what an earlier run
  // left behind and not what this load creates.
  std::filesystem::remove_all(root);
  const char* previous = std::getenv("KORVESTA_USER_LOCAL");
  // The text is copied because the setenv() below may invalidate the pointer that getenv()
  // returned.
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("KORVESTA_USER_LOCAL", root.c_str(), 1);
  const std::filesystem::path cache = root / "korvesta" / "com.korvesta.TessavoriaGrainOpenCL.v7" / "opencl_cache";
  // The first pass starts without any folders, the second finds those of the first. Each pass has
  // its own host, destroyed before the next one loads the bundle again.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load == 0 ? "first load" : "second load, Load sent twice");
    korvesta::ofxhost::HostOptions options;
    options.repeatLoadDescribe = load == 1;
    Host host(options);
    host.loadBundle(product_bundle);
    host.describe();
    // Walks up from opencl_cache to the identifier folder and then to "korvesta". The root above
    // them is not checked.
    for (const auto& folder : {cache, cache.parent_path(), cache.parent_path().parent_path()}) {
      struct stat info {};
      // lstat() does not follow links, so a symbolic link in place of a folder would fail the
      // S_ISDIR check even if it pointed to a real one.
      ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
      EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
      // 0077 selects the permission bits of group and others. Mode 0700 leaves 0 and passes, while
      // 0755 leaves 0055 and fails.
      EXPECT_EQ(info.st_mode & 0077, 0u) << folder << " is open to group or others";
    }
  }
  ::setenv("KORVESTA_USER_LOCAL", saved.c_str(), 1);
}

// Without KORVESTA_LOGFILE and OFX_PLUGIN_LOGFILE both logs would default to the shared temporary
// folder; the plug-in keeps them in the user's own container instead. A new process, so the factory
// is built anew.
TEST(FactoryLoad, the_logs_default_to_the_container_not_the_temporary_folder) {
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  ASSERT_NE(scratch, nullptr);
  const std::filesystem::path root = std::filesystem::path(scratch) / "default-logs";
  std::filesystem::remove_all(root);
  // Only the temporary folder is made in advance, so a log could be written there and would be
  // caught below. The user folder is left for the plug-in to create.
  std::filesystem::create_directories(root / "tmp");
  const HostRun run = run_host(product_bundle, {"--describe-json", (root / "d.json").string()},
                               {{"OFX_PLUGIN_LOGFILE", std::nullopt},
                                {"KORVESTA_LOGFILE", std::nullopt},
                                {"TMPDIR", (root / "tmp").string()},
                                {"KORVESTA_USER_LOCAL", (root / "user").string()}},
                               (root / "err.txt").string());
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  const std::filesystem::path container = root / "user" / "korvesta" / "com.korvesta.TessavoriaGrainOpenCL.v7";
  for (const char* name : {"KorvestaPluginLog.txt", "ofxTestLog.txt"}) {
    SCOPED_TRACE(name);
    struct stat info {};
    ASSERT_EQ(::lstat((container / name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the log is open to group or others";
    // A file that was merely created is not enough; something must have been logged.
    EXPECT_GT(info.st_size, 0);
    EXPECT_FALSE(std::filesystem::exists(root / "tmp" / name));
  }
}

// Counts matches that do not overlap, since the search resumes behind each hit: "aa" occurs twice
// in "aaaa", not three times. The part must not be empty, because the position would then never
// advance and the loop would not end.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// A user folder the plug-in cannot write still renders, but without its log and binary cache every
// start compiles the program again: the host is told once and stderr says so.
TEST(FactoryLoad, an_unusable_user_folder_is_reported_once_to_the_host_and_on_stderr) {
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  ASSERT_NE(scratch, nullptr);
  const std::filesystem::path root = std::filesystem::path(scratch) / "unusable-container";
  struct Case {
    const char* name;
    // Receives the container path while only its parent exists, and puts the obstacle there. Doing
    // nothing leaves the plug-in to create the container itself.
    std::function<void(const std::filesystem::path&)> spoil;
    const char* reason;  // nullptr: a sound folder, nothing is reported
    bool needs_non_root;
  };
  const Case cases[] = {
      {"sound", [](const std::filesystem::path&) {}, nullptr, false},
      {"a_file", [](const std::filesystem::path& c) { std::ofstream(c) << "not a folder"; }, "is not a folder", false},
      {"mode_000",
       [](const std::filesystem::path& c) {
         std::filesystem::create_directories(c);
         ::chmod(c.c_str(), 0);
       },
       "cannot be read and written", true},
      {"read_only",
       [](const std::filesystem::path& c) {
         // Mode 0500 lets the owner list and enter the folder but create nothing in it, so it must
         // be reported with the same reason as mode 000.
         std::filesystem::create_directories(c);
         ::chmod(c.c_str(), 0500);
       },
       "cannot be read and written", true},
      {"cache_is_a_file",
       [](const std::filesystem::path& c) {
         // The container itself is sound here and only the cache path is blocked, so the message
         // has to name the subfolder.
         std::filesystem::create_directories(c);
         std::ofstream(c / "opencl_cache") << "not a folder";
       },
       "is not a folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the two cases that depend on permission bits are skipped; the others fail for root as
    // well.
    if (c.needs_non_root && ::geteuid() == 0) {
      continue;  // root reads and writes any folder
    }
    const std::filesystem::path base = root / c.name;
    const std::filesystem::path container = base / "korvesta" / "com.korvesta.TessavoriaGrainOpenCL.v7";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(container.parent_path());
    c.spoil(container);
    // Load is sent twice and an instance is made: still one message and one line.
    const HostRun run = run_host(product_bundle, {"--repeat-load", "--press", "allDisableButton"},
                                 {{"KORVESTA_USER_LOCAL", base.string()}}, (root / (std::string(c.name) + ".txt")).string());
    ::chmod(container.c_str(), 0700);
    // The container's mode is set back before this assertion, because ASSERT leaves the test at
    // once and a folder still at mode 000 could hinder the next cleanup.
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const std::string where = c.reason != nullptr && std::string(c.name) == "cache_is_a_file"
                                  ? (container / "opencl_cache").string()
                                  : container.string();
    // Joins the path and the reason into the sentence that both reports share. The sound case has
    // no reason and does not use the text.
    const std::string text = "The user folder " + where + " " + (c.reason ? c.reason : "");
    if (c.reason == nullptr) {
      EXPECT_EQ(count_of(run.errors, "The user folder"), 0u) << run.errors;
      continue;
    }
    // The prefixes tell the reports apart: this one is the message sent to the host, the next one
    // the plug-in's own line on stderr.
    EXPECT_EQ(count_of(run.errors, "[OfxMessageWarning] userFolder: " + text), 1u) << run.errors;
    EXPECT_EQ(count_of(run.errors, "com.korvesta.TessavoriaGrainOpenCL.v7: " + text), 1u) << run.errors;
    // One host message and one stderr line make two. The total also catches an extra report with
    // another path or reason, which the exact matches above would miss.
    EXPECT_EQ(count_of(run.errors, "The user folder"), 2u) << run.errors;
  }
}

}  // namespace
