// Converts ramp texts for the amplifier and binds the base class's integer reads and writes to the
// left and right mixer controls.
#define LOG_TAG "AHal::BatteryMitigation::Tas25xxThrottle"

#include "audio/hal/aidl/audio/adaptedfeatures/tas25xx_throttle.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

namespace {
constexpr char kRampLeft[] = "TAS25XX VOLUME_RAMP_RATE_LEFT";
constexpr char kRampRight[] = "TAS25XX VOLUME_RAMP_RATE_RIGHT";
constexpr char kVolumeLeft[] = "TAS25XX PLAYBACK_VOLUME_LEFT";
constexpr char kVolumeRight[] = "TAS25XX PLAYBACK_VOLUME_RIGHT";
}  // namespace

// The result steps down as the time grows: 40 ms gives 250 - 10 = 240 and 1000 ms gives 0. Times
// outside the range fall back to 250. Text that doesn't parse gives -1, which no valid time can
// produce.
int Tas25xxThrottle::getPcmRampConfig(const std::string& text) {
  const auto ms = ParseConfigInteger(text);
  if (!ms.has_value()) return -1;
  if (*ms < 0 || *ms > 1000) return kDefaultPcmRamp;
  return kDefaultPcmRamp - *ms / kRampStepMs;
}

// The left control is listed first, so it is preferred when both sides can be read.
int Tas25xxThrottle::GetOverallSpeakerPcmRamp() {
  return ReadFirstInteger({kRampLeft, kRampRight}, kDefaultPcmRamp, __func__);
}

bool Tas25xxThrottle::SetSpeakersPcmRamp(int value) {
  return WriteIntegers({kRampLeft, kRampRight}, value, __func__);
}

int Tas25xxThrottle::GetOverallDigitalVolume() {
  return ReadFirstInteger({kVolumeLeft, kVolumeRight}, kDefaultDigitalVolume, __func__);
}

bool Tas25xxThrottle::SetDigitalVolumes(int value) {
  return WriteIntegers({kVolumeLeft, kVolumeRight}, value, __func__);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
