#pragma once

#include <aidl/android/hardware/audio/effect/Descriptor.h>
#include <aidl/android/hardware/audio/effect/Parameter.h>
#include <aidl/android/hardware/audio/effect/State.h>
#include <aidl/android/hardware/common/fmq/MQDescriptor.h>
#include <aidl/android/hardware/common/fmq/SynchronizedReadWrite.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace aidl::android::hardware::audio::effect {

// One effect instance made by the effect factory. Operations an effect
// does not override answer EX_UNSUPPORTED_OPERATION.
class IEffect : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.effect.IEffect";
  static inline const int32_t version = 3;

  // Bits of the status queue's event flag.
  static constexpr uint32_t DATA_MQ_NOT_EMPTY = 0x800;

  // What one processing round did, written to the status queue.
  struct Status {
    int32_t status = 0;
    int32_t fmqConsumed = 0;
    int32_t fmqProduced = 0;
  };

  template <typename T>
  using MQ = ::aidl::android::hardware::common::fmq::MQDescriptor<
      T, ::aidl::android::hardware::common::fmq::SynchronizedReadWrite>;

  // The queues of an opened effect (invalid descriptors when it has none).
  struct OpenEffectReturn {
    MQ<Status> statusMQ;
    MQ<float> inputDataMQ;
    MQ<float> outputDataMQ;
    std::string toString() const {
      return "OpenEffectReturn{statusMQ: " + std::to_string(statusMQ.handle.fds.size()) +
             " fd, inputDataMQ: " + std::to_string(inputDataMQ.handle.fds.size()) +
             " fd, outputDataMQ: " + std::to_string(outputDataMQ.handle.fds.size()) + " fd}";
    }
  };

  virtual ::ndk::ScopedAStatus open(const Parameter::Common& /*common*/,
                                    const std::optional<Parameter::Specific>& /*specific*/,
                                    OpenEffectReturn* /*ret*/) {
    return Unsupported();
  }
  virtual ::ndk::ScopedAStatus close() { return Unsupported(); }
  virtual ::ndk::ScopedAStatus command(CommandId /*id*/) { return Unsupported(); }
  virtual ::ndk::ScopedAStatus getState(State* /*state*/) { return Unsupported(); }
  virtual ::ndk::ScopedAStatus setParameter(const Parameter& /*param*/) { return Unsupported(); }
  virtual ::ndk::ScopedAStatus getParameter(const Parameter::Id& /*id*/, Parameter* /*param*/) {
    return Unsupported();
  }
  virtual ::ndk::ScopedAStatus reopen(OpenEffectReturn* /*ret*/) { return Unsupported(); }
  static inline const std::string hash = "zorbel-host-1";

  ~IEffect() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IEffect> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IEffect>(binder);
  }

  virtual ::ndk::ScopedAStatus getDescriptor(Descriptor* _aidl_return) = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }

 private:
  static ::ndk::ScopedAStatus Unsupported() {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
};

}  // namespace aidl::android::hardware::audio::effect
