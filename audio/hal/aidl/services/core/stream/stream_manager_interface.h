#pragma once

#include <aidl/android/hardware/audio/core/StreamDescriptor.h>

#include <cstdint>
#include <string_view>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// What a stream's command worker reports to the service's stream manager.
// Called on the worker's thread (UpdateStreamState with the worker's state
// mutex held, so an implementation must not call back into the worker).
class StreamManagerInterface {
 public:
  using State = ::aidl::android::hardware::audio::core::StreamDescriptor::State;

  virtual ~StreamManagerInterface() = default;
  virtual void UpdateStreamState(std::string_view use_case, int32_t session, State state) = 0;
  virtual void UpdateStreamStartedStatus(std::string_view use_case, int32_t session) = 0;
  virtual void UpdateStreamStoppedStatus(std::string_view use_case, int32_t session) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
