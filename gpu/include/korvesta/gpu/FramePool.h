#pragma once

// Staging buffers and working textures that the next frame of the same size needs again. An object
// taken from the pool goes back to it when its last holder drops it, and the next request on the
// same command queue for the same byte length (buffers) or texture description (textures) gets it
// instead of a fresh allocation: a frame of a few hundred megabytes then costs no page faults and
// no unmapping. A request never receives an object that any holder still has, so two renders at
// once never share one.
//
// Only in-order queues are served from the pool (out of order, a fresh object comes every time):
// on an in-order queue every command still pending on a returned object runs before any command
// of its next user. A queue's entry retains the queue's context, so a freed and reused queue
// handle never reaches a dead context.
//
// Memory stays bounded: per queue, the pool keeps only objects of the frame size (pixel count) it
// was last asked for, at most `max_free_objects_per_queue` of them and at most
// `max_free_working_objects_per_queue` working objects of that frame, for at most `max_queues`
// queues, and at most `max_free_bytes` in all; past that the oldest go. Contents of a pooled
// object are whatever its last user left: callers overwrite all of it.

#include <CL/cl.h>

#include <cstdint>
#include <memory>

#include "korvesta/gpu/Texture.h"

namespace korvesta::frame_pool {

inline constexpr std::uint64_t max_free_bytes = std::uint64_t{1} << 30;
inline constexpr std::size_t max_free_objects_per_queue = 8;
inline constexpr std::size_t max_queues = 8;
// Working objects (working_buffer, working_texture) have a cap of their own beside the frame's.
inline constexpr std::size_t max_free_working_objects_per_queue = 32;

// A device buffer of `length` bytes (read-write, host access allowed). Throws as
// MemoryHolder::Make does when a fresh one cannot be allocated.
std::shared_ptr<MemoryHolder> buffer(cl_command_queue queue, std::uint64_t length);

// A texture of `desc`. Throws texture::memory_exception as TextureHolder::Make does.
std::shared_ptr<TextureHolder> texture(cl_command_queue queue, const TextureDesc& desc);

// A texture of `desc` that belongs to the frame of `frame`'s size (a layer a little smaller or
// larger than the frame, drawn for every frame): it is kept for the next request while the queue
// works on frames of that size, and asking for it does not change the queue's frame size, so the
// frame's own objects stay. Throws as texture() does.
std::shared_ptr<TextureHolder> texture(cl_command_queue queue, const TextureDesc& desc, const TextureDesc& frame);

// A working object of any size for the frame the queue works on now (the frame size it was last
// asked for): a reduced copy or a line buffer that every frame of that size needs again. It is kept
// for the next request of its shape while the queue's frame size stays, and it goes when the frame
// size changes; asking for it does not change the frame size, and waiting working objects never
// push the frame's own out (they have a cap of their own). A queue that was never asked for a frame
// object, or that the pool does not serve, gets a fresh object. Throws as buffer() and texture() do.
std::shared_ptr<MemoryHolder> working_buffer(cl_command_queue queue, std::uint64_t length);
std::shared_ptr<TextureHolder> working_texture(cl_command_queue queue, const TextureDesc& desc);

// Bytes of the objects waiting in the pool (not those in use).
std::uint64_t free_bytes();

// Releases every object waiting in the pool and forgets every queue (and its context); objects
// still in use are released when their holders drop them.
void clear();

}  // namespace korvesta::frame_pool
