#include "korvesta/framework/pipeline/FusedRun.h"

#include <array>
#include <optional>

#include "korvesta/framework/pipeline/Filter.h"
#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/OutputBlend.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/framework/pipeline/PointwiseChain.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta::processor {

namespace {

// Where a step reads or writes: a working texture is one of the two frame textures, the one the
// step's input is not.
enum class Slot { source, destination, working };

struct Step {
  // Empty for the copy of a chain that runs no pass.
  std::shared_ptr<Kernel> kernel;
  Slot in;
  Slot out;
};

bool same_size(const TextureDesc& a, const TextureDesc& b) {
  return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

// A texture between two stages that the chain can stand in for.
bool passes_through(const TextureDesc& between, const TextureDesc& next_output) {
  return same_size(between, next_output) && between.channels == 4 &&
         (between.pixel_format == TextureDesc::float32 || between.pixel_format == TextureDesc::half_float);
}

const PointwisePass* pointwise(const Step& step) {
  return step.kernel ? dynamic_cast<const PointwisePass*>(step.kernel.get()) : nullptr;
}

bool append(PointwiseChainKernel& chain, const Step& step) {
  if (!step.kernel) return chain.add_copy();
  const PointwisePass* pass = pointwise(step);
  return pass != nullptr && pass->append_to(chain);
}

// The passes of one chain run from `in` into `out`: each pass writes a working texture, the last
// one `out`; without a pass the chain copies.
void lay_out(const std::vector<std::shared_ptr<Kernel>>& passes, Slot in, Slot out, std::vector<Step>& steps) {
  if (passes.empty()) {
    steps.push_back({nullptr, in, out});
    return;
  }
  for (std::size_t i = 0; i < passes.size(); ++i) {
    steps.push_back({passes[i], in, i + 1 == passes.size() ? out : Slot::working});
    in = Slot::working;
  }
}

// The output blend of `step` when it blends with `source`: a read of the source besides the first
// launch's.
OutputBlendKernel* blends_with(const Step& step, const std::shared_ptr<TextureHolder>& source) {
  auto* blend = step.kernel ? dynamic_cast<OutputBlendKernel*>(step.kernel.get()) : nullptr;
  return blend != nullptr && blend->get_blend_source() == source ? blend : nullptr;
}

// Whether the passes after the first read no texture but their input and the output blend's
// source: the pointwise passes (whose reads their chain stage names) and the film grain.
bool reads_input_and_blend_only(const std::vector<Step>& steps) {
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const Kernel* kernel = steps[i].kernel.get();
    if (kernel != nullptr && pointwise(steps[i]) == nullptr && dynamic_cast<const FilmGrainKernel*>(kernel) == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

FusedRun::FusedRun(cl_command_queue command_queue, bool wait_until_completed, const std::string& library_path)
    : command_queue_(command_queue), wait_until_completed_(wait_until_completed), library_path_(library_path) {}

FusedRun::~FusedRun() = default;

bool FusedRun::run(const Filter& base, const Filter& post, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, const SourceRefill& refill) {
  const auto base_passes = base.enabled_kernels();
  const auto post_passes = post.enabled_kernels();
  if (!base_passes || !post_passes) return false;

  // The textures of the nested chains: the base chain writes the working texture, the post chain
  // the destination when it matches the source, else a second working texture copied into it.
  const TextureDesc source_desc = source->get_desc();
  const TextureDesc destination_desc = destination->get_desc();
  TextureDesc working = source->get_length() < destination->get_length() ? source_desc : destination_desc;
  working.mem_flags = TextureDesc::device_only;
  const Slot post_out = destination_desc == source_desc ? Slot::destination : Slot::working;
  std::vector<Step> steps;
  lay_out(*base_passes, Slot::source, Slot::working, steps);
  lay_out(*post_passes, Slot::working, post_out, steps);
  if (post_out != Slot::destination) steps.push_back({nullptr, post_out, Slot::destination});

  const auto desc_of = [&](Slot slot) -> const TextureDesc& {
    if (slot == Slot::source) return source_desc;
    if (slot == Slot::destination) return destination_desc;
    return working;
  };
  // The working textures come from the frame pool and go back to it when the run ends, so that an
  // idle filter holds none and the filters on one queue share them. A launch that writes a working
  // texture writes one it does not read: no launch reads and writes one image. A texture that holds
  // the source's texels for a later output blend is written by no launch.
  std::vector<OutputBlendKernel*> blends;
  for (const Step& step : steps) {
    if (OutputBlendKernel* blend = blends_with(step, source)) blends.push_back(blend);
  }
  // Only the first launch reads the source as its input; written again, its texels fit a working texture.
  const bool may_overwrite_source = refill && source != destination &&
                                    source->get_memory() != destination->get_memory() &&
                                    same_size(source_desc, working) &&
                                    source_desc.channels == working.channels &&
                                    source_desc.pixel_format == working.pixel_format &&
                                    reads_input_and_blend_only(steps);
  std::array<std::shared_ptr<TextureHolder>, 2> frame_textures;
  std::shared_ptr<TextureHolder> current = source;
  std::shared_ptr<TextureHolder> source_copy;
  bool source_overwritten = false;
  const auto taken = [&](const std::shared_ptr<TextureHolder>& texture) {
    return texture == current || texture == source_copy;
  };
  // `blends_source`: the launch reads the source as the output blend's, so it cannot write it.
  const auto working_texture = [&](bool blends_source) -> std::shared_ptr<TextureHolder> {
    for (const auto& kept : frame_textures) {
      if (kept && !taken(kept)) return kept;
    }
    if (may_overwrite_source && !source_overwritten && current != source && !blends_source) {
      source_overwritten = true;
      return source;
    }
    for (std::size_t index = 0; index < frame_textures.size(); ++index) {
      auto& kept = frame_textures[index];
      if (!kept) {
        working.label = index == 0 ? "Film Filter ping texture" : "Film Filter pong texture";
        kept = frame_pool::texture(command_queue_, working);
        return kept;
      }
    }
    working.label = "Film Filter third texture";
    return frame_pool::texture(command_queue_, working);
  };
  const auto output_texture = [&](Slot slot, bool blends_source) -> std::shared_ptr<TextureHolder> {
    if (slot == Slot::source) return source;
    if (slot == Slot::destination) return destination;
    return working_texture(blends_source);
  };
  // Once the source is overwritten, the first output blend still to run gets its texels back in a
  // working texture of their own, before its stage is laid into a chain.
  const auto give_blends_the_source = [&](std::size_t from) {
    if (!source_overwritten || source_copy) return;
    bool blend_ahead = false;
    for (std::size_t k = from; k < steps.size(); ++k) blend_ahead = blend_ahead || blends_with(steps[k], source);
    if (!blend_ahead) return;
    source_copy = working_texture(false);
    refill(*source_copy);
    for (OutputBlendKernel* blend : blends) blend->set_blend_source(source_copy);
  };

  last_launches_.clear();
  std::size_t chains_used = 0;
  const auto drop_frame_textures = [&] {
    for (std::size_t i = 0; i < chains_used; ++i) chains_[i]->clear();
    if (copy_) {
      copy_->set_source(nullptr);
      copy_->set_destination(nullptr);
    }
    for (OutputBlendKernel* blend : blends) blend->set_blend_source(source);
  };
  try {
    std::size_t i = 0;
    while (i < steps.size()) {
      give_blends_the_source(i);
      // The longest stretch from step i that one chain launch can take.
      std::size_t last = i;
      PointwiseChainKernel* chain = nullptr;
      // A pass that resamples its input starts no stretch: inlined into another kernel, its
      // interpolation could round differently. A pointwise pass between passes of other kinds runs
      // as a chain of its own: the chain loads and stores the texels of textures that allow it.
      const bool stretch = i + 1 < steps.size() && passes_through(desc_of(steps[i].out), desc_of(steps[i + 1].out));
      if ((stretch ? pointwise(steps[i]) || !steps[i].kernel : pointwise(steps[i]) != nullptr) &&
          same_size(desc_of(steps[i].in), desc_of(steps[i].out))) {
        if (chains_used == chains_.size()) {
          chains_.push_back(std::make_shared<PointwiseChainKernel>(command_queue_, wait_until_completed_, library_path_));
        }
        chain = chains_[chains_used].get();
        chain->clear();
        const TextureDesc& size = desc_of(steps[i].out);
        chain->set_frame_size(size.width, size.height);
        if (append(*chain, steps[i])) {
          ++chains_used;
          while (last + 1 < steps.size() && passes_through(desc_of(steps[last].out), desc_of(steps[last + 1].out)) &&
                 append(*chain, steps[last + 1])) {
            if (desc_of(steps[last].out).pixel_format == TextureDesc::half_float) {
              chain->round_stage_to_half(chain->stage_count() - 2);
            }
            ++last;
          }
        } else {
          chain = nullptr;
        }
      }
      bool blends_source = false;
      for (std::size_t k = i; k <= last; ++k) blends_source = blends_source || blends_with(steps[k], source);
      const auto in = current;
      const auto out = output_texture(steps[last].out, blends_source);
      if (chain != nullptr) {
        chain->process(in, out);
      } else if (steps[i].kernel) {
        steps[i].kernel->process(in, out);
      } else {
        if (!copy_) copy_ = std::make_shared<PassKernel>(command_queue_, nullptr, nullptr, wait_until_completed_, library_path_);
        copy_->process(in, out);
      }
      last_launches_.push_back(last - i + 1);
      current = out;
      i = last + 1;
    }
  } catch (...) {
    drop_frame_textures();
    if (source_overwritten) {
      // The caller's source is whole again after a failed run.
      refill(*source);
    }
    throw;
  }
  drop_frame_textures();
  return true;
}

}  // namespace korvesta::processor
