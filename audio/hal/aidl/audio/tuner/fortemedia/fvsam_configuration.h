#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/fvsam_types.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

// "custom id:0, device id: 0x20, condition:8, direction:2, sampling rate:32000".
std::string ToString(const fvsam_param_mode_cfg_t& cfg);
bool operator==(const fvsam_param_mode_cfg_t& a, const fvsam_param_mode_cfg_t& b);

// The ForteMedia mode configuration of a call: the tuner's arguments and
// the live telephony facts the tuner writes into the public fields below,
// turned into a mode configuration, microphone count, downlink channel
// count and MCPS target. Owned by one ForteMedia tuner and used under its
// mutex; no lock of its own.
class FvsamConfiguration {
 public:
  enum class TuningType : int32_t { kNone = 0, kVoice = 1, kVoip = 2 };
  // Index of both count arrays.
  enum DeviceType : int32_t { kDefault = 0, kHandset = 1, kSpeaker = 2, kBluetooth = 3, kUsb = 4 };
  static constexpr uint8_t kInvalidDevice = 0x6d;
  static constexpr fvsam_param_mode_cfg_t kNoConfiguration = {1, kInvalidDevice, 9, 4, 48001};

  // `arguments`: "key=value" pairs separated by blanks.
  explicit FvsamConfiguration(const std::string& arguments);

  // Nothing when the devices, facts and type give no valid configuration.
  std::optional<fvsam_param_mode_cfg_t> Create(const std::string& downlink_device,
                                               const std::string& uplink_device, TuningType type);
  int32_t GetMicrophoneCount(const fvsam_param_mode_cfg_t& cfg) const;
  int32_t GetDownlinkChannelCount(const fvsam_param_mode_cfg_t& cfg) const;
  static DeviceType GetUplinkDeviceType(uint8_t device_id);
  static DeviceType GetDownlinkDeviceType(uint8_t device_id);
  // 450 or 300.
  int32_t GetMcps(const fvsam_param_mode_cfg_t& cfg, const std::string& downlink_device,
                  TuningType type) const;
  // Also writes "persist.vendor.audio.oxq.enabled".
  void SetAudioVornletEnabled(bool enabled);
  bool audio_vornlet_enabled() const { return vornlet_enabled_; }

  bool speaker_rotation_supported() const { return speaker_rotation_supported_; }
  bool boost_usb_swb_clock() const { return boost_usb_swb_clock_; }
  bool boost_handset_swb_clock() const { return boost_handset_swb_clock_; }
  int32_t voip_processed_rate() const { return voip_processed_rate_; }
  int32_t downlink_channel_count(DeviceType type) const { return downlink_channels_[type]; }

  // Live facts, written by the tuner.
  bool voip_aec_enabled = false;
  bool voip_ns_enabled = false;
  bool sco_nrec = false;
  bool bt_hearing_aid_active = false;
  uint8_t sco_mode = 0;
  int32_t screen_rotation = 0;
  std::string accessory_name;
  CellularInfo cellular_info;
  int32_t tty_mode = 0;
  uint8_t handset_device_id = 0;

 private:
  void ParsingTagAndValue(const std::string& tag, const std::string& value);
  void UpdateDeviceDownlinkCount(const std::string& list);
  uint8_t GetFmDevice(const std::string& device, const std::string& uplink_device) const;

  bool speaker_rotation_supported_ = false;
  bool boost_usb_swb_clock_ = false;
  bool boost_handset_swb_clock_ = false;
  bool vornlet_enabled_ = false;
  bool apply_wb_tuning_for_nb_voice_ = false;
  std::array<int32_t, 5> microphones_ = {1, 2, 3, 1, 1};
  std::array<int32_t, 5> downlink_channels_ = {1, 1, 1, 1, 1};
  int32_t voip_processed_rate_ = 32000;
};

// The "tag=value" pairs of an argument string split at blanks (runs count
// as one); a token that is not exactly two non-empty pieces around "=" is
// logged as "<operation>: invalid type and value : <token>" and skipped.
std::vector<std::pair<std::string, std::string>> SplitArguments(const std::string& arguments,
                                                                const char* operation);

// A number as the platform configuration writes it: leading white space,
// then decimal, or hexadecimal after "0x"/"0X"; the whole rest must be
// digits and the value must fit 32 bits.
std::optional<int32_t> ParseNumber(const std::string& text);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia
