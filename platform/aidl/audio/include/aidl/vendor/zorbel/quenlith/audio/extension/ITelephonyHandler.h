/*
 * Declares the telephony switch that is kept apart from the call and network updates of
 * IAudioExtension, which hands this interface out through getTelephonyHandler.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Telephony settings beyond the call state.
class ITelephonyHandler : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.ITelephonyHandler";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~ITelephonyHandler() override = default;
  static std::shared_ptr<ITelephonyHandler> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ITelephonyHandler>(binder);
  }
  // Returns a status alone, so an ok result says that the call succeeded but does not echo the new
  // state.
  virtual ::ndk::ScopedAStatus setNonTerrestrialNetworksEnabled(bool in_enabled) = 0;
  // Default answer for servers, taken from the version constant; the pointer must not be null.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
