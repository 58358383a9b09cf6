/*
 * Applies a stream space's colour transform on the GPU, with colour cubes that a process-wide
 * cache keeps per OpenCL context and key. Each run first asks the cache for the cube of its space
 * and direction, then binds it beside the curves and matrices of the space. A space with no
 * enabled table for the direction gets a placeholder cube, which fills the image argument while a
 * flag keeps it from being applied. A failed lookup is logged and yields no table, which the
 * kernel turns into an exception.
 */
#include "korvesta/framework/pipeline/StreamTransform.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "korvesta/base/Hash.h"
#include "korvesta/base/Log.h"
#include "korvesta/framework/pipeline/PointwiseChain.h"
#include "korvesta/gpu/CLut.h"

namespace korvesta {

namespace {

// FNV-1a over the eight little-endian bytes of a 64-bit value.
std::uint64_t hash_word(std::uint64_t value) {
  std::uint64_t hash = fnv1a64_offset_basis;
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xffu;
    hash *= fnv1a64_prime;
  }
  return hash;
}

std::uint64_t hash_signed(std::int64_t value) { return hash_word(static_cast<std::uint64_t>(value)); }

// A curve base x as the integer x * 100, truncated toward zero. Bases are small positive numbers;
// anything that is not finite counts as 0 and negative values keep their two's-complement bits.
std::uint64_t hundredths(float base) {
  const float scaled = base * 100.0f;
  // The scaled value is tested, so a finite base can also give 0: 1e37 * 100 overflows float to
  // infinity.
  if (!std::isfinite(scaled)) {
    return 0;
  }
  constexpr float limit = 9.2e18f;  // inside the int64 range
  // Converting an out-of-range float to an integer is undefined, hence the clamp; a negative float
  // must pass through int64 for the same reason. Base 2.5 gives 250, and -0.5 gives the bits of
  // -50.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::fmax(-limit, std::fmin(limit, scaled))));
}

// The returned context is borrowed: the query adds no reference, so callers must not release it.
// Null means the query failed.
cl_context queue_context(cl_command_queue command_queue) {
  cl_context context = nullptr;
  if (clGetCommandQueueInfo(command_queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) != CL_SUCCESS) {
    return nullptr;
  }
  return context;
}

// The placeholder cube is uploaded with two levels: a one-level cube would be made as a 1D texture,
// which cannot be bound where the kernel takes a 3D image. Its texels are never applied.
constexpr std::size_t placeholder_upload_levels = 2;

}  // namespace

// ---- StreamLutCache --------------------------------------------------------------------------

StreamLutCache::StreamLutCache()
    : drop_(std::make_shared<context_cache::DropRegistration>([this](cl_context context) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.drop(context);
      })) {}

// The registration's callback captures this and uses entries_, so it is released before the
// entries are cleared.
StreamLutCache::~StreamLutCache() {
  drop_.reset();
  entries_.clear();
}

StreamLutCache& StreamLutCache::instance() {
  static StreamLutCache cache;
  return cache;
}

const KRVS_LutParameters& StreamLutCache::placeholder_parameters() {
  static const KRVS_LutParameters parameters = [] {
    KRVS_LutParameters p;
    p.enabled = 0;
    p.size = 1;
    p.channels = 4;
    p.data = stream_space_identity_texel;
    return p;
  }();
  return parameters;
}

// Built from field values rather than addresses, so a copy of a space finds the same cube. The
// direction takes part because forward and inverse need separate cubes.
std::uint64_t StreamLutCache::key(const KRVS_StreamSpace& space, KRVS_TransformDirection direction) {
  const auto& params = space.transform_func.cs_params;
  // Weights of the terms; the sum wraps around.
  std::uint64_t key = fnv1a64(space.id);
  key += 100u * hash_signed(static_cast<std::int64_t>(direction));
  key += 10'000u * (hash_signed(static_cast<std::int64_t>(space.type)) + hash_word(hundredths(params.log.base)) +
                    hash_word(hundredths(params.gamma.base)));
  key += 1'000'000u * hash_word(space.expandable);
  key += 100'000'000u * hash_word(params.log.enabled);
  key += 1'000'000'000u * hash_word(params.gamma.enabled);
  return key;
}

// Counts cubes over all contexts, placeholders included; the same key cached in two contexts
// counts as 2.
std::size_t StreamLutCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  entries_.for_each([&](const auto& tables) { count += tables.size(); });
  return count;
}

