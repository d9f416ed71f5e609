#pragma once

#include "audio/hal/aidl/binaural/instantiated_scene_container.h"
#include "audio/hal/aidl/binaural/sonm_parameters.h"

// Flat interface of the scene engine. Every function returns a status code
// (sonm_status.h); an unregistered handle gives kSonmInvalidScene. A scene
// must be driven by one thread at a time; different scenes may be driven
// from different threads.

namespace sonm {

int sonmGetLibraryVersion(int* major, int* minor, int* patch);
int sonm_CreateScene(SonmSceneHandle* out, int sampleRate, int blockSize);
int sonm_DestroyScene(SonmSceneHandle handle);
int CreateSoundObjectCommon(SonmSceneHandle handle, int* index, bool isLfe);
int sonm_CreateSoundObject(SonmSceneHandle handle, int* index);
int sonm_CreateLfeSoundObject(SonmSceneHandle handle, int* index);
int sonm_DestroySoundObject(SonmSceneHandle handle, int index);
int sonm_FeedInputToSoundObject(SonmSceneHandle handle, int index, const float* samples, int count);
int sonm_RenderScene(SonmSceneHandle handle, float* const* outputs, int channels, int count);
int sonm_GetAvailableParametersForScene(SonmSceneHandle handle, int* count,
                                        const ParameterDeclaration** table);
int sonm_SetSceneParameter(SonmSceneHandle handle, int id, ParameterValue value);
int sonm_GetSceneParameter(SonmSceneHandle handle, int id, ParameterValue* value);
int sonm_GetAvailableParametersForSoundObject(SonmSceneHandle handle, int* count,
                                              const ParameterDeclaration** table);
int sonm_SetSoundObjectParameter(SonmSceneHandle handle, int index, int id, ParameterValue value);
int sonm_GetSoundObjectParameter(SonmSceneHandle handle, int index, int id, ParameterValue* value);

}  // namespace sonm
