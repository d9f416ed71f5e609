#pragma once

#include <aidl/android/hardware/bluetooth/finder/IBluetoothFinder.h>
#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothFinder.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bthal/legacy/aidl/extension_services.h"

namespace vendor::zorbel::bluetooth_ext {

// The state of one powered-off finder service: its gateway, the keys, the
// mode and entered flags, and the watcher of 0xFD62 completions. Binder
// threads set keys and mode; the SIGTERM hand-off thread enters the mode;
// the receive thread runs the watcher (atomics only). When the controller
// acknowledges the start of the beacon the process ends itself.
class PoweredOffFinder : public HciEventWatcher {
 public:
  static constexpr size_t kKeySize = 20;
  static constexpr size_t kKeysPerCommand = 12;

  PoweredOffFinder(std::string tag, std::string already_text);

  void Enable(HciFlowControl* gateway);
  // The gateway is going away: forget it and its outstanding commands.
  void Disable();
  // Sends `commands` key commands (at most 12 keys of `keys` each), then the
  // start command. Runs once per process; true when the start was sent.
  bool Enter(const std::vector<uint8_t>& keys, size_t commands);

  void SetKeys(std::vector<uint8_t> keys);
  std::vector<uint8_t> Keys();
  std::atomic<bool> mode{false};
  uint32_t Pending() const { return pending_.load(); }

  bool OnEventReceive(const std::vector<uint8_t>& event) override;
  void OnEventPost(const std::vector<uint8_t>&) override {}

  // How the process ends itself (SIGKILL; tests replace it).
  static void SetKillForTesting(std::function<void()> killer);
  void ResetForTesting();

 private:
  bool Send(HciFlowControl* gateway, const char* function, const std::vector<uint8_t>& command);

  const std::string tag_;
  const std::string already_text_;
  std::mutex mutex_;  // before the gateway's
  HciFlowControl* gateway_ GUARDED_BY(mutex_) = nullptr;
  std::vector<uint8_t> keys_ GUARDED_BY(mutex_);
  std::atomic<uint32_t> pending_{0};
  std::atomic<bool> entered_{false};
};

namespace finder::aidl::implementation {

// The vendor finder: keys as one byte string.
class BluetoothFinder : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothFinder {
 public:
  static void OnBluetoothEnabled(HciFlowControl* gateway);
  static void OnBluetoothDisabled();
  static bool enterPoweredOffMode();
  static bool IsPoweredOffModeEnabled() { return State().mode.load(); }
  static PoweredOffFinder& State();

  ndk::ScopedAStatus sendPrecomputedKeys(const std::vector<uint8_t>& keys) override;
  ndk::ScopedAStatus setPoweredOffMode(bool enable) override;
};

}  // namespace finder::aidl::implementation
}  // namespace vendor::zorbel::bluetooth_ext

namespace android::hardware::bluetooth::finder::aidl::implementation {

using ::aidl::android::hardware::bluetooth::finder::Eid;

// The platform finder: keys as a list of 20-byte identifiers.
class BluetoothFinderAOSP : public ::aidl::android::hardware::bluetooth::finder::BnBluetoothFinder {
 public:
  static void OnBluetoothEnabled(vendor::zorbel::bluetooth_ext::HciFlowControl* gateway);
  static void OnBluetoothDisabled();
  static bool enterPoweredOffMode();
  static bool IsPoweredOffModeEnabled() { return State().mode.load(); }
  static vendor::zorbel::bluetooth_ext::PoweredOffFinder& State();

  ndk::ScopedAStatus sendEids(const std::vector<Eid>& eids) override;
  ndk::ScopedAStatus setPoweredOffFinderMode(bool enable) override;
  ndk::ScopedAStatus getPoweredOffFinderMode(bool* enabled) override;
};

}  // namespace android::hardware::bluetooth::finder::aidl::implementation
