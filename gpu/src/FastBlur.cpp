#include "korvesta/gpu/FastBlur.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "korvesta/base/Vector.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/gpu/UnaryKernel.h"

namespace korvesta {

namespace {

// Sizes above this halve the working resolution: at most 4 x 17 - 1 = 67 taps per direction.
constexpr float kSizeLimit = 17.0f;
// Work textures of the look passes are half float, halving the memory traffic.
constexpr TextureDesc::PixelFormat kWorkPixelFormat = TextureDesc::half_float;

// The texture a blur works in: `frame` divided by the downscale (when above 1), at least one texel a
// side, in the working format, on the device only.
TextureDesc working_desc(TextureDesc frame, float downscale) {
  const double by = downscale > 1.0f ? downscale : 1.0;
  frame.width = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(frame.width / by));
  frame.height = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(frame.height / by));
  frame.pixel_format = kWorkPixelFormat;
  frame.mem_flags = TextureDesc::device_only;
  return frame;
}
// A texel of the line passes' buffers: four half floats.
constexpr std::uint64_t kHalfTexelBytes = 4 * 2;

void check_weight_type(std::int32_t weight_type) {
  if (weight_type != FastBlur::gaussian && weight_type != FastBlur::quadratic) {
    throw std::invalid_argument("FastBlur: unknown weight type " + std::to_string(weight_type));
  }
}

// The line passes fetch 0.1 texel before the position they filter, as the resample kernels do.
constexpr double kResampleShift = 0.1;

// The whole-texel taps of the folded pairs: each fetch at +offset and -offset, shifted, split between
// the two texels around it by its fraction.
FastBlur::LineTaps column_taps(const std::vector<float>& weights, const std::vector<float>& offsets) {
  std::map<int, double> taps;
  double reach = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    for (const double side : {1.0, -1.0}) {
      const double p = side * offsets[i] - kResampleShift;
      const double k = std::floor(p);
      const double f = p - k;
      taps[static_cast<int>(k)] += weights[i] * (1.0 - f);
      taps[static_cast<int>(k) + 1] += weights[i] * f;
    }
    reach = std::max(reach, static_cast<double>(offsets[i]));
  }
  FastBlur::LineTaps result;
  if (taps.empty()) return result;
  result.first = taps.begin()->first;
  const int last = taps.rbegin()->first;
  for (int j = result.first; j <= last; ++j) {
    const auto found = taps.find(j);
    result.taps.push_back(static_cast<float>(found == taps.end() ? 0.0 : found->second));
  }
  // One texel more than the farthest fetch or fold test reaches, on either side.
  const int whole_reach = static_cast<int>(std::ceil(reach));
  result.before = std::max(-result.first, whole_reach) + 1;
  result.after = std::max(last, whole_reach) + 1;
  return result;
}

// The column taps with the vertical pass's fetch across columns folded in: that fetch mixes the
// horizontal pass's texels x - 1 and x by 1 - shift.
FastBlur::LineTaps row_taps(const FastBlur::LineTaps& columns) {
  FastBlur::LineTaps result;
  if (columns.taps.empty()) return result;
  const double across = 1.0 - kResampleShift;
  const std::size_t n = columns.taps.size();
  result.first = columns.first - 1;
  result.taps.resize(n + 1);
  for (std::size_t m = 0; m <= n; ++m) {
    const double here = m >= 1 ? columns.taps[m - 1] : 0.0;  // tap first - 1 + m at texel x
    const double next = m < n ? columns.taps[m] : 0.0;       // the same texel seen from x - 1
    result.taps[m] = static_cast<float>(across * here + (1.0 - across) * next);
  }
  result.before = columns.before + 1;
  result.after = columns.after;
  return result;
}

FastBlur::DeviceTaps upload_taps(cl_command_queue queue, const FastBlur::LineTaps& taps) {
  FastBlur::DeviceTaps result;
  result.taps = MemoryHolder::Make(queue, taps.taps.data(), taps.taps.size() * sizeof(float));
  result.first = taps.first;
  result.count = static_cast<std::int32_t>(taps.taps.size());
  result.before = taps.before;
  result.after = taps.after;
  return result;
}

std::vector<float> gaussian_line(float size) {
  const float sigma = 2.0f * size / 3.0f;
  const int n = 4 * static_cast<int>(std::ceil(size)) - 1;
  return gaussian_blur_weights(n, sigma);
}

}  // namespace

