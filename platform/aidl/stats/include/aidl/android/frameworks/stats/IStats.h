/*
 * Declares the interface for reporting vendor atoms to statsd, together with its version and hash
 * queries. Only the reporting call is left to the implementation; the two queries are answered
 * here.
 */
#pragma once

#include <aidl/android/frameworks/stats/VendorAtom.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::android::frameworks::stats {

// The statsd service's vendor entry, served as "<descriptor>/default".
class IStats : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.frameworks.stats.IStats";
  // Returned by getInterfaceVersion(), so change it here and not in an implementation.
  static inline const int32_t version = 2;
  static inline const std::string hash = "zorbel-host-1";

  ~IStats() override = default;

  static std::shared_ptr<IStats> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IStats>(binder);
  }

  virtual ::ndk::ScopedAStatus reportVendorAtom(const VendorAtom& in_vendorAtom) = 0;

  // Has a body, unlike reportVendorAtom(), so a class derived from BnStats need not override it.
  // The pointer must not be null.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

class BnStats : public ::ndk::BnCInterface<IStats> {};

}  // namespace aidl::android::frameworks::stats
