// Keeps 16 object slots with one input buffer each, so that a renderer can look up by index what
// to play and how. initialize has to succeed before a slot can be claimed; from then on the
// setters store values in the slot, FeedInput copies in one block, and the renderer reads both
// back through get_render_state and get_input_buffer. The sample buffers hold blockSize_ floats
// and come from the same allocator that is passed on to the lfe delay lines. ReleaseSlot brings a
// slot back to its defaults, whether one object is destroyed, a slot is claimed or the whole pool
// is torn down.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sound_object_pool.h"

#include <cmath>
#include <cstring>

#include "audio/hal/aidl/binaural/dsp_utils.h"
#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {

SoundObjectPool::SoundObjectPool(memory::Allocator* allocator)
    : allocator_(allocator != nullptr ? allocator : memory::DefaultAllocator()) {}

SoundObjectPool::~SoundObjectPool() {
    deinitialize();
}

int SoundObjectPool::initialize(int blockSize, int sampleRate) {
    // The arguments are checked before the teardown, so a bad call leaves a running pool as it
    // was.
    if (blockSize <= 0 || sampleRate <= 0) return kSonmInvalidArgument;
    deinitialize();
    for (float*& input : inputs_) {
        input = static_cast<float*>(allocator_->calloc(static_cast<size_t>(blockSize), sizeof(float)));
    }
    noise_ = static_cast<float*>(allocator_->calloc(static_cast<size_t>(blockSize), sizeof(float)));
    bool ok = noise_ != nullptr;
    for (float* input : inputs_) ok = ok && input != nullptr;
    // One missing buffer fails the whole pool. deinitialize then passes every pointer to free,
    // null ones included, so the allocator has to accept null.
    if (!ok) {
        deinitialize();
        return kSonmFailure;
    }
    DenormalNoise_FillBuffer(blockSize, noise_);
    blockSize_ = blockSize;
    sampleRate_ = sampleRate;
    objectCount_ = 0;
    initialized_ = true;
    return kSonmSuccess;
}

void SoundObjectPool::ReleaseSlot(Slot* slot) {
    // The delay line goes first because the assignment below overwrites the slot's pointer to it.
    SimpleDelay_destroy(slot->lfeDelay);
    *slot = Slot();
}

void SoundObjectPool::deinitialize() {
    for (Slot& slot : slots_) ReleaseSlot(&slot);
    for (float*& input : inputs_) {
        allocator_->free(input);
        input = nullptr;
    }
    allocator_->free(noise_);
    noise_ = nullptr;
    objectCount_ = 0;
    initialized_ = false;
}

int SoundObjectPool::CreateObject(int* index) {
    if (!initialized_) return kSonmNotInitialized;
    if (index == nullptr) return kSonmInvalidArgument;
    if (objectCount_ >= kMaxObjects) return kSonmNoFreeObject;
    for (int i = 0; i < kMaxObjects; ++i) {
        if (slots_[i].active) continue;
        // The setters do not ask whether a slot is active, so a free slot may hold values or even
        // a delay line. Releasing it here makes the new object start from the defaults.
        ReleaseSlot(&slots_[i]);
        slots_[i].active = true;
        std::memset(inputs_[i], 0, sizeof(float) * static_cast<size_t>(blockSize_));
        ++objectCount_;
        *index = i;
        return kSonmSuccess;
    }
    return kSonmFailure;  // fewer than 16 counted, yet no free slot
}

int SoundObjectPool::DestroyObject(int index) {
    if (!initialized_) return kSonmNotInitialized;
    if (index > kMaxObjects - 1) return kSonmInvalidArgument;
    // Index 16 was refused above as an invalid argument, while -1 ends here as an object that is
    // not active.
    if (objectCount_ == 0 || index < 0 || !slots_[index].active) return kSonmObjectNotActive;
    ReleaseSlot(&slots_[index]);
    --objectCount_;
    return kSonmSuccess;
}

// Tests the range of the index but not the active flag, so settings can also be written to a free
// slot.
int SoundObjectPool::CheckSlot(int index) const {
    if (!initialized_) return kSonmNotInitialized;
    if (index < 0 || index >= kMaxObjects) return kSonmObjectNotActive;
    return kSonmSuccess;
}

