#pragma once

#include <aidl/android/hardware/audio/core/BnConfig.h>
#include <aidl/android/media/audio/common/AudioHalVolumeGroup.h>

#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::services::config {

// The audio configuration service, served as "default". Answers the fixed
// surround-sound format families and the policy engine configuration read
// from "audio_policy_engine_configuration.xml"; without a usable file the
// engine configuration carries the platform's volume groups only. The
// volume groups are set on the start-up thread before the service is
// registered and never change afterwards, so calls take no lock and may
// come from any binder thread. Every call answers OK.
class Config : public ::aidl::android::hardware::audio::core::BnConfig {
 public:
  using VolumeGroups = std::vector<::aidl::android::media::audio::common::AudioHalVolumeGroup>;

  static constexpr char kEngineConfigFileName[] = "audio_policy_engine_configuration.xml";

  void SetVolumeGroups(VolumeGroups groups) { volume_groups_ = std::move(groups); }
  const VolumeGroups& volume_groups() const { return volume_groups_; }

  ::ndk::ScopedAStatus getSurroundSoundConfig(
      ::aidl::android::hardware::audio::core::SurroundSoundConfig* _aidl_return) override;
  ::ndk::ScopedAStatus getEngineConfig(
      ::aidl::android::media::audio::common::AudioHalEngineConfig* _aidl_return) override;

 private:
  VolumeGroups volume_groups_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::config
