/*
 * Ties one room, one listener and a pool of sound objects into a single scene, with an early
 * response processor slot for each object index and one late field processor for the whole scene.
 * Samples are handed over per object through FeedInput, while RenderScene produces the output for
 * the scene as a whole. Settings travel as an id and a value, at scene level or for one object
 * index.
 */
#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/sonm_early_response_processor.h"
#include "audio/hal/aidl/binaural/sonm_late_field_processor.h"
#include "audio/hal/aidl/binaural/sonm_parameters.h"
#include "audio/hal/aidl/binaural/sonm_room.h"
#include "audio/hal/aidl/binaural/sonm_vam_listener.h"
#include "audio/hal/aidl/binaural/sound_object_pool.h"

namespace sonm {

// One listener in one shoebox room with up to 16 sound objects. All methods
// return status codes and must be called from one thread at a time;
// RenderScene never allocates. Parameter changes take effect in the next
// rendered block.
class SoundSceneInternal {
  public:
    explicit SoundSceneInternal(memory::Allocator* allocator = nullptr);
    ~SoundSceneInternal();
    // A copy would hold the same raw buffer and processor pointers as the original, so copying is
    // ruled out.
    SoundSceneInternal(const SoundSceneInternal&) = delete;
    SoundSceneInternal& operator=(const SoundSceneInternal&) = delete;

    int initialize(int sampleRate, int blockSize);
    void deinitialize();

    int CreateSoundObject(int* index, bool isLfe);
    int DestroySoundObject(int index);
    int FeedInput(int index, const float* samples, int count);
    int RenderScene(float* const* outputs, int channels, int count);

    int SetSceneParameter(int id, ParameterValue value);
    int GetSceneParameter(int id, ParameterValue* value) const;
    int SetSoundObjectParameter(int index, int id, ParameterValue value);
    int GetSoundObjectParameter(int index, int id, ParameterValue* value) const;

    const SonmRoom& room() const { return room_; }
    const SonmVAMListener& listener() const { return listener_; }
    // The index is used as it comes, so the caller must keep it within 0..kMaxObjects - 1 and
    // expect null for a slot without a processor.
    const SonmEarlyResponseProcessor* processor(int index) const { return processors_[index]; }
    const SoundObjectPool& pool() const { return pool_; }

  private:
    geoPoint SourcePosition(float azimuth, float elevation, float range) const;
    static geoRotation FacingRotation(float azimuth, float elevation);
    void MoveSourceOfSlot(int index, bool keepRotation);
    int GiveRoomToProcessors();
    void ReleaseBuffers();

    memory::Allocator* allocator_;
    SoundObjectPool pool_;
    bool initialized_ = false;
    int sampleRate_ = 0;
    int blockSize_ = 0;
    float* left_ = nullptr;
    float* right_ = nullptr;
    float* lateSend_ = nullptr;
    // Uses the object index as its subscript, hence the size taken from the pool's limit.
    SonmEarlyResponseProcessor* processors_[SoundObjectPool::kMaxObjects] = {};
    SonmLateFieldProcessor* lateField_ = nullptr;
    SonmRoom room_;
    SonmVAMListener listener_;
    bool directEnable_ = true;
    bool earlyEnable_ = true;
    bool latefieldEnable_ = true;
};

}  // namespace sonm
