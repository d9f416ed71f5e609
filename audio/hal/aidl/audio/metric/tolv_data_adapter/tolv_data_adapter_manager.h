#pragma once

#include "audio/hal/aidl/audio/metric/tolv_data_adapter/kernel_tolv_data_adapter.h"
#include "audio/hal/aidl/audio/metric/tolv_data_adapter/statsd_tolv_data_adapter.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter {

// Both sinks behind one adapter: atoms and speaker statistics go to statsd,
// effect, Waves and adapted-feature records to the kernel device, the
// speaker version to the statsd sink's chip version. The statsd sink is
// destroyed first.
class TolvDataAdapterManager : public TolvDataAdapter {
 public:
  explicit TolvDataAdapterManager(logcollector::AtomHistory* history,
                                  StatsdTolvDataAdapter::Waiter waiter = {})
      : statsd_(history, std::move(waiter)) {}

  bool WriteAtom(const atom::Atom* atom) override {
    statsd_.WriteAtom(atom);
    return true;
  }
  bool WriteVendorAudioOffloadedEffectStatsDuration(int64_t uuid_msb, int64_t uuid_lsb,
                                                    int32_t active_seconds) override {
    return kernel_.WriteVendorAudioOffloadedEffectStatsDuration(uuid_msb, uuid_lsb,
                                                                active_seconds);
  }
  bool WriteVendorAudioThirdPartyEffectStats(VendorAudioThirdPartyEffectStats::InstanceId instance,
                                             int32_t range_index, int32_t duration) override {
    return kernel_.WriteVendorAudioThirdPartyEffectStats(instance, range_index, duration);
  }
  bool WriteAdaptedInfo(const AdaptedInfoAtom& info) override {
    return kernel_.WriteAdaptedInfo(info);
  }
  bool WriteVendorSpeakerStatsImpedance(const std::vector<SpeakerHealth::Unit>& units) override {
    return statsd_.WriteVendorSpeakerStatsImpedance(units);
  }
  bool WriteVendorSpeakerStatsTemperature(const std::vector<SpeakerHealth::Unit>& units) override {
    return statsd_.WriteVendorSpeakerStatsTemperature(units);
  }
  bool WriteVendorSpeakerStatsHeartbeats(const std::vector<SpeakerHealth::Unit>& units) override {
    return statsd_.WriteVendorSpeakerStatsHeartbeats(units);
  }
  bool WriteVendorSpeakerStatsExcursion(const std::vector<SpeakerHealth::Unit>& units) override {
    return statsd_.WriteVendorSpeakerStatsExcursion(units);
  }
  bool WriteSpeakerVersion(int32_t version) override {
    statsd_.WriteSpeakerVersion(version);
    return true;
  }

  StatsdTolvDataAdapter::Counters statsd_counters() const { return statsd_.counters(); }

 private:
  // Declaration order: the statsd sink is destroyed before the kernel sink.
  KernelTolvDataAdapter kernel_;
  StatsdTolvDataAdapter statsd_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter
