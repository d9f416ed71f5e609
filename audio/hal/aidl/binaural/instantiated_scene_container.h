#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>

#include "audio/hal/aidl/binaural/sound_scene_internal.h"

namespace sonm {

using SonmSceneHandle = SoundSceneInternal*;

// Process-wide registry of scene handles (at most 20). Used from several
// threads (one per spatializer instance), so the slots are guarded; a scene
// itself is used by one thread at a time and is not locked while rendering.
class InstantiatedSceneContainer {
  public:
    static constexpr int kMaxScenes = 20;

    static InstantiatedSceneContainer& Instance();

    // kSonmTooManyScenes when full, else creates, initialises and registers.
    int CreateScene(SonmSceneHandle* out, int sampleRate, int blockSize);
    // kSonmInvalidScene for a null or unknown handle.
    int DestroyScene(SonmSceneHandle handle);
    bool Contains(SonmSceneHandle handle) const;
    int Count() const;

  private:
    mutable std::mutex mutex_;
    int count_ GUARDED_BY(mutex_) = 0;
    SonmSceneHandle slots_[kMaxScenes] GUARDED_BY(mutex_) = {};
};

}  // namespace sonm
