#pragma once

#include <android-base/thread_annotations.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/tuner/playback_tuner.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/audio/tuner/tutils/file_config_parser.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quenbirl {

// Drives the DSP's own playback effect for the speaker, USB and Bluetooth
// sinks: while media plays to an enabled sink it sends the sink's tuning
// file once per playing period and keeps the sink's media volume current.
// Router and metadata callbacks are serialised by one mutex, held across
// the adapter calls. Adapter refusals are logged and not retried until the
// tuner has gone idle (file) or the volume changes.
class Quenbirl : public PlaybackTuner {
 public:
  using TargetConfig = QuenbirlTargetConfig;
  static constexpr char kTuningFile[] = "/vendor/etc/ukt/quenbirl_cfg.pb";

  Quenbirl(std::unique_ptr<tutils::ConfigParser> file_reader,
           std::unique_ptr<PlaybackTuningAdapter<TargetConfig>> adapter);

  // Key "Sink" with "SPK", "USB", "BT"; the first token without exactly one
  // '=' ends the parsing.
  void ParseConfig(const std::string& arguments);

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override { return true; }
  void Deinitialize() override {}
  void UpdateScreenOrientation(ScreenRotation) override {}
  void UpdateActiveDevices(const std::vector<std::string_view>& removed,
                           const std::vector<std::string_view>& added) override;
  void OnDeviceLatencyModeChanged(const std::vector<std::string_view>&) override {}
  void UpdateUseCasesState(std::string_view use_case, float volume, bool active) override;
  utils::adaptedinfo::SensorValueListener* hinge_angle_listener() const override { return nullptr; }
  bool WriteBuffer(const void*, size_t) override { return false; }
  bool WriteReadBuffer(const void*, size_t, void*, size_t&) override { return false; }
  int32_t TuningId() const override { return 0; }
  void ResetNotifier() override {}
  bool ShouldNotify() const override { return true; }
  void set_listeners(std::vector<RuntimeTuningListener*>) override {}
  void OnStreamStarted(std::string_view, int32_t) override {}
  void OnStreamStopped(std::string_view, int32_t) override {}

  static TargetConfig GetTargetConfig(std::string_view device, const char* operation);
  static const char* ToString(TargetConfig config);

 private:
  void UpdateTuning() REQUIRES(mutex_);

  const std::unique_ptr<tutils::ConfigParser> file_reader_;
  const std::unique_ptr<PlaybackTuningAdapter<TargetConfig>> adapter_;
  std::mutex mutex_;
  std::map<std::string, float, std::less<>> active_use_cases_ GUARDED_BY(mutex_);
  std::set<TargetConfig> active_configs_ GUARDED_BY(mutex_);
  std::set<TargetConfig> supported_configs_ GUARDED_BY(mutex_);
  std::map<TargetConfig, std::string> sent_files_ GUARDED_BY(mutex_);
  float last_volume_ GUARDED_BY(mutex_) = 0.0f;
  bool last_volume_valid_ GUARDED_BY(mutex_) = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quenbirl
