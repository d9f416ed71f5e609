#pragma once

#include <android/binder_auto_utils.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// What the stream manager calls on an open stream. Implemented by the
// stream's common part. Calls come from binder threads, the router's caller
// and the sound-card notifier, never with the stream manager's registry
// lock held; each operation only sets state in the stream's workers.
class ManagedStream {
 public:
  virtual ~ManagedStream() = default;

  // The stream's binder object; the manager keeps it alive while registered.
  virtual ndk::SpAIBinder GetBinder() = 0;
  virtual const std::string& GetUseCaseName() const = 0;
  virtual int32_t GetPortConfigId() const = 0;
  // Full YAML of the stream for the dump.
  virtual std::string ToYaml(bool full) = 0;

  // Capture streams apply it; playback streams ignore it.
  virtual void SetMicMute(bool mute) = 0;
  virtual void SetIsRouting(bool routing) = 0;
  virtual void ResetStartRetryCounter() = 0;
  virtual void SetSubsystemOnline(bool online) = 0;
  virtual void SetLinkedConfigIds(const std::vector<int32_t>& ids) = 0;
  virtual void StartRecorder() = 0;
  virtual void StopRecorder() = 0;
  // Drops the PCM recorder the stream has, if any.
  virtual void ClearRecorder() = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
