/*
 * Declares the central binder interface of an audio module, from which a client reaches everything
 * else. A client reads the ports and routes, settles a port configuration, connects configurations
 * with a patch and then opens a stream on a configuration id. Opening a stream takes one argument
 * struct and fills one result struct holding the stream interface and its descriptor. Telephony,
 * Bluetooth and sound dose are separate interfaces handed out by getters. Ids are plain int32_t
 * values for ports, port configurations and patches alike, so the compiler does not catch one kind
 * passed for another.
 */
#pragma once

#include <aidl/android/hardware/audio/common/SinkMetadata.h>
#include <aidl/android/hardware/audio/common/SourceMetadata.h>
#include <aidl/android/hardware/audio/core/AudioPatch.h>
#include <aidl/android/hardware/audio/core/AudioRoute.h>
#include <aidl/android/hardware/audio/core/IBluetooth.h>
#include <aidl/android/hardware/audio/core/IBluetoothA2dp.h>
#include <aidl/android/hardware/audio/core/IBluetoothLe.h>
#include <aidl/android/hardware/audio/core/IStreamCallback.h>
#include <aidl/android/hardware/audio/core/IStreamIn.h>
#include <aidl/android/hardware/audio/core/IStreamOut.h>
#include <aidl/android/hardware/audio/core/IStreamOutEventCallback.h>
#include <aidl/android/hardware/audio/core/ITelephony.h>
#include <aidl/android/hardware/audio/core/ModuleDebug.h>
#include <aidl/android/hardware/audio/core/StreamDescriptor.h>
#include <aidl/android/hardware/audio/core/VendorParameter.h>
#include <aidl/android/hardware/audio/core/sounddose/ISoundDose.h>
#include <aidl/android/media/audio/common/AudioMMapPolicyInfo.h>
#include <aidl/android/media/audio/common/AudioMMapPolicyType.h>
#include <aidl/android/media/audio/common/AudioMode.h>
#include <aidl/android/media/audio/common/AudioOffloadInfo.h>
#include <aidl/android/media/audio/common/AudioPort.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>
#include <aidl/android/media/audio/common/MicrophoneInfo.h>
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
// A declaration is enough here, because IEffect appears only inside shared_ptr references in
// function signatures. Code that calls methods on an effect has to include its full header.
class IEffect;
}  // namespace aidl::android::hardware::audio::effect

namespace aidl::android::hardware::audio::core {

// The audio module: its ports, port configurations, routes and patches, its
// streams, and the module-wide controls.
class IModule : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.IModule";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  // Rotation of the screen.
  enum class ScreenRotation : int32_t {
    DEG_0 = 0,
    DEG_90 = 1,
    DEG_180 = 2,
    DEG_270 = 3,
  };

  // Arguments of openInputStream.
  struct OpenInputStreamArguments {
    static inline const char* descriptor = "android.hardware.audio.core.IModule.OpenInputStreamArguments";
    // Id of a port configuration, the kind that resetAudioPortConfig takes, not the id of a port.
    int32_t portConfigId = 0;
    ::aidl::android::hardware::audio::common::SinkMetadata sinkMetadata;
    // A count of frames, not bytes, and 64 bits wide, while minimumStreamBufferSizeFrames in
    // AudioPatch has 32. Widen the patch value when comparing the two rather than narrowing this
    // one.
    int64_t bufferSizeFrames = 0;

    bool operator==(const OpenInputStreamArguments&) const = default;
    auto operator<=>(const OpenInputStreamArguments&) const = default;

    std::string toString() const {
      return std::string("OpenInputStreamArguments{") + "portConfigId: " + ::aidl::audio_internal::ToString(portConfigId) +
             ", sinkMetadata: " + ::aidl::audio_internal::ToString(sinkMetadata) +
             ", bufferSizeFrames: " + ::aidl::audio_internal::ToString(bufferSizeFrames) + "}";
    }
  };

  // Result of openInputStream.
  struct OpenInputStreamReturn {
    static inline const char* descriptor = "android.hardware.audio.core.IModule.OpenInputStreamReturn";
    // Null until the module fills it in. Holding this pointer shares ownership of the stream
    // object.
    std::shared_ptr<::aidl::android::hardware::audio::core::IStreamIn> stream;
    ::aidl::android::hardware::audio::core::StreamDescriptor desc;

