#pragma once

#include <aidl/android/hardware/audio/common/SourceMetadata.h>
#include <aidl/android/media/audio/common/AudioPortConfig.h>
#include <sys/select.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/hal/aidl/audio/router/accessory_listener.h"
#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/sound_dose/sound_dose_impl.h"
#include "audio/hal/aidl/audio/sound_dose/ukt/mel_report.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/pipe/pipe.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"
#include "audio/hal/aidl/utils/wakelock/wake_lock.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt {

// One segment of a piecewise-linear offset curve.
struct MelCurves {
  float input = 0;   // breakpoint
  float output = 0;  // value at the breakpoint
  float slope = 0;
};

// The sound-dose back end on the UKT DSP. Its MEL thread reads the DSP's
// reports from "/dev/zuq-mel_processor", maps them to the routed headset,
// applies the connected accessory's offset curve and hands them to the
// callback. It switches "Mel Processor Enable" on while a media or game
// stream plays to a Bluetooth or USB headset and a callback is set, and
// writes the RS2 bound to "Mel Processor RS2". Entered from the router
// (router mutex held: router before bridge), the stream manager, the port
// route manager, the sound-card notifier and the binder threads; the MEL
// thread asks the router and calls the callback without the bridge mutex.
class UktSoundDoseBridge : public SoundDoseImpl,
                           public utils::SoundCardStateListener,
                           public AccessoryListener,
                           public utils::Dumpable {
 public:
  using AudioPortConfig = ::aidl::android::media::audio::common::AudioPortConfig;
  using SourceMetadata = ::aidl::android::hardware::audio::common::SourceMetadata;
  // The router's port configuration of an id (Router::GetPortConfigOptional).
  using PortConfigLookup = std::function<std::optional<AudioPortConfig>(int32_t)>;
  struct Options {
    std::string mel_source_path = "/dev/zuq-mel_processor";
    // Seconds of CLOCK_MONOTONIC; none when the clock cannot be read.
    std::function<std::optional<int64_t>()> monotonic_seconds;
    std::chrono::milliseconds retry_delay{50};
    // select(2) on the readable set, without time-out (tests fail it).
    std::function<int(int nfds, fd_set* readable)> wait;
  };
  static constexpr size_t kHistorySize = 60;

  UktSoundDoseBridge(utils::mixer::Mixer& mixer, PortConfigLookup lookup);
  UktSoundDoseBridge(utils::mixer::Mixer& mixer, PortConfigLookup lookup, Options options);
  ~UktSoundDoseBridge() override;

  // The feature's "Curves" value: "names=a,b,m;a,b,m names=..." pieces.
  bool ParseArgs(const std::string& text);
  // Fills the use cases and starts the MEL thread.
  void Init();

  void OnRoutingGraphChanged(const RoutingGraph& graph) override;
  bool SetOutputRs2(float value) override;
  float rs2_value_dba() override { return rs2_value_; }
  bool SetCallback(std::shared_ptr<Callback> callback) override;
  void OnSoundCardStateChanged(bool online) override;
  // Playback metadata of the stream manager (the composition root relays it).
  void OnSourceMetadataChanged(std::string_view use_case, const SourceMetadata& metadata);
  void OnAccessoryConnected(int port_id, const std::string& name) override;
  void OnAccessoryDisconnected(int port_id) override;
  void Dump(const utils::DumpsysInfo& info) override;

  // The curve segments mapped to an accessory-name fragment.
  std::map<std::string, std::vector<MelCurves>> curves() const;
  bool IsDspReady() const;
  // Successful openings of the MEL source so far.
  int mel_source_opens() const { return mel_source_opens_; }

 private:
  struct UseCaseSoundDoseInfo {
    bool port = false;
    bool scenario = false;
  };
  struct MelData {
    std::optional<float> level;  // momentary exposure, else the record
    MelRecord record;
    AudioDevice device;
  };
  struct HistoryEntry {
    int64_t timestamp;
    float dsp_mel;
    float final_mel;
  };

  void UpdateEnableState(bool forced) REQUIRES(mutex_);
  std::vector<MelCurves> CurvesOfTheMoment() const REQUIRES(mutex_);
  std::optional<AudioDevice> GetAudioDeviceByBlock(uint8_t block);
  void MelThreadLoop();
  bool OpenMelSource();
  void CloseMelSource();
  void ProcessMelData();
  void RunCommands();
  void Sleep(std::chrono::milliseconds duration);

  utils::mixer::Mixer& mixer_;
  const PortConfigLookup lookup_;
  const Options options_;
  std::shared_ptr<Callback> callback_ GUARDED_BY(mutex_);
  std::atomic<float> rs2_value_{100.0f};
  mutable std::mutex mutex_;
  bool sound_dose_enabled_ GUARDED_BY(mutex_) = false;
  bool dsp_ready_ GUARDED_BY(mutex_) = true;
  bool exit_requested_ GUARDED_BY(mutex_) = false;
  std::thread mel_thread_;
  std::atomic<int> mel_fd_{-1};  // owned by the MEL thread
  std::atomic<int> mel_source_opens_{0};
  utils::pipe_impl::Pipe pipe_;
  std::set<int32_t> bluetooth_ports_ GUARDED_BY(mutex_);
  std::set<int32_t> usb_ports_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, UseCaseSoundDoseInfo> use_cases_ GUARDED_BY(mutex_);
  utils::WakeLock wake_lock_{"ukt_sound_dose"};
  std::map<std::string, std::vector<MelCurves>> offset_curves_ GUARDED_BY(mutex_);
  std::vector<std::pair<int32_t, std::string>> accessories_ GUARDED_BY(mutex_);
  mutable std::mutex history_mutex_;
  std::vector<HistoryEntry> history_ GUARDED_BY(history_mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose::ukt
