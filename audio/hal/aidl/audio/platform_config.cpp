// Loads the platform configuration XML into the maps and vectors that the getters of
// PlatformConfig serve. A constructor picks the path, ParseXml resolves and reads it and fills one
// container per section, and ReadPropertyFlags then adds flags that come from system properties.
// The helpers in the unnamed namespace turn the parsed types into AIDL types, and ParseXml calls
// them while the parsed document is still alive. Errors in the content end in LOG(FATAL), which
// aborts the process, while a file that cannot be read is just logged.
#define LOG_TAG "AHal::PlatformConfig"

#include "audio/hal/aidl/audio/platform_config.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <android/binder_interface_utils.h>

#include <cctype>
#include <cmath>
#include <string_view>

#include "audio/hal/aidl/audio/xsd/audio_platform_configuration.h"
#include "audio/hal/aidl/utils/resources/resources.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioHalVolumeCurve;
using ::aidl::android::media::audio::common::AudioHalVolumeGroup;
using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::MicrophoneInfo;

constexpr char kConfigFileName[] = "audio_platform_configuration.xml";
constexpr char kSeparator = ',';

// The AIDL enumerator whose name is the file's literal; fatal without one.
// Device categories are written "DEVICE_CATEGORY_<name>" in the file.
template <typename AidlEnum, typename XsdEnum>
AidlEnum XsdToAidlEnum(XsdEnum value) {
  std::string literal = xsd::toString(value);
  // `name` is a view into `literal`, so `literal` has to stay alive and unchanged until the search
  // is over.
  std::string_view name = literal;
  // The AIDL names lack the prefix: "DEVICE_CATEGORY_SPEAKER" is looked up as "SPEAKER". A literal
  // without the prefix is compared as it stands.
  if constexpr (std::is_same_v<AidlEnum, AudioHalVolumeCurve::DeviceCategory>) {
    constexpr std::string_view kPrefix = "DEVICE_CATEGORY_";
    if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
  }
  // UNKNOWN skips the search and goes straight to the fatal log, so it cannot be matched by chance
  // with an AIDL enumerator of the same name.
  if (value != XsdEnum::UNKNOWN) {
    for (AidlEnum candidate : ndk::enum_range<AidlEnum>()) {
      if (toString(candidate) == name) return candidate;
    }
  }
  LOG(FATAL) << __func__ << ": Xsd enum " << literal << " not found";
  // Not reached, because LOG(FATAL) aborts; the function still needs a return value.
  return AidlEnum{};
}

// An argument without a value is stored with an empty string, so its presence can still be tested
// by key, but it can't be told apart from one whose value is empty.
Arguments ToArguments(const std::vector<xsd::Argument>& arguments) {
  Arguments result;
  for (const auto& argument : arguments) {
    // emplace keeps the first of repeated names.
    result.emplace(argument.getName(), argument.hasValue() ? argument.getValue() : "");
  }
  return result;
}

// Returns a view into the caller's text, which must outlive the result. Only leading whitespace
// goes; trailing whitespace stays and makes the integer parse in BuildPoint fail.
std::string_view TrimLeading(std::string_view text) {
  // The cast to unsigned char is needed because std::isspace is undefined for negative char
  // values, which bytes outside ASCII can have.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return text;
}

// Splits at the first comma, so "1,-4000" gives index 1 and attenuation -4000. A second comma ends
// up in the attenuation text and fails the parse. A point that cannot be read aborts the process.
AudioHalVolumeCurve::CurvePoint BuildPoint(const std::string& point) {
  const size_t comma = point.find(',');
  int8_t index = 0;
  int32_t attenuation = 0;
  bool ok = comma != std::string::npos;
  if (ok) {
    const std::string index_text(TrimLeading(std::string_view(point).substr(0, comma)));
    const std::string attenuation_text(TrimLeading(std::string_view(point).substr(comma + 1)));
    // ParseInt checks the range of the target type: an index of 128 does not fit int8_t and is
    // rejected, not wrapped.
    ok = android::base::ParseInt(index_text, &index) &&
         android::base::ParseInt(attenuation_text, &attenuation);
  }
  if (!ok) {
    LOG(FATAL) << __func__ << ": incorrect volume point format " << point
               << ". Please revise the table, abort.";
  }
  return {.index = index, .attenuationMb = attenuation};
}

std::vector<AudioHalVolumeCurve::CurvePoint> BuildCurve(const std::vector<std::string>& points) {
  std::vector<AudioHalVolumeCurve::CurvePoint> curve;
  curve.reserve(points.size());
  for (const auto& point : points) curve.push_back(BuildPoint(point));
  return curve;
}

