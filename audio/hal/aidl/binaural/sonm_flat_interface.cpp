// Wraps the scene engine in free functions that return status codes. Scene creation and
// destruction go straight to the shared InstantiatedSceneContainer. Calls on an existing scene
// first ask that container whether the handle is registered and then forward to the scene. The
// parameter table queries are answered here, from lists that do not depend on the scene.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_flat_interface.h"

#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {
namespace {

// The functions below call through the handle, so they must pass this check before touching the
// scene.
bool Known(SonmSceneHandle handle) {
    return InstantiatedSceneContainer::Instance().Contains(handle);
}

}  // namespace

int sonmGetLibraryVersion(int* major, int* minor, int* patch) {
    // Each part is optional: a null pointer is skipped and the call still succeeds.
    if (major != nullptr) *major = 0;
    if (minor != nullptr) *minor = 3;
    if (patch != nullptr) *patch = 1;
    return kSonmSuccess;
}

int sonm_CreateScene(SonmSceneHandle* out, int sampleRate, int blockSize) {
    return InstantiatedSceneContainer::Instance().CreateScene(out, sampleRate, blockSize);
}

int sonm_DestroyScene(SonmSceneHandle handle) {
    return InstantiatedSceneContainer::Instance().DestroyScene(handle);
}

// Shared by the normal and the LFE variant, which differ only in isLfe. A null index is reported
// before the handle is looked up, so a call with both wrong gets kSonmInvalidArgument.
int CreateSoundObjectCommon(SonmSceneHandle handle, int* index, bool isLfe) {
    if (index == nullptr) return kSonmInvalidArgument;
    if (!Known(handle)) return kSonmInvalidScene;
    return handle->CreateSoundObject(index, isLfe);
}

int sonm_CreateSoundObject(SonmSceneHandle handle, int* index) {
    return CreateSoundObjectCommon(handle, index, false);
}

int sonm_CreateLfeSoundObject(SonmSceneHandle handle, int* index) {
    return CreateSoundObjectCommon(handle, index, true);
}

int sonm_DestroySoundObject(SonmSceneHandle handle, int index) {
    if (!Known(handle)) return kSonmInvalidScene;
    return handle->DestroySoundObject(index);
}

int sonm_FeedInputToSoundObject(SonmSceneHandle handle, int index, const float* samples, int count) {
    if (!Known(handle)) return kSonmInvalidScene;
    return handle->FeedInput(index, samples, count);
}

int sonm_RenderScene(SonmSceneHandle handle, float* const* outputs, int channels, int count) {
    if (!Known(handle)) return kSonmInvalidScene;
    // An unknown handle is reported ahead of bad arguments here. Zero channels or samples count as
    // an error, not as an empty render.
    if (outputs == nullptr || channels == 0 || count == 0) return kSonmInvalidArgument;
    return handle->RenderScene(outputs, channels, count);
}

int sonm_GetAvailableParametersForScene(SonmSceneHandle handle, int* count,
                                        const ParameterDeclaration** table) {
    // A registered handle is required even though the same table is returned for every scene.
    if (!Known(handle)) return kSonmInvalidScene;
    if (count == nullptr || table == nullptr) return kSonmInvalidArgument;
    *count = kSceneParameterCount;
    *table = ListSceneParameters();
    return kSonmSuccess;
}

int sonm_SetSceneParameter(SonmSceneHandle handle, int id, ParameterValue value) {
    if (!Known(handle)) return kSonmInvalidScene;
    return handle->SetSceneParameter(id, value);
}

int sonm_GetSceneParameter(SonmSceneHandle handle, int id, ParameterValue* value) {
    if (!Known(handle)) return kSonmInvalidScene;
    return handle->GetSceneParameter(id, value);
}

int sonm_GetAvailableParametersForSoundObject(SonmSceneHandle handle, int* count,
                                              const ParameterDeclaration** table) {
    if (!Known(handle)) return kSonmInvalidScene;
    if (count == nullptr || table == nullptr) return kSonmInvalidArgument;
    *count = kSourceParameterCount;
    *table = ListSourceParameters();
    return kSonmSuccess;
}

int sonm_SetSoundObjectParameter(SonmSceneHandle handle, int index, int id, ParameterValue value) {
    if (!Known(handle)) return kSonmInvalidScene;
    return handle->SetSoundObjectParameter(index, id, value);
}

int sonm_GetSoundObjectParameter(SonmSceneHandle handle, int index, int id, ParameterValue* value) {
    if (!Known(handle)) return kSonmInvalidScene;
    return handle->GetSoundObjectParameter(index, id, value);
}

}  // namespace sonm
