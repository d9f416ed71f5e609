#pragma once

#include <cstdint>

#include "audio/hal/aidl/effect/offload_effect.h"
#include "audio/hal/aidl/effect/queue_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// Scales the haptic audio session's samples by the gain the framework sets
// through a vendor extension (parameter 0, float). Packs {enable, gain}.
class HapticVolume : public OffloadEffect {
 public:
  struct Block {
    int32_t enable = 0;
    float gain = 0.f;
  };
  static_assert(sizeof(Block) == 8);

  static const Descriptor& GetDescriptor();
  HapticVolume() : OffloadEffect("Haptic Volume", GetDescriptor()) {}

  bool SetSpecific(const Parameter::Specific& specific) override;
  std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) override;
  const void* PackParameters() override;
  bool SetVolumeStereo(const Parameter::VolumeStereo& volume) override;
  bool FillQueueDescriptors(
      ::aidl::android::hardware::audio::effect::IEffect::OpenEffectReturn* reply) override;
  void Dump(const utils::dumpsys::DumpsysInfo&) const override {}

  void set_haptic_processor(QueueProcessor* processor) { processor_ = processor; }

 private:
  Block block_;
  QueueProcessor* processor_ = nullptr;  // owned by the base
};

// Runs on "haptic-volume-processor": multiplies the haptic session's samples
// by the current gain, ramping linearly to a new gain over one block; any
// other session gets silence. The gain restarts from 0 at every start.
class HapticVolumeProcessor : public QueueProcessor {
 public:
  explicit HapticVolumeProcessor(int32_t haptic_session_id);
  ~HapticVolumeProcessor() override;

  bool Initialize() override { return true; }
  bool IsParameterChanged(const void* block) override;
  bool SetParameters(const void* block) override;
  bool SetCommon(const Parameter::Common& common) override;

  int32_t haptic_session_id() const { return haptic_session_id_; }

 protected:
  IEffect::Status ProcessBlockLocked(float* input, float* output, size_t samples) override
      REQUIRES(mutex_);

 private:
  const int32_t haptic_session_id_;
  HapticVolume::Block parameters_ GUARDED_BY(mutex_);
  bool is_haptic_session_ GUARDED_BY(mutex_) = false;
  float current_gain_ GUARDED_BY(mutex_) = 0.f;
  int32_t channel_count_ GUARDED_BY(mutex_) = 0;
  bool thread_running_ GUARDED_BY(mutex_) = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
