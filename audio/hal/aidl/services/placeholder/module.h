/*
 * Refuses the module's binder operations through one shared helper while holding state that code
 * in the same process sets and reads through plain accessors. The two sides do not meet: an
 * operation such as getMicrophones answers with the refusal even after SetMicrophones has filled
 * the list. The class has no lock of its own, so the list has to be set before another thread can
 * read it. The sound card id is fixed at construction, whereas the microphones and the device
 * state can change later.
 */
#pragma once

#include <aidl/android/hardware/audio/core/BnModule.h>
#include <aidl/android/media/audio/common/MicrophoneInfo.h>

#include <vector>

#include "audio/hal/aidl/audio/state/device_state.h"

namespace vendor::zorbel::quenlith::audio::hal::services::placeholder {

// The primary module served as "default". Ports, patches and streams come
// with the module's own work; until then it keeps the microphones it is
// given and its device state; every operation answers
// EX_UNSUPPORTED_OPERATION.
class Module : public ::aidl::android::hardware::audio::core::BnModule {
 public:
  using Microphones = std::vector<::aidl::android::media::audio::common::MicrophoneInfo>;

  // Explicit, so that a bare int is not silently converted into a module. The id is stored as
  // given, with no range check, and the other two members start default-constructed, so
  // microphones() is empty until SetMicrophones is called.
  explicit Module(int sound_card_id) : sound_card_id_(sound_card_id) {}
  // Takes the list by value and moves it in, so a caller that passes a temporary or uses std::move
  // pays for no copy of the elements. A second call replaces the whole list rather than adding to
  // it: after a list of three and then a list of one, one microphone remains.
  void SetMicrophones(Microphones microphones) { microphones_ = std::move(microphones); }
  // Returns a reference to the member, not a copy. It must not be used after the module is
  // destroyed, and a later SetMicrophones invalidates iterators and references to the elements
  // taken from it.
  const Microphones& microphones() const { return microphones_; }
  int sound_card_id() const { return sound_card_id_; }
  // Hands out the module's own state for changing in place, which is why this accessor is not
  // const, unlike the two above. The reference is good for as long as the module lives.
  audio::DeviceState& device_state() { return device_state_; }

  ::ndk::ScopedAStatus setModuleDebug(const ::aidl::android::hardware::audio::core::ModuleDebug&) override { return Unsupported(); }
  ::ndk::ScopedAStatus getTelephony(std::shared_ptr<::aidl::android::hardware::audio::core::ITelephony>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getBluetooth(std::shared_ptr<::aidl::android::hardware::audio::core::IBluetooth>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getBluetoothA2dp(std::shared_ptr<::aidl::android::hardware::audio::core::IBluetoothA2dp>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getBluetoothLe(std::shared_ptr<::aidl::android::hardware::audio::core::IBluetoothLe>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus connectExternalDevice(const ::aidl::android::media::audio::common::AudioPort&, ::aidl::android::media::audio::common::AudioPort*) override { return Unsupported(); }
  ::ndk::ScopedAStatus disconnectExternalDevice(int32_t) override { return Unsupported(); }
  ::ndk::ScopedAStatus getAudioPatches(std::vector<::aidl::android::hardware::audio::core::AudioPatch>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getAudioPortConfigs(std::vector<::aidl::android::media::audio::common::AudioPortConfig>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus openInputStream(const OpenInputStreamArguments&, OpenInputStreamReturn*) override { return Unsupported(); }
  ::ndk::ScopedAStatus openOutputStream(const OpenOutputStreamArguments&, OpenOutputStreamReturn*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getSupportedPlaybackRateFactors(SupportedPlaybackRateFactors*) override { return Unsupported(); }
  ::ndk::ScopedAStatus setAudioPatch(const ::aidl::android::hardware::audio::core::AudioPatch&, ::aidl::android::hardware::audio::core::AudioPatch*) override { return Unsupported(); }
  ::ndk::ScopedAStatus setAudioPortConfig(const ::aidl::android::media::audio::common::AudioPortConfig&, ::aidl::android::media::audio::common::AudioPortConfig*, bool*) override { return Unsupported(); }
  ::ndk::ScopedAStatus resetAudioPatch(int32_t) override { return Unsupported(); }
  ::ndk::ScopedAStatus resetAudioPortConfig(int32_t) override { return Unsupported(); }
  ::ndk::ScopedAStatus getMasterMute(bool*) override { return Unsupported(); }
  ::ndk::ScopedAStatus setMasterMute(bool) override { return Unsupported(); }
  ::ndk::ScopedAStatus getMasterVolume(float*) override { return Unsupported(); }
  ::ndk::ScopedAStatus setMasterVolume(float) override { return Unsupported(); }
  ::ndk::ScopedAStatus getMicMute(bool*) override { return Unsupported(); }
  ::ndk::ScopedAStatus setMicMute(bool) override { return Unsupported(); }
  ::ndk::ScopedAStatus getMicrophones(std::vector<::aidl::android::media::audio::common::MicrophoneInfo>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus updateAudioMode(::aidl::android::media::audio::common::AudioMode) override { return Unsupported(); }
  ::ndk::ScopedAStatus updateScreenRotation(ScreenRotation) override { return Unsupported(); }
  ::ndk::ScopedAStatus updateScreenState(bool) override { return Unsupported(); }
  ::ndk::ScopedAStatus getSoundDose(std::shared_ptr<::aidl::android::hardware::audio::core::sounddose::ISoundDose>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus generateHwAvSyncId(int32_t*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getVendorParameters(const std::vector<std::string>&, std::vector<::aidl::android::hardware::audio::core::VendorParameter>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus setVendorParameters(const std::vector<::aidl::android::hardware::audio::core::VendorParameter>&, bool) override { return Unsupported(); }
  ::ndk::ScopedAStatus addDeviceEffect(int32_t, const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>&) override { return Unsupported(); }
  ::ndk::ScopedAStatus removeDeviceEffect(int32_t, const std::shared_ptr<::aidl::android::hardware::audio::effect::IEffect>&) override { return Unsupported(); }
  ::ndk::ScopedAStatus getMmapPolicyInfos(::aidl::android::media::audio::common::AudioMMapPolicyType, std::vector<::aidl::android::media::audio::common::AudioMMapPolicyInfo>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus supportsVariableLatency(bool*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getAAudioMixerBurstCount(int32_t*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getAAudioHardwareBurstMinUsec(int32_t*) override { return Unsupported(); }
  ::ndk::ScopedAStatus prepareToDisconnectExternalDevice(int32_t) override { return Unsupported(); }
  ::ndk::ScopedAStatus getAudioPorts(std::vector<::aidl::android::media::audio::common::AudioPort>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getAudioPort(int32_t, ::aidl::android::media::audio::common::AudioPort*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getAudioRoutes(std::vector<::aidl::android::hardware::audio::core::AudioRoute>*) override { return Unsupported(); }
  ::ndk::ScopedAStatus getAudioRoutesForAudioPort(int32_t, std::vector<::aidl::android::hardware::audio::core::AudioRoute>*) override { return Unsupported(); }

 private:
  // Static because the answer depends on no module state. Callers get a fresh status each time,
  // since ScopedAStatus owns its status object and can be moved but not copied.
  static ::ndk::ScopedAStatus Unsupported() {
    // The client sees this as an exception in the returned status. The overrides leave their
    // out-parameters unwritten, so a caller must test the status before it reads a result.
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }

  // Const, so the id cannot change after construction and the class cannot be copy-assigned or
  // move-assigned.
  const int sound_card_id_;
  Microphones microphones_;
  audio::DeviceState device_state_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::placeholder
