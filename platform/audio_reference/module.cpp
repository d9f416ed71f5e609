/*
 * Implements the port and route queries of an audio module and builds the fixed configuration of
 * the remote submix module. A module is created by type, either with a configuration chosen here
 * or with one from the caller, and owns it from then on. The queries answer from that
 * configuration by copying ports and routes out, and do not change it. Routes refer to ports by
 * id, so the ids used in both lists must match.
 */
#include "platform/audio_reference/module.h"

#include <algorithm>

namespace aidl::android::hardware::audio::core {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortDeviceExt;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioPortMixExt;
using ::aidl::android::media::audio::common::AudioProfile;
using ::aidl::android::media::audio::common::PcmType;

// Only R_SUBMIX gets a prepared configuration; other types start from a default-constructed one.
std::shared_ptr<Module> Module::createInstance(Type type) {
  std::unique_ptr<Configuration> config;
  if (type == Type::R_SUBMIX) {
    config = internal::getRSubmixConfiguration();
  } else {
    config = std::make_unique<Configuration>();
  }
  return createInstance(type, std::move(config));
}

// Takes ownership of config, which may be null. The object is made through SharedRefBase, as NDK
// binder objects must be.
std::shared_ptr<Module> Module::createInstance(Type type, std::unique_ptr<Configuration> config) {
  return ::ndk::SharedRefBase::make<Module>(type, std::move(config));
}

// A null config is replaced by a default one, so the other methods can dereference config_ without
// a check.
Module::Module(Type type, std::unique_ptr<Configuration> config)
    : type_(type), config_(config ? std::move(config) : std::make_unique<Configuration>()) {}

::ndk::ScopedAStatus Module::getAudioPorts(std::vector<AudioPort>* _aidl_return) {
  *_aidl_return = config_->ports;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus Module::getAudioPort(int32_t in_portId, AudioPort* _aidl_return) {
  auto it = std::find_if(config_->ports.begin(), config_->ports.end(),
                         [in_portId](const AudioPort& port) { return port.id == in_portId; });
  if (it == config_->ports.end()) {
    // An unknown id is an error, and *_aidl_return is left as it was.
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  *_aidl_return = *it;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus Module::getAudioRoutes(std::vector<AudioRoute>* _aidl_return) {
  *_aidl_return = config_->routes;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus Module::getAudioRoutesForAudioPort(int32_t in_portId,
                                                        std::vector<AudioRoute>* _aidl_return) {
  // Used only to check that the port exists. Without it an unknown id would look like a known port
  // that has no routes.
  AudioPort port;
  if (!getAudioPort(in_portId, &port).isOk()) {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  // Drops whatever the caller's vector held, since matches are appended below.
  _aidl_return->clear();
  for (const AudioRoute& route : config_->routes) {
    const auto& sources = route.sourcePortIds;
    // A port matches from either end of a route. In the submix configuration, ports 3 and 1 both
    // return the route from 3 to 1.
    if (route.sinkPortId == in_portId ||
        std::find(sources.begin(), sources.end(), in_portId) != sources.end()) {
      _aidl_return->push_back(route);
    }
  }
  return ::ndk::ScopedAStatus::ok();
}

namespace internal {

namespace {

// Builds one port of the submix module. `input` sets the direction and `device` chooses between a
// device port and a mix port; the PCM profile is the same for all four ports.
AudioPort SubmixPort(int32_t id, const char* name, bool input, bool device) {
  AudioPort port;
  port.id = id;
  port.name = name;
  // The direction lies in which variant is made; the mask of 0 sets no flags.
  port.flags = input ? AudioIoFlags::make<AudioIoFlags::input>(0)
                     : AudioIoFlags::make<AudioIoFlags::output>(0);
  AudioProfile profile;
  profile.name = "";
  profile.format.type = AudioFormatType::PCM;
  profile.format.pcm = PcmType::INT_16_BIT;
  profile.channelMasks = {
      AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_STEREO)};
  profile.sampleRates = {8000, 11025, 16000, 32000, 44100, 48000};
  port.profiles = {profile};
  if (device) {
    AudioPortDeviceExt ext;
    ext.device.type.type = input ? AudioDeviceType::IN_SUBMIX : AudioDeviceType::OUT_SUBMIX;
    ext.device.type.connection = AudioDeviceDescription::CONNECTION_VIRTUAL;
    port.ext = AudioPortExt::make<AudioPortExt::device>(std::move(ext));
  } else {
    AudioPortMixExt ext;
    // These limits exist only on mix ports; the device branch sets none.
    ext.maxOpenStreamCount = 10;
    ext.maxActiveStreamCount = 10;
    port.ext = AudioPortExt::make<AudioPortExt::mix>(std::move(ext));
  }
  return port;
}

}  // namespace

std::unique_ptr<Module::Configuration> getRSubmixConfiguration() {
  auto config = std::make_unique<Module::Configuration>();
  // The two booleans are input and device: ports 1 and 2 are the device ends, ports 3 and 4 the
  // mix ends.
  config->ports = {SubmixPort(1, "Remote Submix Out", false, true),
                   SubmixPort(2, "Remote Submix In", true, true),
                   SubmixPort(3, "r_submix output", false, false),
                   SubmixPort(4, "r_submix input", true, false)};
  // Playback runs from mix port 3 to device port 1, and capture from device port 2 to mix port 4.
  // Renumbering a port above means changing its route here too.
  config->routes = {{.sourcePortIds = {3}, .sinkPortId = 1, .isExclusive = false},
                    {.sourcePortIds = {2}, .sinkPortId = 4, .isExclusive = false}};
  // One past the highest id used above, so that it does not collide with an existing port. Raise
  // it when adding ports.
  config->nextPortId = 5;
  return config;
}

}  // namespace internal

}  // namespace aidl::android::hardware::audio::core
