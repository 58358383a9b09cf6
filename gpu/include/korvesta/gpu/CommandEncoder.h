#pragma once

// Binds the arguments of one kernel by index and answers launch geometry. Each value kind has
// one fixed byte image; the kernel side declares the matching parameter type:
//   bool                -> uint (4 bytes, 0 or 1)         bool2/3/4 -> uint2/uint3/uint4
//   float, ints         -> the same scalar type           float2/3/4 -> float2/float3/float4
//   three-element vectors take 16 bytes (a zero fourth word), as OpenCL's 3-vectors do
//   float4x4            -> float16 (column after column)
//   a struct            -> set_struct(), with a static_assert'ed host mirror of the kernel record

#include <CL/cl.h>

#include <array>
#include <armadillo>
#include <cstdint>
#include <type_traits>

#include "korvesta/base/Vector.h"

struct KRVS_StreamSpace;

namespace korvesta {

class TextureHolder;
class MemoryHolder;

class CommandEncoder {
 public:
  // A grid size as an encoder functor answers it.
  struct Size {
    std::uint64_t width = 1;
    std::uint64_t height = 1;
    std::uint64_t depth = 1;
    bool operator==(const Size&) const = default;
  };
  // The launch geometry: global size, work-group size, work groups per depth slice.
  struct ComputeSize {
    Size grid;
    Size block;
    std::uint64_t threads_in_grid = 0;
  };

  using bool2 = std::array<bool, 2>;
  using bool3 = std::array<bool, 3>;
  using bool4 = std::array<bool, 4>;

  // The launch geometry for a grid and a kernel work-group size g: the block is 16 x g/16 up to
  // 256, g/16 x 16 up to 1024, g/32 x 32 above; the grid is rounded up to whole blocks. A work-group
  // size below 16 gives a g x 1 block (at least 1 x 1).
  static ComputeSize compute_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                                  std::uint64_t work_group_size);

  virtual std::uint64_t get_max_work_group_size() = 0;
  virtual ComputeSize ask_launch_size(const TextureHolder& texture);
  virtual ComputeSize ask_launch_size(const Size& size);
  virtual ComputeSize ask_launch_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth);

  // The stream-space record in the kernel's packed 240-byte layout.
  virtual void set(const KRVS_StreamSpace& space, std::uint32_t index);
  virtual void set(const bool4& value, std::uint32_t index);
  virtual void set(const bool3& value, std::uint32_t index);
  virtual void set(const bool2& value, std::uint32_t index);
  virtual void set(const arma::fvec4& value, std::uint32_t index);
  virtual void set(const arma::fvec3& value, std::uint32_t index);
  virtual void set(const arma::fvec2& value, std::uint32_t index);
  virtual void set(const arma::frowvec4& value, std::uint32_t index);
  virtual void set(const arma::frowvec3& value, std::uint32_t index);
  virtual void set(const arma::frowvec2& value, std::uint32_t index);
  virtual void set(const arma::fmat44& value, std::uint32_t index);
  virtual void set(const arma::fmat33& value, std::uint32_t index);
  virtual void set(const arma::fmat22& value, std::uint32_t index);
  virtual void set(const math::float4& value, std::uint32_t index);
  virtual void set(const math::float3& value, std::uint32_t index);
  virtual void set(const math::float2& value, std::uint32_t index);
  virtual void set(float value, std::uint32_t index);
  virtual void set(std::int32_t value, std::uint32_t index);
  virtual void set(std::int16_t value, std::uint32_t index);
  virtual void set(std::int8_t value, std::uint32_t index);
  virtual void set(std::uint32_t value, std::uint32_t index);
  virtual void set(std::uint16_t value, std::uint32_t index);
  virtual void set(std::uint8_t value, std::uint32_t index);
  virtual void set(char value, std::uint32_t index);
  virtual void set(bool value, std::uint32_t index);
  // Raw bytes, exactly as given.
  virtual void set(const void* bytes, std::size_t size, std::uint32_t index) = 0;
  virtual void set(const MemoryHolder& memory, std::uint32_t index) = 0;
  virtual void set(const TextureHolder& texture, std::uint32_t index) = 0;
  virtual ~CommandEncoder() = default;

  // Shared enumerations (KRVS_EdgeMode, KRVS_TransformDirection ...) are 32-bit ints in kernels.
  template <typename E>
    requires std::is_enum_v<E>
  void set(E value, std::uint32_t index) {
    set(static_cast<std::int32_t>(value), index);
  }

  // A plain record, byte for byte. Declare the kernel record's size next to the host mirror and
  // static_assert it, e.g. static_assert(sizeof(KRVS_GammaParameters) == 28).
  template <typename T>
  void set_struct(const T& value, std::uint32_t index) {
    static_assert(std::is_trivially_copyable_v<T>, "kernel records are plain data");
    set(static_cast<const void*>(&value), sizeof(T), index);
  }
};

}  // namespace korvesta