int SoundObjectPool::set_input_gain_linear(int index, float gain) {
    if (int s = CheckSlot(index); s != kSonmSuccess) return s;
    // The negated form also refuses NaN, which fails both comparisons.
    if (!(gain >= 0.f && gain <= 10.f)) return kSonmInvalidArgument;
    slots_[index].inputGain = gain;
    return kSonmSuccess;
}

int SoundObjectPool::set_latefield_input_gain_linear(int index, float gain) {
    if (int s = CheckSlot(index); s != kSonmSuccess) return s;
    if (!(gain >= 0.f && gain <= 10.f)) return kSonmInvalidArgument;
    slots_[index].lateFieldInputGain = gain;
    return kSonmSuccess;
}

int SoundObjectPool::set_azimuth(int index, float azimuth) {
    if (int s = CheckSlot(index); s != kSonmSuccess) return s;
    slots_[index].azimuth = azimuth;
    return kSonmSuccess;
}

int SoundObjectPool::set_elevation(int index, float elevation) {
    if (int s = CheckSlot(index); s != kSonmSuccess) return s;
    slots_[index].elevation = elevation;
    return kSonmSuccess;
}

int SoundObjectPool::set_mute(int index, bool mute) {
    if (int s = CheckSlot(index); s != kSonmSuccess) return s;
    slots_[index].mute = mute;
    return kSonmSuccess;
}

int SoundObjectPool::LfeDelayLength(float range) const {
    // Distance times samples per second, divided by 343, gives the travel time in samples at 343
    // metres per second. A range of 2.1 at 48000 Hz gives 293.9, floored to 293; a range of 0
    // gives 0 and is raised to 1.
    const int length = static_cast<int>(std::floor(range * sampleRate_ / 343.f));
    return length < 1 ? 1 : length;  // a delay line needs one sample
}

int SoundObjectPool::set_range_m(int index, float range) {
    if (int s = CheckSlot(index); s != kSonmSuccess) return s;
    if (!std::isfinite(range) || range < 0.f) return kSonmInvalidArgument;
    Slot& slot = slots_[index];
    slot.range = range;
    if (slot.lfe && slot.lfeDelay != nullptr &&
        !SimpleDelay_setLength(slot.lfeDelay, LfeDelayLength(range))) {
        return kSonmFailure;
    }
    return kSonmSuccess;
}

int SoundObjectPool::set_is_lfe(int index) {
    if (int s = CheckSlot(index); s != kSonmSuccess) return s;
    Slot& slot = slots_[index];
    // A second call replaces the delay line; the old one is released here.
    SimpleDelay_destroy(slot.lfeDelay);
    slot.lfeDelay = nullptr;
    // The length comes from the range already stored in the slot; later changes reach the line
    // through set_range_m.
    if (!SimpleDelay_create(&slot.lfeDelay, allocator_) ||
        !SimpleDelay_setLength(slot.lfeDelay, LfeDelayLength(slot.range))) {
        return kSonmFailure;
    }
    slot.lfe = true;
    return kSonmSuccess;
}

// Inactive slots are returned too, so the caller has to look at the active flag itself.
const SoundObjectPool::Slot* SoundObjectPool::get_render_state(int index) const {
    if (index < 0 || index >= kMaxObjects) return nullptr;
    return &slots_[index];
}

int SoundObjectPool::FeedInput(int index, const float* samples, int count) {
    if (!initialized_) return kSonmNotInitialized;
    if (index < 0 || index > kMaxObjects - 1 || samples == nullptr || count == 0) {
        return kSonmInvalidArgument;
    }
    if (!slots_[index].active) return kSonmObjectNotActive;
    // Only whole blocks are taken, which keeps the copy below within the buffer.
    if (count != blockSize_) return kSonmFailure;
    std::memcpy(inputs_[index], samples, sizeof(float) * static_cast<size_t>(count));
    // The noise goes into the pool's own copy, so the caller's samples stay unchanged.
    DenormalNoise_AddNoiseToBuffer(inputs_[index], noise_, count);
    slots_[index].fed = true;
    return kSonmSuccess;
}

float* SoundObjectPool::get_input_buffer(int index) {
    if (index < 0 || index >= kMaxObjects) return nullptr;
    return inputs_[index];
}

}  // namespace sonm
