/*
 * Blurs a texture with separable row and column weights chosen for each channel. Generator
 * callbacks turn the user data into weights and a scale per channel, and these become device
 * buffers whenever the options are set. A run then takes one of two paths: if the active channels
 * have both passes at full size and the textures match in size, the channels are split into
 * planes, convolved together and merged; otherwise each channel is extracted at its own scale,
 * convolved separately and written back through the inverse transform. The Gaussian blur is this
 * kernel with one generator serving both directions.
 */
#include "korvesta/gpu/UnaryKernel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// Radii above this are processed at a reduced resolution, bounding the taps per pixel.
constexpr float kMaxGaussianRadius = 17.0f;
constexpr float kDefaultAccuracy = 0.001f;

// The index is unsigned, so a negative value converted by the caller becomes huge and is rejected
// here too.
void check_channel(std::size_t channel) {
  if (channel > 3) throw std::out_of_range("channel index out of range: " + std::to_string(channel));
}

}  // namespace

// Samples the Gaussian at n whole offsets around n / 2 and divides by the sum, so the weights add
// up to one and the blur keeps overall brightness. For n = 3 and sigma = 1 the samples 0.607, 1,
// 0.607 become 0.274, 0.452, 0.274. An even n is lopsided: n = 4 covers offsets -2 to 1. A zero or
// negative n gives an empty list; otherwise sigma must be above zero, as it is a divisor.
std::vector<float> gaussian_blur_weights(int n, float sigma) {
  std::vector<float> weights(static_cast<std::size_t>(std::max(n, 0)));
  if (weights.empty()) return weights;
  const int centre = n / 2;
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double d = (k - centre) / static_cast<double>(sigma);
    weights[k] = static_cast<float>(std::exp(-0.5 * d * d));
    sum += weights[k];
  }
  for (float& w : weights) w = static_cast<float>(w / sum);
  return weights;
}

// Builds normalised weights from a piecewise quadratic that reaches zero at 1.5 * s from the
// centre. For s = 1 there are 15 taps, but only offsets -1, 0 and 1 are nonzero: 0.125, 1.333 and
// 0.125 before division, about 0.079, 0.842 and 0.079 after it.
std::vector<float> quadratic_blur_weights(float s) {
  // Written as a negated comparison so that NaN also ends up here; the single unit weight leaves
  // the values unchanged.
  if (!(s > 0.0f)) return {1.0f};
  int a = static_cast<int>(std::ceil(1.5f * s));
  if (a < 5) a = 4;
  a = static_cast<int>(std::ceil(a * 0.5f));
  // The choice of 5 or 4 keeps the half width c odd: a = 2 and a = 3 both give 7, a = 4 and a = 5
  // both give 9. The list has 2 * c + 1 entries, so it always has a middle tap.
  const int b = a % 2 == 0 ? 5 : 4;
  const int c = a + b;
  std::vector<float> weights;
  weights.reserve(static_cast<std::size_t>(2 * c + 1));
  double sum = 0.0;
  for (int d = -c; d <= c; ++d) {
    const float e = static_cast<float>(d) / s;
    float w = 0.0f;
    if (e <= -1.5f || e >= 1.5f) {
      w = 0.0f;
    } else if (e < -0.5f) {
      w = (e + 1.5f) * (e + 1.5f) * 0.5f;
    } else if (e <= 0.5f) {
      // 4/3 - e^2, not the textbook 3/4: the centre stands above the shoulders; these are the
      // established weights of the quadratic blur and stay as they are.
      w = 1.3333334f - e * e;
    } else {
      w = (e - 1.5f) * (e - 1.5f) * 0.5f;
    }
    weights.push_back(w);
    sum += w;
  }
  for (float& w : weights) w = static_cast<float>(w / sum);
  return weights;
}

