#pragma once

#include <aidl/vendor/zorbel/quenlith/audio/extension/BnAudioLoggerHandler.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/usecase/use_case_manager.h"
#include "audio/hal/aidl/services/core/stream/stream_manager.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// PCM recorders of the use cases, through the module's stream manager.
// Binder threads call it concurrently. Errors are plain binder statuses:
// -19 before the use cases exist, -22 for an unknown use case.
class AudioLoggerHandler
    : public ::aidl::vendor::zorbel::quenlith::audio::extension::BnAudioLoggerHandler {
 public:
  // Either may be null (the handler then answers -19); otherwise both
  // outlive the handler.
  AudioLoggerHandler(const audio::UseCaseManager* use_case_manager,
                     core::StreamManager* stream_manager)
      : use_case_manager_(use_case_manager), stream_manager_(stream_manager) {}

  ::ndk::ScopedAStatus getRecordableUsecases(std::vector<std::string>* use_cases) override;
  ::ndk::ScopedAStatus setRecorderEnabled(const std::string& use_case, bool enabled) override;
  ::ndk::ScopedAStatus resetRecorders() override;
  ::ndk::ScopedAStatus setEncodeEnabled(bool enabled) override;

  bool encode_enabled() const { return encode_enabled_; }

 private:
  const audio::UseCaseManager* const use_case_manager_;
  core::StreamManager* const stream_manager_;
  std::atomic<bool> encode_enabled_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
