/*
 * Stands in for a stream when the stream manager is tested: setters keep the last value they were
 * given, and the retry and recorder calls are counted. Linked ids and their update count change
 * together under the public mutex, while the other recorded values are atomics that a test can
 * read at any time.
 */
#pragma once

#include <android/binder_auto_utils.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/services/core/stream/managed_stream.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core::testing {

// Records what the stream manager calls on a stream.
class FakeManagedStream : public ManagedStream {
 public:
  // Without a binder argument, GetBinder() returns a null binder.
  FakeManagedStream(std::string use_case, int32_t port_config_id, ndk::SpAIBinder binder = {})
      : use_case_(std::move(use_case)), port_config_id_(port_config_id),
        binder_(std::move(binder)) {}

  ndk::SpAIBinder GetBinder() override { return binder_; }
  const std::string& GetUseCaseName() const override { return use_case_; }
  int32_t GetPortConfigId() const override { return port_config_id_; }
  std::string ToYaml(bool) override { return "Use case: " + use_case_ + "\nPort config: " +
                                              std::to_string(port_config_id_); }
  void SetMicMute(bool mute) override { mic_mute = mute; }
  void SetIsRouting(bool routing) override { is_routing = routing; }
  void ResetStartRetryCounter() override { ++retry_resets; }
  void SetSubsystemOnline(bool online) override { subsystem_online = online; }
  // Replaces the earlier list instead of adding to it: {1, 2} followed by {3} leaves {3} with
  // linked_updates at 2.
  void SetLinkedConfigIds(const std::vector<int32_t>& ids) override {
    std::lock_guard lock(mutex);
    linked_ids = ids;
    ++linked_updates;
  }
  void StartRecorder() override { ++recorder_starts; }
  void StopRecorder() override { ++recorder_stops; }
  void ClearRecorder() override { ++recorder_clears; }

  // A test must hold this while it reads linked_ids or linked_updates if another thread may still
  // call the stream.
  std::mutex mutex;
  std::vector<int32_t> linked_ids;
  int linked_updates = 0;
  std::atomic<bool> mic_mute{false};
  std::atomic<bool> is_routing{false};
  // Starts true, so a test can see the change when the stream is told that its subsystem went
  // offline.
  std::atomic<bool> subsystem_online{true};
  std::atomic<int> retry_resets{0};
  std::atomic<int> recorder_starts{0};
  std::atomic<int> recorder_stops{0};
  std::atomic<int> recorder_clears{0};

 private:
  std::string use_case_;
  int32_t port_config_id_;
  ndk::SpAIBinder binder_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::testing
