#pragma once

#include <aidl/android/hardware/audio/common/SinkMetadata.h>
#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioSource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/router/edge.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

// What the tuners keep of a routing edge. Value types, copied freely.
namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils {

// The number of channels of an index, layout or voice mask (its top bit
// ignored); 0 for any other layout.
int32_t ChannelCount(const ::aidl::android::media::audio::common::AudioChannelLayout& layout);

class BaseRouteConfig {
 public:
  BaseRouteConfig() = default;
  BaseRouteConfig(std::string use_case, std::string device)
      : use_case(std::move(use_case)), device(std::move(device)) {}
  virtual ~BaseRouteConfig() = default;
  BaseRouteConfig(const BaseRouteConfig&) = default;
  BaseRouteConfig& operator=(const BaseRouteConfig&) = default;

  // "use case = <use case>, device = <device>".
  virtual std::string ToString() const;
  bool operator==(const BaseRouteConfig&) const = default;

  std::string use_case;
  std::string device;  // the device-interface name
};

class CaptureRouteConfig : public BaseRouteConfig {
 public:
  using AudioSource = ::aidl::android::media::audio::common::AudioSource;

  CaptureRouteConfig() = default;
  CaptureRouteConfig(std::string use_case, std::string device, AudioSource source,
                     int32_t channel_count)
      : BaseRouteConfig(std::move(use_case), std::move(device)),
        source(source),
        channel_count(channel_count) {}
  // Use case, device interface and the device extras' source; the channel
  // count is unknown (-1).
  static CaptureRouteConfig FromEdge(const Edge& edge);

  // "{use case = .., device = .., source = CAMCORDER, channel_count = 2}".
  std::string ToString() const override;
  bool operator==(const CaptureRouteConfig&) const = default;

  AudioSource source = AudioSource::DEFAULT;
  int32_t channel_count = -1;
};

class TelephonyRouteConfig : public BaseRouteConfig {
 public:
  TelephonyRouteConfig() = default;
  TelephonyRouteConfig(std::string use_case, std::string device, bool is_aec_enabled,
                       bool is_ns_enabled)
      : BaseRouteConfig(std::move(use_case), std::move(device)),
        is_aec_enabled(is_aec_enabled),
        is_ns_enabled(is_ns_enabled) {}
  // The AEC and NS flags come from the edge's use-case extras.
  static TelephonyRouteConfig FromEdge(const Edge& edge);

  // "{use case = .., device = .., is_aec_enabled = 1, is_ns_enabled = 0}".
  std::string ToString() const override;
  bool operator==(const TelephonyRouteConfig&) const = default;

  bool is_aec_enabled = false;
  bool is_ns_enabled = false;
};

// One mapping per route: "Use case", "Device", "Source", "Channel count".
utils::YamlSequence ToYaml(const std::vector<CaptureRouteConfig>& routes);

// The output device that goes with a capture device of a call: "microphones"
// gives "speaker-earpiece", "back-microphones" "speaker", the USB and
// Bluetooth microphones their headset or dock; "" for any other name.
std::string GetDownlinkDeviceFromUplinkDevice(const std::string& uplink_device);

// Some record track of `metadata` goes to a wireless hearing aid.
bool HasBtHearingAidTrack(const ::aidl::android::hardware::audio::common::SinkMetadata& metadata);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils
