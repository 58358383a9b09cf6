// Caches kept per OpenCL context: bounded to a few contexts, least recently used out, each context
// retained while it has entries, and a context's entries dropped when its last user goes.
#include "korvesta/gpu/ContextCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"

#include "support/GpuTest.h"

namespace korvesta {
namespace {

using context_cache::PerContext;

cl_uint references(cl_context context) {
  cl_uint count = 0;
  clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr);
  return count;
}

// Fresh contexts (and a queue on each) on the test queue's device.
struct Contexts {
  std::vector<cl_context> contexts;
  std::vector<cl_command_queue> queues;
  explicit Contexts(std::size_t n) {
    cl_device_id device = nullptr;
    clGetCommandQueueInfo(test::gpu_queue(), CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
      cl_int status = CL_SUCCESS;
      contexts.push_back(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status));
      queues.push_back(clCreateCommandQueue(contexts.back(), device, 0, &status));
    }
  }
  ~Contexts() {
    for (auto queue : queues) clReleaseCommandQueue(queue);
    for (auto context : contexts) clReleaseContext(context);
  }
};

TEST(ContextCache, keeps_a_few_contexts_retained_and_the_least_recently_used_goes_first) {
  Contexts fresh(context_cache::max_contexts + 1);
  const auto& c = fresh.contexts;
  const cl_uint alone = references(c[0]);
  {
    PerContext<int> cache;
    for (std::size_t i = 0; i < context_cache::max_contexts; ++i) *cache.at(c[i]) = static_cast<int>(i);
    EXPECT_EQ(references(c[0]), alone + 1) << "an entry retains its context";
    // Using the first context again makes the second the least recently used.
    EXPECT_EQ(*cache.at(c[0]), 0);
    *cache.at(c.back()) = 99;
    EXPECT_EQ(cache.contexts(), context_cache::max_contexts);
    EXPECT_EQ(cache.find(c[1]), nullptr);
    ASSERT_NE(cache.find(c[0]), nullptr);
    EXPECT_EQ(*cache.find(c.back()), 99);
    EXPECT_EQ(references(c[1]), alone) << "the context pushed out is released";
    cache.drop(c[0]);
    EXPECT_EQ(cache.find(c[0]), nullptr);
    EXPECT_EQ(references(c[0]), alone);
    EXPECT_EQ(cache.at(nullptr), nullptr);
  }
  EXPECT_EQ(references(c.back()), alone) << "the cache's end releases every context";
}

TEST(ContextCache, the_last_user_of_a_context_drops_its_entries_in_every_cache) {
  Contexts fresh(2);
  const auto& c = fresh.contexts;
  PerContext<int> cache;
  const context_cache::DropRegistration registration([&](cl_context context) { cache.drop(context); });
  *cache.at(c[0]) = 1;
  *cache.at(c[1]) = 2;
  {
    auto first = std::make_unique<context_cache::ContextUser>();
    auto second = std::make_unique<context_cache::ContextUser>();
    first->use(fresh.queues[0]);
    second->use(fresh.queues[0]);
    EXPECT_EQ(context_cache::users(c[0]), 2u);
    first.reset();
    EXPECT_NE(cache.find(c[0]), nullptr) << "another instance still renders on the context";
    // Moving to another context lets go of the first.
    second->use(fresh.queues[1]);
    EXPECT_EQ(cache.find(c[0]), nullptr);
    EXPECT_NE(cache.find(c[1]), nullptr);
  }
  EXPECT_EQ(cache.find(c[1]), nullptr);
  EXPECT_EQ(context_cache::users(c[1]), 0u);
}


// The programs and kernels built for a context are kept for a few contexts: a host that makes a new
// context for each render pushes the oldest out and releases it, and a kernel still held by a pass
// keeps working after its context's entries went.
TEST(ContextCache, program_caches_keep_a_few_contexts_and_held_kernels_keep_working) {
  Contexts fresh(context_cache::max_contexts + 2);
  const auto& c = fresh.contexts;
  const cl_uint alone = references(c[1]);
  TextureDesc desc;
  desc.width = 4;
  desc.height = 2;
  const std::vector<float> pixels{0.1f, 0.2f, 0.3f, 1.0f, 0.4f, 0.5f, 0.6f, 1.0f, 0.7f, 0.8f, 0.9f, 1.0f,
                                  1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.2f, 0.4f, 0.6f, 0.8f,
                                  0.9f, 0.7f, 0.5f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
  const auto source = TextureHolder::Make(fresh.queues[0], desc, pixels.data());
  const auto destination = TextureHolder::Make(fresh.queues[0], desc);
  PassKernel held(fresh.queues[0], source, destination, true);
  for (std::size_t i = 1; i < c.size(); ++i) {
    PassKernel pass(fresh.queues[i], {}, {}, true);
    if (i == 1) {
      EXPECT_GT(references(c[1]), alone) << "the context's programs are kept";
    }
  }
  EXPECT_EQ(references(c[1]), alone) << "the pushed-out context is released";
  held.process();
  std::vector<float> read(pixels.size());
  ASSERT_FALSE(destination->get_contents(read.data(), read.size() * sizeof(float)));
  EXPECT_EQ(read, pixels);
}

}  // namespace
}  // namespace korvesta
