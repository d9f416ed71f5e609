#pragma once

#include <aidl/android/vendor/powerstats/ITamsorStateResidencyCallback.h>
#include <aidl/android/vendor/powerstats/ITamsorStateResidencyProvider.h>
#include <android-base/thread_annotations.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bthal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::activitywatcher {

using ::aidl::android::vendor::powerstats::ITamsorStateResidencyProvider;
using ::aidl::android::vendor::powerstats::StateResidency;

// "ActivityStat{id : totalTimeMs t totalEntryCount c lastEntryMs l}".
std::string ToString(const StateResidency& record);

// Serves the controller's activity counters (0xFD59) to the vendor
// power-statistics service as the residencies of the entity "Bluetooth":
// idle, active, transmit, receive. A binder thread asks; the answer to the
// query it sends arrives on the receive thread (gateway mutex held) and is
// counted for the next ask. A fetch thread waits for the provider; the
// provider's death fetches it again. Lock order: the gateway's mutex, then
// mutex_.
class ControllerActivityWatcher
    : public ::aidl::android::vendor::powerstats::BnTamsorStateResidencyCallback,
      public hci::HciEventWatcher {
 public:
  static constexpr char kProviderInstance[] = "power.stats-vendor";
  static constexpr char kEntityName[] = "Bluetooth";

  // Milliseconds of CLOCK_BOOTTIME.
  static int64_t BootTimeMs();

  explicit ControllerActivityWatcher(
      std::function<int64_t()> now_ms = BootTimeMs,
      std::chrono::milliseconds fetch_retry = std::chrono::seconds(1));
  ~ControllerActivityWatcher() override;

  bool initialize();
  bool startWatcher();
  bool stopWatcher();
  void binderDiedCallback(void* cookie);

  // Set before the watcher is registered with it; null once it is gone.
  void SetHciHandle(hci::HciFlowControl* handle) { hci_handle_ = handle; }

  ndk::ScopedAStatus getStateResidency(std::vector<StateResidency>* out) override;

  bool OnEventReceive(const std::vector<uint8_t>& event) override;
  void OnEventPost(const std::vector<uint8_t>&) override {}

 private:
  using Table = std::array<StateResidency, 4>;
  static Table EmptyTable();
  void FetchProvider();
  void send_hci_activities_vsc();

  const std::function<int64_t()> now_ms_;
  const std::chrono::milliseconds fetch_retry_;
  std::atomic<hci::HciFlowControl*> hci_handle_{nullptr};
  std::mutex mutex_;
  std::shared_ptr<ITamsorStateResidencyProvider> provider_ GUARDED_BY(mutex_);
  ndk::ScopedAIBinder_DeathRecipient death_recipient_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> watching_{false};
  std::atomic<bool> querying_{false};
  std::mutex thread_mutex_;
  std::thread fetch_thread_ GUARDED_BY(thread_mutex_);
  std::condition_variable fetch_wake_;  // with mutex_: ends the retry wait
  Table accumulated_ GUARDED_BY(mutex_) = EmptyTable();
  Table period_ GUARDED_BY(mutex_) = EmptyTable();
  int64_t period_start_ GUARDED_BY(mutex_) = 0;
};

}  // namespace android::hardware::bluetooth::activitywatcher