// Works in two passes: it first collects the reference curves of all sections, then builds the
// groups, so a volume may name a reference that appears later in the file. Groups come out in the
// order in which their streams first appear.
std::vector<AudioHalVolumeGroup> BuildVolumeGroups(const xsd::AudioPlatformConfiguration& xml) {
  std::map<std::string, std::vector<AudioHalVolumeCurve::CurvePoint>> references;
  for (const auto& volumes : xml.getVolumes()) {
    for (const auto& reference : volumes.getReference()) {
      // The first reference of a name wins. Later ones are skipped before BuildCurve runs, so
      // their points are not even parsed.
      if (references.count(reference.getName()) == 0) {
        references.emplace(reference.getName(), BuildCurve(reference.getPoint()));
      }
    }
  }
  std::vector<AudioHalVolumeGroup> groups;
  for (const auto& volumes : xml.getVolumes()) {
    for (const auto& volume : volumes.getVolume()) {
      AudioHalVolumeCurve curve;
      curve.deviceCategory =
          XsdToAidlEnum<AudioHalVolumeCurve::DeviceCategory>(volume.getDeviceCategory());
      // A reference takes precedence over points written in the volume itself. The curve is
      // copied, not moved, because several volumes can share one reference.
      if (volume.hasRef()) {
        auto it = references.find(volume.getRef());
        if (it == references.end()) {
          LOG(FATAL) << __func__ << ": reference volume curve " << volume.getRef() << " not found";
        }
        curve.curvePoints = it->second;
      } else {
        curve.curvePoints = BuildCurve(volume.getPoint());
      }
      const xsd::AudioStreamType stream = volume.getStream();
      const std::string name = xsd::toString(stream);
      // Entries of one stream are merged by name: two volumes for the same stream with different
      // device categories give one group with two curves.
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&name](const auto& g) { return g.name == name; });
      if (group != groups.end()) {
        group->volumeCurves.push_back(std::move(curve));
        continue;
      }
      // This compares numeric values, so it depends on the order of the enumerators in the schema:
      // streams from AUDIO_STREAM_REROUTING upwards get the full index range, earlier ones get -1
      // for both limits.
      const bool indexed = static_cast<int>(stream) >=
                           static_cast<int>(xsd::AudioStreamType::AUDIO_STREAM_REROUTING);
      AudioHalVolumeGroup added;
      added.name = name;
      added.minIndex = indexed ? AudioHalVolumeCurve::MIN_INDEX : -1;
      added.maxIndex = indexed ? AudioHalVolumeCurve::MAX_INDEX : -1;
      added.volumeCurves.push_back(std::move(curve));
      groups.push_back(std::move(added));
      LOG(INFO) << __func__ << ": add new volume group = " << name;
    }
  }
  return groups;
}

// Truncates toward zero; a value beyond 32 bits saturates and NaN gives 0.
int32_t TruncateToInt32(double value) {
  // NaN has to be handled first: it compares false with both limits and would reach the cast,
  // which is undefined for NaN and for values out of range. Examples: 2.9 gives 2, -2.9 gives -2
  // and 3e9 gives 2147483647.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Builds one entry per microphone in file order. The AIDL type holds a single device and a single
// sensitivity, so with repeated elements the last one wins, whereas the points of all frequency
// responses are appended to one list.
std::vector<MicrophoneInfo> BuildMicrophoneInfos(const xsd::AudioPlatformConfiguration& xml) {
  std::vector<MicrophoneInfo> infos;
  for (const auto& microphones : xml.getMicrophones()) {
    for (const auto& microphone : microphones.getMicrophone()) {
      MicrophoneInfo info;
      info.id = microphone.getId();
      for (const auto& device : microphone.getDevice()) {
        info.device.type.type = XsdToAidlEnum<AudioDeviceType>(device.getType());
        info.device.type.connection.clear();
        info.device.address =
            AudioDeviceAddress::make<AudioDeviceAddress::id>(xsd::toString(device.getAddress()));
      }
      info.location = XsdToAidlEnum<MicrophoneInfo::Location>(microphone.getLocation());
      info.group = TruncateToInt32(microphone.getGroup());
      info.indexInTheGroup = TruncateToInt32(microphone.getIndexInTheGroup());
      for (const auto& sensitivity : microphone.getSensitivity()) {
        info.sensitivity = MicrophoneInfo::Sensitivity{
            .leveldBFS = static_cast<float>(sensitivity.getLevelDbfs()),
            .maxSpldB = static_cast<float>(sensitivity.getMaxSplDb()),
            .minSpldB = static_cast<float>(sensitivity.getMinSplDb())};
      }
      info.directionality =
          XsdToAidlEnum<MicrophoneInfo::Directionality>(microphone.getDirectionality());
      for (const auto& response : microphone.getFrequencyResponse()) {
        for (const auto& point : response.getPoint()) {
          info.frequencyResponse.push_back({.frequencyHz = static_cast<float>(point.getFrequencyHz()),
                                            .leveldB = static_cast<float>(point.getLevelDb())});
        }
      }
      auto coordinate = [](const xsd::Coordinate& c) {
        return MicrophoneInfo::Coordinate{.x = static_cast<float>(c.getX()),
                                          .y = static_cast<float>(c.getY()),
                                          .z = static_cast<float>(c.getZ())};
      };
      // Position and orientation are optional: the has-checks guard the dereference, and an absent
      // element leaves the field at its default.
      if (microphone.hasPosition()) info.position = coordinate(*microphone.getFirstPosition());
      if (microphone.hasOrientation()) {
        info.orientation = coordinate(*microphone.getFirstOrientation());
      }
      LOG(INFO) << __func__ << ": microphone info: " << info.toString();
      infos.push_back(std::move(info));
    }
  }
  return infos;
}

}  // namespace

