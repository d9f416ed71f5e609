/*
 * Declares the call that reports a finished module update to the audio service;
 * IAudioExtension::getFerulHandler hands the interface out.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <aidl/vendor/zorbel/quenlith/audio/extension/ApexType.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Module updates that need the audio service restarted.
class IFerulHandler : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.IFerulHandler";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~IFerulHandler() override = default;
  static std::shared_ptr<IFerulHandler> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IFerulHandler>(binder);
  }
  // The argument tells which kind of module was updated, and RESOURCE is the one named kind. There
  // is no out-parameter, so a caller learns of failure from the status.
  virtual ::ndk::ScopedAStatus notifyApexUpdateCompletion(ApexType in_type) = 0;
  // Reports 1 for servers that do not override it, through a pointer that must not be null.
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
