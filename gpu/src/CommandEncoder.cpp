/*
 * Turns typed C++ values into OpenCL kernel arguments and computes launch sizes. The typed set
 * overloads of the base class reshape a value into the bytes the kernel expects and pass them to
 * the virtual byte overload, which opencl::CommandEncoder implements with clSetKernelArg. Size
 * requests likewise funnel into one virtual ask_launch_size, which uses the kernel's required
 * block if it has one and otherwise compute_size. Memory and texture bindings are also recorded
 * per launch, so that check_aliasing can inspect them before the enqueue.
 */
#include "korvesta/gpu/CommandEncoder.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "CommandImpl.h"
#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// The kernel's packed stream-space record.
constexpr std::size_t stream_space_kernel_size = 240;

// The array reference keeps the length in the type, so sizeof(words) is the whole array and not
// the size of a pointer.
template <std::size_t N>
void set_words(CommandEncoder& encoder, const std::uint32_t (&words)[N], std::uint32_t index) {
  encoder.set(static_cast<const void*>(words), sizeof(words), index);
}

// Vectors of three take 16 bytes, as OpenCL's 3-component vectors do; the fourth word is zero.
template <std::size_t N, std::size_t Padded = (N == 3 ? 4 : N)>
void set_floats(CommandEncoder& encoder, const float* values, std::uint32_t index) {
  // Zero-initialised first, so the padding word is defined: {1, 2, 3} goes out as {1, 2, 3, 0} in
  // 16 bytes, while two floats stay at 8 bytes.
  float padded[Padded] = {};
  std::memcpy(padded, values, N * sizeof(float));
  encoder.set(static_cast<const void*>(padded), sizeof(padded), index);
}

// Each flag widens to a 32-bit word and three flags are padded like three floats: {true, false,
// true} becomes {1, 0, 1, 0}, 16 bytes.
template <std::size_t N, std::size_t Padded = (N == 3 ? 4 : N)>
void set_bools(CommandEncoder& encoder, const std::array<bool, N>& values, std::uint32_t index) {
  std::uint32_t words[Padded] = {};
  for (std::size_t i = 0; i < N; ++i) {
    words[i] = values[i] ? 1u : 0u;
  }
  set_words(encoder, words, index);
}

// Copies the value's bytes and moves the cursor past them, without alignment gaps. The order of
// the calls is therefore the layout of the record.
template <typename T>
void append(unsigned char*& cursor, const T& value) {
  std::memcpy(cursor, &value, sizeof(T));
  cursor += sizeof(T);
}

}  // namespace

// Picks a block that fits the work-group limit, then rounds width and height up to whole blocks,
// since the local size must divide the global size. For 1920x1080 and a limit of 256 the block is
// 16x16, across is 120 and down is 68, giving a 1920x1088 grid and 8160 groups. Kernels can
// therefore see work items outside the requested area.
CommandEncoder::ComputeSize CommandEncoder::compute_size(std::uint64_t width, std::uint64_t height,
                                                         std::uint64_t depth, std::uint64_t work_group_size) {
  const std::uint64_t g = work_group_size;
  ComputeSize result;
  if (g < 16) {
    // Too small for the 16-wide rule: one row of g work items (at least one).
    result.block = {g == 0 ? 1 : g, 1, 1};
  } else if (g <= 256) {
    // The height is rounded down, so the block never exceeds the limit: 100 gives 16x6, which is
    // 96 items. At the lower bound, 16 gives 16x1.
    result.block = {16, g / 16, 1};
  } else if (g <= 1024) {
    // Past 256 the height stays at 16 and the width grows: 512 gives 32x16 and 1024 gives 64x16.
    // Above that the height is 32, so 2048 gives 64x32.
    result.block = {g / 16, 16, 1};
  } else {
    result.block = {g / 32, 32, 1};
  }
  // Rounds up by integer division. A zero extent stays zero, which yields an empty grid that
  // Function::execute refuses.
  const std::uint64_t across = (width + result.block.width - 1) / result.block.width;
  const std::uint64_t down = (height + result.block.height - 1) / result.block.height;
  result.grid = {result.block.width * across, result.block.height * down, depth};
  // Counts the work groups of one depth slice; depth is not multiplied in.
  result.threads_in_grid = across * down;
  return result;
}

CommandEncoder::ComputeSize CommandEncoder::ask_launch_size(const TextureHolder& texture) {
  return ask_launch_size(texture.get_width(), texture.get_height(), texture.get_depth());
}

