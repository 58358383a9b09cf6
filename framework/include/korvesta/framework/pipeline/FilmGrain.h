#pragma once

// FilmGrainKernel: the analogue film grain pass. Three GPU steps per frame: the image is softened by
// a film-resolution blur (OpticalResolution for negative film, FastBlur for positive), a grain
// texture is rendered at the resolution of the virtual film canvas (FilmGrainGenerator,
// "kernel_film_grain_generator"), and that texture is resampled onto the softened image with a 3 x 3
// box, laid in separately for shadows, midtones and highlights ("kernel_film_grain_resampler"),
// then blended over the input with opacity 0.5. With the half-float grain format (the default) the
// pass keeps the grain in a buffer instead of a texture, and renders only the texels the resampler's
// boxes read (GrainLayout): "kernel_film_grain_generator_half" and "kernel_film_grain_resampler_half".
//
// The host numbers of the pass are free functions below so that they can be checked without a GPU.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvesta/framework/overscan/OverscanMask.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

// 0.2 + 0.68 n + 0.12 n^2 of n = option.normalized(): 0.2 at n = 0, 1.0 at n = 1, so a zero
// amount still grains at strength 0.2.
float grain_option_curve(const states::RangedOption& option);

// The grain record's canvas with a width or height that is not a positive finite number replaced by
// the default canvas's.
states::CanvasSize sanitized_canvas(const states::CanvasSize& canvas);

// Cluster size clamped to 0.4 .. 3 (the generator divides by it); not a number gives the default.
float sanitized_cluster_size(float cluster_size);

// The grain rotation as an angle of one turn, in [-pi, pi] (the remainder of 2 pi, taken in double
// precision); a rotation that is not finite gives 0. The kernels take the sine of it (times the
// cluster noise): beyond about 3e8 their sine breaks down.
float rotation_in_one_turn(float rotation);

// e = max(canvas.width / width, canvas.height / height); the second ratio when the first is not a
// number.
float grain_size_compensation(const states::CanvasSize& canvas, float width, float height);

// max(0, n_scale x res / e) x k x (0.3 n^2 + 0.7 n + 0.05) with n the normalized amount, n_scale the
// normalized scale, res the remapped resolution factor and k 1.6 for negative film, 1.2 for positive.
float film_grain_softening_radius(const states::Grain& grain, const states::CanvasSize& canvas, float width,
                                  float height);

struct GrainTextureSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The destination's size times e, truncated (in float arithmetic, as the pass computes it) and
// capped at the device's largest 2D image.
GrainTextureSize film_grain_texture_size(const states::CanvasSize& canvas, std::uint64_t width,
                                         std::uint64_t height, std::uint64_t max_width, std::uint64_t max_height);

// The texels of a grain texture that a half-float grain buffer of the pass holds for one frame: the
// whole texture row by row, only its first extent.width columns of its first extent.height rows
// (when the resampler's boxes reach no further, with a resampler scale above 1), or, where that is
// fewer texels (a frame small against its canvas), the 3 x 3 box of every pixel of the frame side by
// side: an extent of three frame widths by three frame heights whose texel (3 x + i, 3 y + j) is the
// texel (i - 1, j - 1) of the box around (columns[x], rows[y]), each clamped to the texture.
struct GrainLayout {
  GrainTextureSize size;
  GrainTextureSize extent;
  bool boxes = false;
  // The boxes' centres per frame column and row: x / (width - 1) x (size / scale), truncated.
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> rows;
};

// The layout with the fewest texels for a grain texture of `size` laid onto a frame of
// frame_width x frame_height with the resampler's scale.
GrainLayout film_grain_layout(const GrainTextureSize& size, std::uint64_t frame_width, std::uint64_t frame_height,
                              float resample_scale);

// A band of a frame's rows whose grain a pass renders and lays at a time: frame rows
// [first_row, end_row) take the grain buffer's rows [buffer_first, buffer_first + buffer_rows) of a
// layout, which a buffer of buffer_rows rows holds. The whole frame is one band.
struct GrainBand {
  std::uint64_t first_row = 0;
  std::uint64_t end_row = 0;
  std::uint64_t buffer_first = 0;
  std::uint64_t buffer_rows = 0;
};

// The bands of frame rows, in order, whose grain buffers of `layout` each hold at most about
// `budget_bytes` of half-float grain (one band covering the frame where the whole buffer fits, and
// never more bands than sixteen-row blocks of the frame): each band's buffer rows cover every row
// that the resampler's boxes of its frame rows read.
std::vector<GrainBand> film_grain_bands(const GrainLayout& layout, std::uint64_t frame_height, float resample_scale,
                                        std::uint64_t budget_bytes);

