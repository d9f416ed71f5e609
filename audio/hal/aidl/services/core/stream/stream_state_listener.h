#pragma once

#include <cstdint>
#include <string_view>

#include "audio/hal/aidl/services/core/stream/stream_manager_interface.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Hears state switches, starts and stops of every stream. OnStreamStateChanged
// runs with the stream's command-worker state mutex held: it must not call
// back into the stream.
class StreamStateListener {
 public:
  virtual ~StreamStateListener() = default;
  virtual void OnStreamStateChanged(std::string_view use_case, int32_t id,
                                    StreamManagerInterface::State state) = 0;
  virtual void OnStreamStarted(std::string_view use_case, int32_t id) = 0;
  virtual void OnStreamStopped(std::string_view use_case, int32_t id) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
