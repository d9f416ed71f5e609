#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/hal/aidl/binaural/binaural_processor.h"
#include "audio/hal/aidl/binaural/sound_scene.h"
#include "audio/hal/aidl/binaural/static_post_processor.h"

namespace sonm {

// The processor behind CreateBinauralProcessor. Buffers and the scene are
// built in Reset; ProcessBlock and StereoDownmix allocate nothing. Presets
// and the head orientation are stored by the control thread and handed over
// through atomic dirty flags, which ProcessBlock lowers before reading the
// stored values so that a change made meanwhile is applied on the next block.
class BinauralProcessorImpl : public BinauralProcessor {
  public:
    static constexpr int kUsedChannels = 6;

    BinauralProcessorImpl() = default;
    ~BinauralProcessorImpl() override;

    int Reset(int sampleRate, int channels, int blockSize) override;
    int ProcessBlock(const float* input, float* output, int frames) override;
    int StereoDownmix(const float* input, float* output, int frames) override;
    int SetHeadOrientation(float w, float x, float y, float z) override;
    int SetPreset(BinauralPresetID id) override;

    // For tests and diagnostics.
    SonmSceneHandle scene() const { return scene_.scene.handle(); }
    const StaticPostProcessor& mainPostProcessor() const { return mainPost_; }

  private:
    struct PresetScene {
        SoundScene scene;
        std::unique_ptr<SoundObject> objects[16];
        int objectCount = 0;
    };
    void DropScene();
    int CheckBlock(const char* caller, const float* input, const float* output, int frames) const;
    void ApplyPendingChanges();

    std::atomic<bool> initialized_{false};
    std::atomic<bool> sourcesDirty_{false};
    std::atomic<bool> sceneDirty_{false};
    std::atomic<bool> eqDirty_{false};
    int channels_ = 0;
    int blockSize_ = 0;
    std::atomic<float> head_[4] = {1.f, 0.f, 0.f, 0.f};
    BinauralPreset5p1 preset_;
    std::vector<std::vector<float>> inputs_;
    std::vector<float> outputs_[2];
    PresetScene scene_;
    StaticPostProcessor mainPost_;
    StaticPostProcessor downmixPost_;
};

}  // namespace sonm
