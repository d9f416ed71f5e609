#pragma once

#include <cstdint>
#include <vector>

#include "audio/hal/aidl/audio/metric/atom/atom.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {

struct SpeakerHealth {
  // One amplifier's health value: impedance in ohm × 100000, temperature in
  // °C × 100000, excursion in mm × 100000, heartbeat as the raw counter.
  struct Unit {
    int32_t index = 0;  // the speaker
    int32_t value = 0;
    bool operator==(const Unit&) const = default;
  };
};

namespace VendorAudioThirdPartyEffectStats {
using InstanceId = int32_t;  // 1 loudspeaker, 2 USB dock
}  // namespace VendorAudioThirdPartyEffectStats

namespace tolvdataadapter {

// A metric sink. Each operation answers success.
class TolvDataAdapter {
 public:
  virtual ~TolvDataAdapter() = default;
  virtual bool WriteAtom(const atom::Atom* atom) = 0;
  virtual bool WriteVendorAudioOffloadedEffectStatsDuration(int64_t uuid_msb, int64_t uuid_lsb,
                                                            int32_t active_seconds) = 0;
  virtual bool WriteVendorAudioThirdPartyEffectStats(
      VendorAudioThirdPartyEffectStats::InstanceId instance, int32_t range_index,
      int32_t duration) = 0;
  virtual bool WriteAdaptedInfo(const AdaptedInfoAtom& info) = 0;
  virtual bool WriteVendorSpeakerStatsImpedance(const std::vector<SpeakerHealth::Unit>& units) = 0;
  virtual bool WriteVendorSpeakerStatsTemperature(
      const std::vector<SpeakerHealth::Unit>& units) = 0;
  virtual bool WriteVendorSpeakerStatsHeartbeats(const std::vector<SpeakerHealth::Unit>& units) = 0;
  virtual bool WriteVendorSpeakerStatsExcursion(const std::vector<SpeakerHealth::Unit>& units) = 0;
  virtual bool WriteSpeakerVersion(int32_t version) = 0;
};

}  // namespace tolvdataadapter
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
