#pragma once

#include <aidl/android/hardware/audio/core/BnConfig.h>
#include <aidl/android/media/audio/common/AudioHalVolumeGroup.h>

#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::services::placeholder {

// The configuration service served as "default". It keeps the platform's
// volume groups; the engine configuration comes with the configuration
// service's own work, and until then both operations answer
// EX_UNSUPPORTED_OPERATION. Filled on the start-up thread before it is
// registered.
class Config : public ::aidl::android::hardware::audio::core::BnConfig {
 public:
  using VolumeGroups = std::vector<::aidl::android::media::audio::common::AudioHalVolumeGroup>;

  void SetVolumeGroups(VolumeGroups groups) { volume_groups_ = std::move(groups); }
  const VolumeGroups& volume_groups() const { return volume_groups_; }

  ::ndk::ScopedAStatus getSurroundSoundConfig(
      ::aidl::android::hardware::audio::core::SurroundSoundConfig*) override {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
  ::ndk::ScopedAStatus getEngineConfig(
      ::aidl::android::media::audio::common::AudioHalEngineConfig*) override {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }

 private:
  VolumeGroups volume_groups_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::placeholder
