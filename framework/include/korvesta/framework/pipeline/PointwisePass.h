#pragma once

// PointwisePass: a pass that changes each pixel from that pixel's own value alone, and can therefore
// run as one stage of a PointwiseChainKernel (PointwiseChain.h) beside its neighbours in the chain.

namespace korvesta {

class PointwiseChainKernel;

class PointwisePass {
 public:
  virtual ~PointwisePass() = default;
  // Appends the pass as the chain's next stage with its current settings; false, the chain
  // unchanged, when the chain cannot take it. May throw what the pass's own launch would.
  virtual bool append_to(PointwiseChainKernel& chain) const = 0;
};

}  // namespace korvesta