// Fills the weights for one channel and returns the resolution scale they are meant for. A large
// radius is halved until it fits the limit, and the scale tells the caller how far to shrink the
// channel. Radius 40 becomes 10 with factor 4, so sigma is 5, the list has 23 taps at the default
// accuracy and 0.25 is returned. Empty weights with a scale of 1 mean that the channel is not
// blurred.
float gaussian_weights_generator(int channel, std::vector<float>& weights, const std::any& user_data) {
  weights.clear();
  if (!user_data.has_value()) return 1.0f;
  // The reference form of the cast throws std::bad_any_cast if the user data holds another type.
  const auto& options = std::any_cast<const GaussianBlurOptions&>(user_data);
  float r = options.radius.at(static_cast<std::size_t>(channel));
  // The finiteness test has to precede the halving loop, because infinity halved is still infinity
  // and the loop would not end. NaN, zero and negative radii leave the channel without weights.
  if (!(r > 0.0f) || !std::isfinite(r)) return 1.0f;
  float factor = 1.0f;
  while (r > kMaxGaussianRadius) {
    r *= 0.5f;
    factor *= 2.0f;
  }
  const float sigma = r * 0.5f;
  // An accuracy outside (0, 1) has no tail level; fall back to the default cut.
  const float accuracy = options.accuracy > 0.0f && options.accuracy < 1.0f ? options.accuracy : kDefaultAccuracy;
  // Two sizes compete: one from the accuracy, one from sigma alone. At sigma 5 the second is 4 * 6
  // - 1 = 23. An accuracy of 0.001 asks for 19 + 1 = 20, so 23 is used; 0.000001 asks for 27 + 1 =
  // 28, which wins.
  const int k1 = static_cast<int>(std::ceil(std::sqrt(-2.0f * std::log(accuracy)) * sigma)) + 1;
  const int k2 = 4 * static_cast<int>(std::ceil(sigma + 1.0f)) - 1;
  // Setting the lowest bit makes an even size odd, 28 becoming 29, so that the taps lie evenly on
  // both sides of the centre.
  int size = std::max(k1, k2) | 1;
  if (size < 4) size = 3;
  weights = gaussian_blur_weights(size, sigma);
  return 1.0f / factor;
}

// Holds the options together with everything derived from them: weight buffers, tap counts, scales
// and activity flags. The derived members are valid only for the options last passed through
// rebuild_weights(), so code that changes the options must call it before the next run.
class UnaryKernelImpl {
 public:
  UnaryKernelImpl(cl_command_queue command_queue, const UnaryKernel::Options& options,
                  const ChannelsTransform& transform, bool wait_until_completed, const std::string& library_path)
      : command_queue(command_queue),
        options(options),
        transform(transform),
        horizontal(std::make_shared<Function>(command_queue, "kernel_convolve_horizontal", wait_until_completed,
                                              library_path)),
        vertical(std::make_shared<Function>(command_queue, "kernel_convolve_vertical", wait_until_completed,
                                            library_path)) {}

  // Runs the generators for the four channels and uploads what they return, once per channel for
  // the separate passes and once joined for the combined ones. Without user data it returns at
  // once and leaves the existing tables alone; on a new object that means no channel is active.
  void rebuild_weights() {
    if (!options.user_data.has_value()) return;
    std::array<std::vector<float>, 4> rows;
    std::array<std::vector<float>, 4> columns;
    for (std::size_t i = 0; i < 4; ++i) {
      if (options.row_weights) {
        std::vector<float> weights;
        const float scale = options.row_weights(static_cast<int>(i), weights, options.user_data);
        row_taps[i] = static_cast<int>(weights.size());
        rows[i] = weights;
        // Row weights alone decide whether a channel is active. An empty list drops the old buffer
        // and resets the scale to 1, so nothing from earlier options lingers.
        if (weights.empty()) {
          row_buffers[i].reset();
          scales[i](0) = 1.0f;
          active[i] = 0;
        } else {
          row_buffers[i] = MemoryHolder::Make(command_queue, weights.data(), weights.size() * sizeof(float));
          scales[i](0) = scale;
          active[i] = 1;
        }
      }
      if (options.column_weights) {
        std::vector<float> weights;
        const float scale = options.column_weights(static_cast<int>(i), weights, options.user_data);
        column_taps[i] = static_cast<int>(weights.size());
        columns[i] = weights;
        // An empty column list clears the buffer and scale but not the activity flag, which
        // belongs to the row weights.
        if (weights.empty()) {
          column_buffers[i].reset();
          scales[i](1) = 1.0f;
        } else {
          column_buffers[i] = MemoryHolder::Make(command_queue, weights.data(), weights.size() * sizeof(float));
          scales[i](1) = scale;
        }
      }
    }
    // The joined buffers are rebuilt from the same lists as the separate ones, so both paths
    // convolve with identical weights.
    rows_joined = join(rows, row_first);
    columns_joined = join(columns, column_first);
  }

