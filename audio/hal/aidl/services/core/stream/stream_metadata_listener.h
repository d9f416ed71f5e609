/*
 * Declares the callbacks that carry track metadata to a listener, tagged with the stream's use
 * case. Both are pure virtual, so a listener implements both, and it must copy the use case, a
 * non-owning view, to keep it.
 */
#pragma once

#include <string_view>

#include "audio/hal/aidl/services/core/stream/stream_manager_interface.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Hears track metadata of every stream (and the voice-call pseudo-streams).
class StreamMetadataListener {
 public:
  virtual ~StreamMetadataListener() = default;
  virtual void OnSourceMetadataChanged(std::string_view use_case,
                                       const StreamManagerInterface::SourceMetadata& metadata) = 0;
  virtual void OnSinkMetadataChanged(std::string_view use_case,
                                     const StreamManagerInterface::SinkMetadata& metadata) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