    // The stream is compared by pointer, so two results are equal only if they share the same
    // interface object, not if two streams merely behave alike.
    bool operator==(const OpenInputStreamReturn&) const = default;
    auto operator<=>(const OpenInputStreamReturn&) const = default;

    std::string toString() const {
      return std::string("OpenInputStreamReturn{") + "stream: " + ::aidl::audio_internal::ToString(stream) +
             ", desc: " + ::aidl::audio_internal::ToString(desc) + "}";
    }
  };

  // Arguments of openOutputStream.
  struct OpenOutputStreamArguments {
    static inline const char* descriptor = "android.hardware.audio.core.IModule.OpenOutputStreamArguments";
    int32_t portConfigId = 0;
    ::aidl::android::hardware::audio::common::SourceMetadata sourceMetadata;
    // Empty when the stream comes with no offload information. It is separate from the source
    // metadata, which is present for each output stream.
    std::optional<::aidl::android::media::audio::common::AudioOffloadInfo> offloadInfo;
    int64_t bufferSizeFrames = 0;
    // Both callbacks start as null, so a caller that wants no notifications leaves them unset, and
    // an implementation has to test each one before calling it. They are independent: either can
    // be set without the other.
    std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCallback> callback;
    std::shared_ptr<::aidl::android::hardware::audio::core::IStreamOutEventCallback> eventCallback;

    bool operator==(const OpenOutputStreamArguments&) const = default;
    // The order of the two callbacks comes from their addresses, so it can differ between runs and
    // is not fit for stored or reproducible sorting.
    auto operator<=>(const OpenOutputStreamArguments&) const = default;

    std::string toString() const {
      return std::string("OpenOutputStreamArguments{") + "portConfigId: " + ::aidl::audio_internal::ToString(portConfigId) +
             ", sourceMetadata: " + ::aidl::audio_internal::ToString(sourceMetadata) +
             ", offloadInfo: " + ::aidl::audio_internal::ToString(offloadInfo) +
             ", bufferSizeFrames: " + ::aidl::audio_internal::ToString(bufferSizeFrames) +
             ", callback: " + ::aidl::audio_internal::ToString(callback) +
             ", eventCallback: " + ::aidl::audio_internal::ToString(eventCallback) + "}";
    }
  };

  // Result of openOutputStream.
  struct OpenOutputStreamReturn {
    static inline const char* descriptor = "android.hardware.audio.core.IModule.OpenOutputStreamReturn";
    // Mirrors the input result but holds an IStreamOut, so the two result types cannot be swapped
    // by mistake.
    std::shared_ptr<::aidl::android::hardware::audio::core::IStreamOut> stream;
    ::aidl::android::hardware::audio::core::StreamDescriptor desc;

    bool operator==(const OpenOutputStreamReturn&) const = default;
    auto operator<=>(const OpenOutputStreamReturn&) const = default;

    std::string toString() const {
      return std::string("OpenOutputStreamReturn{") + "stream: " + ::aidl::audio_internal::ToString(stream) +
             ", desc: " + ::aidl::audio_internal::ToString(desc) + "}";
    }
  };

  // Range of playback speed and pitch the module supports.
  struct SupportedPlaybackRateFactors {
    static inline const char* descriptor = "android.hardware.audio.core.IModule.SupportedPlaybackRateFactors";
    // The defaults make both ranges run from 0 to 0, so an implementation has to set all four
    // values. Speed and pitch have separate limits, and one must not be checked against the
    // other's.
    float minSpeed = 0.0f;
    float maxSpeed = 0.0f;
    float minPitch = 0.0f;
    float maxPitch = 0.0f;

    bool operator==(const SupportedPlaybackRateFactors&) const = default;
    // With float fields this is a partial order by minSpeed, then maxSpeed, minPitch and maxPitch.
    // It sorts by value and does not tell whether one range lies inside another.
    auto operator<=>(const SupportedPlaybackRateFactors&) const = default;

    std::string toString() const {
      return std::string("SupportedPlaybackRateFactors{") + "minSpeed: " + ::aidl::audio_internal::ToString(minSpeed) +
             ", maxSpeed: " + ::aidl::audio_internal::ToString(maxSpeed) +
             ", minPitch: " + ::aidl::audio_internal::ToString(minPitch) +
             ", maxPitch: " + ::aidl::audio_internal::ToString(maxPitch) + "}";
    }
  };

  ~IModule() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IModule> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IModule>(binder);
  }

  virtual ::ndk::ScopedAStatus setModuleDebug(const ::aidl::android::hardware::audio::core::ModuleDebug& in_debug) = 0;
  // The result is a shared pointer and can therefore be null even with an ok status; test it
  // before use. The same goes for the three Bluetooth getters and getSoundDose.
  virtual ::ndk::ScopedAStatus getTelephony(std::shared_ptr<::aidl::android::hardware::audio::core::ITelephony>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getBluetooth(std::shared_ptr<::aidl::android::hardware::audio::core::IBluetooth>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getBluetoothA2dp(std::shared_ptr<::aidl::android::hardware::audio::core::IBluetoothA2dp>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getBluetoothLe(std::shared_ptr<::aidl::android::hardware::audio::core::IBluetoothLe>* _aidl_return) = 0;
  // Takes a port as a template and returns another one. The id in the returned port is the one to
  // use for the later disconnect calls, not the id of the template.
  virtual ::ndk::ScopedAStatus connectExternalDevice(const ::aidl::android::media::audio::common::AudioPort& in_templateIdAndAdditionalData, ::aidl::android::media::audio::common::AudioPort* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus disconnectExternalDevice(int32_t in_portId) = 0;
  virtual ::ndk::ScopedAStatus getAudioPatches(std::vector<::aidl::android::hardware::audio::core::AudioPatch>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getAudioPort(int32_t in_portId, ::aidl::android::media::audio::common::AudioPort* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getAudioPortConfigs(std::vector<::aidl::android::media::audio::common::AudioPortConfig>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getAudioPorts(std::vector<::aidl::android::media::audio::common::AudioPort>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getAudioRoutes(std::vector<::aidl::android::hardware::audio::core::AudioRoute>* _aidl_return) = 0;
  // Narrows getAudioRoutes to one port. AudioRoute names a port either in its source list or as
  // its sink, so a client has to look at both sides of the routes it gets.
  virtual ::ndk::ScopedAStatus getAudioRoutesForAudioPort(int32_t in_portId, std::vector<::aidl::android::hardware::audio::core::AudioRoute>* _aidl_return) = 0;
  // The descriptor and the stream interface come back together in one struct, and both belong to
  // the same opened stream.
  virtual ::ndk::ScopedAStatus openInputStream(const OpenInputStreamArguments& in_args, OpenInputStreamReturn* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus openOutputStream(const OpenOutputStreamArguments& in_args, OpenOutputStreamReturn* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getSupportedPlaybackRateFactors(SupportedPlaybackRateFactors* _aidl_return) = 0;
  // The request is const, so values settled by the module, such as the patch id and the minimum
  // buffer size, are read from the returned patch. Keep that id, as resetAudioPatch needs it.
  virtual ::ndk::ScopedAStatus setAudioPatch(const ::aidl::android::hardware::audio::core::AudioPatch& in_requested, ::aidl::android::hardware::audio::core::AudioPatch* _aidl_return) = 0;
  // Gives three answers: the status tells whether the call itself worked, the bool carries the
  // outcome for the request, and out_suggested receives a configuration. An ok status alone
  // therefore does not show that the request was taken as it stood; look at the bool too.
  virtual ::ndk::ScopedAStatus setAudioPortConfig(const ::aidl::android::media::audio::common::AudioPortConfig& in_requested, ::aidl::android::media::audio::common::AudioPortConfig* out_suggested, bool* _aidl_return) = 0;
  // Takes a patch id, while resetAudioPortConfig takes a configuration id. Patches refer to
  // configurations by id, so undo them in reverse order of setup: first the patch, then its
  // configurations.
  virtual ::ndk::ScopedAStatus resetAudioPatch(int32_t in_patchId) = 0;
  virtual ::ndk::ScopedAStatus resetAudioPortConfig(int32_t in_portConfigId) = 0;
  virtual ::ndk::ScopedAStatus getMasterMute(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setMasterMute(bool in_mute) = 0;
  virtual ::ndk::ScopedAStatus getMasterVolume(float* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setMasterVolume(float in_volume) = 0;
  virtual ::ndk::ScopedAStatus getMicMute(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setMicMute(bool in_mute) = 0;
  virtual ::ndk::ScopedAStatus getMicrophones(std::vector<::aidl::android::media::audio::common::MicrophoneInfo>* _aidl_return) = 0;
  // This call and the two screen calls below pass state into the module and have no getter here,
  // so a client that needs the last value has to remember it.
  virtual ::ndk::ScopedAStatus updateAudioMode(::aidl::android::media::audio::common::AudioMode in_mode) = 0;
  virtual ::ndk::ScopedAStatus updateScreenRotation(ScreenRotation in_rotation) = 0;
  virtual ::ndk::ScopedAStatus updateScreenState(bool in_isTurnedOn) = 0;
  virtual ::ndk::ScopedAStatus getSoundDose(std::shared_ptr<::aidl::android::hardware::audio::core::sounddose::ISoundDose>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus generateHwAvSyncId(int32_t* _aidl_return) = 0;
  // Reads by id but returns whole parameters, while the setter takes whole parameters and a flag
  // for asynchronous handling.
  virtual ::ndk::ScopedAStatus getVendorParameters(const std::vector<std::string>& in_ids, std::vector<::aidl::android::hardware::audio::core::VendorParameter>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setVendorParameters(const std::vector<::aidl::android::hardware::audio::core::VendorParameter>& in_parameters, bool in_async) = 0;
  // Attaches to a port configuration, not to a stream. Removal takes the same pair, so the caller
  // has to keep both the configuration id and the effect.
  virtual ::ndk::ScopedAStatus addDeviceEffect(int32_t in_portConfigId, const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>& in_effect) = 0;
  virtual ::ndk::ScopedAStatus removeDeviceEffect(int32_t in_portConfigId, const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>& in_effect) = 0;
  virtual ::ndk::ScopedAStatus getMmapPolicyInfos(::aidl::android::media::audio::common::AudioMMapPolicyType in_mmapPolicyType, std::vector<::aidl::android::media::audio::common::AudioMMapPolicyInfo>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus supportsVariableLatency(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getAAudioMixerBurstCount(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getAAudioHardwareBurstMinUsec(int32_t* _aidl_return) = 0;
  // Belongs before disconnectExternalDevice for the same port id, although it is declared last.
  virtual ::ndk::ScopedAStatus prepareToDisconnectExternalDevice(int32_t in_portId) = 0;

  // A module implementation derived from BnModule gets this answer without writing code, as it
  // does for the hash; the constants at the top of the class are the single place they come from.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

// Returns the enumerator's name, not an angle to calculate with: 1 gives "DEG_90".
[[nodiscard]] inline std::string toString(IModule::ScreenRotation val) {
  switch (val) {
    case IModule::ScreenRotation::DEG_0:
      return "DEG_0";
    case IModule::ScreenRotation::DEG_90:
      return "DEG_90";
    case IModule::ScreenRotation::DEG_180:
      return "DEG_180";
    case IModule::ScreenRotation::DEG_270:
      return "DEG_270";
    // Keeps values outside the four names printable, so a cast 5 shows up in a log as "5" instead
    // of an empty string.
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, IModule::ScreenRotation val) { return os << toString(val); }

}  // namespace aidl::android::hardware::audio::core

namespace ndk::internal {

// Lists the rotations in rising order of value, 0 to 3. The size is written out, so listing a
// fifth rotation without raising the 4 fails to compile, while forgetting the entry altogether
// goes unnoticed; change enum, switch and table together.
template <>
constexpr inline std::array<::aidl::android::hardware::audio::core::IModule::ScreenRotation, 4> enum_values<::aidl::android::hardware::audio::core::IModule::ScreenRotation> = {
    ::aidl::android::hardware::audio::core::IModule::ScreenRotation::DEG_0,
    ::aidl::android::hardware::audio::core::IModule::ScreenRotation::DEG_90,
    ::aidl::android::hardware::audio::core::IModule::ScreenRotation::DEG_180,
    ::aidl::android::hardware::audio::core::IModule::ScreenRotation::DEG_270,
};

}  // namespace ndk::internal
