// Turns the settings of an LE-audio decoding session into the DSP decoder record. The constructor
// fixes the session type, and each codec update reads the session's configuration, lists its
// streams and leaves the conversion to the base class.
#define LOG_TAG "AHal::Bt::BleInputWrapper"

#include "audio/hal/aidl/audio/device/bt/ble_input_wrapper.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

using ::aidl::android::hardware::bluetooth::audio::AudioConfiguration;
using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSessionControl;
using ::aidl::android::hardware::bluetooth::audio::LeAudioCodecConfiguration;

BleInputWrapper::BleInputWrapper(utils::mixer::Mixer* mixer, RouterLink& router,
                                 const BtTimeouts& timeouts)
    : DynamicConfigBtWrapper(mixer, router,
                             SessionType::LE_AUDIO_HARDWARE_OFFLOAD_DECODING_DATAPATH, timeouts) {}

int BleInputWrapper::UpdateCodecConfig() {
  LOG(VERBOSE) << prefix_ << __func__;
  const AudioConfiguration config = BluetoothAudioSessionControl::GetAudioConfig(session_type_);
  if (config.getTag() != AudioConfiguration::leAudioConfig) {
    RejectConfig();
    return kBadConfig;
  }
  const auto& le = config.get<AudioConfiguration::leAudioConfig>();
  // This return comes before any stream is gathered, so the record is not touched here.
  if (le.leAudioCodecConfig.getTag() != LeAudioCodecConfiguration::lc3Config) return kBadConfig;
  std::vector<Lc3Stream> streams;
  for (const auto& stream : le.streamMap) {
    // The streams share the one LC3 configuration of the session and differ in handle, channel
    // allocation and active flag, so each entry gets a copy of the same settings.
    streams.push_back({stream.streamHandle, stream.audioChannelAllocation, stream.isStreamActive,
                       le.leAudioCodecConfig.get<LeAudioCodecConfiguration::lc3Config>()});
  }
  return ApplyLc3Streams(streams, "ConvertHalLc3ToBleDecoder", /*downmix=*/false,
                         kCodecIdLc3Decoder);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
