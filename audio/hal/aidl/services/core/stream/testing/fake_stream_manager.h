/*
 * Takes the place of the stream manager and stores what streams and their workers report, for a
 * test to inspect afterwards. State reports are locked and the start and stop counts are atomic,
 * but metadata is stored without a lock, so a test should read it only when no report can be
 * running.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/services/core/stream/stream_manager_interface.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core::testing {

// Keeps the last track metadata each direction reported, every state a
// worker reported (under `mutex`) and counts started and stopped reports.
class FakeStreamManager : public StreamManagerInterface {
 public:
  bool RemoveStream(void*) override { return true; }
  bool LogStreamHistory(const std::string&) override { return true; }
  void UpdateSourceMetadata(std::string_view use_case, const SourceMetadata& metadata) override {
    // Copied into a string because the view need not outlive the call.
    source_use_case = use_case;
    source_metadata = metadata;
  }
  void UpdateSinkMetadata(std::string_view use_case, const SinkMetadata& metadata) override {
    sink_use_case = use_case;
    sink_metadata = metadata;
  }
  // The use case and id are ignored, so reports from several streams end up in one list in order
  // of arrival.
  void UpdateStreamState(std::string_view, int32_t, State state) override {
    std::lock_guard lock(mutex);
    states.push_back(state);
  }
  void UpdateStreamStartedStatus(std::string_view, int32_t) override { ++started; }
  void UpdateStreamStoppedStatus(std::string_view, int32_t) override { ++stopped; }

  // Returns a copy, so the caller can walk it while workers go on reporting.
  std::vector<State> States() {
    std::lock_guard lock(mutex);
    return states;
  }

  std::string source_use_case;
  // Empty until the first report, which lets a test tell no report from one with empty metadata.
  std::optional<SourceMetadata> source_metadata;
  std::string sink_use_case;
  std::optional<SinkMetadata> sink_metadata;
  std::mutex mutex;
  std::vector<State> states;
  std::atomic<int> started = 0, stopped = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::testing
