#pragma once

#include <aidl/android/hardware/bluetooth/audio/CodecConfiguration.h>
#include <aidl/android/media/audio/common/AudioLatencyMode.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/hal/aidl/audio/device/bt/session_wrapper.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// The 18-byte A2DP encoder record of the UKT DSP (little-endian): codec id,
// encoded bitrate, peer MTU and the codec-specific part in bytes 10-17.
using A2dpEncoderRecord = std::array<uint8_t, 18>;

// Converts an A2DP codec configuration into `record` and `summary`. 0, or
// kBadConfig leaving the record as it was. Bytes a codec does not write keep
// their content.
int ConvertA2dpCodecConfig(const ::aidl::android::hardware::bluetooth::audio::CodecConfiguration&
                               config,
                           A2dpEncoderRecord& record, CodecSummary& summary);

// The A2DP hardware-offload encoding session (type 2). Owned by the
// Bluetooth device; see SessionWrapper for threads. The polling thread
// "bt-polling-delay" runs from the first SetUp to TearDown.
class A2dpWrapper : public SessionWrapper {
 public:
  using AudioLatencyMode = ::aidl::android::media::audio::common::AudioLatencyMode;

  A2dpWrapper(utils::mixer::Mixer* mixer, const BtTimeouts& timeouts = {});
  ~A2dpWrapper() override;

  bool SetUp();
  void TearDown();
  // 0, or kBadConfig.
  int GetCodecConfig();
  std::vector<AudioLatencyMode> GetSupportedLatencyModes();
  void SetLatencyMode(AudioLatencyMode mode);

  A2dpEncoderRecord encoder_record() const;
  bool low_latency() const { return low_latency_; }
  void set_low_latency(bool value) { low_latency_ = value; }
  AudioLatencyMode latency_mode() const { return latency_mode_; }

 protected:
  bool RequestLowLatency() override;
  std::string StartLogSuffix() const override;

 private:
  ::aidl::android::hardware::bluetooth::audio::PortStatusCallbacks Callbacks();

  mutable std::mutex record_mutex_;
  A2dpEncoderRecord record_ GUARDED_BY(record_mutex_) = {};
  std::atomic<AudioLatencyMode> latency_mode_ = AudioLatencyMode::FREE;
  std::atomic<bool> low_latency_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
