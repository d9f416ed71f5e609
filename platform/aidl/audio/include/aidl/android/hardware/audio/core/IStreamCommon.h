/*
 * Declares the abstract binder interface for the operations that capture and playback streams
 * share. IStreamIn and IStreamOut do not derive from it; they hand out an instance through
 * getStreamCommon, so a client holding either kind of stream goes through that object for closing,
 * vendor parameters and effects. The stream operations are pure virtual and report their outcome
 * as a ScopedAStatus, which leaves the trailing _aidl_return pointer to carry any result.
 */
#pragma once

#include <aidl/android/hardware/audio/core/MmapBufferDescriptor.h>
#include <aidl/android/hardware/audio/core/VendorParameter.h>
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

namespace aidl::android::hardware::audio::effect {
// A forward declaration is enough because IEffect is used here just as the target of shared_ptr
// parameters; code that calls into an effect needs its full definition.
class IEffect;
}  // namespace aidl::android::hardware::audio::effect

namespace aidl::android::hardware::audio::core {

// Operations common to input and output streams.
class IStreamCommon : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.IStreamCommon";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  ~IStreamCommon() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IStreamCommon> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IStreamCommon>(binder);
  }

  virtual ::ndk::ScopedAStatus close() = 0;
  virtual ::ndk::ScopedAStatus prepareToClose() = 0;
  virtual ::ndk::ScopedAStatus updateHwAvSyncId(int32_t in_hwAvSyncId) = 0;
  virtual ::ndk::ScopedAStatus getVendorParameters(const std::vector<std::string>& in_ids, std::vector<::aidl::android::hardware::audio::core::VendorParameter>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setVendorParameters(const std::vector<::aidl::android::hardware::audio::core::VendorParameter>& in_parameters, bool in_async) = 0;
  virtual ::ndk::ScopedAStatus addEffect(const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>& in_effect) = 0;
  virtual ::ndk::ScopedAStatus removeEffect(const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>& in_effect) = 0;
  virtual ::ndk::ScopedAStatus createMmapBuffer(::aidl::android::hardware::audio::core::MmapBufferDescriptor* _aidl_return) = 0;

  // Virtual but not pure, so an implementation inherits this answer and a subclass may still
  // override it. The pointer is written without a null check, so the caller must pass a valid one.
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
