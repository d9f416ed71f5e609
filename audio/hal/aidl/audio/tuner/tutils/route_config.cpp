/*
 * Copies the parts of a routing edge that the tuners need into small value types and renders them
 * as text or YAML. It also has stateless lookups on channel layouts, call device names and record
 * track metadata. The derived ToString methods wrap the base text in braces and append their own
 * fields, so the base text carries no braces itself.
 */
#include "audio/hal/aidl/audio/tuner/tutils/route_config.h"

#include <map>

#include "audio/hal/aidl/utils/channels/channel_count.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils {

using ::aidl::android::media::audio::common::AudioChannelLayout;

// The full qualification matters: inside this namespace a plain ChannelCount(layout) would find
// this very function and recurse without end.
int32_t ChannelCount(const AudioChannelLayout& layout) { return ::vendor::zorbel::quenlith::audio::hal::utils::ChannelCount(layout); }

std::string BaseRouteConfig::ToString() const {
  return "use case = " + use_case + ", device = " + device;
}

CaptureRouteConfig CaptureRouteConfig::FromEdge(const Edge& edge) {
  return {edge.use_case, edge.device_interface_name, edge.device_extras.source, -1};
}

std::string CaptureRouteConfig::ToString() const {
  // The qualified call bypasses virtual dispatch; a plain ToString() would come back to this
  // override and never end.
  return "{" + BaseRouteConfig::ToString() +
         ", source = " + ::aidl::android::media::audio::common::toString(source) +
         ", channel_count = " + std::to_string(channel_count) + "}";
}

utils::YamlSequence ToYaml(const std::vector<CaptureRouteConfig>& routes) {
  utils::YamlSequence sequence;
  for (const CaptureRouteConfig& route : routes) {
    utils::YamlMapping entry;
    entry.Put("Use case", route.use_case);
    entry.Put("Device", route.device);
    entry.Put("Source", ::aidl::android::media::audio::common::toString(route.source));
    entry.Put("Channel count", route.channel_count);
    sequence.Put(entry);
  }
  return sequence;
}

TelephonyRouteConfig TelephonyRouteConfig::FromEdge(const Edge& edge) {
  return {edge.use_case, edge.device_interface_name, edge.use_case_extras.aec_attached,
          edge.use_case_extras.ns_attached};
}

std::string TelephonyRouteConfig::ToString() const {
  return "{" + BaseRouteConfig::ToString() + ", is_aec_enabled = " + (is_aec_enabled ? "1" : "0") +
         ", is_ns_enabled = " + (is_ns_enabled ? "1" : "0") + "}";
}

std::string GetDownlinkDeviceFromUplinkDevice(const std::string& uplink_device) {
  // Built once, on the first call, and only read afterwards. Names must match exactly, so a
  // microphone name with an extra suffix finds nothing.
  static const std::map<std::string, std::string, std::less<>> kDownlinks = {
      {"microphones", "speaker-earpiece"},
      {"telephony-rx", "telephony-tx"},
      {"back-microphones", "speaker"},
      {"usb-dock-microphones", "usb-dock"},
      {"usb-device-microphones", "usb-device"},
      {"usb-headset-microphones", "usb-headset"},
      {"bluetooth-sco-headset-microphones", "bluetooth-sco-default"},
      {"bluetooth-low-energy-headset-microphones", "bluetooth-low-energy-headset"},
  };
  auto it = kDownlinks.find(uplink_device);
  return it == kDownlinks.end() ? std::string() : it->second;
}

// The device type and the connection must both match: a hearing aid output with another connection
// does not count, and neither does a track without a destination device. The first match ends the
// search, and metadata without tracks gives false.
bool HasBtHearingAidTrack(const ::aidl::android::hardware::audio::common::SinkMetadata& metadata) {
  using ::aidl::android::media::audio::common::AudioDeviceDescription;
  using ::aidl::android::media::audio::common::AudioDeviceType;
  for (const auto& track : metadata.tracks) {
    if (!track.destinationDevice.has_value()) continue;
    const AudioDeviceDescription& type = track.destinationDevice->type;
    if (type.type == AudioDeviceType::OUT_HEARING_AID &&
        type.connection == AudioDeviceDescription::CONNECTION_WIRELESS) {
      return true;
    }
  }
  return false;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils
