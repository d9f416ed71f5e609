/*
 * Declares the binder interface through which a power entity hands over its residencies, with the
 * base class that an implementation derives from.
 */
#pragma once

#include <aidl/android/vendor/powerstats/StateResidency.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <memory>
#include <vector>

namespace aidl::android::vendor::powerstats {

// Served by a power entity: its state residencies when the provider asks.
class ITamsorStateResidencyCallback : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor =
      "android.vendor.powerstats.ITamsorStateResidencyCallback";

  // Yields null when the binder serves a different interface, so check the result before calling
  // through it.
  static std::shared_ptr<ITamsorStateResidencyCallback> fromBinder(
      const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ITamsorStateResidencyCallback>(binder);
  }

  // The residencies go out through the pointer, while the returned status tells only whether the
  // call worked.
  virtual ::ndk::ScopedAStatus getStateResidency(std::vector<StateResidency>* _aidl_return) = 0;
};

class BnTamsorStateResidencyCallback : public ::ndk::BnCInterface<ITamsorStateResidencyCallback> {
};

}  // namespace aidl::android::vendor::powerstats
