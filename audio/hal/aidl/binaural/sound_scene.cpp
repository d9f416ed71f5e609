// Wraps the handle-based sonm_ calls in objects that release what they hold when they go out of
// scope. SoundScene holds a scene handle, and SoundObject holds a scene handle plus an index
// within that scene. A scene is created first, objects are then created from its handle, and the
// remaining methods pass straight through and return the status of the call beneath.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sound_scene.h"

#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {

// Searches the declared list for the id and copies the first match; declaration is left untouched
// when nothing matches.
int ParameterizableBase::GetParameterInfo(int id, ParameterDeclaration& declaration) {
    int count = 0;
    const ParameterDeclaration* list = nullptr;
    if (GetAvailableParameters(count, list) != kSonmSuccess || list == nullptr || count <= 0) {
        return kSonmUnknownParameter;
    }
    for (int i = 0; i < count; ++i) {
        if (list[i].id == id) {
            declaration = list[i];
            return kSonmSuccess;
        }
    }
    return kSonmUnknownParameter;
}

SoundScene::~SoundScene() {
    Destroy();
}

void SoundScene::Destroy() {
    if (handle_ != nullptr) sonm_DestroyScene(handle_);
    handle_ = nullptr;
}

int SoundScene::Create(int sampleRate, int blockSize) {
    // The old scene is gone even if creating the new one fails.
    Destroy();
    return sonm_CreateScene(&handle_, sampleRate, blockSize);
}

int SoundScene::Render(float* const* outputs, int channels, int count) {
    return sonm_RenderScene(handle_, outputs, channels, count);
}

int SoundScene::SetParameter(int id, ParameterValue value) {
    return sonm_SetSceneParameter(handle_, id, value);
}

int SoundScene::GetParameter(int id, ParameterValue& value) {
    return sonm_GetSceneParameter(handle_, id, &value);
}

int SoundScene::GetAvailableParameters(int& count, const ParameterDeclaration*& declarations) {
    return sonm_GetAvailableParametersForScene(handle_, &count, &declarations);
}

SoundObject::~SoundObject() {
    // A negative index means that nothing was created, so there is nothing to give back.
    if (index_ >= 0) sonm_DestroySoundObject(scene_, index_);
}

int SoundObject::Create(SonmSceneHandle scene, bool isLfe) {
    if (index_ >= 0) {
        // The old object has to be destroyed before scene_ is replaced, since its index only has
        // meaning in the old scene.
        sonm_DestroySoundObject(scene_, index_);
        index_ = -1;
    }
    scene_ = scene;
    int index = -1;
    const int status = CreateSoundObjectCommon(scene, &index, isLfe);
    // index_ is set only on success, so a failed call leaves the wrapper empty and its destructor
    // idle.
    if (status == kSonmSuccess) index_ = index;
    return status;
}

int SoundObject::Feed(const float* samples, int count) {
    return sonm_FeedInputToSoundObject(scene_, index_, samples, count);
}

int SoundObject::SetParameter(int id, ParameterValue value) {
    return sonm_SetSoundObjectParameter(scene_, index_, id, value);
}

int SoundObject::GetParameter(int id, ParameterValue& value) {
    return sonm_GetSoundObjectParameter(scene_, index_, id, &value);
}

int SoundObject::GetAvailableParameters(int& count, const ParameterDeclaration*& declarations) {
    return sonm_GetAvailableParametersForSoundObject(scene_, &count, &declarations);
}

}  // namespace sonm
