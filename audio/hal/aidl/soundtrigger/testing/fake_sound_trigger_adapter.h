/*
 * Stands in for the DSP in tests. A command method hands its name and argument to Record, which
 * appends a trace line and looks up a planned result, so a test plans a failure, runs the code
 * under test and then compares the trace. The notification and timestamp methods give fixed
 * answers and leave no trace. One mutex guards both the trace and the planned results, so several
 * threads may share one fake.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/soundtrigger/sound_trigger_adapter.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger::testing {

// Records every DSP command as a line of the trace ("Start 1", "Force 0",
// "Eraser 1") and answers 0, or a result set with FailNext for the next call
// of that name.
class FakeSoundTriggerAdapter : public SoundTriggerAdapter {
 public:
  std::vector<std::string> Trace() const {
    std::lock_guard lock(mutex_);
    return trace_;
  }
  void ClearTrace() {
    std::lock_guard lock(mutex_);
    trace_.clear();
  }
  // The next call named `name` ("Load", "Start", ...) answers `result`.
  void FailNext(const std::string& name, int result) {
    // A plan stays until a call of that name uses it up; a second plan for the same name before
    // then replaces the first.
    std::lock_guard lock(mutex_);
    fail_next_[name] = result;
  }

  std::optional<LibraryArchitecture> GetLibraryArchitecture() override {
    // A nonzero planned result for "Library" has no place in an optional, so it turns into
    // nullopt.
    if (Record("Library") != 0) return std::nullopt;
    return LibraryArchitecture{7, "fake"};
  }
  int LoadSoundModelToDsp(int type, int, const char*) override { return Record("Load", type); }
  int StartDetectionInDsp(int type) override { return Record("Start", type); }
  int StopDetectionInDsp(int type) override { return Record("Stop", type); }
  int UnloadSoundModelFromDsp(int type) override { return Record("Unload", type); }
  int TriggerForceRecognition(int type) override { return Record("Trigger", type); }
  int ReadDspBuffer(int type, char*, unsigned, int) override { return Record("Read", type); }
  int GetNotificationFileDescriptor() override { return -1; }
  int ReadDspNotification(int*, std::string*) override { return -22; }
  int SetupEraserInDsp(bool enable) override { return Record("Eraser", enable); }
  int NotifyDockStateToDsp(bool docked) override { return Record("Dock", docked); }
  int SetupMicSwapInDsp(bool enable) override { return Record("MicSwap", enable); }
  int SetupReferenceSource(bool docked) override { return Record("Reference", docked); }
  void ResetNotificationFileDescriptor() override {}
  int SendTuningToDsp(int type) override { return Record("Tuning", type); }
  // Traced as "Force", whereas TriggerForceRecognition is traced as "Trigger"; FailNext needs the
  // matching word.
  int InternalHotwordRecognition(unsigned value) override {
    return Record("Force", static_cast<int>(value));
  }
  int SetupNeuralAecInDsp(bool enable) override { return Record("NeuralAec", enable); }
  int64_t ReadDspTimestamp(int) override { return 0; }

 private:
  // A negative argument leaves the bare name: Record("Load", 1) adds "Load 1", Record("Library")
  // adds "Library". The line is added before the plan is looked up, so a failed command shows in
  // the trace too.
  int Record(const std::string& name, int argument = -1) {
    std::lock_guard lock(mutex_);
    trace_.push_back(argument < 0 ? name : name + " " + std::to_string(argument));
    auto it = fail_next_.find(name);
    if (it == fail_next_.end()) return 0;
    const int result = it->second;
    // Erasing the plan limits it to one call; the next call of that name answers 0 again.
    fail_next_.erase(it);
    return result;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> trace_;
  std::map<std::string, int> fail_next_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger::testing