  // The lists one after the other in one device buffer; first[i] is where list i starts.
  std::shared_ptr<MemoryHolder> join(const std::array<std::vector<float>, 4>& lists, cl_int4& first) const {
    std::vector<float> joined;
    for (std::size_t i = 0; i < 4; ++i) {
      // The start is recorded before the list is appended. Lists of 23, 23, 23 and 0 taps start at
      // 0, 23, 46 and 69; an empty list gets a start but has a tap count of 0.
      first.s[i] = static_cast<cl_int>(joined.size());
      joined.insert(joined.end(), lists[i].begin(), lists[i].end());
    }
    // Null stands for no weights at all, which joined_passes() reads as a reason to refuse the
    // combined path.
    if (joined.empty()) return nullptr;
    return MemoryHolder::Make(command_queue, joined.data(), joined.size() * sizeof(float));
  }

  // Every active channel at the texture's own size with both passes: the whole blur runs on one
  // buffer of channel planes in three launches.
  bool joined_passes() const {
    // Inactive channels are skipped, but a single active one that lacks a pass or has a scale
    // other than 1 rules out the combined path. The exact comparison works for the Gaussian
    // generator, which returns 1 / 1 when no halving took place. With no active channel the answer
    // is also false.
    if (!rows_joined || !columns_joined) return false;
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
      if (active[i] == 0) continue;
      if (!row_buffers[i] || !column_buffers[i] || scales[i](0) != 1.0f || scales[i](1) != 1.0f) return false;
      any = true;
    }
    return any;
  }

  // Launches one direction for one channel. The caller picks the direction through the function
  // and supplies the weights and tap count that belong to it; the grid is the channel's own size,
  // which can be smaller than the texture's.
  void convolve(Function& pass, const MemoryHolder& from, const MemoryHolder& to, std::uint64_t width,
                std::uint64_t height, const MemoryHolder& weights, int taps, std::size_t channel) const {
    pass.execute([&](CommandEncoder& encoder) {
      encoder.set(from, 0);
      encoder.set(to, 1);
      encoder.set(static_cast<std::int32_t>(width), 2);
      encoder.set(static_cast<std::int32_t>(height), 3);
      encoder.set(weights, 4);
      encoder.set(static_cast<std::int32_t>(taps), 5);
      encoder.set(options.edge_mode, 6);
      encoder.set(static_cast<std::int32_t>(channel), 7);
      return CommandEncoder::Size{width, height, 1};
    });
  }

  // The joined row and column passes over the planes of the channels in `active` (bit c for
  // channel c): `planes` -> `rows` -> `planes`.
  void line_passes(const MemoryHolder& planes, const MemoryHolder& rows, std::uint64_t width, std::uint64_t height,
                   std::uint32_t active, bool wait, const std::string& library) const {
    const auto w = static_cast<std::int32_t>(width);
    const auto h = static_cast<std::int32_t>(height);
    const cl_int4 row_tap_counts = {{row_taps[0], row_taps[1], row_taps[2], row_taps[3]}};
    const cl_int4 column_tap_counts = {{column_taps[0], column_taps[1], column_taps[2], column_taps[3]}};
    // Packs the active channel numbers to the front: a mask with bits 0, 1 and 3 gives {0, 1, 3,
    // 0} and a count of 3. The count is the depth of the grid, so the unused trailing zero adds no
    // work. In the other dimensions eight texels of a row share an item, rounded up: a width of
    // 100 needs 13 items.
    cl_int4 channels = {{0, 0, 0, 0}};
    std::uint64_t count = 0;
    for (cl_int i = 0; i < 4; ++i) {
      if ((active & (1u << i)) != 0u) channels.s[count++] = i;
    }
    const auto line_pass = [&](const char* name, const MemoryHolder& from, const MemoryHolder& to,
                               const MemoryHolder& weights, const cl_int4& first, const cl_int4& taps) {
      Function(command_queue, name, wait, library).execute([&](CommandEncoder& encoder) {
        encoder.set(from, 0);
        encoder.set(to, 1);
        encoder.set(w, 2);
        encoder.set(h, 3);
        encoder.set(&channels, sizeof(cl_int4), 4);
        encoder.set(weights, 5);
        encoder.set(&first, sizeof(cl_int4), 6);
        encoder.set(&taps, sizeof(cl_int4), 7);
        encoder.set(options.edge_mode, 8);
        // A work item convolves eight texels of a row.
        return CommandEncoder::Size{(width + 7) / 8, height, count};
      });
    };
    // The row pass must come first, since the column pass reads its result. Writing back into the
    // planes leaves the finished blur there and makes the second buffer mere scratch space.
    line_pass("kernel_unary_rows", planes, rows, *rows_joined, row_first, row_tap_counts);
    line_pass("kernel_unary_columns", rows, planes, *columns_joined, column_first, column_tap_counts);
  }

  cl_command_queue command_queue;
  UnaryKernel::Options options;
  ChannelsTransform transform;
  // A null entry means that the channel has no pass in that direction; process() tests for this
  // before using the buffer.
  std::array<std::shared_ptr<MemoryHolder>, 4> row_buffers;
  std::array<std::shared_ptr<MemoryHolder>, 4> column_buffers;
  std::array<int, 4> row_taps = {0, 0, 0, 0};
  std::array<int, 4> column_taps = {0, 0, 0, 0};
  // Component 0 comes from the row generator and component 1 from the column generator.
  ChannelScales scales = ChannelsDesc{}.scale;
  ChannelFlags active = {0, 0, 0, 0};
  std::shared_ptr<Function> horizontal;
  std::shared_ptr<Function> vertical;
  std::shared_ptr<MemoryHolder> rows_joined;
  std::shared_ptr<MemoryHolder> columns_joined;
  // Start of each channel's weights within the joined row buffer, counted in floats, not bytes.
  cl_int4 row_first = {};
  cl_int4 column_first = {};
};

