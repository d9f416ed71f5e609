#pragma once

#include <aidl/android/frameworks/stats/IStats.h>
#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The statsd service of the host: records every vendor atom it is sent.
// Tests read what it received, make reports fail, or stall them until
// released. Thread-safe.
namespace platform::stats {

class StatsService : public ::aidl::android::frameworks::stats::BnStats {
 public:
  using VendorAtom = ::aidl::android::frameworks::stats::VendorAtom;

  // "android.frameworks.stats.IStats/default".
  static std::string InstanceName();
  // Makes a service and adds it to the service manager under InstanceName().
  static std::shared_ptr<StatsService> Register();

  ::ndk::ScopedAStatus reportVendorAtom(const VendorAtom& atom) override;

  // --- Test side ---
  // The next `count` reports fail (with a service-specific error) and are
  // not recorded; `count` < 0 fails every report until called again.
  void FailReports(int count);
  // Reports block until Release(); the calls made meanwhile are counted.
  void Stall();
  void Release();
  // Atoms received (successful reports), in order.
  std::vector<VendorAtom> Atoms() const;
  // Every call of reportVendorAtom, failed ones included.
  int Calls() const;
  // Waits until at least `count` atoms arrived; false on time-out.
  bool WaitForAtoms(size_t count, std::chrono::milliseconds timeout) const;
  // Waits until at least `count` calls were made; false on time-out.
  bool WaitForCalls(int count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<VendorAtom> atoms_ GUARDED_BY(mutex_);
  int calls_ GUARDED_BY(mutex_) = 0;
  int failures_ GUARDED_BY(mutex_) = 0;
  bool stalled_ GUARDED_BY(mutex_) = false;
};

}  // namespace platform::stats
