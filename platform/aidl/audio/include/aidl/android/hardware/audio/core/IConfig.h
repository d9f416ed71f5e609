/*
 * Declares a binder interface with two argument-free getters, one for the surround sound setup and
 * one for the engine configuration, and no setters, so a client can read these settings but not
 * change them here.
 */
#pragma once

#include <aidl/android/hardware/audio/core/SurroundSoundConfig.h>
#include <aidl/android/media/audio/common/AudioHalEngineConfig.h>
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

// Configuration the framework reads once at start.
class IConfig : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.IConfig";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  ~IConfig() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IConfig> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IConfig>(binder);
  }

  // Fills a structure owned by the caller. Check the returned status before using it, because a
  // failed call gives no promise about its contents.
  virtual ::ndk::ScopedAStatus getSurroundSoundConfig(::aidl::android::hardware::audio::core::SurroundSoundConfig* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getEngineConfig(::aidl::android::media::audio::common::AudioHalEngineConfig* _aidl_return) = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  // Copies the constant into the caller's string, so the result stays valid after the interface is
  // released. As with the version, a service inherits this answer unless it overrides it.
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::audio::core
