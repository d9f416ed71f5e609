#pragma once

#include <memory>
#include <string>

#include "audio/hal/aidl/binaural/binaural_preset.h"

namespace sonm {

// Renders interleaved 5.1 (6 to 12 channels; the first six are used) to
// interleaved binaural stereo, or downmixes it to plain stereo. Every
// operation returns a status code (sonm_status.h).
//
// Threads: Reset, ProcessBlock and StereoDownmix run on the processing
// thread; SetPreset and SetHeadOrientation may run on another one and take
// effect at the start of the next ProcessBlock.
class BinauralProcessor {
  public:
    virtual ~BinauralProcessor() = default;
    virtual int Reset(int sampleRate, int channels, int blockSize) = 0;
    virtual int ProcessBlock(const float* input, float* output, int frames) = 0;
    virtual int StereoDownmix(const float* input, float* output, int frames) = 0;
    virtual int SetHeadOrientation(float w, float x, float y, float z) = 0;
    virtual int SetPreset(BinauralPresetID id) = 0;
};

std::shared_ptr<BinauralProcessor> CreateBinauralProcessor();
// "major.minor.patch" of the library.
std::string GetLibraryVersionString();

}  // namespace sonm
