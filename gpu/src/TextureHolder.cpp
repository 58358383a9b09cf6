/*
 * Creates OpenCL images from a description and optional pixels, and copies their contents back to
 * host memory or a device buffer. Both factories run the constructor inside one wrapper, so a
 * failure is logged and reaches the caller as texture::memory_exception. The constructor tries to
 * lay the image on host pages first, then lets the driver allocate it. host_memory_ records which
 * way it went, and decides whether the destructor waits for the queue and whether a texel buffer
 * can share the pixels.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "korvesta/base/Log.h"
#include "korvesta/base/Pages.h"
#include "korvesta/gpu/Context.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

std::uint64_t TextureDesc::bytes_per_channel(PixelFormat format) {
  switch (format) {
    case half_float: return 2;
    case float32: return 4;
    case uint8: return 1;
    case uint16: return 2;
    case uint32: return 4;
  }
  return 0;
}

bool TextureDesc::operator==(const TextureDesc& other) const {
  return width == other.width && height == other.height && depth == other.depth && channels == other.channels &&
         pixel_format == other.pixel_format && type == other.type && mem_flags == other.mem_flags;
}

namespace opencl {

namespace {

cl_channel_type channel_type(TextureDesc::PixelFormat format) {
  switch (format) {
    case TextureDesc::half_float: return CL_HALF_FLOAT;
    case TextureDesc::float32: return CL_FLOAT;
    case TextureDesc::uint8: return CL_UNSIGNED_INT8;
    case TextureDesc::uint16: return CL_UNSIGNED_INT16;
    case TextureDesc::uint32: return CL_UNSIGNED_INT32;
  }
  // Outside the table: the driver refuses it and creation reports its status.
  return 0;
}

cl_mem_object_type image_type(TextureDesc::Type type) {
  switch (type) {
    case TextureDesc::texture_1d: return CL_MEM_OBJECT_IMAGE1D;
    case TextureDesc::texture_2d: return CL_MEM_OBJECT_IMAGE2D;
    case TextureDesc::texture_3d: return CL_MEM_OBJECT_IMAGE3D;
  }
  return 0;
}

class TextureHolder final : public korvesta::TextureHolder, public Context {
 public:
  // With from_memory_object false, data points to host pixels that are copied in. With true it is
  // a cl_mem handle carried through void*, copied by a queue command once the image exists. A
  // given host_memory becomes the image's storage as it stands.
  TextureHolder(cl_command_queue queue, const TextureDesc& texture_desc, const void* data, bool from_memory_object,
                const std::shared_ptr<void>& host_memory = {})
      : Context(queue), desc_(texture_desc) {
    const cl_image_format format = {CL_RGBA, channel_type(desc_.pixel_format)};
    cl_image_desc image_desc{};
    image_desc.image_type = image_type(desc_.type);
    image_desc.image_width = desc_.width;
    image_desc.image_height = desc_.height;
    image_desc.image_depth = desc_.depth;
    // Only the access bits pass. The host pointer flags are added below to fit the path taken, and
    // CL_MEM_USE_HOST_PTR and CL_MEM_COPY_HOST_PTR may not be combined.
    cl_mem_flags flags = desc_.mem_flags & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY);
    void* host_data = nullptr;
    std::shared_ptr<void> storage = host_memory;
    if (!storage) {
      // A frame-size image of a CPU device lives in host memory: on pages of its own it goes back
      // to the system whole (the driver's images are RGBA whatever the description's channels).
      const std::uint64_t image_length = std::uint64_t{desc_.width} * std::max<std::uint64_t>(desc_.height, 1) *
                                         std::max<std::uint64_t>(desc_.depth, 1) * 4 *
                                         TextureDesc::bytes_per_channel(desc_.pixel_format);
      // A 1920 x 1080 half_float image with depth 1 asks for 1920 * 1080 * 4 * 2 = 16588800 bytes.
      // An empty result is no error: the driver allocates the image further down.
      storage = pages::map(image_length);
      if (storage && data && !from_memory_object) {
        std::memcpy(storage.get(), data, image_length);
      }
    }
    if (storage) {
      image_ = clCreateImage(context, flags | CL_MEM_USE_HOST_PTR, &format, &image_desc, storage.get(), &last_status);
      if (last_status != CL_SUCCESS || !image_) {
        image_ = nullptr;
        // The caller's memory has no fallback, as an image allocated by the driver would not share
        // its pixels. Pages mapped here are dropped instead and the second attempt runs.
        if (host_memory) {
          throw std::runtime_error("Unable to create texture: " + std::to_string(last_status));
        }
        storage.reset();
      }
    }
    if (!image_) {
      if (data && !from_memory_object) {
        flags |= CL_MEM_COPY_HOST_PTR;
        host_data = const_cast<void*>(data);
      }
      image_ = clCreateImage(context, flags, &format, &image_desc, host_data, &last_status);
    }
    if (last_status != CL_SUCCESS || !image_) {
      image_ = nullptr;
      throw std::runtime_error("Unable to create texture: " + std::to_string(last_status));
    }
    host_memory_ = std::move(storage);
    if (data && from_memory_object) {
      try {
        copy_from(static_cast<cl_mem>(const_cast<void*>(data)));
      } catch (...) {
        // The destructor does not run for a constructor that throws: release the image here.
        clReleaseMemObject(image_);
        image_ = nullptr;
        throw;
      }
    }
    // Taken after the last step that can throw, so a failed construction leaves no extra queue
    // reference. The destructor gives it back under the same condition, as host_memory_ does not
    // change after this.
    if (host_memory_) {
      // The destructor waits on the queue, which the host may release before a kept texture goes.
      clRetainCommandQueue(command_queue);
    }
  }

  ~TextureHolder() override {
    if (image_) {
      if (host_memory_) {
        // The memory goes with this holder: the queue's commands on the image run first.
        clFinish(command_queue);
      }
      // Both objects are released before the pages under them: host_memory_ is a member and is
      // destroyed only after this body ends.
      if (texel_buffer_) clReleaseMemObject(texel_buffer_);
      clReleaseMemObject(image_);
      if (host_memory_) {
        clReleaseCommandQueue(command_queue);
      }
    }
  }

  cl_command_queue get_command_queue() const override { return command_queue; }
  cl_mem get_memory() override { return image_; }
  cl_mem get_memory() const override { return image_; }

  // Blocking read, so buffer is filled when this returns success. The region uses the
  // description's sizes directly, and OpenCL wants 1 in an unused dimension: a 2D texture needs
  // depth 1, not 0.
  Error get_contents(void* buffer, std::uint64_t length) const override {
    if (length < get_length()) {
      return Error(make_error_code(ErrorCode::memory_error), "Texture length greater then buffer length");
    }
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {desc_.width, desc_.height, desc_.depth};
    last_status = clEnqueueReadImage(command_queue, image_, CL_TRUE, origin, region, 0, 0, buffer, 0, nullptr, nullptr);
    if (last_status != CL_SUCCESS) {
      return Error(make_error_code(ErrorCode::exception), "Texture could not be read");
    }
    return {};
  }

  // Copies raw bytes without converting them to float. A 2 x 2 half_float texture with four
  // channels is 32 bytes, so the vector gets 8 floats, each holding two half values.
  Error get_contents(std::vector<float>& buffer) const override {
    buffer.resize(get_length() / sizeof(float));
    return get_contents(buffer.data(), buffer.size() * sizeof(float));
  }

  // Only queues the copy: success means the command was accepted, not that memory_object is
  // filled. A host reader has to wait for the queue first.
  Error copy_to_memory(cl_mem memory_object) const override {
    if (!memory_object) {
      return Error(make_error_code(ErrorCode::memory_error), "Target buffer is undefined");
    }
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {desc_.width, desc_.height, desc_.depth};
    last_status =
        clEnqueueCopyImageToBuffer(command_queue, image_, memory_object, origin, region, 0, 0, nullptr, nullptr);
    if (last_status != CL_SUCCESS) {
      return Error(make_error_code(ErrorCode::exception), "Texture could not be copied to device");
    }
    return {};
  }

  std::uint64_t get_width() const override { return desc_.width; }
  std::uint64_t get_height() const override { return desc_.height; }
  std::uint64_t get_depth() const override { return desc_.depth; }
  std::uint64_t get_channels() const override { return desc_.channels; }
  std::uint64_t get_length() const override {
    return desc_.width * desc_.height * desc_.depth * desc_.channels * TextureDesc::bytes_per_channel(desc_.pixel_format);
  }
  TextureDesc::PixelFormat get_pixel_format() const override { return desc_.pixel_format; }
  TextureDesc::Type get_type() const override { return desc_.type; }
  TextureDesc get_desc() const override { return desc_; }

  // The returned buffer belongs to the holder and lies on the image's own pages, so use it only
  // while the texture lives. Null means the pixels cannot be shared this way.
  cl_mem get_texel_buffer() const override {
    const std::lock_guard lock(texel_buffer_mutex_);
    if (texel_buffer_ || texel_buffer_refused_) return texel_buffer_;
    // Assumes refusal up front, so each early return below is remembered and later calls do not
    // query the device again; success clears it.
    texel_buffer_refused_ = true;
    if (!host_memory_ || desc_.type != TextureDesc::texture_2d ||
        (desc_.pixel_format != TextureDesc::half_float && desc_.pixel_format != TextureDesc::float32)) {
      return nullptr;
    }
    // Another device keeps its own copy of host memory and would not see one object's writes in
    // the other.
    cl_device_type type = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS ||
        (type & CL_DEVICE_TYPE_CPU) == 0) {
      return nullptr;
    }
    // Four channels as in the constructor, and no depth since only 2D gets here: 256 x 256 float32
    // gives 256 * 256 * 4 * 4 = 1048576 bytes.
    const std::uint64_t length =
        desc_.width * std::max<std::uint64_t>(desc_.height, 1) * 4 * TextureDesc::bytes_per_channel(desc_.pixel_format);
    cl_int status = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, length, host_memory_.get(), &status);
    if (status != CL_SUCCESS || !buffer) return nullptr;
    texel_buffer_ = buffer;
    texel_buffer_refused_ = false;
    return texel_buffer_;
  }

 private:
  // Queues the copy without waiting; a throw makes construction fail. A source image has to match
  // the new image's format, as clEnqueueCopyImage does not convert. A buffer is read from offset 0
  // as tightly packed pixels.
  void copy_from(cl_mem source) {
    cl_mem_object_type type = 0;
    last_status = clGetMemObjectInfo(source, CL_MEM_TYPE, sizeof(type), &type, nullptr);
    if (last_status != CL_SUCCESS) {
      throw std::runtime_error("Unable to create texture: " + std::to_string(last_status));
    }
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {desc_.width, desc_.height, desc_.depth};
    if (type == CL_MEM_OBJECT_IMAGE2D) {
      last_status = clEnqueueCopyImage(command_queue, source, image_, origin, origin, region, 0, nullptr, nullptr);
    } else if (type == CL_MEM_OBJECT_BUFFER) {
      last_status = clEnqueueCopyBufferToImage(command_queue, source, image_, 0, origin, region, 0, nullptr, nullptr);
    } else {
      throw std::runtime_error("Unable to copy image from object buffer type " + std::to_string(type));
    }
    if (last_status != CL_SUCCESS) {
      throw std::runtime_error("Unable to create texture: " + std::to_string(last_status));
    }
  }

  TextureDesc desc_;
  cl_mem image_ = nullptr;
  // The pixels of an image made on host memory.
  std::shared_ptr<void> host_memory_;
  // get_texel_buffer(): made once, or refused once.
  mutable std::mutex texel_buffer_mutex_;
  mutable cl_mem texel_buffer_ = nullptr;
  // With texel_buffer_ this makes three states: null and false is not tried yet, null and true is
  // refused, non-null and false is made.
  mutable bool texel_buffer_refused_ = false;
};

}  // namespace

}  // namespace opencl

namespace {

template <class Create>
std::shared_ptr<TextureHolder> make_texture(const Create& create) {
  try {
    return create();
  } catch (const texture::memory_exception& error) {
    plugin_log_error(true, "TextureHolder::Make: memory error: %s", error.what());
    throw texture::memory_exception(error.what());
  } catch (const std::exception& error) {
    plugin_log_error(true, "TextureHolder::Make: %s", error.what());
    throw texture::memory_exception(error.what());
  } catch (...) {
    plugin_log_error(true, "%s", "TextureHolder::Make: unknown error");
    throw texture::memory_exception("Texture GPU memory allocation error");
  }
}

}  // namespace

std::shared_ptr<TextureHolder> TextureHolder::Make(cl_command_queue command_queue, const TextureDesc& desc,
                                                   const void* data, bool from_memory_object) {
  return make_texture(
      [&] { return std::make_shared<opencl::TextureHolder>(command_queue, desc, data, from_memory_object); });
}

// Whatever the memory holds becomes the image's pixels. Its size is not checked here: it has to
// cover width * height * depth * 4 channels at the format's channel size.
std::shared_ptr<TextureHolder> TextureHolder::MakeOnHostMemory(cl_command_queue command_queue, const TextureDesc& desc,
                                                               std::shared_ptr<void> host_memory) {
  return make_texture([&] {
    // An empty pointer would make the constructor map pages of its own and hide the caller's
    // mistake. Throwing inside the lambda gives it the same logging and exception type as other
    // failures.
    if (!host_memory) {
      throw std::runtime_error("Unable to create texture: no host memory");
    }
    return std::make_shared<opencl::TextureHolder>(command_queue, desc, nullptr, false, host_memory);
  });
}

}  // namespace korvesta
