#pragma once

#include <aidl/android/hardware/bluetooth/finder/Eid.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth_hal/extensions/command_waiter.h"

namespace bluetooth_hal::extensions::finder {

using ::aidl::android::hardware::bluetooth::finder::Eid;

// The powered-off finder: keeps the keys the finder service hands over and,
// when the phone shuts down, resets the controller, gives it the keys
// (vendor command 0xFD62) and starts the finder beacon. One per process
// (GetHandler()); binder threads and the termination-signal thread call it,
// completions arrive on the receive path.
class BluetoothFinderHandler : public WaitingRouterClient {
 public:
  enum class State : int32_t {
    kIdle = 0,
    kReset = 1,
    kSendingKeys = 2,
    kStarting = 3,
    kStarted = 4,
  };
  static constexpr size_t kMaxKeysPerCommand = 12;
  static constexpr std::chrono::milliseconds kCommandTimeout{1000};

  static BluetoothFinderHandler& GetHandler();

  bool SendEids(const std::vector<Eid>& keys);
  bool SetPoweredOffFinderMode(bool enable);
  bool GetPoweredOffFinderMode(bool* enable);
  // On the termination signal: true when the finder beacon was started.
  bool StartPoweredOffFinderMode();
  State GetState() const { return state_.load(); }

  static hci::HalPacket BuildKeysCommand(const std::vector<Eid>& keys, size_t first, size_t count);
  static hci::HalPacket BuildStartCommand();

  void OnCommandCallback(const hci::HalPacket& packet) override;

  // Tests: a shorter wait, and back to idle with no keys.
  void SetTimeoutForTesting(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  void ResetForTesting();

 protected:
  BluetoothFinderHandler() = default;

 private:
  void HandleNextStep(State state) REQUIRES(mutex_);
  bool SendAndWait(const hci::HalPacket& packet);

  std::mutex mutex_;
  std::vector<Eid> keys_ GUARDED_BY(mutex_);
  bool enabled_ GUARDED_BY(mutex_) = false;
  std::atomic<State> state_{State::kIdle};
  size_t next_index_ GUARDED_BY(mutex_) = 0;
  std::atomic<std::chrono::milliseconds> timeout_{kCommandTimeout};
};

}  // namespace bluetooth_hal::extensions::finder