// The weights are built during construction, so the object can run without a further call to
// set_options().
UnaryKernel::UnaryKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, const Options& options,
                         const ChannelsTransform& transform, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<UnaryKernelImpl>(command_queue, options, transform, wait_until_completed,
                                              library_path)) {
  impl_->rebuild_weights();
}

UnaryKernel::~UnaryKernel() = default;

// Replaces the whole set, generators included, and rebuilds the tables so that they match it.
void UnaryKernel::set_options(const Options& options) {
  impl_->options = options;
  impl_->rebuild_weights();
}

const UnaryKernel::Options& UnaryKernel::get_options() const { return impl_->options; }

// Edits made through this reference do not reach the weight buffers by themselves; they take
// effect there when set_options() or set_user_data() rebuilds them. The edge mode is the
// exception, being read at each launch.
UnaryKernel::Options& UnaryKernel::get_options() { return impl_->options; }

void UnaryKernel::set_user_data(const std::any& user_data) {
  impl_->options.user_data = user_data;
  impl_->rebuild_weights();
}

// Needs no rebuild, because the weights do not depend on the transform; the next process() reads
// it.
void UnaryKernel::set_channels_transform(const ChannelsTransform& transform) { impl_->transform = transform; }

const ChannelsTransform& UnaryKernel::get_channels_transform() const { return impl_->transform; }

int UnaryKernel::get_row_taps(std::size_t channel) const {
  check_channel(channel);
  return impl_->row_taps[channel];
}

int UnaryKernel::get_column_taps(std::size_t channel) const {
  check_channel(channel);
  return impl_->column_taps[channel];
}

// Gives the row scale first and the column scale second. A Gaussian radius of 40 reports 0.25 for
// both, meaning a quarter of the resolution.
math::float2 UnaryKernel::get_scale(std::size_t channel) const {
  check_channel(channel);
  return impl_->scales[channel];
}

bool UnaryKernel::is_active(std::size_t channel) const {
  check_channel(channel);
  return impl_->active[channel] != 0;
}

