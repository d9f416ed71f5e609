#pragma once

#include "audio/hal/aidl/binaural/sonm_flat_interface.h"

// Thin object wrappers over the flat interface.

namespace sonm {

class ParameterizableBase {
  public:
    virtual ~ParameterizableBase() = default;
    virtual int SetParameter(int id, ParameterValue value) = 0;
    virtual int GetParameter(int id, ParameterValue& value) = 0;
    virtual int GetAvailableParameters(int& count, const ParameterDeclaration*& declarations) = 0;
    // kSonmUnknownParameter when the list is empty or has no such id.
    int GetParameterInfo(int id, ParameterDeclaration& declaration);
};

// Owns a scene handle; destroying the wrapper destroys the scene.
class SoundScene : public ParameterizableBase {
  public:
    SoundScene() = default;
    ~SoundScene() override;
    SoundScene(const SoundScene&) = delete;
    SoundScene& operator=(const SoundScene&) = delete;

    int Create(int sampleRate, int blockSize);
    // Destroys the held scene, if any.
    void Destroy();
    int Render(float* const* outputs, int channels, int count);
    SonmSceneHandle handle() const { return handle_; }

    int SetParameter(int id, ParameterValue value) override;
    int GetParameter(int id, ParameterValue& value) override;
    int GetAvailableParameters(int& count, const ParameterDeclaration*& declarations) override;

  private:
    SonmSceneHandle handle_ = nullptr;
};

// Owns one sound object of a scene; destroying the wrapper destroys it. The
// scene must outlive the object wrapper.
class SoundObject : public ParameterizableBase {
  public:
    SoundObject() = default;
    ~SoundObject() override;
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    int Create(SonmSceneHandle scene, bool isLfe);
    int Feed(const float* samples, int count);
    int index() const { return index_; }

    int SetParameter(int id, ParameterValue value) override;
    int GetParameter(int id, ParameterValue& value) override;
    int GetAvailableParameters(int& count, const ParameterDeclaration*& declarations) override;

  private:
    SonmSceneHandle scene_ = nullptr;
    int index_ = -1;
};

}  // namespace sonm