std::string Arguments::ToString(char separator) const {
  std::string text;
  for (const auto& [name, value] : *this) {
    // Each entry adds at least "=", so the text is empty only before the first one and no
    // separator leads or trails. With ',' the entries a=1 and b without a value can give "a=1,b=".
    if (!text.empty()) text += separator;
    text += name + "=" + value;
  }
  return text;
}

std::string ToString(VoipDevice device) {
  switch (device) {
    case VoipDevice::kHandset:
      return "Handset";
    case VoipDevice::kSpeaker:
      return "Speaker";
    case VoipDevice::kUsb:
      return "Usb";
    case VoipDevice::kBluetooth:
      return "Bluetooth";
    case VoipDevice::kBluetoothHearingAid:
      return "BluetoothHearingAid";
    case VoipDevice::kDigitalDock:
      return "DigitalDock";
  }
  // Reached for values outside the enumerators, which the cast in ParseXml can produce.
  return "kUnknown";
}

PlatformConfig::PlatformConfig() {
  const std::string path = utils::Resources::GetFilePath("config", kConfigFileName);
  if (path.empty()) {
    LOG(ERROR) << "ParseXml: " << kConfigFileName << " not found";
  } else {
    ParseXml(path);
  }
  // The flags do not depend on the file, so they are read even when it was not found.
  ReadPropertyFlags();
}

PlatformConfig::PlatformConfig(const std::string& device_path) {
  ParseXml(device_path);
  ReadPropertyFlags();
}

// A flag is a key with an empty value; HasPropertyFlag looks only at the key. A property that is
// unset or not a boolean counts as false and adds no flag.
void PlatformConfig::ReadPropertyFlags() {
  if (android::base::GetBoolProperty("persist.bluetooth.bluetooth_audio_hal.disabled", false) ||
      android::base::GetBoolProperty("persist.bluetooth.a2dp_offload.disabled", false)) {
    property_flags_.emplace("a2dp-offload-disable", "");
  }
  if (android::base::GetBoolProperty("persist.bluetooth.leaudio_offload.disabled", false)) {
    property_flags_.emplace("le-offload-disable", "");
  }
}

