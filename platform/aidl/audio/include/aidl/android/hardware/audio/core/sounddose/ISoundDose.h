/*
 * Declares the binder interface through which a client sets and reads the RS2 upper bound and
 * hands over a callback object. Control runs both ways: the client calls ISoundDose, and the
 * implementation reports exposure warnings and MEL records through the registered
 * IHalSoundDoseCallback. Both interfaces answer the version and hash queries here from their own
 * static constants, while the remaining calls are pure virtual. Results travel through the
 * _aidl_return pointers, and the returned ScopedAStatus tells whether the call succeeded.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioDevice.h>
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

namespace aidl::android::hardware::audio::core::sounddose {

// Sound dose (hearing exposure) measurement of the module's output.
class ISoundDose : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.sounddose.ISoundDose";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  // Framework callback for exposure warnings and new MEL values.
  class IHalSoundDoseCallback : public ::ndk::ICInterface {
   public:
    static inline const char* descriptor = "android.hardware.audio.core.sounddose.ISoundDose.IHalSoundDoseCallback";
    static inline const int32_t version = 1;
    // Reported by getInterfaceHash; the callback keeps its own version and hash, separate from
    // those of the outer interface.
    static inline const std::string hash = "zorbel-host-1";

    // MEL values, one per second, from `timestamp` on.
    struct MelRecord {
      static inline const char* descriptor = "android.hardware.audio.core.sounddose.ISoundDose.IHalSoundDoseCallback.MelRecord";
      std::vector<float> melValues;
      int64_t timestamp = 0;

      bool operator==(const MelRecord&) const = default;
      // A float element makes this a partial ordering: a record holding a NaN in melValues is not
      // even equal to itself.
      auto operator<=>(const MelRecord&) const = default;

      std::string toString() const {
        return std::string("MelRecord{") + "melValues: " + ::aidl::audio_internal::ToString(melValues) +
               ", timestamp: " + ::aidl::audio_internal::ToString(timestamp) + "}";
      }
    };

    ~IHalSoundDoseCallback() override = default;

    // The interface behind a binder; null when it serves another interface.
    static std::shared_ptr<IHalSoundDoseCallback> fromBinder(const ::ndk::SpAIBinder& binder) {
      return ::ndk::interfaceFromBinder<IHalSoundDoseCallback>(binder);
    }

    // The level is passed by value along with the device it belongs to, so one callback object can
    // serve several devices.
    virtual ::ndk::ScopedAStatus onMomentaryExposureWarning(float in_currentDbA, const ::aidl::android::media::audio::common::AudioDevice& in_audioDevice) = 0;
    virtual ::ndk::ScopedAStatus onNewMelValues(const MelRecord& in_melRecord, const ::aidl::android::media::audio::common::AudioDevice& in_audioDevice) = 0;

    // Not pure, so an implementation inherits a working answer. The pointer is written without a
    // null test, so callers must pass valid storage.
    virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
      *_aidl_return = version;
      return ::ndk::ScopedAStatus::ok();
    }
    virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
      *_aidl_return = hash;
      return ::ndk::ScopedAStatus::ok();
    }
  };
  // Server base of IHalSoundDoseCallback.
  class BnHalSoundDoseCallback : public ::ndk::BnCInterface<IHalSoundDoseCallback> {};

  static constexpr int32_t DEFAULT_MAX_RS2 = 100;
  // Both limits are whole numbers while the setter and getter use float. 80 and 100 convert to
  // float exactly, so a comparison at either end has no rounding error.
  static constexpr int32_t MIN_RS2 = 80;

  ~ISoundDose() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<ISoundDose> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ISoundDose>(binder);
  }

  // The declaration makes no check against MIN_RS2 or DEFAULT_MAX_RS2; applying the limits is up
  // to the implementing class.
  virtual ::ndk::ScopedAStatus setOutputRs2UpperBound(float in_rs2ValueDbA) = 0;
  virtual ::ndk::ScopedAStatus getOutputRs2UpperBound(float* _aidl_return) = 0;
  // The callback arrives as a shared_ptr, so an implementation that wants to report later has to
  // keep its own copy to hold the object alive.
  virtual ::ndk::ScopedAStatus registerSoundDoseCallback(const std::shared_ptr<IHalSoundDoseCallback>& in_callback) = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::audio::core::sounddose
