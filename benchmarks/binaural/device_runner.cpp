/*
 * Adapts BinauralProcessorImpl to the benchmark's Runner interface at 48 kHz with six channels.
 * The constructor resets the processor and, for the worst case, then sets further scene and object
 * parameters. The single flag ok_ gathers the status of these steps, and after a failed one every
 * Process() call returns false without rendering.
 */
#include <memory>

#include "audio/hal/aidl/binaural/binaural_processor_impl.h"
#include "audio/hal/aidl/binaural/sonm_status.h"
#include "benchmarks/binaural/runner.h"

namespace bench {
namespace {

class ProcessorRunner : public Runner {
  public:
    ProcessorRunner(int block, bool worstCase) : block_(block) {
        ok_ = processor_.Reset(48000, 6, block) == sonm::kSonmSuccess;
        if (!ok_ || !worstCase) return;
        auto scene = processor_.scene();
        ok_ = sonm::sonm_SetSceneParameter(scene, 15, sonm::ParameterValue::Int(10)) ==
                      sonm::kSonmSuccess &&
              sonm::sonm_SetSceneParameter(scene, 0, sonm::ParameterValue::Bool(true)) ==
                      sonm::kSonmSuccess;
        // Testing ok_ in the loop condition stops at the first failure, so a later success cannot
        // overwrite it.
        for (int i = 0; ok_ && i < 6; ++i) {
            ok_ = sonm::sonm_SetSoundObjectParameter(scene, i, 2, sonm::ParameterValue::Float(0.5f)) ==
                  sonm::kSonmSuccess;
        }
    }
    int Block() const override { return block_; }
    bool Process(const float* input, float* output) override {
        return ok_ && processor_.ProcessBlock(input, output, block_) == sonm::kSonmSuccess;
    }

  private:
    sonm::BinauralProcessorImpl processor_;
    int block_;
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<Runner> MakeDeviceRunner(int block, bool worstCase) {
    return std::make_unique<ProcessorRunner>(block, worstCase);
}

}  // namespace bench
