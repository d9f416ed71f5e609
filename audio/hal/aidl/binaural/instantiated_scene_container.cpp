// Keeps a fixed table of scene handles and the count of slots in use, both guarded by one mutex.
// Creation checks for room, builds the scene with the lock released, then locks again to claim a
// free slot. Destruction clears the slot under the lock and tears the scene down after it.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/instantiated_scene_container.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {

InstantiatedSceneContainer& InstantiatedSceneContainer::Instance() {
    // Allocated once and not deleted here, so threads still running during process exit keep a
    // valid registry and mutex.
    static InstantiatedSceneContainer* const instance = new InstantiatedSceneContainer();
    return *instance;
}

int InstantiatedSceneContainer::CreateScene(SonmSceneHandle* out, int sampleRate, int blockSize) {
    if (out == nullptr) return kSonmInvalidArgument;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An early refusal that spares a costly build. The answer may be out of date once the
        // scene is built, so the slot search below decides.
        if (count_ >= kMaxScenes) return kSonmTooManyScenes;
    }
    // Built outside the lock: initialisation allocates a lot.
    auto* scene = memory::NewObject<SoundSceneInternal>(memory::DefaultAllocator());
    if (scene == nullptr) return kSonmFailure;
    const int status = scene->initialize(sampleRate, blockSize);
    if (status != kSonmSuccess) {
        memory::DeleteObject(memory::DefaultAllocator(), scene);
        return status;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (SonmSceneHandle& slot : slots_) {
        if (slot != nullptr) continue;
        slot = scene;
        ++count_;
        *out = scene;
        return kSonmSuccess;
    }
    // Another thread took the last slot meanwhile.
    memory::DeleteObject(memory::DefaultAllocator(), scene);
    return kSonmTooManyScenes;
}

int InstantiatedSceneContainer::DestroyScene(SonmSceneHandle handle) {
    SonmSceneHandle found = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle == nullptr || count_ == 0) return kSonmInvalidScene;
        for (SonmSceneHandle& slot : slots_) {
            if (slot != handle) continue;
            found = slot;
            slot = nullptr;
            --count_;
            break;
        }
    }
    // The slot is cleared under the lock, so of two threads destroying the same handle one finds
    // it and the other returns here; the scene is deleted once.
    if (found == nullptr) return kSonmInvalidScene;
    found->deinitialize();
    memory::DeleteObject(memory::DefaultAllocator(), found);
    return kSonmSuccess;
}

bool InstantiatedSceneContainer::Contains(SonmSceneHandle handle) const {
    if (handle == nullptr) return false;
    // The answer holds only while the lock is held; another thread may destroy the scene right
    // after.
    std::lock_guard<std::mutex> lock(mutex_);
    for (SonmSceneHandle slot : slots_) {
        if (slot == handle) return true;
    }
    return false;
}

int InstantiatedSceneContainer::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

}  // namespace sonm
