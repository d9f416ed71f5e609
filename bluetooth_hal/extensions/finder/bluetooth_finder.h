#pragma once

#include <aidl/android/hardware/bluetooth/finder/IBluetoothFinder.h>

#include <vector>

namespace bluetooth_hal::extensions::finder {

// The platform's finder interface over the process's finder handler; a
// refusal becomes the service-specific error -22. Binder threads call it.
class BluetoothFinder : public ::aidl::android::hardware::bluetooth::finder::BnBluetoothFinder {
 public:
  ::ndk::ScopedAStatus sendEids(
      const std::vector<::aidl::android::hardware::bluetooth::finder::Eid>& keys) override;
  ::ndk::ScopedAStatus setPoweredOffFinderMode(bool enable) override;
  ::ndk::ScopedAStatus getPoweredOffFinderMode(bool* enable) override;
};

}  // namespace bluetooth_hal::extensions::finder