// Callers can ask this before blur_planes(), which throws when the answer is false.
bool UnaryKernel::full_size_passes() const { return impl_->joined_passes(); }

// Blurs planes that the caller already holds, in place, without the channel transform. The scratch
// buffer is overwritten with the row pass and must be a different buffer from the planes.
void UnaryKernel::blur_planes(const MemoryHolder& planes, const MemoryHolder& scratch, std::uint64_t width,
                              std::uint64_t height) const {
  const UnaryKernelImpl& impl = *impl_;
  if (!impl.joined_passes()) {
    throw std::logic_error("UnaryKernel: the blur has passes at a reduced size or none, not one on full-size planes");
  }
  // Room for four planes is required even when fewer channels are active. At 1920 x 1080 that is 4
  // * 1920 * 1080 * 4 = 33177600 bytes per buffer.
  const std::uint64_t bytes = 4 * width * height * sizeof(float);
  if (planes.get_length() < bytes || scratch.get_length() < bytes) {
    throw std::invalid_argument("UnaryKernel: the plane buffers are smaller than four planes of the size given");
  }
  std::uint32_t active = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (impl.active[i] != 0) active |= 1u << i;
  }
  impl.line_passes(planes, scratch, width, height, active, get_wait_completed(), get_library_path());
}

// Does nothing if either texture is absent. The choice between the two paths is made on every
// call, so new options or textures of another size can change it.
void UnaryKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) return;
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  UnaryKernelImpl& impl = *impl_;
  // Equal sizes are required because the combined path uses one grid for splitting, blurring and
  // merging; textures that differ in size go through the channel objects below.
  if (impl.joined_passes() && source->get_width() == destination->get_width() &&
      source->get_height() == destination->get_height()) {
    joined_process(source, destination);
    return;
  }
  auto input = std::make_shared<ChannelsInput>(get_command_queue(), source, impl.transform, impl.scales, impl.active,
                                               wait, library);
  input->process();
  const std::shared_ptr<ChannelsHolder> channels = input->get_channels();
  // Takes its description from the extracted channels, so each work buffer matches the possibly
  // reduced size of the channel it serves.
  const std::shared_ptr<ChannelsHolder> temporary =
      ChannelsHolder::Make(get_command_queue(), channels->get_desc(), impl.active);

  for (std::size_t i = 0; i < 4; ++i) {
    const std::shared_ptr<MemoryHolder> channel = channels->get_channel(i);
    const std::shared_ptr<MemoryHolder> work = temporary->get_channel(i);
    if (!impl.row_buffers[i] || !channel || !work) continue;
    // The row result goes to the work buffer and the column pass brings it back into the channel,
    // which is where the output step reads it.
    impl.convolve(*impl.horizontal, *channel, *work, temporary->get_width(i), temporary->get_height(i),
                  *impl.row_buffers[i], impl.row_taps[i], i);
    if (impl.column_buffers[i]) {
      impl.convolve(*impl.vertical, *work, *channel, channels->get_width(i), channels->get_height(i),
                    *impl.column_buffers[i], impl.column_taps[i], i);
    }
  }

  // The inverse transform undoes on output what the input step applied, so the blur acts on
  // transformed values while the destination receives ordinary ones.
  ChannelsOutput output(get_command_queue(), destination, channels, impl.transform.inverted(), wait, library);
  output.process();
}

