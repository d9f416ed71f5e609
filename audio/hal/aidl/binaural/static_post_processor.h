#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/binaural_preset.h"
#include "audio/hal/aidl/binaural/filters.h"
#include "audio/hal/aidl/binaural/sonm_limiter.h"

namespace sonm {

struct PEQBand {
    float frequency = 1000.f;
    float q = 0.7071f;
    float gainDb = 0.f;
    bool enabled = true;
};

// Ten-band parametric equaliser, output gain and look-ahead limiter on a
// stereo pair. Reset sizes everything; Process never allocates. Used from
// the processing thread only.
class StaticPostProcessor {
  public:
    StaticPostProcessor();
    ~StaticPostProcessor();
    StaticPostProcessor(const StaticPostProcessor&) = delete;
    StaticPostProcessor& operator=(const StaticPostProcessor&) = delete;

    int Reset(int sampleRate, int blockSize);
    // Restores the default bands and clears every band filter.
    void ResetEqBands();
    int set_eq_bands(const PEQBand* bands, int count);
    void get_eq_bands(PEQBand out[kEqBandCount]) const;
    int UpdateParameters(int index, float fc, float q, float gainDb, bool enabled);
    void set_output_gain_db(float db) { outputGainDb_ = db; }
    float output_gain_db() const { return outputGainDb_; }
    // Filters, scales and limits buffers[0] and buffers[1] in place; the
    // output is delayed by the limiter's 80-sample look-ahead.
    int Process(float* const* buffers, int channels, int n);

  private:
    void Release();

    memory::Allocator* allocator_;
    int sampleRate_ = 0;
    int blockSize_ = 0;
    float outputGainDb_ = 3.f;
    PEQBand bands_[kEqBandCount];
    ActiveBiquadFilterMultiChannel* filters_[kEqBandCount] = {};
    float* work_[2] = {nullptr, nullptr};
    SonmLimiter* limiter_ = nullptr;
};

}  // namespace sonm
