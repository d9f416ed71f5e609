#pragma once

#include <aidl/android/frameworks/stats/IStats.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/hal/aidl/audio/metric/atom/atom_history.h"
#include "audio/hal/aidl/audio/metric/tolv_data_adapter/tolv_data_adapter.h"
#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter {

// The statsd sink. Producers on any thread queue vendor atoms; the writer
// thread "statsd-write-thread" (started by the first atom) reports them one
// by one, trying each up to 10 times 50 ms apart, outside the mutex. The
// queue has no size limit. Operations never fail except WriteAtom(null).
class StatsdTolvDataAdapter : public TolvDataAdapter {
 public:
  static constexpr int kMaxAttempts = 10;
  static constexpr std::chrono::milliseconds kRetryDelay{50};
  static constexpr std::chrono::milliseconds kQueueDelay{20};
  using Waiter = utils::ConditionWaiter;

  explicit StatsdTolvDataAdapter(logcollector::AtomHistory* history, Waiter waiter = {});
  ~StatsdTolvDataAdapter() override;

  bool WriteAtom(const atom::Atom* atom) override;
  bool WriteVendorAudioOffloadedEffectStatsDuration(int64_t, int64_t, int32_t) override {
    return true;
  }
  bool WriteVendorAudioThirdPartyEffectStats(VendorAudioThirdPartyEffectStats::InstanceId, int32_t,
                                             int32_t) override {
    return true;
  }
  bool WriteAdaptedInfo(const AdaptedInfoAtom&) override { return true; }
  bool WriteVendorSpeakerStatsImpedance(const std::vector<SpeakerHealth::Unit>& units) override;
  bool WriteVendorSpeakerStatsTemperature(const std::vector<SpeakerHealth::Unit>& units) override;
  bool WriteVendorSpeakerStatsHeartbeats(const std::vector<SpeakerHealth::Unit>& units) override;
  bool WriteVendorSpeakerStatsExcursion(const std::vector<SpeakerHealth::Unit>& units) override;
  bool WriteSpeakerVersion(int32_t version) override {
    chip_version_ = version;
    return true;
  }

  void AddVendorAtomToWriteQueue(const VendorAtom& atom);

  // Vendor atoms queued, reported to statsd and dropped after the last try.
  struct Counters {
    int64_t queued = 0;
    int64_t reported = 0;
    int64_t dropped = 0;
  };
  Counters counters() const;

 private:
  enum SpeakerKind { kImpedances = 0, kTemperatures = 1, kExcursions = 2, kHeartbeats = 3 };
  bool WriteSpeakerStats(const std::vector<SpeakerHealth::Unit>& units, SpeakerKind kind);
  static void SetSpeakerProperty(const std::vector<SpeakerHealth::Unit>& units, SpeakerKind kind);
  void WriteThread();
  bool ReportMetric(const VendorAtom& atom);

  logcollector::AtomHistory* const history_;
  const Waiter waiter_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::deque<VendorAtom> queue_ GUARDED_BY(mutex_);
  std::thread thread_ GUARDED_BY(mutex_);
  // Used by the writer thread only.
  std::shared_ptr<::aidl::android::frameworks::stats::IStats> client_;
  std::atomic<int32_t> chip_version_{0};
  std::atomic<int64_t> queued_{0};
  std::atomic<int64_t> reported_{0};
  std::atomic<int64_t> dropped_{0};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter
