#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::hardware::audio::core {

// Client callback of a non-blocking output stream: room for more data, an
// error, a finished drain.
class IStreamCallback : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.IStreamCallback";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  ~IStreamCallback() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IStreamCallback> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IStreamCallback>(binder);
  }

  virtual ::ndk::ScopedAStatus onTransferReady() = 0;
  virtual ::ndk::ScopedAStatus onError() = 0;
  virtual ::ndk::ScopedAStatus onDrainReady() = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::audio::core
