#pragma once

// Builder processes: on a cold binary cache the programs a render needs are compiled side by side in
// separate processes (the runtime compiles one program at a time inside a process), each running the
// program builder shipped next to the plug-in, which writes the cache entries that this process
// then loads.

#include <CL/cl.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "korvesta/gpu/Program.h"

namespace korvesta::opencl::builders {

// One embedded program of a device and the cache file a build of it writes.
struct Entry {
  std::string name;
  std::string path;
  std::size_t text_size = 0;  // the longest texts take longest to build
};

// Waits until a builder process has built `entries[wanted]` and answers true when it ended well (the
// caller then loads the entry; it builds in this process when that fails). On the first call for a
// device, builders are queued for `wanted` and for up to `ahead` (of the settings) other entries
// that have no sound file yet, those the settings name `first`, then the longest texts first; only
// the one process that holds the folder's lock queues ahead, so that processes starting together do
// not each fill every core. At most one builder per core of this process runs at a time (a wanted
// one always starts at once), and queued builders start only while this is called. False at once,
// and nothing started, when no builder is set; false after a builder failed, could not start, or ran
// past the settings' limit (it is then killed), logged once per setting. A builder that wrote its entry
// but not the compiled launches it was told of (program_builder_without_launches) ended well: that is
// logged once per setting too. Called under the build lock.
bool await(cl_device_id device, const std::string& device_name, const std::string& folder,
           const std::vector<Entry>& entries, std::size_t wanted);

// Builders queued before and not yet started are dropped; running ones are left to end.
void configure(const ProgramBuilderSettings& settings);

}  // namespace korvesta::opencl::builders
