// Turns the settings of an LE-audio broadcast session into the DSP encoder record. The constructor
// fixes the session type for the base class. Each codec update then reads the session's current
// configuration, gathers one LC3 entry per stream and leaves the conversion to the base class.
#define LOG_TAG "AHal::Bt::BleBroadcastWrapper"

#include "audio/hal/aidl/audio/device/bt/ble_broadcast_wrapper.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

using ::aidl::android::hardware::bluetooth::audio::AudioConfiguration;
using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSessionControl;
using ::aidl::android::hardware::bluetooth::audio::LeAudioCodecConfiguration;

BleBroadcastWrapper::BleBroadcastWrapper(utils::mixer::Mixer* mixer, RouterLink& router,
                                         const BtTimeouts& timeouts)
    : DynamicConfigBtWrapper(mixer, router,
                             SessionType::LE_AUDIO_BROADCAST_HARDWARE_OFFLOAD_ENCODING_DATAPATH,
                             timeouts) {}

int BleBroadcastWrapper::UpdateCodecConfig() {
  LOG(VERBOSE) << prefix_ << __func__;
  const AudioConfiguration config = BluetoothAudioSessionControl::GetAudioConfig(session_type_);
  if (config.getTag() != AudioConfiguration::leAudioBroadcastConfig) {
    // A configuration of another kind also goes through RejectConfig; a stream that is not LC3
    // just returns kBadConfig, before anything is applied.
    RejectConfig();
    return kBadConfig;
  }
  std::vector<Lc3Stream> streams;
  for (const auto& stream : config.get<AudioConfiguration::leAudioBroadcastConfig>().streamMap) {
    if (stream.leAudioCodecConfig.getTag() != LeAudioCodecConfiguration::lc3Config) {
      return kBadConfig;
    }
    // Each broadcast stream brings its own LC3 settings and is entered as active, with no
    // per-stream flag read.
    streams.push_back({stream.streamHandle, stream.audioChannelAllocation, true,
                       stream.leAudioCodecConfig.get<LeAudioCodecConfiguration::lc3Config>()});
  }
  return ApplyLc3Streams(streams, "ConvertHalLc3ToBleBroadcast", /*downmix=*/false,
                         kCodecIdLc3Encoder);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