FastBlur::Weights FastBlur::make_weights(float radius, std::int32_t weight_type, float size_limit) {
  check_weight_type(weight_type);
  if (!(size_limit > 0.0f) || !std::isfinite(size_limit)) size_limit = kSizeLimit;
  Weights result;
  float size = radius / std::sqrt(2.0f);
  if (!(size > 0.0f) || !std::isfinite(size)) size = 0.0f;
  while (size > size_limit) {
    size *= 0.5f;
    result.downscale *= 2.0f;
  }

  std::vector<float> w;
  if (size == 0.0f) {
    w = {0.0f, 1.0f, 0.0f};
  } else if (weight_type == gaussian) {
    w = gaussian_line(size);
  } else {
    const int n = 4 * static_cast<int>(std::ceil(size)) - 1;
    // The quadratic kernel is scaled by its tap count; short kernels use a wider Gaussian instead.
    w = n > 8 ? quadratic_blur_weights(static_cast<float>(n)) : gaussian_line(3.0f * size);
  }
  result.taps = static_cast<int>(w.size());

  // Fold: the centre tap halved, then one side outward; every pair is fetched at +offset and
  // -offset, so the halved centre is counted twice.
  const int h = result.taps / 2;
  std::vector<float> t;
  t.reserve(static_cast<std::size_t>(h) + 1);
  t.push_back(w[h] * 0.5f);
  for (int k = h - 1; k >= 0; --k) t.push_back(w[k]);
  const std::size_t samples = t.size() / 2;
  for (std::size_t j = 0; j < samples; ++j) {
    const float weight = t[2 * j] + t[2 * j + 1];
    result.weights.push_back(weight);
    result.offsets.push_back(static_cast<float>(2 * j) + (weight != 0.0f ? t[2 * j + 1] / weight : 0.0f));
  }
  result.columns = column_taps(result.weights, result.offsets);
  result.rows = row_taps(result.columns);
  return result;
}

FastBlur::FastBlur(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, std::int32_t weight_type,
                   bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_convolve2_line", source, destination, wait_until_completed, library_path),
      weight_type_(weight_type) {
  check_weight_type(weight_type);
  radius_.fill(radius);
  set_radius(radius);
}

FastBlur::FastBlur(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed,
                   const std::string& library_path)
    : FastBlur(command_queue, source, destination, radius, gaussian, wait_until_completed, library_path) {}

void FastBlur::set_radius(float radius) {
  radius_.fill(radius);
  const Weights weights = make_weights(radius, weight_type_, size_limit_);
  const std::uint64_t bytes = weights.weights.size() * sizeof(float);
  options_.weights = MemoryHolder::Make(get_command_queue(), weights.weights.data(), bytes);
  options_.offsets = MemoryHolder::Make(get_command_queue(), weights.offsets.data(), bytes);
  options_.samples = static_cast<std::int32_t>(weights.weights.size());
  options_.downscale = weights.downscale;
  options_.rows = upload_taps(get_command_queue(), weights.rows);
  options_.columns = upload_taps(get_command_queue(), weights.columns);
}

void FastBlur::set_size_limit(float size_limit) {
  size_limit_ = size_limit;
  set_radius(radius_[0]);
}

void FastBlur::process() { fast_process(get_source(), get_destination(), options_); }

std::shared_ptr<TextureHolder> FastBlur::work_texture(const TextureDesc& desc) const {
  return pooled_ ? frame_pool::working_texture(get_command_queue(), desc) : TextureHolder::Make(get_command_queue(), desc);
}

std::shared_ptr<MemoryHolder> FastBlur::work_buffer(std::uint64_t length) const {
  return pooled_ ? frame_pool::working_buffer(get_command_queue(), length)
                 : MemoryHolder::Make(get_command_queue(), nullptr, length, MemoryHolder::host_no_access);
}

void FastBlur::line_passes(const std::shared_ptr<TextureHolder>& input,
                           const std::shared_ptr<TextureHolder>& output, std::uint64_t width, std::uint64_t height,
                           const Options& options) {
  // The input once into a buffer with the horizontal pass's fetch across rows already mixed, the
  // horizontal pass buffer to buffer at the work size with the vertical pass's fetch across columns
  // mixed in, the vertical pass from that buffer into the output image. The buffers hold half
  // floats, four a texel.
  if (!options.rows.taps || !options.columns.taps) {
    throw std::runtime_error("FastBlur: no line taps to blur with");
  }
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const auto in_width = static_cast<std::int32_t>(input->get_width());
  const auto in_height = static_cast<std::int32_t>(input->get_height());
  const auto work_width = static_cast<std::int32_t>(width);
  const auto work_height = static_cast<std::int32_t>(height);
  // Rows of the loaded buffer each work item of the load mixes, reusing the texels they share.
  constexpr std::uint64_t load_rows = 4;
  const std::shared_ptr<MemoryHolder> loaded = work_buffer(input->get_width() * height * kHalfTexelBytes);
  Function(queue, "kernel_convolve2_load_rows", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*input, 0);
    encoder.set(*loaded, 1);
    encoder.set(in_width, 2);
    encoder.set(in_height, 3);
    encoder.set(work_height, 4);
    encoder.set(static_cast<std::int32_t>(load_rows), 5);
    return CommandEncoder::Size{input->get_width(), (height + load_rows - 1) / load_rows, 1};
  });
  const std::shared_ptr<MemoryHolder> rows = work_buffer(width * height * kHalfTexelBytes);
  const auto set_taps = [](CommandEncoder& encoder, const DeviceTaps& taps, std::uint32_t index) {
    encoder.set(*taps.taps, index);
    encoder.set(taps.first, index + 1);
    encoder.set(taps.count, index + 2);
    encoder.set(taps.before, index + 3);
    encoder.set(taps.after, index + 4);
  };
  Function(queue, "kernel_convolve2_rows", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*loaded, 0);
    encoder.set(*rows, 1);
    encoder.set(in_width, 2);
    encoder.set(work_width, 3);
    encoder.set(work_height, 4);
    encoder.set(*options.weights, 5);
    encoder.set(*options.offsets, 6);
    encoder.set(options.samples, 7);
    set_taps(encoder, options.rows, 8);
    return CommandEncoder::Size{width, height, 1};
  });
  Function(queue, "kernel_convolve2_columns", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*rows, 0);
    encoder.set(*output, 1);
    encoder.set(work_width, 2);
    encoder.set(work_height, 3);
    encoder.set(*options.weights, 4);
    encoder.set(*options.offsets, 5);
    encoder.set(options.samples, 6);
    set_taps(encoder, options.columns, 7);
    return CommandEncoder::Size{output->get_width(), output->get_height(), 1};
  });
}

