#pragma once

#include <aidl/android/hardware/audio/common/SinkMetadata.h>
#include <aidl/android/hardware/audio/common/SourceMetadata.h>
#include <aidl/android/hardware/audio/core/StreamDescriptor.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// What a stream's command worker reports to the service's stream manager.
// Called on the worker's thread (UpdateStreamState with the worker's state
// mutex held, so an implementation must not call back into the worker).
class StreamManagerInterface {
 public:
  using State = ::aidl::android::hardware::audio::core::StreamDescriptor::State;

  using SourceMetadata = ::aidl::android::hardware::audio::common::SourceMetadata;
  using SinkMetadata = ::aidl::android::hardware::audio::common::SinkMetadata;

  virtual ~StreamManagerInterface() = default;
  // Unregisters a stream by the address it was registered under; false when
  // it is not registered. Default: not supported.
  virtual bool RemoveStream(void* /*stream*/) { return false; }
  // Keeps the text of a closed stream for the dump.
  virtual bool LogStreamHistory(const std::string& /*text*/) { return false; }
  virtual void UpdateSourceMetadata(std::string_view /*use_case*/, const SourceMetadata&) {}
  virtual void UpdateSinkMetadata(std::string_view /*use_case*/, const SinkMetadata&) {}
  virtual void UpdateStreamState(std::string_view use_case, int32_t session, State state) = 0;
  virtual void UpdateStreamStartedStatus(std::string_view use_case, int32_t session) = 0;
  virtual void UpdateStreamStoppedStatus(std::string_view use_case, int32_t session) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
