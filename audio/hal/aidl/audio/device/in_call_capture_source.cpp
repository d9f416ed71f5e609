// Keeps the audio source of one in-call capture and decides whether a new one can replace it in
// place. Configure compares the request with the held source, and Disable clears it, after which
// any valid source is accepted. SYS_RESERVED_INVALID means that no source is held, which is why it
// is refused as a request.
#define LOG_TAG "AHal::Call::InCallCaptureSource"

#include "audio/hal/aidl/audio/device/in_call_capture_source.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

using ::aidl::android::media::audio::common::AudioSource;

namespace {

bool IsVoiceSource(AudioSource source) {
  return source == AudioSource::VOICE_UPLINK || source == AudioSource::VOICE_DOWNLINK ||
         source == AudioSource::VOICE_CALL;
}

}  // namespace

void InCallCaptureSource::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Source: " << toString(source_);
}

bool InCallCaptureSource::Disable(const std::string& /*port*/) {
  source_ = AudioSource::SYS_RESERVED_INVALID;
  return true;
}

int InCallCaptureSource::Configure(const std::string& /*port*/, const InterfaceConfig& config) {
  const bool none = source_ == AudioSource::SYS_RESERVED_INVALID;
  if (!config.source.has_value()) {
    if (none) {
      LOG(WARNING) << __func__ << ": audio source is not specified, reports success";
      return kConfigureAccepted;
    }
    LOG(WARNING) << __func__ << ": no audio source specified, but the current source is not reset";
    return kConfigureDisconnectInterface;
  }
  const AudioSource source = *config.source;
  if (source == AudioSource::SYS_RESERVED_INVALID) {
    LOG(ERROR) << __func__ << ": audio source must not be SYS_RESERVED_INVALID";
    return kConfigureRefused;
  }
  LOG(INFO) << __func__ << ": new source " << toString(source) << ", current source "
            << toString(source_);
  // MIC to CAMCORDER is taken over directly. MIC to VOICE_CALL, or VOICE_UPLINK to VOICE_DOWNLINK,
  // needs a disconnect first, and the held source stays unchanged until then.
  if (none || source == source_ || (!IsVoiceSource(source) && !IsVoiceSource(source_))) {
    source_ = source;
    return kConfigureAccepted;
  }
  return kConfigureDisconnectInterface;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