// Parameters and the placeholder flag are filled in before anything can fail, so callers must test
// the table itself: it stays null on each error path.
StreamLutCache::Lookup StreamLutCache::lookup(cl_command_queue command_queue, const KRVS_StreamSpace& space,
                                              KRVS_TransformDirection direction) {
  Lookup result;
  const KRVS_StreamSpace_TransformLut& lut = space.transform_lut;
  if (direction == KRVS_Inverse && lut.inverse.enabled != 0) {
    result.parameters = lut.inverse;
    result.placeholder = false;
  } else if (direction == KRVS_Forward && lut.forward.enabled != 0) {
    result.parameters = lut.forward;
    result.placeholder = false;
  } else {
    result.parameters = placeholder_parameters();
    result.placeholder = true;
  }

  // Held through the upload as well, so two threads missing the same key cannot both build its
  // cube; other lookups wait meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t k = key(space, direction);
  const cl_context context = queue_context(command_queue);
  if (context == nullptr) {
    plugin_log_error(true, "Stream LUT cache: the command queue of space %s has no context", space.id.c_str());
    return result;
  }

  // Images belong to one OpenCL context, so a cube is reused only for queues of the context it was
  // uploaded in.
  if (auto* tables = entries_.find(context)) {
    const auto found = tables->find(k);
    if (found != tables->end()) {
      result.table = found->second;
      return result;
    }
  }

  const KRVS_LutParameters& p = result.parameters;
  // The cube is read as four floats per texel, so other channel counts are refused. The
  // placeholder's size 1 and 4 channels pass the same test.
  const bool texels_sound = p.data != nullptr && p.size > 0 && p.channels == 4;
  if (!texels_sound) {
    plugin_log_error(true, "Stream LUT cache: space %s has no usable table (size %u, channels %u)",
                     space.id.c_str(), p.size, p.channels);
    return result;
  }

  auto cube = std::make_shared<CLutCubeInput>(command_queue);
  Error error;
  if (result.placeholder) {
    constexpr std::size_t n = placeholder_upload_levels;
    // 2 * 2 * 2 texels of 4 floats make 32 zeros, uploaded in place of the single texel that the
    // parameters describe.
    const std::array<float, n * n * n * 4> zeros{};
    error = cube->load_from_cube(zeros.data(), n);
  } else {
    error = cube->load_from_cube(p.data, p.size);
  }
  if (error) {
    plugin_log_error(true, "Stream LUT cache: the table of space %s could not be uploaded: %s", space.id.c_str(),
                     error.get_message().c_str());
    return result;
  }

  (*entries_.at(context))[k] = cube;
  // Reached only after a successful upload: failures are not cached, so the next lookup tries
  // again.
  result.table = cube;
  return result;
}

// ---- StreamTransform -------------------------------------------------------------------------

StreamTransform::StreamTransform(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, const KRVS_StreamSpace& space,
                                 KRVS_TransformDirection direction, float impact, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_stream_transform_ext", source, destination, wait_until_completed, library_path),
      space_(space),
      direction_(direction),
      impact_(impact) {}

StreamTransform::~StreamTransform() = default;

void StreamTransform::process() {
  // The lookup may upload a table; it runs before the launch takes the GPU lock.
  lookup_ = StreamLutCache::instance().lookup(get_command_queue(), space_, direction_);
  // setup() dereferences the table and its texture without a check, so this test has to come
  // before the launch.
  if (!lookup_.table || !lookup_.table->get_texture()) {
    throw std::runtime_error("StreamTransform: no colour table for stream space " + space_.id);
  }
  // Only a real table of the chosen parameters is applied; the placeholder never is.
  lut_enabled_ = !lookup_.placeholder && lookup_.parameters.enabled != 0;
  Kernel::process();
}

void StreamTransform::setup(CommandEncoder& encoder) {
  const auto& function = space_.transform_func;
  // Bound even when the table is switched off, since the kernel takes an image here in either
  // case.
  encoder.set(*lookup_.table->get_texture(), 2);
  encoder.set_struct(function.cs_params.gamma, 3);
  encoder.set_struct(function.cs_params.log, 4);
  encoder.set(function.cs_forward_matrix.data(), sizeof(float) * function.cs_forward_matrix.size(), 5);
  encoder.set(function.cs_inverse_matrix.data(), sizeof(float) * function.cs_inverse_matrix.size(), 6);
  encoder.set(direction_, 7);
  encoder.set(lut_enabled_, 8);
  // The flag is inverted on the way: the kernel receives true when the function is not the
  // identity.
  encoder.set(function.is_identity == 0, 9);
  encoder.set(impact_, 10);
}

// Needs no earlier process() call: the chain gets the space, direction and impact, not the
// looked-up cube.
bool StreamTransform::append_to(PointwiseChainKernel& chain) const {
  return chain.add_stream_transform(space_, direction_, impact_);
}

}  // namespace korvesta
