// Creates the platform's reference remote-submix module, Bluetooth module and Bluetooth provider
// factory, and keeps them alive with their binders. The Bluetooth module is given a port and route
// table built here: the port helpers fill in mix and device ports with rising ids, and BuildRoute
// then turns port names into those ids. Ports therefore have to be complete before the first route
// is built. Initialize runs the whole sequence once, and the binder getters hand out what it
// stored.
#define LOG_TAG "ASvc::ExternalServices"

#include "audio/hal/aidl/services/external_services.h"

#include <android-base/logging.h>
#include <aidl/android/media/audio/common/AudioOutputFlags.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::services {

namespace {

using ::aidl::android::hardware::audio::core::AudioRoute;
using ::aidl::android::hardware::audio::core::Module;
using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioOutputFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortDeviceExt;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioPortMixExt;
using ::aidl::android::media::audio::common::AudioProfile;
using ::aidl::android::media::audio::common::PcmType;

// The AIDL enum value is a bit position, so it has to be shifted into a mask before it can go into
// a port's output flags.
constexpr int32_t kSpatializerFlag = 1 << static_cast<int32_t>(AudioOutputFlags::SPATIALIZER);

AudioChannelLayout Layout(int32_t mask) {
  return AudioChannelLayout::make<AudioChannelLayout::layoutMask>(mask);
}

AudioProfile Profile(const char* name, PcmType pcm, std::vector<AudioChannelLayout> layouts,
                     std::vector<int32_t> rates) {
  AudioProfile profile;
  profile.name = name;
  profile.format.type = AudioFormatType::PCM;
  profile.format.pcm = pcm;
  profile.channelMasks = std::move(layouts);
  profile.sampleRates = std::move(rates);
  return profile;
}

// The direction lives in the union's tag, not in a field of its own: the same `flags` value is
// stored as input flags or output flags depending on `input`. Passing the wrong `input` would give
// the bits another meaning.
AudioPort MixPort(int32_t id, const char* name, bool input, int32_t flags,
                  std::vector<AudioProfile> profiles) {
  AudioPort port;
  port.id = id;
  port.name = name;
  port.flags = input ? AudioIoFlags::make<AudioIoFlags::input>(flags)
                     : AudioIoFlags::make<AudioIoFlags::output>(flags);
  port.profiles = std::move(profiles);
  AudioPortMixExt ext;
  ext.handle = 0;
  ext.maxOpenStreamCount = 0;
  ext.maxActiveStreamCount = 1;
  ext.recommendedMuteDurationMs = 0;
  port.ext = AudioPortExt::make<AudioPortExt::mix>(std::move(ext));
  return port;
}

// Sets no I/O flag bits, but still makes the union with the right tag because the tag carries the
// direction. The external-device details are left to BuildDevicePortExt, with no encoded formats.
AudioPort DevicePort(int32_t id, const char* name, AudioDeviceType type, const std::string& connection,
                     bool input, std::vector<AudioProfile> profiles) {
  AudioPort port;
  port.id = id;
  port.name = name;
  port.flags = input ? AudioIoFlags::make<AudioIoFlags::input>(0)
                     : AudioIoFlags::make<AudioIoFlags::output>(0);
  port.profiles = std::move(profiles);
  port.ext = BuildDevicePortExt(connection, type, "", {}, 0);
  return port;
}

}  // namespace

// A second call logs an error and keeps the objects of the first, so binders already handed out
// stay the ones held here. The flag is set last, after the three holders are filled.
void ExternalServices::Initialize() {
  if (initialized_) {
    LOG(ERROR) << __func__ << ": has already been initialized";
    return;
  }
  r_submix_ = utils::HoldServedObject(Module::createInstance(Module::Type::R_SUBMIX));
  bluetooth_ = utils::HoldServedObject(
      Module::createInstance(Module::Type::BLUETOOTH, GetBluetoothModuleConfiguration()));
  // The factory is constructed directly, so MakeServedObject both creates and holds it; the two
  // modules come ready-made from createInstance and only need holding.
  provider_factory_ = utils::MakeServedObject<
      ::aidl::android::hardware::bluetooth::audio::BluetoothAudioProviderFactory>();
  initialized_ = true;
}

// Type and connection together identify the kind of device: OUT_SPEAKER is used with both the A2DP
// and the LE connection, and only the connection string tells those two ports apart.
AudioPortExt BuildDevicePortExt(const std::string& connection, AudioDeviceType type,
                                const std::string& address,
                                const std::vector<AudioFormatDescription>& encoded_formats,
                                int32_t /*flag*/) {
  AudioPortDeviceExt ext;
  ext.device.type = AudioDeviceDescription{.type = type, .connection = connection};
  ext.device.address = AudioDeviceAddress::make<AudioDeviceAddress::id>(address);
  ext.encodedFormats = encoded_formats;
  ext.flags = 0;
  ext.encapsulationModes = 0;
  ext.encapsulationMetadataTypes = 0;
  return AudioPortExt::make<AudioPortExt::device>(std::move(ext));
}

