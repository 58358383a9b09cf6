// The OpenCL program-binary cache as a user meets it: host processes that start at the same moment on a
// cache that an earlier run filled must all load it; none may take another's load for a crash and build
// the programs from source again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/TestTmp.h"
#include "host/HostRun.h"
#include "korvesta/ofxhost/Image.h"

namespace {

namespace fs = std::filesystem;
using korvesta::test::HostCall;
using korvesta::test::HostRun;

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every host call of the test shares the user folder (and with it the binary cache) and the OpenCL
// compiler's own cache; each has a plug-in log of its own.
HostCall render_call(const fs::path& dir, const std::string& name) {
  HostCall call;
  call.bundle = KORVESTA_GRAIN_BUNDLE;
  call.arguments = korvesta::test::host_flags_from_environment();
  call.arguments.insert(call.arguments.end(), {"--input", (dir / "card.exr").string(), "--output",
                                               (dir / (name + ".exr")).string(), "--set", "randomSeed=7"});
  call.environment = {{"KORVESTA_USER_LOCAL", (dir / "user").string()},
                      {"KORVESTA_LOGFILE", (dir / (name + "-plugin.log")).string()},
                      {"OFX_PLUGIN_LOGFILE", (dir / (name + "-ofx.log")).string()}};
  call.stderr_path = (dir / (name + ".stderr")).string();
  return call;
}

void write_card(const fs::path& path, int width, int height) {
  korvesta::ofxhost::FloatImage card(width, height, 0.25f);
  for (int y = 0; y < card.height; ++y) {
    for (int x = 0; x < card.width; ++x) {
      card.at(x, y)[0] = static_cast<float>(x) / card.width;
      card.at(x, y)[1] = static_cast<float>(y) / card.height;
      card.at(x, y)[3] = 1.0f;
    }
  }
  korvesta::ofxhost::writeImage(path.string(), card);
}

TEST(ProgramCache, processes_started_together_on_a_warm_cache_all_load_it) {
  const fs::path dir = fresh_scratch_dir("program_cache_together");
  write_card(dir / "card.exr", 64, 48);

  const HostRun warm = korvesta::test::run_host(render_call(dir, "warm"));
  ASSERT_EQ(warm.exit_code, 0) << warm.errors;

  constexpr int processes = 8;
  // Several rounds: the start of one process meets another's load only now and then.
  for (int round = 0; round < 3; ++round) {
    std::vector<HostCall> calls;
    for (int i = 0; i < processes; ++i) {
      calls.push_back(render_call(dir, "round" + std::to_string(round) + "-" + std::to_string(i)));
    }
    const std::vector<HostRun> runs = korvesta::test::run_hosts(calls, processes);
    for (int i = 0; i < processes; ++i) {
      SCOPED_TRACE(calls[i].stderr_path);
      const std::string log = file_text(calls[i].environment.at("KORVESTA_LOGFILE").value());
      EXPECT_EQ(runs[i].exit_code, 0) << runs[i].errors;
      EXPECT_EQ(runs[i].errors.find("building OpenCL program"), std::string::npos) << runs[i].errors;
      EXPECT_EQ(log.find("building OpenCL program"), std::string::npos) << log;
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
      EXPECT_EQ(runs[i].errors.find("ERROR"), std::string::npos) << runs[i].errors;
    }
  }
}

// The runtime compiles each kernel for the block it is launched with, at its first launch, unless the
// program's cache entry already holds that compilation. The builders that fill a cold container compile
// the launches of a default render into their entries, so that the first frame's launches wait for no
// compiler: a later process with the filled container and an empty runtime cache (the runtime's notice
// for each compilation names its kernel) compiles nothing. A kernel that a default render launches and
// the builders were not told of shows here by name. The card is large enough for its textures to live
// in host memory, as a frame's do, which decides some of the kernels a render launches.
TEST(ProgramCache, a_default_render_from_a_container_the_builders_filled_compiles_no_kernel) {
  const fs::path dir = fresh_scratch_dir("program_cache_compiled_launches");
  write_card(dir / "card.exr", 320, 180);
  const auto with_runtime_cache = [&](HostCall call, const std::string& name) {
    fs::create_directories(dir / name);
    call.environment["POCL_CACHE_DIR"] = (dir / name).string();
    return call;
  };
  const HostRun cold = korvesta::test::run_host(with_runtime_cache(render_call(dir, "cold"), "runtime-cold"));
  ASSERT_EQ(cold.exit_code, 0) << cold.errors;

  HostCall call = with_runtime_cache(render_call(dir, "later"), "runtime-later");
  call.environment["POCL_DEBUG"] = "llvm";
  const HostRun later = korvesta::test::run_host(call);
  ASSERT_EQ(later.exit_code, 0) << later.errors;
  const std::string log = file_text(call.environment.at("KORVESTA_LOGFILE").value());
  EXPECT_EQ(log.find("building OpenCL program"), std::string::npos) << log;
  const std::string notice = "kernel.so file for kernel ";
  std::vector<std::string> compiled;
  for (std::size_t at = later.errors.find(notice); at != std::string::npos; at = later.errors.find(notice, at + 1)) {
    const std::size_t name = at + notice.size();
    compiled.push_back(later.errors.substr(name, later.errors.find_first_of(" \n", name) - name));
  }
  EXPECT_EQ(compiled, std::vector<std::string>{}) << "compiled at their first launch";
}

}  // namespace
