// Reads the HFP offload session's audio configuration and reduces its codec id to a small number:
// CVSD gives 1, MSBC 2 and LC3 3. A configuration of another kind is refused before the number is
// touched, so the last good value stays readable through codec().
#define LOG_TAG "AHal::Bt::ScoWrapper"

#include "audio/hal/aidl/audio/device/bt/sco_wrapper.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

using ::aidl::android::hardware::bluetooth::audio::AudioConfiguration;
using ::aidl::android::hardware::bluetooth::audio::BluetoothAudioSessionControl;
using ::aidl::android::hardware::bluetooth::audio::CodecId;

ScoWrapper::ScoWrapper(utils::mixer::Mixer* mixer, RouterLink& router, const BtTimeouts& timeouts)
    : DynamicConfigBtWrapper(mixer, router, SessionType::HFP_HARDWARE_OFFLOAD_DATAPATH, timeouts) {}

int ScoWrapper::UpdateCodecConfig() {
  LOG(VERBOSE) << prefix_ << __func__;
  const AudioConfiguration config = BluetoothAudioSessionControl::GetAudioConfig(session_type_);
  // The tag is tested first because get<>() on an AIDL union aborts when another member is held.
  if (config.getTag() != AudioConfiguration::hfpConfig) {
    LOG(ERROR) << prefix_ << __func__ << ": audio config is invalid";
    return kBadConfig;
  }
  const CodecId& id = config.get<AudioConfiguration::hfpConfig>().codecId;
  if (id.tag == CodecId::Tag::core && id.core == CodecId::Core::CVSD) {
    codec_ = 1;
    LOG(DEBUG) << prefix_ << __func__ << ": codec: SCO";
  } else if (id.tag == CodecId::Tag::core && id.core == CodecId::Core::MSBC) {
    codec_ = 2;
    LOG(DEBUG) << prefix_ << __func__ << ": codec: SCO_WB";
  } else if (id.tag == CodecId::Tag::core && id.core == CodecId::Core::LC3) {
    codec_ = 3;
    LOG(DEBUG) << prefix_ << __func__ << ": codec: SCO_SWB";
  } else {
    // An unlisted codec is not an error: the caller still gets 0, and only the warning tells this
    // 1 from a real CVSD.
    codec_ = 1;
    LOG(WARNING) << prefix_ << __func__ << ": codec: Unsupported, set to default type SCO";
  }
  return 0;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
