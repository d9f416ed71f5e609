#pragma once

#include <aidl/android/hardware/audio/common/SinkMetadata.h>
#include <aidl/android/hardware/audio/common/SourceMetadata.h>
#include <aidl/android/media/audio/common/AudioLatencyMode.h>

#include <atomic>
#include <vector>

#include "audio/hal/aidl/audio/device/bt/dynamic_config_bt_wrapper.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// LE-audio hardware-offload encoding session (type 6): converts the LC3 or
// Opus configuration into the encoder record, polls the remote latency on
// "ble-polling-delay" while its LE output port is connected, maps latency
// modes and forwards track metadata.
class BleOutputWrapper : public DynamicConfigBtWrapper {
 public:
  using AudioLatencyMode = ::aidl::android::media::audio::common::AudioLatencyMode;

  BleOutputWrapper(utils::mixer::Mixer* mixer, RouterLink& router, const BtTimeouts& timeouts = {});
  ~BleOutputWrapper() override;

  int UpdateCodecConfig() override;
  void CreatePollingDelayThread();
  void StopPollingDelayThread();
  // Never empty: {FREE} when the session offers nothing usable.
  std::vector<AudioLatencyMode> GetSupportedLatencyModes();
  void SetLatencyMode(AudioLatencyMode mode);
  bool UpdateSourceMetadata(const ::aidl::android::hardware::audio::common::SourceMetadata& md);
  // Sent to the decoding session (type 7).
  bool UpdateSinkMetadata(const ::aidl::android::hardware::audio::common::SinkMetadata& md);

  AudioLatencyMode latency_mode() const { return latency_mode_; }

 private:
  std::atomic<AudioLatencyMode> latency_mode_ = AudioLatencyMode::FREE;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
