#pragma once

#include <aidl/android/hardware/audio/effect/Parameter.h>

#include <cstdint>

namespace vendor::zorbel::quenlith::audio::hal::effect {

// Carries an effect's packed parameter block to where the work is done.
// Called by the owning effect under its wrapper's serialisation; each
// processor guards its own state.
class EffectProcessor {
 public:
  virtual ~EffectProcessor() = default;
  virtual bool Initialize() = 0;
  // True when `block` differs from what the processor holds.
  virtual bool IsParameterChanged(const void* block) = 0;
  // Copies `block` before returning.
  virtual bool SetParameters(const void* block) = 0;
  virtual bool SetCommon(const ::aidl::android::hardware::audio::effect::Parameter::Common&) = 0;

  void set_interface_version(int32_t version) { interface_version_ = version; }
  int32_t interface_version() const { return interface_version_; }

 private:
  int32_t interface_version_ = 0;
};

// The processor of effects that process nothing: it never sends.
class NullProcessor : public EffectProcessor {
 public:
  bool Initialize() override { return true; }
  bool IsParameterChanged(const void*) override { return false; }
  bool SetParameters(const void*) override { return true; }
  bool SetCommon(const ::aidl::android::hardware::audio::effect::Parameter::Common&) override {
    return true;
  }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
