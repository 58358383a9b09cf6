// A process that loads the program of the pass kernel from a binary cache folder and launches it once
// the way a render does, for the cases of what a cache entry spares the runtime at that launch:
//
//   korvesta-cached-launch-probe <binary cache folder>
//
// Exit status 0 when the kernel copied its source, 2 for a wrong command line, 3 when it did not.

#include <cstdio>
#include <exception>
#include <vector>

#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Program.h"
#include "korvesta/gpu/Texture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  korvesta::set_opencl_cache_dir(argv[1]);
  try {
    korvesta::gpu_device_cache cache;
    cl_command_queue queue = cache.get_command_queue(cache.get_compute_device_list().front()->get_id());
    korvesta::TextureDesc desc;
    desc.width = 8;
    desc.height = 4;
    std::vector<float> image(desc.width * desc.height * 4);
    for (std::size_t i = 0; i < image.size(); ++i) {
      image[i] = static_cast<float>(i) / static_cast<float>(image.size());
    }
    auto source = korvesta::TextureHolder::Make(queue, desc, image.data());
    auto destination = korvesta::TextureHolder::Make(queue, desc);
    korvesta::PassKernel(queue, source, destination, true).process();
    std::vector<float> read;
    if (destination->get_contents(read) || read != image) {
      std::fprintf(stderr, "korvesta-cached-launch-probe: the pass kernel did not copy its source\n");
      return 3;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvesta-cached-launch-probe: %s\n", error.what());
    return 3;
  }
  return 0;
}
