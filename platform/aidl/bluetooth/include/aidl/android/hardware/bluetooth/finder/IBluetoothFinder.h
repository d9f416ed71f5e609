/*
 * Declares the platform's binder interface for handing ephemeral identifiers to the finder and for
 * switching and reading its powered-off mode, along with the server base that an implementation
 * derives from.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/finder/Eid.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth::finder {

// The platform's powered-off finder interface.
class IBluetoothFinder : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.bluetooth.finder.IBluetoothFinder";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  static std::shared_ptr<IBluetoothFinder> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothFinder>(binder);
  }

  // Takes the identifiers as a list of fixed 20-byte records, so two of them carry 40 bytes and no
  // separate length is needed.
  virtual ::ndk::ScopedAStatus sendEids(const std::vector<Eid>& in_eids) = 0;
  virtual ::ndk::ScopedAStatus setPoweredOffFinderMode(bool in_enable) = 0;
  // The mode comes back through the pointer; the returned status tells whether the call succeeded.
  virtual ::ndk::ScopedAStatus getPoweredOffFinderMode(bool* _aidl_return) = 0;
};

class BnBluetoothFinder : public ::ndk::BnCInterface<IBluetoothFinder> {};

}  // namespace aidl::android::hardware::bluetooth::finder