// Pixel format of the grain texture: the process-wide intermediate format when it is a float
// format. The program has float kernels only, so an integer intermediate format keeps the grain in
// half float instead of asking for kernels that do not exist.
std::int32_t grain_texture_pixel_format();

// Working memory a grain pass keeps from one frame to the next: the grain buffer or texture (about 136 MB at
// the default canvas) and the two softening buffers of a UHD frame cost more to create (page
// faults of fresh memory) than some of the launches that use them. Each object is reused while the
// queue, the queue's context, the size and the format stay the same, and made anew otherwise; one
// set per pass. The queue orders a frame's writes after the previous frame's reads; on a queue that
// may run its commands out of order nothing is kept. Not thread-safe: the owning pass serialises
// its frames.
//
// On a CPU device the buffers and the texture are views of one block of host memory: a frame uses
// its softening buffers before it asks for the grain texture, and the in-order queue runs every
// command on the buffers before the first on the texture, so the two never hold live data at once
// and the pass keeps the larger of the two instead of their sum. A caller that asks for the texture
// while it still needs a buffer's contents (or the other way round) must not run on such a storage.
class GrainWorkStorage {
 public:
  // A texture of `desc` on `queue`.
  std::shared_ptr<TextureHolder> texture(cl_command_queue queue, const TextureDesc& desc);
  // A device-only buffer of `bytes` bytes; `slot` tells the buffers of one frame apart (0 and 1 the
  // softening's, 2 the half-float grain, 3 the source's lumas).
  std::shared_ptr<MemoryHolder> buffer(cl_command_queue queue, std::size_t slot, std::uint64_t bytes);
  // A buffer holding `values`.
  std::shared_ptr<MemoryHolder> values(cl_command_queue queue, const std::vector<float>& values);
  // Makes the shared block (where there is one) hold at least `bytes` before the frame's first
  // request, so that a frame whose texture outgrows its buffers does not fault in a block twice.
  void reserve(cl_command_queue queue, std::uint64_t bytes);
  // reserve for the first `count` buffers of `bytes` bytes each.
  void reserve_buffers(cl_command_queue queue, std::size_t count, std::uint64_t bytes);
  // Whether the buffers and the texture share one block on this queue.
  bool shares_memory(cl_command_queue queue);
  // A texture of `desc` on the shared block, which is made to hold at least `bytes` and the texture
  // first; the storage does not keep it. Null where there is no shared block. Its contents are lost
  // whenever the pass runs.
  std::shared_ptr<TextureHolder> block_texture(cl_command_queue queue, const TextureDesc& desc, std::uint64_t bytes);

 private:
  static constexpr std::size_t buffer_slots = 4;
  // Drops everything kept for another queue or context; answers whether objects may be kept.
  bool bind(cl_command_queue queue);
  // The shared block with room for `bytes`; a smaller block goes, with the views made on it.
  const std::shared_ptr<void>& block_for(cl_command_queue queue, std::uint64_t bytes);

  cl_command_queue queue_ = nullptr;
  cl_context context_ = nullptr;
  bool keeps_ = false;
  bool shares_ = false;
  std::shared_ptr<void> block_;
  std::uint64_t block_bytes_ = 0;
  std::shared_ptr<TextureHolder> texture_;
  TextureDesc texture_desc_;
  std::shared_ptr<MemoryHolder> buffers_[buffer_slots];
  std::uint64_t buffer_offsets_[buffer_slots] = {};
  std::vector<float> values_;
  std::shared_ptr<MemoryHolder> values_buffer_;
};

class FilmGrainGenerator : public Kernel {
 public:
  struct Options {
    std::uint32_t is_clustered = 1;
    float cluster_size = 0.0f;
    float scale = 1.0f;
    std::uint32_t colored = 1;
    float color = 0.5f;
    float rotation = 0.0f;
    bool eight_bit = false;
    // The launch's time value in [0, 1): the film grain pass gives the frame's (frame_timer of the
    // State's frame), so one frame always gets one grain pattern.
    float timer = 0.0f;
  };

  // The options the grain passes derive from the grain record: clustered and coloured always;
  // cluster size sanitized; the raw scale value (not remapped) clamped to 0.5 .. 1.4; chroma the
  // normalized colour when is_colored is set, else 1 (green and blue wholly from their own fields).
  // The timer stays 0.
  static Options make_options(const states::Grain& grain);

