#pragma once

#include <aidl/android/media/audio/common/AudioHalVolumeGroup.h>
#include <aidl/android/media/audio/common/AudioSource.h>
#include <aidl/android/media/audio/common/MicrophoneInfo.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Name-to-value settings of one feature, device or tuner.
class Arguments : public std::unordered_map<std::string, std::string> {
 public:
  using std::unordered_map<std::string, std::string>::unordered_map;
  // "name=value" entries joined by `separator`, in the map's order.
  std::string ToString(char separator) const;
};

struct DeviceConfig {
  std::optional<std::string> codec;
  Arguments arguments;
};

struct TunerConfig {
  std::string name;
  Arguments arguments;
  std::vector<std::pair<std::string, std::string>> scenarios;  // (condition, output)
};

enum class VoipDevice : int32_t {
  kHandset = 0,
  kSpeaker = 1,
  kUsb = 2,
  kBluetooth = 3,
  kBluetoothHearingAid = 4,
  kDigitalDock = 5,
};
std::string ToString(VoipDevice device);

struct Latency {
  std::string source;
  std::string sink;
  int32_t milliseconds = 0;
};

struct SpatialCaptureEnablement {
  std::string use_case;
  std::string device_interface;
  std::vector<::aidl::android::media::audio::common::AudioSource> sources;
};

// The parsed "audio_platform_configuration.xml" plus two flags taken from
// system properties. Built completely by the constructor on the start-up
// thread; read-only and shared without locks afterwards. A missing or
// unreadable file leaves the model empty (logged). Configuration errors that
// must not reach run time (duplicates, unknown enumeration values, bad
// volume points, getters of absent entries) stop the process.
class PlatformConfig {
 public:
  using VoipVolumes = std::map<VoipDevice, std::vector<double>>;

  PlatformConfig();
  // Reads `device_path` (a device path, mapped through the path resolver)
  // instead of looking the file up; for tests.
  explicit PlatformConfig(const std::string& device_path);

  bool HasFeature(const std::string& name) const { return features_.count(name) != 0; }
  bool HasDeviceConfig(const std::string& name) const { return devices_.count(name) != 0; }
  bool HasTunerConfig(const std::string& name) const { return tuners_.count(name) != 0; }
  const Arguments& GetFeatureArguments(const std::string& feature_name) const;
  const DeviceConfig& GetDeviceConfig(const std::string& device_name) const;
  const TunerConfig& GetTunerConfig(const std::string& tuner_name) const;

  const VoipVolumes& voip_volumes() const { return voip_volumes_; }
  const std::vector<Latency>& latencies() const { return latencies_; }
  const std::vector<SpatialCaptureEnablement>& spatial_capture() const { return spatial_capture_; }
  const std::vector<::aidl::android::media::audio::common::AudioHalVolumeGroup>& volume_groups()
      const {
    return volume_groups_;
  }
  bool HasPropertyFlag(const std::string& name) const { return property_flags_.count(name) != 0; }
  const std::vector<::aidl::android::media::audio::common::MicrophoneInfo>& microphones() const {
    return microphones_;
  }

 private:
  void ParseXml(const std::string& device_path);
  void ReadPropertyFlags();

  std::unordered_map<std::string, Arguments> features_;
  VoipVolumes voip_volumes_;
  std::unordered_map<std::string, DeviceConfig> devices_;
  std::unordered_map<std::string, TunerConfig> tuners_;
  std::vector<Latency> latencies_;
  std::vector<SpatialCaptureEnablement> spatial_capture_;
  std::vector<::aidl::android::media::audio::common::AudioHalVolumeGroup> volume_groups_;
  std::unordered_map<std::string, std::string> property_flags_;
  std::vector<::aidl::android::media::audio::common::MicrophoneInfo> microphones_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
