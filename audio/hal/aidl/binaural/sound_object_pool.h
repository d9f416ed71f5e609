/*
 * Declares the store that sits between the calls that configure and feed sound objects and the
 * code that renders them. An object is known by its slot index, which stays the same from
 * CreateObject to DestroyObject and also selects its input buffer.
 */
#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/simple_delay.h"

namespace sonm {

// The 16 sound-object slots of a scene with their input buffers. Returns
// status codes (sonm_status.h). Used from the scene's thread only; FeedInput
// never allocates.
class SoundObjectPool {
  public:
    static constexpr int kMaxObjects = 16;

    struct Slot {
        bool active = false;
        // Set by the first FeedInput; until then the renderer passes over the slot.
        bool fed = false;
        bool mute = false;
        bool lfe = false;
        float inputGain = 1.f;
        float lateFieldInputGain = 1.f;
        float azimuth = 0.f;
        float elevation = 0.f;
        float range = 0.f;
        // Owned by the slot through a plain pointer: copying a Slot shares the line, and
        // overwriting one without destroying the line first loses it.
        SimpleDelay* lfeDelay = nullptr;
    };

    explicit SoundObjectPool(memory::Allocator* allocator = nullptr);
    ~SoundObjectPool();
    SoundObjectPool(const SoundObjectPool&) = delete;
    SoundObjectPool& operator=(const SoundObjectPool&) = delete;

    int initialize(int blockSize, int sampleRate);
    void deinitialize();
    int CreateObject(int* index);
    int DestroyObject(int index);
    int set_input_gain_linear(int index, float gain);
    int set_latefield_input_gain_linear(int index, float gain);
    int set_azimuth(int index, float azimuth);
    int set_elevation(int index, float elevation);
    int set_mute(int index, bool mute);
    int set_range_m(int index, float range);
    int set_is_lfe(int index);
    const Slot* get_render_state(int index) const;
    int FeedInput(int index, const float* samples, int count);
    // Writable, because the renderer applies gains and filters in place.
    float* get_input_buffer(int index);

    bool initialized() const { return initialized_; }
    int objectCount() const { return objectCount_; }
    // Keeps its last value after deinitialize, so it does not show whether the pool is ready.
    int blockSize() const { return blockSize_; }

  private:
    int CheckSlot(int index) const;
    int LfeDelayLength(float range) const;
    void ReleaseSlot(Slot* slot);

    memory::Allocator* allocator_;
    Slot slots_[kMaxObjects];
    float* inputs_[kMaxObjects] = {};
    float* noise_ = nullptr;
    int blockSize_ = 0;
    int sampleRate_ = 0;
    int objectCount_ = 0;
    bool initialized_ = false;
};

}  // namespace sonm
