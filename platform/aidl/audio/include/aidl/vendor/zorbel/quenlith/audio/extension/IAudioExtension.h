/*
 * Declares the calls by which a client drives the audio extension. A client turns a binder into
 * this interface, then reports state and settings directly or asks for one of the handler
 * interfaces, each covering an area of its own. Results come back through out-parameters, while
 * the returned status tells whether the call itself worked. A server derives from BnAudioExtension
 * and implements the pure virtual methods.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <aidl/vendor/zorbel/quenlith/audio/extension/CallSession.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/CallType.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IAudioLoggerHandler.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IDcHandler.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IFerulHandler.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IHapticHandler.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/IRuntimeTuningCallback.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/ISensorHandler.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/ITelephonyHandler.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/NetworkInfo.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/RuntimeTuning.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// The maker's audio extension: telephony state, voice clarity, run-time
// tuning and the handlers.
class IAudioExtension : public ::ndk::ICInterface {
 public:
  // Identifies the interface to binder, so client and server must use the same string.
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.IAudioExtension";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~IAudioExtension() override = default;
  // The result can be null, so a caller has to test it before the first call.
  static std::shared_ptr<IAudioExtension> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IAudioExtension>(binder);
  }
  // The status and the bool are separate answers: a call can return an ok status and still hand
  // back false. One in_type accompanies the whole list, while each session also has a type number
  // of its own.
  virtual ::ndk::ScopedAStatus updateCallStatus(const std::vector<CallSession>& in_sessions, CallType in_type, bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus updateNetwork(const NetworkInfo& in_info, bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getPvxEnabled(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setPvxEnabled(bool in_enabled) = 0;
  virtual ::ndk::ScopedAStatus getPvxVoipCoex(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setPvxVoipCoex(bool in_enabled) = 0;
  virtual ::ndk::ScopedAStatus isPvxUnsupportedProtocolExisted(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getPvxUnsupported(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setPvxUnsupported(bool in_unsupported) = 0;
  // No token or id is handed out here, so a client has to keep the callback to be able to
  // unregister it.
  virtual ::ndk::ScopedAStatus registerRuntimeTuningCallback(const std::shared_ptr<IRuntimeTuningCallback>& in_callback, bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus unregisterRuntimeTuningCallback(const std::shared_ptr<IRuntimeTuningCallback>& in_callback, bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setRuntimeTuningBuffer(const RuntimeTuning& in_tuning, bool* _aidl_return) = 0;
  // The request has the same type as the answer but is const, so the result goes to a separate
  // object.
  virtual ::ndk::ScopedAStatus getRuntimeTuningBuffer(const RuntimeTuning& in_request, RuntimeTuning* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getDcHandler(std::shared_ptr<IDcHandler>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getTelephonyHandler(std::shared_ptr<ITelephonyHandler>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getSensorHandler(std::shared_ptr<ISensorHandler>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getAudioLoggerHandler(std::shared_ptr<IAudioLoggerHandler>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getFerulHandler(std::shared_ptr<IFerulHandler>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getHapticHandler(std::shared_ptr<IHapticHandler>* _aidl_return) = 0;
  // Has a body, unlike the methods above, so a server that does not override it reports version 1.
  // The pointer is written without a check and must not be null.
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
