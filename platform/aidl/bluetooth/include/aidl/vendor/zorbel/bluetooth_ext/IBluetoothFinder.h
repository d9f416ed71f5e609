/*
 * Declares the vendor's counterpart of the platform finder interface: keys are handed over in
 * advance and the powered-off mode is switched separately. Both interfaces are called
 * IBluetoothFinder, so code using the two must qualify the name by namespace.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::zorbel::bluetooth_ext {

// The vendor's powered-off finder interface (package vendor.zorbel.bluetooth_ext).
class IBluetoothFinder : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IBluetoothFinder";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  static std::shared_ptr<IBluetoothFinder> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothFinder>(binder);
  }

  // The keys form one flat byte vector with no boundaries in the type, so both sides must agree on
  // the length of a key.
  virtual ::ndk::ScopedAStatus sendPrecomputedKeys(const std::vector<uint8_t>& in_keys) = 0;
  virtual ::ndk::ScopedAStatus setPoweredOffMode(bool in_enable) = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

class BnBluetoothFinder : public ::ndk::BnCInterface<IBluetoothFinder> {};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
