/*
 * Declares the control of the PCM recorders: a client lists the use cases, switches recorders by
 * use case, resets them, and sets encoding as a whole.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// PCM recorders of the use cases.
class IAudioLoggerHandler : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.IAudioLoggerHandler";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~IAudioLoggerHandler() override = default;
  static std::shared_ptr<IAudioLoggerHandler> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IAudioLoggerHandler>(binder);
  }
  virtual ::ndk::ScopedAStatus getRecordableUsecases(std::vector<std::string>* _aidl_return) = 0;
  // Takes the use case as a string, the form in which getRecordableUsecases lists them. No bool is
  // returned, so the status is the place where a server can report an unknown name.
  virtual ::ndk::ScopedAStatus setRecorderEnabled(const std::string& in_usecase, bool in_enabled) = 0;
  virtual ::ndk::ScopedAStatus resetRecorders() = 0;
  virtual ::ndk::ScopedAStatus setEncodeEnabled(bool in_enabled) = 0;
  // A server inherits this answer unless it overrides the method; the pointer must not be null.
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