void FastBlur::fast_process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination, const Options& options) {
  if (!source || !destination) {
    throw std::runtime_error("FastBlur: source and destination textures are required");
  }
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  if (std::all_of(radius_.begin(), radius_.end(), [](float r) { return r == 0.0f; })) {
    PassKernel(get_command_queue(), source, destination, wait, library).process();
    return;
  }
  if (!options.weights || !options.offsets || options.samples <= 0) {
    throw std::runtime_error("FastBlur: no weights to blur with");
  }

  const TextureDesc work = working_desc(destination->get_desc(), options.downscale);

  std::shared_ptr<TextureHolder> input = source;
  std::shared_ptr<TextureHolder> output = destination;
  std::shared_ptr<TextureHolder> reduced;
  if (options.downscale > 1.0f) {
    reduced = work_texture(work);
    if (options.downscale > 2.0f) {
      ResampleKernel(get_command_queue(), source, reduced, KRVS_Bilinear, wait, library).process();
    } else {
      PassKernel(get_command_queue(), source, reduced, wait, library).process();
    }
    input = reduced;
    output = reduced;
  }

  line_passes(input, output, work.width, work.height, options);

  if (reduced) {
    if (options.downscale >= 2.0f) {
      ResampleKernel(get_command_queue(), reduced, destination, KRVS_Bilinear, wait, library).process();
    } else {
      PassKernel(get_command_queue(), reduced, destination, wait, library).process();
    }
  }
}

std::shared_ptr<TextureHolder> FastBlur::process_reduced(const std::shared_ptr<TextureHolder>& source) {
  if (!source) {
    throw std::runtime_error("FastBlur: a source texture is required");
  }
  const TextureDesc work = working_desc(source->get_desc(), options_.downscale);
  const std::shared_ptr<TextureHolder> reduced = work_texture(work);
  if (options_.downscale > 1.0f) {
    // The reduction and the line passes of fast_process, without the way back.
    Options options = options_;
    options.downscale = 1.0f;
    if (options_.downscale > 2.0f) {
      ResampleKernel(get_command_queue(), source, reduced, KRVS_Bilinear, get_wait_completed(), get_library_path())
          .process();
    } else {
      PassKernel(get_command_queue(), source, reduced, get_wait_completed(), get_library_path()).process();
    }
    fast_process(reduced, reduced, options);
  } else {
    fast_process(source, reduced, options_);
  }
  return reduced;
}

}  // namespace korvesta