  // Kernel "kernel_film_grain_generator" ("_8bit" variant name when options.eight_bit is set).
  FilmGrainGenerator(cl_command_queue command_queue, const Options& options,
                     const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                     bool wait_until_completed = false, const std::string& library_path = {});
  ~FilmGrainGenerator() override;

  using Kernel::process;
  // Launches over the destination (the grain texture): one work item per sixteen texels of a row.
  void process() override;
  // Binds from index 2: is_clustered, cluster_size, scale, colored, color, rotation, timer.
  void setup(CommandEncoder& encoder) override;
  // Renders the grain into `grain` instead of the destination: width x height half-float RGBA
  // texels row by row ("kernel_film_grain_generator_half"), the texels the destination would hold;
  // or the texels of a layout (extent.width x extent.height texels row by row). The source's lumas
  // go first into a buffer ("kernel_film_grain_lumas"), slot 3 of `storage` when one is given.
  void process_into(const std::shared_ptr<MemoryHolder>& grain, std::uint64_t width, std::uint64_t height);
  void process_into(const std::shared_ptr<MemoryHolder>& grain, const GrainLayout& layout,
                    GrainWorkStorage* storage = nullptr);
  // The buffer rows of one band of the layout into `grain` (band.buffer_rows rows); the lumas are
  // made by the call for the band whose buffer rows start at 0 and kept in slot 3 of `storage` for
  // the bands after it.
  void process_into(const std::shared_ptr<MemoryHolder>& grain, const GrainLayout& layout, const GrainBand& band,
                    GrainWorkStorage* storage);

  const Options& get_options() const { return options_; }
  // The time value of the launch.
  float get_timer() const { return options_.timer; }

 private:
  Options options_;
};

namespace impl {

// The resampler of the film grain pass, "kernel_film_grain_resampler".
class FilmGrainKernelImpl : public korvesta::Kernel {
 public:
  struct Arguments {
    float scale = 1.0f;
    float amount = 0.0f;
    float shadows = 0.0f;
    float midtones = 0.0f;
    float highlights = 0.0f;
  };
  // scale = the remapped scale (1 .. 48 onto 1 .. 2.5); the others grain_option_curve of the option.
  static Arguments make_arguments(const states::Grain& grain);

  FilmGrainKernelImpl(cl_command_queue command_queue, const State& state, bool eight_bit,
                      const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      const std::shared_ptr<TextureHolder>& grain_texture,
                      const std::shared_ptr<TextureHolder>& overscan_mask, bool wait_until_completed = false,
                      const std::string& library_path = {});
  ~FilmGrainKernelImpl() override;

  using korvesta::Kernel::process;
  // Without an overscan mask, makes the 1 x 1 placeholder (no mask) once, then launches over the
  // destination (one work item per eight pixels of a row). The placeholder is made here, outside the
  // GPU lock that setup runs under.
  void process() override;
  // Binds 1 the destination, 2 the grain texture, 3 .. 7 the arguments, 8 the mask; 0, the softened
  // picture, and 9 .. 11, the rows laid, are bound per launch (lay_over_row_snapshots), 12 and 13 the
  // boxes' centres per column and row once per process.
  void setup(CommandEncoder& encoder) override;
  // The same resampling of the destination from a grain buffer of grain_width x grain_height
  // half-float RGBA texels (FilmGrainGenerator::process_into) instead of the grain texture,
  // through "kernel_film_grain_resampler_half".
  void process_from(const std::shared_ptr<MemoryHolder>& grain, std::uint64_t grain_width, std::uint64_t grain_height);
  // The same from a buffer of `layout` (made for this destination and scale).
  void process_from(const std::shared_ptr<MemoryHolder>& grain, const GrainLayout& layout);
  // The frame rows of one band from a buffer of the band's rows of the layout.
  void process_from(const std::shared_ptr<MemoryHolder>& grain, const GrainLayout& layout, const GrainBand& band);

 private:
  // The 1 x 1 placeholder mask when no mask was given.
  void ensure_mask();
  // Binds every argument but the grain (2) and the rows: the snapshot of the destination's rows at
  // 0, the destination at 1, the arguments, the mask.
  void bind_arguments(CommandEncoder& encoder, const TextureHolder& snapshot);