// Looks names up from the front of the list, so port names must be unique: with a duplicate, the
// first port would be used. For example, the route to "BLE Speaker Out" from "le audio output"
// gets sink id 11 and source id 3.
AudioRoute BuildRoute(const std::vector<AudioPort>& ports, const std::string& sink,
                      const std::vector<std::string>& sources) {
  auto id_of = [&ports](const std::string& name) {
    auto it = std::find_if(ports.begin(), ports.end(),
                           [&name](const AudioPort& port) { return port.name == name; });
    // A fatal log aborts the process, so the end iterator is not dereferenced below. A misspelt
    // name in the route table thus shows at start-up.
    if (it == ports.end()) LOG(FATAL) << "BuildRoute: can't find " << name;
    return it->id;
  };
  AudioRoute route;
  route.sinkPortId = id_of(sink);
  for (const auto& source : sources) route.sourcePortIds.push_back(id_of(source));
  route.isExclusive = false;
  return route;
}

std::unique_ptr<Module::Configuration> GetBluetoothModuleConfiguration() {
  auto config = std::make_unique<Module::Configuration>();
  const AudioChannelLayout mono = Layout(AudioChannelLayout::LAYOUT_MONO);
  const AudioChannelLayout stereo = Layout(AudioChannelLayout::LAYOUT_STEREO);
  const std::vector<int32_t> le_rates = {8000, 16000, 24000, 32000, 44100, 48000};
  // Used by both the hearing aid mix port and its device port, so the two ends of that route offer
  // the same format and rates.
  const std::vector<AudioProfile> hearing_aid = {
      Profile("profile-1", PcmType::INT_16_BIT, {stereo}, {24000, 16000})};
  const std::vector<AudioProfile> a2dp = {
      Profile("profile-1", PcmType::INT_16_BIT, {stereo}, {44100, 48000, 88200, 96000})};
  // The three profiles differ only in sample size (16, 24 and 32 bits); channel layouts and rates
  // are shared.
  const std::vector<AudioProfile> le_input = {
      Profile("profile-1", PcmType::INT_16_BIT, {mono, stereo}, le_rates),
      Profile("profile-2", PcmType::INT_24_BIT, {mono, stereo}, le_rates),
      Profile("profile-3", PcmType::INT_32_BIT, {mono, stereo}, le_rates)};

  // Ids come from the configuration's own counter, so it ends up past the last port built here:
  // thirteen ports use 1 to 13 and leave it at 14 for later ports. Reordering the calls below
  // renumbers the ports.
  auto next_id = [&config]() { return config->nextPortId++; };
  auto& ports = config->ports;
  // The A2DP and LE outputs are given no profiles here, while the hearing aid output and the LE
  // input list theirs.
  ports.push_back(MixPort(next_id(), "a2dp output", false, kSpatializerFlag, {}));
  ports.push_back(MixPort(next_id(), "hearing aid output", false, 0, hearing_aid));
  ports.push_back(MixPort(next_id(), "le audio output", false, kSpatializerFlag, {}));
  ports.push_back(MixPort(next_id(), "le audio broadcast output", false, 0, {}));
  ports.push_back(MixPort(next_id(), "le audio input", true, 0, le_input));

  const std::string& a2dp_connection = AudioDeviceDescription::CONNECTION_BT_A2DP;
  const std::string& le_connection = AudioDeviceDescription::CONNECTION_BT_LE;
  ports.push_back(DevicePort(next_id(), "BT A2DP Out", AudioDeviceType::OUT_DEVICE, a2dp_connection,
                             false, a2dp));
  ports.push_back(DevicePort(next_id(), "BT A2DP Headphones", AudioDeviceType::OUT_HEADPHONE,
                             a2dp_connection, false, a2dp));
  ports.push_back(DevicePort(next_id(), "BT A2DP Speaker", AudioDeviceType::OUT_SPEAKER,
                             a2dp_connection, false, a2dp));
  ports.push_back(DevicePort(next_id(), "BT Hearing Aid Out", AudioDeviceType::OUT_HEARING_AID,
                             AudioDeviceDescription::CONNECTION_WIRELESS, false, hearing_aid));
  ports.push_back(DevicePort(next_id(), "BLE Headset Out", AudioDeviceType::OUT_HEADSET,
                             le_connection, false, {}));
  ports.push_back(DevicePort(next_id(), "BLE Speaker Out", AudioDeviceType::OUT_SPEAKER,
                             le_connection, false, {}));
  ports.push_back(DevicePort(next_id(), "BLE Headset In", AudioDeviceType::IN_HEADSET, le_connection,
                             true, {}));
  ports.push_back(DevicePort(next_id(), "BLE Broadcast Out", AudioDeviceType::OUT_BROADCAST,
                             le_connection, false, {}));

  // Sinks and sources follow the audio, so playback routes end at a device port, while capture
  // ends at the mix port: "le audio input" (5) is the sink and "BLE Headset In" (12) its source.
  // One mix port may feed several devices, as "a2dp output" does with three routes.
  config->routes = {
      BuildRoute(ports, "BT A2DP Out", {"a2dp output"}),
      BuildRoute(ports, "BT A2DP Headphones", {"a2dp output"}),
      BuildRoute(ports, "BT A2DP Speaker", {"a2dp output"}),
      BuildRoute(ports, "BT Hearing Aid Out", {"hearing aid output"}),
      BuildRoute(ports, "BLE Headset Out", {"le audio output"}),
      BuildRoute(ports, "le audio input", {"BLE Headset In"}),
      BuildRoute(ports, "BLE Speaker Out", {"le audio output"}),
      BuildRoute(ports, "BLE Broadcast Out", {"le audio broadcast output"}),
  };
  return config;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services