// Returns before touching any member if the file cannot be resolved or parsed. Otherwise each
// section is appended to its container; the duplicate checks assume that the containers were empty
// at the start, so this must run once per object.
void PlatformConfig::ParseXml(const std::string& device_path) {
  const std::string host_path = platform::ResolvePath(device_path);
  std::optional<xsd::AudioPlatformConfiguration> parsed;
  if (!host_path.empty()) parsed = xsd::read(host_path.c_str());
  if (!parsed) {
    LOG(ERROR) << __func__ << ": failed to parse " << device_path;
    return;
  }
  const xsd::AudioPlatformConfiguration& xml = *parsed;

  for (const auto& features : xml.getFeatures()) {
    for (const auto& feature : features.getFeature()) {
      const std::string& name = feature.getName();
      // The check uses the member map, so it also catches a name repeated in a different features
      // section.
      if (features_.count(name) != 0) LOG(FATAL) << __func__ << ": duplicate " << name << " feature";
      Arguments& arguments = features_[name] = ToArguments(feature.getArgument());
      LOG(INFO) << __func__ << ": feature " << name << ", arguments = ["
                << arguments.ToString(kSeparator) << "]";
    }
  }

  for (const auto& voip : xml.getVoipVolume()) {
    for (const auto& path : voip.getPath()) {
      // The value is carried over by number, so VoipDevice and the schema's enumeration must keep
      // the same numbering. Unlike XsdToAidlEnum, this does not check names.
      const auto device = static_cast<VoipDevice>(static_cast<int>(path.getVoipDevice()));
      if (voip_volumes_.count(device) != 0) {
        LOG(FATAL) << __func__ << ": duplicate " << ToString(device) << " volume";
      }
      voip_volumes_[device] = path.getGain();
      std::string gains;
      for (double gain : path.getGain()) {
        if (!gains.empty()) gains += ", ";
        gains += android::base::StringPrintf("%f", gain);
      }
      LOG(INFO) << __func__ << ": VOIP volume for " << ToString(device) << ", gains = [" << gains
                << "]";
    }
  }

  for (const auto& devices : xml.getDevices()) {
    for (const auto& device : devices.getDevice()) {
      const std::string& name = device.getName();
      if (devices_.count(name) != 0) LOG(FATAL) << __func__ << ": duplicate " << name << " device";
      DeviceConfig config;
      // Without a codec element the optional stays empty, which lets callers tell "none given"
      // from an empty name.
      if (device.hasCodec()) config.codec = device.getCodec();
      config.arguments = ToArguments(device.getArgument());
      LOG(INFO) << __func__ << ": device " << name << ", arguments = ["
                << config.arguments.ToString(kSeparator) << "]";
      // The move comes after the log statement, which still reads `config`.
      devices_.emplace(name, std::move(config));
    }
  }

  for (const auto& tuners : xml.getTuners()) {
    for (const auto& tuner : tuners.getTuner()) {
      const std::string& name = tuner.getName();
      if (tuners_.count(name) != 0) LOG(FATAL) << __func__ << ": duplicate " << name << " tuner";
      TunerConfig config{.name = name, .arguments = ToArguments(tuner.getArgument()), .scenarios = {}};
      for (const auto& scenario : tuner.getScenario()) {
        config.scenarios.emplace_back(scenario.getCondition(), scenario.getOutput());
      }
      LOG(INFO) << __func__ << ": " << name << " tuner " << name << ", arguments = ["
                << config.arguments.ToString(kSeparator) << "]";
      tuners_.emplace(name, std::move(config));
    }
  }

  for (const auto& latencies : xml.getLatencies()) {
    for (const auto& latency : latencies.getLatency()) {
      // Milliseconds are kept as 32-bit values; larger ones saturate.
      const int64_t ms = std::clamp<int64_t>(latency.getMilliseconds(), INT32_MIN, INT32_MAX);
      // Latencies are a plain list without a duplicate check: a repeated source and sink pair is
      // kept twice, in file order.
      latencies_.push_back(
          {.source = latency.getSource(), .sink = latency.getSink(), .milliseconds = static_cast<int32_t>(ms)});
      LOG(INFO) << __func__ << ": from " << latency.getSource() << " to " << latency.getSink()
                << " = " << ms << " ms";
    }
  }

  for (const auto& capture : xml.getSpatialCapture()) {
    for (const auto& enablement : capture.getEnablement()) {
      SpatialCaptureEnablement entry{.use_case = enablement.getUseCase(),
                                     .device_interface = enablement.getDeviceInterface(),
                                     .sources = {}};
      std::string names;
      for (xsd::AudioSource source : enablement.getSource()) {
        // A source without an AIDL counterpart aborts here, so the stored list holds only valid
        // values.
        entry.sources.push_back(XsdToAidlEnum<AudioSource>(source));
        if (!names.empty()) names += ", ";
        names += toString(entry.sources.back());
      }
      LOG(INFO) << __func__ << ": spatial capture enablement " << entry.use_case << ", "
                << entry.device_interface << ", [" << names << "]";
      spatial_capture_.push_back(std::move(entry));
    }
  }

  microphones_ = BuildMicrophoneInfos(xml);
  volume_groups_ = BuildVolumeGroups(xml);
}

// Aborts with the name in the log if the feature is absent, so callers must test optional features
// with HasFeature first. The reference points into the map, which does not change after
// construction, and is valid as long as this object.
const Arguments& PlatformConfig::GetFeatureArguments(const std::string& feature_name) const {
  CHECK(HasFeature(feature_name)) << ": " << feature_name << " not found";
  return features_.at(feature_name);
}

// Same contract as GetFeatureArguments: test with HasDeviceConfig first, and do not keep the
// reference longer than the object.
const DeviceConfig& PlatformConfig::GetDeviceConfig(const std::string& device_name) const {
  CHECK(HasDeviceConfig(device_name)) << ": " << device_name << " not found";
  return devices_.at(device_name);
}

// Aborts for an unknown tuner; HasTunerConfig is the test that does not.
const TunerConfig& PlatformConfig::GetTunerConfig(const std::string& tuner_name) const {
  CHECK(HasTunerConfig(tuner_name)) << ": " << tuner_name << " not found";
  return tuners_.at(tuner_name);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