// Forwards to the virtual three-extent overload, so a launch size asked for through the base class
// still honours a kernel's required block.
CommandEncoder::ComputeSize CommandEncoder::ask_launch_size(const Size& size) {
  return ask_launch_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize CommandEncoder::ask_launch_size(std::uint64_t width, std::uint64_t height,
                                                            std::uint64_t depth) {
  return compute_size(width, height, depth, get_max_work_group_size());
}

// Writes the record field by field instead of copying the struct, because the host compiler may
// put padding between members that the packed kernel record lacks. Changing the order or the type
// of a field here means changing the kernel's declaration with it.
void CommandEncoder::set(const KRVS_StreamSpace& space, std::uint32_t index) {
  unsigned char bytes[stream_space_kernel_size];
  unsigned char* cursor = bytes;
  // The enum is converted to a fixed 32-bit integer, so its width in the record does not depend on
  // the enum's underlying type.
  append(cursor, static_cast<std::int32_t>(space.type));
  append(cursor, space.expandable);
  append(cursor, space.transform_func.is_identity);
  append(cursor, space.transform_func.cs_forward_matrix);
  append(cursor, space.transform_func.cs_inverse_matrix);
  append(cursor, space.transform_func.cs_params.gamma);
  append(cursor, space.transform_func.cs_params.log);
  append(cursor, space.transform_lut.is_identity);
  // The forward table's parameters come first, then the inverse's, each as enabled, size and
  // channels.
  for (const KRVS_LutParameters* lut : {&space.transform_lut.forward, &space.transform_lut.inverse}) {
    append(cursor, lut->enabled);
    append(cursor, lut->size);
    append(cursor, lut->channels);
  }
  // Compares the bytes written with the 240 the kernel takes, so a member that changes size on the
  // host side shows up as an exception here and not as shifted fields in the kernel.
  if (cursor != bytes + sizeof(bytes)) {
    throw std::logic_error("stream-space record does not match the kernel layout");
  }
  set(static_cast<const void*>(bytes), sizeof(bytes), index);
}

// The array length is deduced from the argument, so the same helper yields 16 bytes for four
// flags, 16 for three and 8 for two.
void CommandEncoder::set(const bool4& value, std::uint32_t index) { set_bools(*this, value, index); }
void CommandEncoder::set(const bool3& value, std::uint32_t index) { set_bools(*this, value, index); }
void CommandEncoder::set(const bool2& value, std::uint32_t index) { set_bools(*this, value, index); }

// The length is given explicitly because memptr() is a bare pointer. Row vectors below use the
// same helper, since their elements are contiguous too.
void CommandEncoder::set(const arma::fvec4& value, std::uint32_t index) { set_floats<4>(*this, value.memptr(), index); }
void CommandEncoder::set(const arma::fvec3& value, std::uint32_t index) { set_floats<3>(*this, value.memptr(), index); }
void CommandEncoder::set(const arma::fvec2& value, std::uint32_t index) { set_floats<2>(*this, value.memptr(), index); }
void CommandEncoder::set(const arma::frowvec4& value, std::uint32_t index) {
  set_floats<4>(*this, value.memptr(), index);
}
void CommandEncoder::set(const arma::frowvec3& value, std::uint32_t index) {
  set_floats<3>(*this, value.memptr(), index);
}
void CommandEncoder::set(const arma::frowvec2& value, std::uint32_t index) {
  set_floats<2>(*this, value.memptr(), index);
}

// Matrices go unpadded in Armadillo's element order (column after column).
void CommandEncoder::set(const arma::fmat44& value, std::uint32_t index) {
  set(static_cast<const void*>(value.memptr()), 16 * sizeof(float), index);
}
// Nine floats make 36 bytes. The columns are not widened to four floats as single 3-vectors are,
// so the kernel parameter must be a 36-byte type and not three float3 columns, which take 48.
void CommandEncoder::set(const arma::fmat33& value, std::uint32_t index) {
  set(static_cast<const void*>(value.memptr()), 9 * sizeof(float), index);
}
void CommandEncoder::set(const arma::fmat22& value, std::uint32_t index) {
  set(static_cast<const void*>(value.memptr()), 4 * sizeof(float), index);
}

// Each component is read through get() into a plain array, so nothing depends on how the math type
// lays out its members.
void CommandEncoder::set(const math::float4& value, std::uint32_t index) {
  const float values[4] = {value.x.get(), value.y.get(), value.z.get(), value.w.get()};
  set_floats<4>(*this, values, index);
}
void CommandEncoder::set(const math::float3& value, std::uint32_t index) {
  const float values[3] = {value.x.get(), value.y.get(), value.z.get()};
  set_floats<3>(*this, values, index);
}
void CommandEncoder::set(const math::float2& value, std::uint32_t index) {
  const float values[2] = {value.x.get(), value.y.get()};
  set_floats<2>(*this, values, index);
}

// Passing the address of a by-value parameter is enough, because clSetKernelArg copies the bytes
// before it returns. The scalar overloads send exactly the size of their type, so an int16_t goes
// as two bytes and needs a short parameter in the kernel.
void CommandEncoder::set(float value, std::uint32_t index) { set(static_cast<const void*>(&value), sizeof(value), index); }
void CommandEncoder::set(std::int32_t value, std::uint32_t index) {
  set(static_cast<const void*>(&value), sizeof(value), index);
}
void CommandEncoder::set(std::int16_t value, std::uint32_t index) {
  set(static_cast<const void*>(&value), sizeof(value), index);
}
void CommandEncoder::set(std::int8_t value, std::uint32_t index) {
  set(static_cast<const void*>(&value), sizeof(value), index);
}
void CommandEncoder::set(std::uint32_t value, std::uint32_t index) {
  set(static_cast<const void*>(&value), sizeof(value), index);
}
void CommandEncoder::set(std::uint16_t value, std::uint32_t index) {
  set(static_cast<const void*>(&value), sizeof(value), index);
}
void CommandEncoder::set(std::uint8_t value, std::uint32_t index) {
  set(static_cast<const void*>(&value), sizeof(value), index);
}
// char is a distinct type from int8_t and uint8_t. Without this overload it would be promoted to
// int and sent as four bytes.
void CommandEncoder::set(char value, std::uint32_t index) { set(static_cast<const void*>(&value), sizeof(value), index); }

// Kernels declare booleans as uint: a one-byte bool would be refused for its size.
void CommandEncoder::set(bool value, std::uint32_t index) {
  const std::uint32_t word = value ? 1u : 0u;
  set(static_cast<const void*>(&word), sizeof(word), index);
}

namespace opencl {

const std::string& CommandEncoder::name() const { return function_->kernel_name; }

// Tries the kernel's limit on this device, then the device's own, then 1. A zero answer counts as
// no answer, so the result is at least 1.
std::uint64_t CommandEncoder::get_max_work_group_size() {
  cl_device_id device = function_->command->context.device;
  std::size_t size = 0;
  // A null kernel short-circuits to the device query, so a size can be asked for even when nothing
  // can be bound.
  if (kernel_ && clGetKernelWorkGroupInfo(kernel_, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof(size), &size, nullptr) ==
                     CL_SUCCESS &&
      size > 0) {
    return size;
  }
  // Without the kernel's own limit the device's limit still gives a valid block.
  if (clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(size), &size, nullptr) == CL_SUCCESS && size > 0) {
    return size;
  }
  // A limit of 1 makes compute_size choose a 1x1x1 block, which leaves the grid equal to the
  // request.
  return 1;
}

// With a required block of 8x8x1, a 100x50 request becomes a 104x56 grid in 13 x 7 = 91 groups.
korvesta::CommandEncoder::ComputeSize CommandEncoder::ask_launch_size(std::uint64_t width, std::uint64_t height,
                                                                     std::uint64_t depth) {
  std::size_t required[3] = {0, 0, 0};
  // OpenCL reports 0, 0, 0 for a kernel compiled without a required size, so zeros lead to the
  // general rule just as a failed query does.
  if (!kernel_ || clGetKernelWorkGroupInfo(kernel_, function_->command->context.device,
                                           CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof(required), required,
                                           nullptr) != CL_SUCCESS ||
      required[0] == 0 || required[1] == 0 || required[2] == 0) {
    // The qualified name calls the base version directly. An unqualified call would dispatch back
    // to this override and recurse without end.
    return korvesta::CommandEncoder::ask_launch_size(width, height, depth);
  }
  ComputeSize result;
  result.block = {required[0], required[1], required[2]};
  const auto round_up = [](std::uint64_t extent, std::uint64_t block) { return (extent + block - 1) / block * block; };
  result.grid = {round_up(width, result.block.width), round_up(height, result.block.height),
                 result.block.depth == 1 ? depth : round_up(depth, result.block.depth)};
  result.threads_in_grid = (result.grid.width / result.block.width) * (result.grid.height / result.block.height);
  return result;
}

// The path that the typed values take. The size has to match the kernel's parameter, or the driver
// refuses it and the status ends up in the exception. Nothing is recorded here, so check_aliasing
// knows only the objects bound through the two overloads below.
void CommandEncoder::set(const void* bytes, std::size_t size, std::uint32_t index) {
  if (!kernel_) {
    throw std::runtime_error("Unable to pass bytes to null kernel " + name());
  }
  // OpenCL reads a null value as a request for local memory, so __local parameters cannot be bound
  // through this overload.
  if (!bytes) {
    throw std::runtime_error("Unable to pass to kernel " + name() + " the memory object at index: " +
                             std::to_string(index));
  }
  const cl_int status = clSetKernelArg(kernel_, index, size, bytes);
  if (status != CL_SUCCESS) {
    throw std::runtime_error("Unable to pass to kernel " + name() + " bytes at index: " + std::to_string(index) +
                             ", error code: " + std::to_string(status));
  }
}

void CommandEncoder::set(const MemoryHolder& memory, std::uint32_t index) {
  if (!kernel_) {
    throw std::runtime_error("Unable to pass memory to null kernel " + name());
  }
  // A memory object is passed as the address of its handle, which is why a local copy is needed.
  const cl_mem object = memory.get_memory();
  if (!object || clSetKernelArg(kernel_, index, sizeof(cl_mem), &object) != CL_SUCCESS) {
    throw std::runtime_error("Unable to pass to kernel " + name() + " the memory object at index: " +
                             std::to_string(index));
  }
  // Recorded only after the driver has accepted the binding, so a refused object does not enter
  // the aliasing check.
  record(index, object);
}

void CommandEncoder::set(const TextureHolder& texture, std::uint32_t index) {
  if (!kernel_) {
    throw std::runtime_error("Unable to pass texture to null kernel " + name());
  }
  const cl_mem object = texture.get_memory();
  if (!object) {
    throw std::runtime_error("Unable to pass to kernel " + name() + " the memory object at index: " +
                             std::to_string(index));
  }
  if (clSetKernelArg(kernel_, index, sizeof(cl_mem), &object) != CL_SUCCESS) {
    throw std::runtime_error("Unable to pass to kernel " + name() + " the texture buffer at index: " +
                             std::to_string(index));
  }
  record(index, object);
}

// Keeps one entry per argument index. Binding image A and then image B to argument 2 leaves only
// B; a stale A would be reported against another argument that really uses it.
void CommandEncoder::record(std::uint32_t index, cl_mem object) {
  // A later binding of the same argument replaces the earlier one.
  for (auto& [bound_index, bound_object] : bound_) {
    if (bound_index == index) {
      bound_object = object;
      return;
    }
  }
  bound_.emplace_back(index, object);
}

// Compares each pair of recorded bindings by handle. The same image on two read-only arguments
// passes; on a read-only and a write-only argument it throws, naming both indices.
void CommandEncoder::check_aliasing() const {
  auto written = [this](std::uint32_t index) {
    cl_kernel_arg_access_qualifier access = CL_KERNEL_ARG_ACCESS_NONE;
    // Argument details can be unavailable, for instance when the program was built without them.
    // The argument then counts as not written and raises no error.
    if (clGetKernelArgInfo(kernel_, index, CL_KERNEL_ARG_ACCESS_QUALIFIER, sizeof(access), &access, nullptr) !=
        CL_SUCCESS) {
      return false;
    }
    return access == CL_KERNEL_ARG_ACCESS_WRITE_ONLY || access == CL_KERNEL_ARG_ACCESS_READ_WRITE;
  };
  for (std::size_t a = 0; a < bound_.size(); ++a) {
    for (std::size_t b = a + 1; b < bound_.size(); ++b) {
      if (bound_[a].second != bound_[b].second) {
        continue;
      }
      // Buffers are skipped, since access qualifiers apply to image arguments. An object whose
      // type cannot be read is skipped as well.
      cl_mem_object_type type = CL_MEM_OBJECT_BUFFER;
      if (clGetMemObjectInfo(bound_[a].second, CL_MEM_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS ||
          type == CL_MEM_OBJECT_BUFFER) {
        continue;
      }
      if (written(bound_[a].first) || written(bound_[b].first)) {
        throw std::logic_error("kernel " + name() + " reads and writes one image (arguments " +
                               std::to_string(bound_[a].first) + " and " + std::to_string(bound_[b].first) + ")");
      }
    }
  }
}

}  // namespace opencl

}  // namespace korvesta
