/*
 * Keeps vendor atoms in memory behind the binder stats interface while a test steers how each
 * report ends. A report is counted, then held while the service is stalled, then failed or stored.
 * One mutex and one condition variable serve the reports, Release() and both waits.
 */
#include "platform/stats/stats_service.h"

#include <android/binder_manager.h>

namespace platform::stats {

std::string StatsService::InstanceName() {
  return std::string(::aidl::android::frameworks::stats::IStats::descriptor) + "/default";
}

std::shared_ptr<StatsService> StatsService::Register() {
  auto service = ::ndk::SharedRefBase::make<StatsService>();
  ::ndk::SpAIBinder binder = service->asBinder();
  AServiceManager_addService(binder.get(), InstanceName().c_str());
  return service;
}

::ndk::ScopedAStatus StatsService::reportVendorAtom(const VendorAtom& atom) {
  std::unique_lock lock(mutex_);
  ++calls_;
  // Announced before the stall check, so WaitForCalls() can see a report that is still blocked.
  // The wait below gives up the mutex, which lets Release() in.
  changed_.notify_all();
  changed_.wait(lock, [this]() REQUIRES(mutex_) { return !stalled_; });
  if (failures_ != 0) {
    // Only a positive count runs down: after FailReports(2) the third report is stored, while -1
    // stays -1.
    if (failures_ > 0) --failures_;
    return ::ndk::ScopedAStatus::fromServiceSpecificError(-1);
  }
  atoms_.push_back(atom);
  changed_.notify_all();
  return ::ndk::ScopedAStatus::ok();
}

void StatsService::FailReports(int count) {
  std::lock_guard lock(mutex_);
  failures_ = count;
}

void StatsService::Stall() {
  std::lock_guard lock(mutex_);
  stalled_ = true;
}

void StatsService::Release() {
  std::lock_guard lock(mutex_);
  stalled_ = false;
  changed_.notify_all();
}

std::vector<StatsService::VendorAtom> StatsService::Atoms() const {
  std::lock_guard lock(mutex_);
  return atoms_;
}

int StatsService::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool StatsService::WaitForAtoms(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&]() REQUIRES(mutex_) { return atoms_.size() >= count; });
}

bool StatsService::WaitForCalls(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&]() REQUIRES(mutex_) { return calls_ >= count; });
}

}  // namespace platform::stats
