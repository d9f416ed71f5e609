#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioProfile.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/device/usb/capability.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

// One filtered capability per connected USB interface name; answers the
// port's audio profiles and picks the PCM configuration opened for a
// request. No lock of its own: the USB device calls it under the router
// mutex.
class CapabilityManager : public utils::Dumpable {
 public:
  static constexpr int32_t kMaxSampleRate = 192000;
  static constexpr int32_t kMaxChannel = 8;

  CapabilityManager(const std::set<int32_t>& excluded_sample_rates,
                    const std::set<int32_t>& excluded_channel_counts,
                    const std::set<PcmType>& excluded_pcm_types, bool is_192k_multichannel_enabled,
                    bool is_native_dsd_enabled);

  // Filters and stores; false (logged) for a known name or when nothing
  // supported is left.
  bool AddDeviceCapability(DeviceCapability capability, const std::string& name);
  bool RemoveDeviceCapability(const std::string& name);
  // The name must be present.
  const DeviceCapability& GetDeviceCapability(const std::string& name) const;
  std::optional<DeviceCapability> GetDeviceCapabilityOptional(const std::string& name) const;
  std::vector<std::string> GetInterfaceNames() const;
  std::vector<::aidl::android::media::audio::common::AudioProfile> GetAudioProfile(
      const std::string& name) const;
  // The capability holding only the chosen PCM entry; rewrites the request
  // to the chosen configuration. Empty for an unknown or empty interface.
  std::optional<DeviceCapability> ReviseConfigAndSelectDeviceCapability(const std::string& name,
                                                                        bool hifi,
                                                                        int& sample_rate,
                                                                        int& channels,
                                                                        PcmType& pcm_type) const;
  bool ForceUseSampleRate(int32_t rate);
  bool ForceUseChannel(int32_t channels);
  bool ForceUsePcmType(PcmType type);

  void Dump(const utils::DumpsysInfo& info) override;

 private:
  std::set<int32_t> supported_sample_rates_;
  std::map<int32_t, ::aidl::android::media::audio::common::AudioChannelLayout> channel_layouts_;
  std::set<PcmType> supported_pcm_types_;
  const bool is_192k_multichannel_enabled_;
  const bool is_native_dsd_enabled_;
  std::optional<int32_t> force_sample_rate_;
  std::optional<int32_t> force_channel_;
  std::optional<PcmType> force_pcm_type_;
  std::unordered_map<std::string, DeviceCapability> device_capabilities_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