  Arguments arguments_;
  std::shared_ptr<TextureHolder> grain_texture_;
  std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace impl

class FilmGrainKernel : public Kernel, public OverscanMask {
 public:
  // Copies the State, takes the (sanitized) canvas size once, then set_state.
  FilmGrainKernel(cl_command_queue command_queue, const State& state,
                  const std::shared_ptr<TextureHolder>& source = {},
                  const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                  const std::string& library_path = {});
  ~FilmGrainKernel() override;

  // Copies the State and rebuilds the generator options; the canvas stays as constructed.
  void set_state(const State& state);
  // The overscan mask of the resampler (the film chain's overscan listener calls it).
  void set_overscan_texture(const std::shared_ptr<TextureHolder>& texture);

  // A texture of `desc` for the film filter's output of the next frame, made on this pass's working
  // memory, or null where the pass keeps no shared block (GPU devices, out-of-order queues). The
  // film filter writes its output only after the frame's grain pass has run, and the render reads
  // it back before the next frame: the output and the pass's working memory never hold live data
  // at once.
  std::shared_ptr<TextureHolder> output_texture(const TextureDesc& desc);

  using Kernel::process;
  // Soften source into destination (a plain copy when the radius is not positive), render the grain
  // (the texels of film_grain_layout into a kept buffer for half-float grain, else a grain texture),
  // resample it onto the destination. Nothing happens without source or destination.
  void process() override;
  // Binds nothing: the pass launches its sub-kernels itself.
  void setup(CommandEncoder& encoder) override;

  const State& get_state() const { return state_; }
  const states::CanvasSize& get_canvas() const { return canvas_; }
  const FilmGrainGenerator::Options& get_generator_options() const { return generator_options_; }
  std::shared_ptr<TextureHolder> get_overscan_texture() const { return overscan_texture_; }

 private:
  State state_;
  states::CanvasSize canvas_;
  FilmGrainGenerator::Options generator_options_;
  std::shared_ptr<TextureHolder> overscan_texture_;
  // The grain buffer (or texture) and softening buffers kept between frames; the mutex keeps two renders on
  // one pass from sharing them.
  std::mutex storage_mutex_;
  GrainWorkStorage storage_;
};

// Grain follows the frame at every render scale: at a render scale below 1 (a proxy) the grain
// passes lay their grain on the softened image enlarged by this whole factor, about the full frame's
// size, and average it back down, so the proxy shows the full render's grain scaled down rather than
// full-size grain on a smaller picture. 1 at full scale; at most 8, and no more than the device's
// largest image allows.
std::uint32_t grain_supersampling(float render_scale, std::uint64_t width, std::uint64_t height,
                                  std::uint64_t max_width, std::uint64_t max_height);

// Runs `lay` (which grains the texture it is given in place) on `destination` enlarged `factor`
// times, then writes the average of each factor x factor block back into `destination`; with
// factor 1 runs `lay` on `destination` itself.
void lay_grain_at_frame_scale(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& destination,
                              std::uint32_t factor, bool wait_until_completed, const std::string& library_path,
                              const std::function<void(const std::shared_ptr<TextureHolder>&)>& lay);

// Runs `lay` over the rows first_row .. end_row - 1 of `frame` in runs of a few hundred rows: each
// run's rows are copied first into `snapshot`, a texture of the frame's width holding them from its
// row 0, and `lay(snapshot, first, end)` then launches a pass that reads the picture of rows first
// .. end - 1 from the snapshot and writes them to `frame`. A pass that lays something over each
// pixel of the frame thus never reads the image it writes, at the cost of a few rows of memory.
void lay_over_row_snapshots(
    cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& frame, std::uint64_t first_row,
    std::uint64_t end_row,
    const std::function<void(const TextureHolder& snapshot, std::uint64_t first, std::uint64_t end)>& lay);

// Softens `source` into `destination` as the grain passes do: FastBlur for positive film,
// OpticalResolution (radii {r, r, r, 0}, no channel transform) for negative film. Between textures of
// one size the negative softening runs on whole RGBA texels ("kernel_film_grain_soften_*"), which
// gives OpticalResolution's result without its per-channel split and merge; a radius whose weights
// are the identity copies the source. The whole-texel softening takes its buffers from `storage`
// when given, else makes them for the call.
void soften_for_grain(cl_command_queue command_queue, states::FilmType film_type, float radius,
                      const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      bool wait_until_completed, const std::string& library_path,
                      GrainWorkStorage* storage = nullptr);

}  // namespace korvesta
