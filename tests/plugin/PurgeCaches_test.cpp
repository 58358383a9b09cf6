// PurgeCaches: a host short of memory asks the instance to let go of what it keeps between frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;

// Resident bytes of this process (the plug-in runs in it, PoCL's images are host memory).
long long resident_bytes() {
  long long pages = 0, resident = 0;
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return -1;
  const int read = std::fscanf(file, "%lld %lld", &pages, &resident);
  std::fclose(file);
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool freed_memory_returns = false;  // the sanitizer's quarantine keeps freed blocks
#else
constexpr bool freed_memory_returns = true;
#endif

// The kept filter's memory (at HD its grain pass's block, a band of the default canvas's grain and
// the source's lumas, about 33 MB, and the textures the filter keeps; about 64 MB in all) goes with
// the purge, and the next frame,
// built anew, renders what the kept filter rendered. The sanitizer tree checks the pixels alone, on
// a small frame.
TEST(PurgeCaches, drops_the_kept_film_filter_and_the_next_frame_renders_alike) {
  Host host;
  auto instance = start(host, product_bundle);
  instance->setParam("randomSeed", 17);
  const FloatImage source = freed_memory_returns ? ramp(1920, 1080) : ramp(64, 48);
  const auto first = instance->render(source).output.pixels;
  EXPECT_EQ(instance->render(source).output.pixels, first) << "the kept filter";
  const long long kept = resident_bytes();
  instance->purgeCaches();
  // Memory that OpenCL allocated itself may go a moment later, on one of its own threads.
  long long purged = resident_bytes();
  for (int look = 0; look < 100 && freed_memory_returns && kept - purged <= (40ll << 20); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    purged = resident_bytes();
  }
  if (freed_memory_returns) {
    EXPECT_GT(kept - purged, 40ll << 20) << kept << " bytes before the purge, " << purged << " after";
  }
  EXPECT_EQ(instance->render(source).output.pixels, first) << "a filter built after the purge";
  // Purging twice, or with nothing kept, is harmless.
  instance->purgeCaches();
  instance->purgeCaches();
  EXPECT_EQ(instance->render(source).output.pixels, first);
}

}  // namespace
