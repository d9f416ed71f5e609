/*
 * Serves a Binder audio module from one configuration record that is handed over at creation and
 * kept for the module's lifetime. A factory call pairs a module type with a record, and the
 * constructor takes both. The port and route getters are the overrides without an inline body; the
 * rest refuse through one shared helper and touch neither the record nor their out parameters.
 * There is no lock among the members, so concurrent calls depend on nothing writing to the record
 * once the module exists.
 */
#pragma once

#include <aidl/android/hardware/audio/core/AudioPatch.h>
#include <aidl/android/hardware/audio/core/AudioRoute.h>
#include <aidl/android/hardware/audio/core/BnModule.h>
#include <aidl/android/media/audio/common/AudioPort.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>
#include <aidl/android/media/audio/common/AudioProfile.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Host stand-in of the platform's reference audio module: a module created
// by type that serves its configuration's ports and routes; every other
// operation answers EX_UNSUPPORTED_OPERATION. Thread-safe (read-only after
// creation).
namespace aidl::android::hardware::audio::core {

// Binder may deliver calls on several threads at once, so a new override that changes state has to
// bring its own locking. To support one more operation, replace its inline refusal with a real
// body; the signature has to stay exactly as BnModule declares it, or `override` stops compiling.
class Module : public BnModule {
 public:
  // The numbers follow from position, 0 for DEFAULT up to 4 for BLUETOOTH. A type inserted in the
  // middle renumbers those after it, which matters wherever the value is passed on as an int.
  enum class Type : int { DEFAULT, R_SUBMIX, STUB, USB, BLUETOOTH };

  // The module configuration record.
  struct Configuration {
    // Ports are looked up by id, not by position: a client passes a port id to getAudioPort, and
    // an id that no port has is answered with EX_ILLEGAL_ARGUMENT.
    std::vector<::aidl::android::media::audio::common::AudioPort> ports;
    // getAudioPortConfigs answers Unsupported(), so what is stored here does not reach a client
    // through that call.
    std::vector<::aidl::android::media::audio::common::AudioPortConfig> portConfigs;
    // A separate list from portConfigs, so a change to one of them leaves the other as it was.
    std::vector<::aidl::android::media::audio::common::AudioPortConfig> initialConfigs;
    // Profiles of connected external device ports, by port id.
    std::map<int32_t, std::vector<::aidl::android::media::audio::common::AudioProfile>>
        connectedProfiles;
    // Routes refer to ports by id, for example through sinkPortId, so the ids used here have to
    // match those in `ports`. Renumbering a port means changing its routes as well.
    std::vector<AudioRoute> routes;
    // Empty in a new record. setAudioPatch and resetAudioPatch both refuse, so clients neither add
    // to this list nor remove from it through them.
    std::vector<AudioPatch> patches;
    // Both counters start at 1 in a default-constructed record. Filling the vectors does not move
    // them, so code that adds entries with fixed ids has to set them itself if they are to lie
    // beyond those ids.
    int32_t nextPortId = 1;
    int32_t nextPatchId = 1;
  };

  // The module of that type with the platform's own configuration for it.
  static std::shared_ptr<Module> createInstance(Type type);
  // Takes the record by unique_ptr, so the caller gives it up with std::move and cannot alter it
  // behind the module's back afterwards. Use this overload to run a type with ports and routes of
  // your own.
  static std::shared_ptr<Module> createInstance(Type type, std::unique_ptr<Configuration> config);

  // Public because ::ndk::SharedRefBase::make has to reach it. NDK binder objects are to be
  // created through make, not with a plain std::make_shared, since make also sets up the weak
  // self-reference that asBinder relies on.
  Module(Type type, std::unique_ptr<Configuration> config);

  // Needs no lock: type_ is const and set during construction.
  Type type() const { return type_; }

  ::ndk::ScopedAStatus getAudioPorts(std::vector<::aidl::android::media::audio::common::AudioPort>* _aidl_return) override;
  ::ndk::ScopedAStatus getAudioPort(int32_t in_portId, ::aidl::android::media::audio::common::AudioPort* _aidl_return) override;
  ::ndk::ScopedAStatus getAudioRoutes(std::vector<AudioRoute>* _aidl_return) override;
  ::ndk::ScopedAStatus getAudioRoutesForAudioPort(int32_t in_portId, std::vector<AudioRoute>* _aidl_return) override;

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

 private:
  // Builds a new status on each call, because ScopedAStatus owns its AStatus and can be moved but
  // not copied; one shared static status could not be returned. The callers leave their parameters
  // unnamed, so an out value keeps what the client put there: after a refused
  // getMasterMute(&mute), a `mute` of false is still false and means nothing.
  static ::ndk::ScopedAStatus Unsupported() {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }

  const Type type_;
  // The const covers the pointer, not the record behind it: the module cannot swap records, but
  // the compiler would still accept a write through config_. Keeping the contents unchanged after
  // construction is up to the methods, and reading without a lock depends on it.
  const std::unique_ptr<Configuration> config_;
};

namespace internal {
// The platform's remote-submix module configuration.
std::unique_ptr<Module::Configuration> getRSubmixConfiguration();
}  // namespace internal

}  // namespace aidl::android::hardware::audio::core