// Runs split, row pass, column pass and merge over a single buffer of planes. It relies on the
// checks in process(): both textures have the same width and height, and the joined weights exist.
void UnaryKernel::joined_process(const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination) {
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const UnaryKernelImpl& impl = *impl_;
  const ChannelsTransform& transform = impl.transform;
  const ChannelsTransform inverse = transform.inverted();
  const std::uint64_t width = source->get_width();
  const std::uint64_t height = source->get_height();
  const auto w = static_cast<std::int32_t>(width);
  const auto h = static_cast<std::int32_t>(height);
  // One bit per channel in each mask. The curve masks are subsets of the active one: a channel
  // gets a curve on the way in only if the transform's input switch and its own flag are set, and
  // on the way out only if the inverse's output switch and flag are.
  std::uint32_t active = 0;
  std::uint32_t split_curves = 0;
  std::uint32_t merge_curves = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (impl.active[i] == 0) continue;
    active |= 1u << i;
    if (transform.input_switch && transform.enabled[i] != 0) split_curves |= 1u << i;
    if (inverse.output_switch && inverse.enabled[i] != 0) merge_curves |= 1u << i;
  }
  const std::uint64_t bytes = 4 * width * height * sizeof(float);
  const std::shared_ptr<MemoryHolder> planes = MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::host_no_access);
  const std::shared_ptr<MemoryHolder> rows = MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::host_no_access);
  // The inactive channels keep the destination's values, read from a copy: the merge never reads
  // the image it writes.
  const std::shared_ptr<TextureHolder> previous = TextureHolder::Make(queue, destination->get_desc());
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t region[3] = {static_cast<std::size_t>(width), static_cast<std::size_t>(height), 1};
  // The region is measured on the source but also fits the destination, as the sizes are equal.
  // The copy is queued ahead of the merge, which needs the old values.
  const cl_int status = clEnqueueCopyImage(queue, destination->get_memory(), previous->get_memory(), origin, origin,
                                           region, 0, nullptr, nullptr);
  // Throwing here happens before the first kernel is launched, so the destination has not been
  // written.
  if (status != CL_SUCCESS) {
    throw std::runtime_error("UnaryKernel: unable to copy the destination, error code: " + std::to_string(status));
  }
  const CommandEncoder::Size grid{width, height, 1};
  Function(queue, "kernel_unary_split", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*planes, 1);
    encoder.set(w, 2);
    encoder.set(h, 3);
    encoder.set(active, 4);
    encoder.set(split_curves, 5);
    encoder.set(transform.slope, 6);
    encoder.set(transform.offset, 7);
    encoder.set(static_cast<std::int32_t>(transform.direction), 8);
    encoder.set(static_cast<std::int32_t>(transform.type), 9);
    return grid;
  });
  impl.line_passes(*planes, *rows, width, height, active, wait, library);
  // Takes the inverse's parameters where the split took the transform's own, and combines the
  // blurred planes with the saved copy into the destination.
  Function(queue, "kernel_unary_merge", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*planes, 0);
    encoder.set(*previous, 1);
    encoder.set(*destination, 2);
    encoder.set(w, 3);
    encoder.set(h, 4);
    encoder.set(active, 5);
    encoder.set(merge_curves, 6);
    encoder.set(inverse.slope, 7);
    encoder.set(inverse.offset, 8);
    encoder.set(static_cast<std::int32_t>(inverse.direction), 9);
    encoder.set(static_cast<std::int32_t>(inverse.type), 10);
    return grid;
  });
}

// The same generator serves rows and columns, so both directions get equal weights and the blur is
// symmetric.
GaussianBlur::GaussianBlur(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                           const ChannelsTransform& transform, std::int32_t edge_mode, float accuracy,
                           bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, source, destination,
                  Options{gaussian_weights_generator, gaussian_weights_generator,
                          std::any(GaussianBlurOptions{radius, accuracy}), 1.0f, edge_mode},
                  transform, wait_until_completed, library_path) {}

// Applies the radius to the first three channels and gives the fourth 0, for which the generator
// returns no weights, leaving that channel inactive.
GaussianBlur::GaussianBlur(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, float radius,
                           const ChannelsTransform& transform, std::int32_t edge_mode, float accuracy,
                           bool wait_until_completed, const std::string& library_path)
    : GaussianBlur(command_queue, source, destination, std::array<float, 4>{radius, radius, radius, 0.0f}, transform,
                   edge_mode, accuracy, wait_until_completed, library_path) {}

// Changes the radii while keeping the current accuracy. The pointer form of the cast yields null
// instead of throwing, so user data that is empty or of another type is replaced by default
// options with the new radii. Going through set_options() rebuilds the weights.
void GaussianBlur::set_radius(const std::array<float, 4>& radius) {
  Options options = get_options();
  GaussianBlurOptions blur;
  if (const auto* current = std::any_cast<GaussianBlurOptions>(&options.user_data)) {
    blur = *current;
  }
  blur.radius = radius;
  options.user_data = blur;
  set_options(options);
}

}  // namespace korvesta
