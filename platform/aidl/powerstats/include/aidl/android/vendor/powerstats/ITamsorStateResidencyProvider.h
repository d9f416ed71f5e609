/*
 * Declares the binder interface where power entities register and remove their residency
 * callbacks, with the base class for the serving side.
 */
#pragma once

#include <aidl/android/vendor/powerstats/ITamsorStateResidencyCallback.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <memory>
#include <string>

namespace aidl::android::vendor::powerstats {

// The vendor power-statistics service ("power.stats-vendor"): polls the
// callbacks registered under entity names.
class ITamsorStateResidencyProvider : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor =
      "android.vendor.powerstats.ITamsorStateResidencyProvider";

  // Yields null when the binder serves a different interface.
  static std::shared_ptr<ITamsorStateResidencyProvider> fromBinder(
      const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ITamsorStateResidencyProvider>(binder);
  }

  // The name is given only here; the callback interface has no method that reports it.
  virtual ::ndk::ScopedAStatus registerCallbackByEntityName(
      const std::string& in_entityName,
      const std::shared_ptr<ITamsorStateResidencyCallback>& in_cb) = 0;
  // Takes the callback itself and not the entity name, so a client has to keep the pointer it
  // registered.
  virtual ::ndk::ScopedAStatus unregisterCallback(
      const std::shared_ptr<ITamsorStateResidencyCallback>& in_cb) = 0;
};

class BnTamsorStateResidencyProvider : public ::ndk::BnCInterface<ITamsorStateResidencyProvider> {
};

}  // namespace aidl::android::vendor::powerstats
