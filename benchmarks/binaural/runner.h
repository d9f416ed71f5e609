#pragma once

#include <memory>

namespace bench {

// One configured binaural processor, 6 interleaved channels in, 2 out.
class Runner {
  public:
    virtual ~Runner() = default;
    virtual int Block() const = 0;
    virtual bool Process(const float* input, float* output) = 0;
};

// worstCase: 10 early reflections, near-field model, sources at 0.5 m.
std::unique_ptr<Runner> MakeDeviceRunner(int block, bool worstCase);
std::unique_ptr<Runner> MakeScalarRunner(int block, bool worstCase);

}  // namespace bench
