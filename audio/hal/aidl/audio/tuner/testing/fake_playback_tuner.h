/*
 * Turns the calls that the playback tuner base makes on its subclass into lines of text, so that a
 * test can compare a whole sequence of events with a list of strings. Edges, metadata and
 * rotations go in through the base's callbacks, and what the base derives from them is appended to
 * the trace in call order. The remaining overrides return fixed values or do nothing.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/tuner/playback_tuner.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::testing {

// A playback tuner that records the base's three notifications (and the
// screen rotation) as a trace and does nothing else.
class FakePlaybackTuner : public PlaybackTuner {
 public:
  bool Initialize() override { return true; }
  void Deinitialize() override {}
  void UpdateScreenOrientation(ScreenRotation rotation) override {
    trace.push_back("rotation " + std::to_string(static_cast<int>(rotation)));
  }
  void UpdateActiveDevices(const std::vector<std::string_view>& removed,
                           const std::vector<std::string_view>& added) override {
    // Removed devices come before added ones, each with its sign, as in "devices -speaker
    // +headset".
    std::string text = "devices";
    for (auto device : removed) text += " -" + std::string(device);
    for (auto device : added) text += " +" + std::string(device);
    trace.push_back(text);
  }
  void OnDeviceLatencyModeChanged(const std::vector<std::string_view>& devices) override {
    // An empty list still leaves an entry, the bare word "latency", so a test can tell such a call
    // from no call.
    std::string text = "latency";
    for (auto device : devices) text += " " + std::string(device);
    trace.push_back(text);
  }
  void UpdateUseCasesState(std::string_view use_case, float volume, bool active) override {
    // std::to_string prints six decimals and the cut keeps three characters, without rounding: 0.7
    // becomes "0.700000" and then "0.7", and 0.25 becomes "0.2".
    trace.push_back(std::string(use_case) + " " + std::to_string(volume).substr(0, 3) +
                    (active ? " active" : " inactive"));
  }
  utils::adaptedinfo::SensorValueListener* hinge_angle_listener() const override { return nullptr; }
  void Dump(const utils::DumpsysInfo&) override {}
  void OnStreamStarted(std::string_view, int32_t) override {}
  void OnStreamStopped(std::string_view, int32_t) override {}
  bool WriteBuffer(const void*, size_t) override { return false; }
  bool WriteReadBuffer(const void*, size_t, void*, size_t&) override { return false; }
  int32_t TuningId() const override { return 0; }
  void ResetNotifier() override {}
  bool ShouldNotify() const override { return true; }
  void set_listeners(std::vector<RuntimeTuningListener*>) override {}

  std::vector<std::string> trace;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::testing
