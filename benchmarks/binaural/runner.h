#pragma once

#include <memory>

namespace bench {

// One configured binaural renderer, 6 interleaved channels in, 2 out.
class Runner {
  public:
    virtual ~Runner() = default;
    virtual int Block() const = 0;
    virtual bool Process(const float* input, float* output) = 0;
};

// worstCase: 10 early reflections, near-field model, sources at 0.5 m.
// sonm::BinauralProcessorImpl after Reset(48000, 6, block).
std::unique_ptr<Runner> MakeDeviceRunner(int block, bool worstCase);
// The plain reference of the same configuration (plain_reference.cpp).
std::unique_ptr<Runner> MakeReferenceRunner(int block, bool worstCase);

}  // namespace bench
